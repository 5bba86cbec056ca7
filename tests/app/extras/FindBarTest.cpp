#include "app/extras/FindBar.h"
#include "platform/DocumentText.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

namespace {

TEST(FindBarSearch, FindsForwardAndBackwardAndGoesRound)
{
    struct Case {
        const char* Text;
        const char* Needle;
        qsizetype From;
        bool Forward;
        bool MatchCase;
        qsizetype At;
        bool Wrapped;
    };
    const Case cases[] = {
        {"ab ab ab", "ab", 0, true, true, 0, false},  {"ab ab ab", "ab", 1, true, true, 3, false},
        {"ab ab ab", "ab", 7, true, true, 0, true},  // past the last start, round to the first
        {"ab ab ab", "ab", 8, false, true, 6, false}, {"ab ab ab", "ab", 6, false, true, 3, false},
        {"ab ab ab", "ab", 0, false, true, 6, true},  {"xx AB", "ab", 0, true, true, -1, false},
        {"xx AB", "ab", 0, true, false, 3, false},    {"xx AB", "ab", 5, false, false, 3, false},
        {"abc", "abcd", 0, true, true, -1, false},    {"", "a", 0, true, true, -1, false},
        {"abc", "", 0, true, true, -1, false},        {"abc", "c", 99, true, true, 2, true},
        {"abc", "a", -5, false, true, 0, true},       {"a\nb", "\nb", 0, true, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Text) + " / " + c.Needle + " from " + std::to_string(c.From));
        bool wrapped = !c.Wrapped;
        EXPECT_EQ(TFindBar::Search(QString::fromUtf8(c.Text), QString::fromUtf8(c.Needle), c.From, c.Forward,
                                   c.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive, &wrapped),
                  c.At);
        EXPECT_EQ(wrapped, c.Wrapped);
    }
}

TEST(FindBarSearch, MatchesAcrossTheSearchChunksAreFound)
{
    // Matches that straddle the boundaries of the pieces searched between looks at the stop flag.
    const qsizetype chunk = 1 << 20;
    for (qsizetype at : {chunk - 3, chunk - 1, chunk, 2 * chunk - 2}) {
        SCOPED_TRACE(at);
        QString text(3 * chunk, u'.');
        text.replace(at, 4, QStringLiteral("\u00e9\U0001D11Ex"));
        bool wrapped = true;
        EXPECT_EQ(
            TFindBar::Search(text, QStringLiteral("\u00e9\U0001D11Ex"), 0, true, Qt::CaseSensitive, &wrapped),
            at);
        EXPECT_FALSE(wrapped);
        EXPECT_EQ(TFindBar::Search(text, QStringLiteral("\u00e9\U0001D11Ex"), text.size(), false,
                                   Qt::CaseSensitive, &wrapped),
                  at);
    }
}

TEST(TextCopy, MapsPositionsAcrossTheLeftOutPartBreaks)
{
    // Document "ab|cd|ef" where both breaks join parts of one line: the copy is "abcdef".
    TTextCopy copy{QStringLiteral("abcdef"), {2, 4}};
    const qsizetype toDocument[] = {0, 1, 3, 4, 6, 7};
    for (qsizetype at = 0; at < 6; ++at) EXPECT_EQ(copy.ToDocument(at), toDocument[at]) << at;
    // Places between characters; a place just before a break maps to the next part's start.
    const qsizetype fromDocument[] = {0, 1, 2, 2, 3, 4, 4, 5, 6};
    for (qsizetype pos = 0; pos <= 8; ++pos) EXPECT_EQ(copy.FromDocument(pos), fromDocument[pos]) << pos;
    TTextCopy plain{QStringLiteral("a\nb"), {}};
    for (qsizetype at = 0; at < 3; ++at) {
        EXPECT_EQ(plain.ToDocument(at), at);
        EXPECT_EQ(plain.FromDocument(at), at);
    }
}

