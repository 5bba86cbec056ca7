#include "app/extras/XmlView.h"
#include "tests/support/core/LoopbackServer.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

class XmlView : public WindowFixture {
protected:
    TForm1& ShowWindow(const QByteArray& response, const QString& url = QStringLiteral("http://h/"))
    {
        TestEnv::WriteFile(SlotUrlFileName(0), url.toUtf8() + "\r\n");
        TestEnv::WriteFile(SlotRequestFileName(0), "req");
        TestEnv::WriteFile(SlotResponseFileName(0), response);
        return ShowFilledWindow();
    }
    // Switches the view on and waits until it shows a layout.
    static bool TurnOn(TXmlView* view)
    {
        QSignalSpy built(view, &TXmlView::Built);
        view->Switch()->setChecked(true);
        return built.wait(20000);
    }
    static QStringList Rows(TXmlView* view)
    {
        QStringList rows;
        for (int r = 0; r < view->RowCount(); ++r) rows << view->RowText(r);
        return rows;
    }
};

TEST_F(XmlView, TheContextMenuSwitchesAnIndentedReadOnlyViewOverTheResponse)
{
    const QByteArray response = "<r><a x=\"1\"><b>\xc3\xa9</b><c/></a></r>";
    TForm1& w = ShowWindow(response);
    const QString shown = w.Memo1->Text();
    TXmlView* view = TXmlView::Of(w.Memo1);
    EXPECT_FALSE(view->isVisible());

    // The editor's own menu, with the switch added.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5),
                                w.Memo1->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w.Memo1->viewport(), &menuEvent);
    QMenu* menu = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    EXPECT_TRUE(items.contains(QStringLiteral("Formatted XML view"))) << items.join(u'|').toStdString();
    EXPECT_GT(items.size(), 2);  // the editor's own entries stay
    QSignalSpy built(view, &TXmlView::Built);
    view->Switch()->trigger();
    menu->close();
    ASSERT_TRUE(built.wait(20000));
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->geometry(), w.Memo1->rect());
    EXPECT_EQ(Rows(view), (QStringList{QStringLiteral("<r>"), QStringLiteral("  <a x=\"1\">"),
                                       QStringLiteral("    <b>\u00e9</b>"), QStringLiteral("    <c/>"),
                                       QStringLiteral("  </a>"), QStringLiteral("</r>")}));
    EXPECT_TRUE(view->Banner().isEmpty());

    // Keys in the view change nothing underneath.
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("abc"));
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(w.Memo1->Text(), shown);
    EXPECT_FALSE(SlotModified);

    // The view's own menu switches it off.
    QContextMenuEvent viewMenu(QContextMenuEvent::Mouse, QPoint(5, 5),
                               view->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view->viewport(), &viewMenu);
    menu = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
    ASSERT_TRUE(menu->actions().contains(view->Switch()));
    EXPECT_TRUE(view->Switch()->isChecked());
    view->Switch()->trigger();
    menu->close();
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(w.Memo1->Text(), shown);
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), response);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
}

TEST_F(XmlView, MalformedXmlIsShownAsItCameFromItsFirstError)
{
    TForm1& w = ShowWindow("<a>\n<b>\n</a>\n</b>");
    TXmlView* view = TXmlView::Of(w.Memo1);
    ASSERT_TRUE(TurnOn(view));
    const QStringList rows = Rows(view);
    ASSERT_EQ(rows.size(), 6);  // the editor's text ends with a line break
    EXPECT_TRUE(
        rows[0].startsWith(QStringLiteral("Not well-formed XML, shown as it came. Line 3, column 4: ")))
        << rows[0].toStdString();
    EXPECT_EQ(rows.mid(1), (QStringList{QStringLiteral("<a>"), QStringLiteral("<b>"), QStringLiteral("</a>"),
                                        QStringLiteral("</b>"), QString()}));
    // The banner and the first error's line, which is marked in the painting, are in sight.
    EXPECT_TRUE(view->viewport()->rect().contains(view->RowRect(0)));
    EXPECT_TRUE(view->viewport()->rect().contains(view->RowRect(3)));
}

// The banner gives the place of the first error in the response file, as an XML parser reading
// the file counts it (every CR LF, CR and LF a break, blank lines included, columns in
// characters), and the view opens with the banner and the error's line in sight.
TEST_F(XmlView, TheBannerGivesTheErrorsPlaceInTheFileAndOpensWithItInSight)
{
    QByteArray many;
    for (int i = 0; i < 300; ++i) many += "<i>" + QByteArray::number(i) + "</i>\r\n\r\n";
    const struct {
        const char* Name;
        QByteArray Reply;
        const char* Place;
    } cases[] = {
        {"blank lines before the error", "\r\n\r\n<a>\r\n  \r\n<b>\r\n</a>\r\n</b>", "Line 6, column 4: "},
        {"lone CR breaks", "<a>\r\r<b>\r</a>", "Line 4, column 4: "},
        {"a character beyond the BMP before it", "\n\n<a>\xf0\x9d\x84\x9e & x</a>", "Line 3, column 7: "},
        {"cut short at the end", "\r\n<a><b>", "Line 2, column 7: "},
        {"cut short after a last blank line", "<a>\r\n\t\r\n", "Line 3, column 1: "},
        {"cut short, not UTF-8", "<a>\xe9\xe9<b>", "Line 1, column 9: "},
        // A byte order mark counts as a character, as expat counts it.
        {"cut short after a byte order mark", "\xef\xbb\xbf<a>\xc3\xa9<b>", "Line 1, column 9: "},
        {"far down", "<r>\r\n" + many + "</x>", "Line 602, column 4: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TForm1& w = ShowWindow(c.Reply);
        TXmlView* view = TXmlView::Of(w.Memo1);
        ASSERT_TRUE(TurnOn(view));
        EXPECT_TRUE(view->Banner().startsWith(QStringLiteral("Not well-formed XML, shown as it came. ") +
                                              QString::fromLatin1(c.Place)))
            << view->Banner().toStdString();
        // The banner, and the row of the layout's error line, both inside the view.
        const QRect inside = view->viewport()->rect();
        EXPECT_TRUE(inside.contains(view->RowRect(0))) << view->RowRect(0).y();
        int errorRow = -1;
        for (int r = 0; r < view->RowCount() && errorRow < 0; ++r)
            if (view->RowLine(r) + 1 == view->Layout()->ErrorLine) errorRow = r;
        ASSERT_GE(errorRow, 1);
        EXPECT_TRUE(inside.contains(view->RowRect(errorRow)))
            << errorRow << " at " << view->RowRect(errorRow).y();
        EXPECT_FALSE(view->RowRect(errorRow).intersects(view->RowRect(0)));
        CloseWindow();
    }
}

// An editor whose text is its own (edited) gives the place in that text.
TEST_F(XmlView, TheBannerOfEditedTextGivesThePlaceInTheText)
{
    TForm1& w = ShowWindow("<a/>");
    w.Memo1->SetText(QStringLiteral("<a>\r\n<b>\r\n</a>"));
    TXmlView* view = TXmlView::Of(w.Memo1);
    ASSERT_TRUE(TurnOn(view));
    EXPECT_TRUE(view->Banner().startsWith(
        QStringLiteral("Not well-formed XML, shown as it came. Line 3, column 4: ")))
        << view->Banner().toStdString();
}

// "Copy formatted text" copies the lines as the view shows them, indentation included.
TEST_F(XmlView, CopyFormattedTextKeepsTheIndentation)
{
    TForm1& w = ShowWindow("<r><a x=\"1\"><b>t</b><c/></a><d>one\ntwo</d></r>");
    TXmlView* view = TXmlView::Of(w.Memo1);
    ASSERT_TRUE(TurnOn(view));
    QApplication::clipboard()->clear();
    QContextMenuEvent viewMenu(QContextMenuEvent::Mouse, QPoint(5, 5),
                               view->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view->viewport(), &viewMenu);
    QMenu* menu = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
    QAction* copy = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Copy formatted text")) copy = a;
    ASSERT_TRUE(copy);
    copy->trigger();
    menu->close();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("<r>\n  <a x=\"1\">\n    <b>t</b>\n    <c/>\n  </a>\n  "
                             "<d>\n    one\n    two\n  </d>\n</r>"));
}