class FindBar : public WindowFixture {
protected:
    TForm1& ShowWindow(const QByteArray& request, const QByteArray& response)
    {
        TestEnv::WriteFile(SlotUrlFileName(0), "http://h/\r\n");
        TestEnv::WriteFile(SlotRequestFileName(0), request);
        TestEnv::WriteFile(SlotResponseFileName(0), response);
        return ShowFilledWindow();
    }
    static TFindBar* BarOf(TMemo* memo) { return memo->findChild<TFindBar*>(); }
    // Sends the key to the focus widget and waits for the search it starts; returns the selection.
    static QString FindWith(TFindBar* bar, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QSignalSpy searched(bar, &TFindBar::Searched);
        QTest::keyClick(QApplication::focusWidget(), key, mods);
        if (searched.isEmpty() && !searched.wait(5000)) return QStringLiteral("<no search>");
        return bar->Memo()->textCursor().selectedText();
    }
};

TEST_F(FindBar, CtrlFOpensTheBarAndF3AndShiftF3WalkTheMatches)
{
    TForm1& w = ShowWindow("req", "<r>\n<v>one</v>\n<V>two</V>\n<v>three</v>\n</r>");
    w.Memo1->setFocus();
    QTest::keyClick(w.Memo1, Qt::Key_F, Qt::ControlModifier);
    TFindBar* bar = BarOf(w.Memo1);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), bar->Text);
    QTest::keyClicks(bar->Text, QStringLiteral("<v>"));
    const int firstLine = 1, thirdLine = 3;
    EXPECT_EQ(FindWith(bar, Qt::Key_Return), QStringLiteral("<v>"));
    EXPECT_EQ(w.Memo1->textCursor().blockNumber(), firstLine);
    EXPECT_EQ(FindWith(bar, Qt::Key_F3), QStringLiteral("<V>"));  // letter case ignored by default
    EXPECT_EQ(FindWith(bar, Qt::Key_F3, Qt::ShiftModifier), QStringLiteral("<v>"));
    EXPECT_EQ(w.Memo1->textCursor().blockNumber(), firstLine);
    bar->MatchCase->setChecked(true);
    EXPECT_EQ(FindWith(bar, Qt::Key_F3), QStringLiteral("<v>"));
    EXPECT_EQ(w.Memo1->textCursor().blockNumber(), thirdLine);
    EXPECT_TRUE(bar->Status->text().isEmpty());
    EXPECT_EQ(FindWith(bar, Qt::Key_F3), QStringLiteral("<v>"));
    EXPECT_EQ(w.Memo1->textCursor().blockNumber(), firstLine);
    EXPECT_EQ(bar->Status->text(), QStringLiteral("Wrapped around"));
    bar->Text->setText(QStringLiteral("absent"));
    QSignalSpy searched(bar, &TFindBar::Searched);
    QTest::keyClick(bar->Text, Qt::Key_Return);
    ASSERT_TRUE(searched.wait(5000));
    EXPECT_FALSE(searched.first().first().toBool());
    EXPECT_EQ(bar->Status->text(), QStringLiteral("Not found"));
    // Escape closes the bar and gives the editor back its focus.
    QTest::keyClick(bar->Text, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), w.Memo1);
    EXPECT_EQ(w.Memo1->Text(), QStringLiteral("<r>\r\n<v>one</v>\r\n<V>two</V>\r\n<v>three</v>\r\n</r>\r\n"));
}