TEST_F(XmlView, AOneLineReplyWrapsAtTheViewsWidth)
{
    QByteArray line = "<r>";
    for (int i = 0; i < 2000; ++i) line += "<v>" + QByteArray::number(i) + "</v>";
    line += "</r><!--" + QByteArray(100000, 'x') + "-->";
    TForm1& w = ShowWindow(line);
    TXmlView* view = TXmlView::Of(w.Memo1);
    ASSERT_TRUE(TurnOn(view));
    const QStringList rows = Rows(view);
    EXPECT_EQ(rows[0], QStringLiteral("<r>"));
    EXPECT_EQ(rows[1], QStringLiteral("  <v>0</v>"));
    EXPECT_EQ(rows[2001], QStringLiteral("</r>"));
    // The comment of 100007 characters goes over many rows, none wider than the view.
    const int width = rows[2002].size();
    EXPECT_GT(width, 8);
    EXPECT_GT(rows.size() - 2002, 100007 / width - 1);
    for (qsizetype r = 2002; r < rows.size(); ++r) ASSERT_LE(rows[r].size(), width);
    EXPECT_EQ(rows.mid(2002).join(QString()),
              QStringLiteral("<!--") + QString(100000, u'x') + QStringLiteral("-->"));
    // A narrower view has more rows.
    const int before = view->RowCount();
    w.resize(w.width() - 100, w.height());
    EXPECT_TRUE(WaitUntil([&] { return view->RowCount() > before; }));
}

// Rows wrap by the font's own advances, so every character of every row is in sight, whatever
// the width and the font size, and the rows of a line join to the line.
TEST_F(XmlView, EveryCharacterOfAWrappedRowIsInSightAtEveryWidthAndFontSize)
{
    const QByteArray reply = "<r><c>" + QByteArray("abc defgh ").repeated(300) + "</c><t>" +
                             QByteArray("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"
                                        "e\xcc\x81\t|")
                                 .repeated(200) +
                             "</t><d><e a=\"" + QByteArray("y").repeated(500) + "\">" +
                             QByteArray("x").repeated(997) + "</e></d></r>";
    TForm1& w = ShowWindow(reply);
    TXmlView* view = TXmlView::Of(w.Memo1);
    ASSERT_TRUE(TurnOn(view));
    const std::shared_ptr<const TXmlLayout> layout = view->Layout();
    ASSERT_TRUE(layout && layout->WellFormed);
    for (const qreal points : {7.0, 9.0, 13.0}) {
        QFont font = view->font();
        font.setPointSizeF(points);
        view->setFont(font);
        const QFontMetricsF metrics(font);
        for (const int width : {400, 640, 1250}) {
            SCOPED_TRACE(std::to_string(points) + " pt, " + std::to_string(width) + " px");
            w.resize(width, w.height());
            ASSERT_TRUE(WaitUntil([&] { return view->width() == w.Memo1->width(); }));
            QStringList lines(layout->LineCount());
            for (int r = 0; r < view->RowCount(); ++r) {
                const QString text = view->RowText(r).mid(view->RowIndent(r));
                ASSERT_GE(view->RowLine(r), 0);
                lines[view->RowLine(r)] += text;
                // A tab shows as a blank.
                const qreal right =
                    view->RowTextLeft(r) + metrics.horizontalAdvance(QString(text).replace(u'\t', u' '));
                ASSERT_LE(right, view->viewport()->width()) << r << ": " << text.toStdString();
            }
            EXPECT_EQ(lines.join(u'\n'), layout->Text);
            EXPECT_GT(view->RowCount(), layout->LineCount());
        }
    }
}

TEST_F(XmlView, ANewReplyIsFormattedAgainAndTheFileKeepsItsBytes)
{
    TLoopbackServer server;
    TForm1& w = ShowWindow("<old/>", server.Url("/"));
    TXmlView* view = TXmlView::Of(w.Memo1);
    ASSERT_TRUE(TurnOn(view));
    EXPECT_EQ(Rows(view), QStringList{QStringLiteral("<old/>")});
    const QByteArray reply = "<new><x>\xe9</x></new>";  // not UTF-8: one byte per character
    server.Enqueue(TLoopbackReply::Http("200 OK", reply));
    QSignalSpy built(view, &TXmlView::Built);
    QSignalSpy ended(&w, &TForm1::PostEnded);
    w.Button1->click();
    ASSERT_TRUE(ended.wait(10000));
    ASSERT_TRUE(built.wait(20000));
    EXPECT_EQ(Rows(view), (QStringList{QStringLiteral("<new>"), QStringLiteral("  <x>\u00e9</x>"),
                                       QStringLiteral("</new>")}));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), reply);
    EXPECT_EQ(w.Memo1->Text(), QStringLiteral("<new><x>\u00e9</x></new>\r\n"));
}

}  // namespace