// The bar's own texts fit their widgets, whatever the font: each widget takes the width its
// text needs, and all of them lie inside the bar and the bar inside the editor.
TEST_F(FindBar, TheBarsTextsAreNeverCut)
{
    for (const int pixels : {0, 15}) {
        SCOPED_TRACE(pixels ? "a larger font" : "the window's font");
        TForm1& w = ShowWindow("req", "<r><v>one</v><v>two</v></r>");
        if (pixels) {
            QFont font = w.Memo1->font();
            font.setPixelSize(pixels);
            w.Memo1->setFont(font);
        }
        w.Memo1->setFocus();
        QTest::keyClick(w.Memo1, Qt::Key_F, Qt::ControlModifier);
        TFindBar* bar = BarOf(w.Memo1);
        ASSERT_TRUE(bar->isVisible());
        const auto expectWhole = [&](const char* when) {
            SCOPED_TRACE(when);
            QApplication::processEvents();
            const QString status = bar->Status->text();
            EXPECT_LE(QFontMetricsF(bar->Status->font()).horizontalAdvance(status),
                      bar->Status->contentsRect().width())
                << status.toStdString();
            EXPECT_GE(bar->MatchCase->width(), bar->MatchCase->sizeHint().width());
            const QList<QWidget*> parts{bar->Text,      bar->Previous, bar->Next,
                                        bar->MatchCase, bar->Status,   bar->Close};
            for (QWidget* c : parts)
                EXPECT_TRUE(bar->rect().contains(c->geometry())) << c->metaObject()->className();
            EXPECT_TRUE(w.Memo1->rect().contains(bar->geometry()));
        };
        expectWhole("opened");
        bar->Text->setText(QStringLiteral("<v>"));
        FindWith(bar, Qt::Key_Return);
        FindWith(bar, Qt::Key_Return);
        FindWith(bar, Qt::Key_Return);
        ASSERT_EQ(bar->Status->text(), QStringLiteral("Wrapped around"));
        expectWhole("wrapped around");
        bar->Text->setText(QStringLiteral("absent"));
        FindWith(bar, Qt::Key_Return);
        ASSERT_EQ(bar->Status->text(), QStringLiteral("Not found"));
        expectWhole("not found");
        CloseWindow();
    }
}

// Whichever way the search goes, the match it selects is in sight and not under the bar, also on
// a reply of one long line.
TEST_F(FindBar, TheMatchIsInSightAndNotUnderTheBar)
{
    QByteArray line;
    for (int i = 0; i < 120; ++i) line += QByteArray(17 + i % 23, 'x') + "<hit/>";
    TForm1& w = ShowWindow("req", line);
    w.Memo1->setFocus();
    QTest::keyClick(w.Memo1, Qt::Key_F, Qt::ControlModifier);
    TFindBar* bar = BarOf(w.Memo1);
    bar->Text->setText(QStringLiteral("<hit/>"));
    const QRect viewport = w.Memo1->viewport()->geometry();
    for (const bool forward : {true, false}) {
        for (int i = 0; i < 120; ++i) {
            SCOPED_TRACE((forward ? "forward " : "backward ") + std::to_string(i));
            ASSERT_EQ(FindWith(bar, Qt::Key_F3, forward ? Qt::NoModifier : Qt::ShiftModifier),
                      QStringLiteral("<hit/>"));
            QTextCursor start = w.Memo1->textCursor();
            start.setPosition(start.selectionStart());
            // The match's first and last character, in the editor's coordinates.
            const QRect first = w.Memo1->cursorRect(start).translated(viewport.topLeft());
            const QRect last = w.Memo1->cursorRect().translated(viewport.topLeft());
            for (const QRect& r : {first, last}) {
                ASSERT_TRUE(viewport.contains(r)) << r.y();
                ASSERT_FALSE(r.intersects(bar->geometry())) << r.x() << "," << r.y();
            }
        }
    }
}

TEST_F(FindBar, EachEditorHasItsBarAndASearchSeesTheTextAsItIsNow)
{
    TForm1& w = ShowWindow("<q>\xc3\xa9</q>", "<r>\xc3\xa9</r>");
    w.Memo2->setFocus();
    QTest::keyClick(w.Memo2, Qt::Key_F, Qt::ControlModifier);
    TFindBar* bar = BarOf(w.Memo2);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_FALSE(BarOf(w.Memo1)->isVisible());
    bar->Text->setText(QStringLiteral("\u00e9"));
    EXPECT_EQ(FindWith(bar, Qt::Key_Return), QStringLiteral("\u00e9"));
    EXPECT_EQ(w.Memo2->textCursor().selectionStart(), 3);
    // Typing in the bar is no key release in the request editor.
    EXPECT_FALSE(SlotModified);
    // An edit after the first search: the next one searches the edited text.
    w.Memo2->setFocus();
    QTest::keyClick(w.Memo2, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 2; ++i)
        QTest::sendKeyEvent(QTest::Click, w.Memo2, Qt::Key_unknown, QStringLiteral("\u00e9"), Qt::NoModifier);
    QTest::keyClick(w.Memo2, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(FindWith(bar, Qt::Key_F3), QStringLiteral("\u00e9"));
    EXPECT_EQ(w.Memo2->textCursor().selectionStart(), 0);
    EXPECT_EQ(FindWith(bar, Qt::Key_F3), QStringLiteral("\u00e9"));
    EXPECT_EQ(w.Memo2->textCursor().selectionStart(), 1);
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("\u00e9\u00e9<q>\u00e9</q>"));
}

TEST_F(FindBar, AMatchGoesOverTheBreakBetweenPartsOfOneLine)
{
    TForm1& w = ShowWindow("abc\ndef\nghi", "r");
    // The second block continues the first, as the parts of a long line do: lines "abcdef", "ghi".
    w.Memo2->document()->findBlockByNumber(1).setUserState(KBlockContinuesLine);
    w.Memo2->setFocus();
    QTest::keyClick(w.Memo2, Qt::Key_F, Qt::ControlModifier);
    TFindBar* bar = BarOf(w.Memo2);
    bar->Text->setText(QStringLiteral("cde"));
    FindWith(bar, Qt::Key_Return);
    EXPECT_EQ(w.Memo2->textCursor().selectionStart(), 2);
    EXPECT_EQ(w.Memo2->textCursor().selectionEnd(), 6);
    // And the break between lines stays a break: "fg" is not in the text, "f\ng" is not typed.
    bar->Text->setText(QStringLiteral("fg"));
    QSignalSpy searched(bar, &TFindBar::Searched);
    QTest::keyClick(bar->Text, Qt::Key_Return);
    ASSERT_TRUE(searched.wait(5000));
    EXPECT_FALSE(searched.first().first().toBool());
    bar->Text->setText(QStringLiteral("hi"));
    FindWith(bar, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(w.Memo2->textCursor().selectionStart(), 9);
    EXPECT_EQ(w.Memo2->textCursor().selectedText(), QStringLiteral("hi"));
}

TEST_F(FindBar, ALargeResponseIsSearchedWholeWhileTheWindowRuns)
{
    // Far more than one slice of copying and one piece of searching; the match is near the end.
    QByteArray response;
    for (int i = 0; i < 200000; ++i)
        response += "<item n=\"" + QByteArray::number(i) + "\">\xc3\xa9</item>\n";
    response += "<last/>\n";
    TForm1& w = ShowWindow("req", response);
    w.Memo1->setFocus();
    QTest::keyClick(w.Memo1, Qt::Key_F, Qt::ControlModifier);
    TFindBar* bar = BarOf(w.Memo1);
    bar->Text->setText(QStringLiteral("<last/>"));
    QSignalSpy searched(bar, &TFindBar::Searched);
    int timerTicks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++timerTicks; });
    tick.start(0);
    QTest::keyClick(bar->Text, Qt::Key_Return);
    EXPECT_EQ(searched.count(), 0);  // the search runs on after the key has been handled
    ASSERT_TRUE(searched.wait(20000));
    EXPECT_GT(timerTicks, 1);  // and the event loop turned meanwhile
    EXPECT_EQ(w.Memo1->textCursor().selectedText(), QStringLiteral("<last/>"));
    EXPECT_EQ(w.Memo1->textCursor().blockNumber(), 200000);
}

}  // namespace
