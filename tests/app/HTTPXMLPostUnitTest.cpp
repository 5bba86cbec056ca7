/*
 * Drives the main window as a user would and checks what it shows, what it leaves on disk and
 * which errors it reports. Most tests put slot or base files in place first, because OpenWindow
 * loads them, then act on the controls, and read the files back after a save or a close. Saving
 * writes the slot's files, while closing writes the base address and the window's placement. The
 * suites are aliases of one fixture, so they share its Env, its Errors list and the helpers that
 * open and close the window; the SlotModified flag is shared with the program itself.
 */
#include "platform/core/UserStore.h"
#include "tests/support/core/TextCases.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QFile>
#include <QFontInfo>
#include <QApplication>
#include <QShortcut>
#include <QTest>

#ifndef Q_OS_WIN
#include "tests/support/core/InChild.h"

#include <unistd.h>
#endif

namespace {

using Slots = WindowFixture;

// The number is padded to two digits, not prefixed with a zero: 7 gives 07, while 10 stays 10.
// Slot 10 is the highest that the track bar can select, so it is the one case with two digits of
// its own.
TEST(SlotFiles, NamesCarryTheTwoDigitTag)
{
    EXPECT_EQ(SlotUrlFileName(0), QStringLiteral("HTTPXML_00_URL.txt"));
    EXPECT_EQ(SlotRequestFileName(7), QStringLiteral("HTTPXML_07_Request.xml"));
    EXPECT_EQ(SlotUrlFileName(10), QStringLiteral("HTTPXML_10_URL.txt"));
    EXPECT_EQ(SlotRequestFileName(10), QStringLiteral("HTTPXML_10_Request.xml"));
    EXPECT_EQ(SlotResponseFileName(10), QStringLiteral("HTTPXML_10_Response.xml"));
}

// With no slot file present the window falls back to its defaults, and merely opening it must not
// write any. The colour 16448250 is 0xFAFAFA, which the editors keep until a slot with a URL file
// is loaded; they then turn to clWindow.
TEST_F(Slots, FirstStartInAnEmptyFolderShowsTheDefaultsAndCreatesNothing)
{
    TForm1& w = OpenWindow();
    EXPECT_EQ(w.Edit1->Text(), QStringLiteral("http://127.0.0.1"));
    // The list's type is spelled out so that pointers to different control classes convert to
    // their common base; a bare braced list needs all its elements to be of one type.
    for (TWinControl* c : std::initializer_list<TWinControl*>{w.Edit1, w.Memo1, w.Memo2})
        EXPECT_EQ(c->Color(), 16448250);
    EXPECT_EQ(w.StatusBar1->PanelText(0), QString());
    EXPECT_EQ(w.StatusBar1->PanelText(1), QString());
    EXPECT_EQ(w.Edit2->Text(), QStringLiteral("http://127.0.0.1/"));
    EXPECT_EQ(w.LabelPostTo->Caption(), QStringLiteral("http://127.0.0.1"));
    EXPECT_EQ(QDir(Env.Dir()).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(Errors.isEmpty());
}

// The designed form knows nothing of its extras: without them it has no keys and no tooltips,
// and the program's main (as OpenWindow) adds both.
TEST_F(Slots, TheBareFormHasNoExtrasUntilTheyAreInstalled)
{
    {
        // The inner block keeps the reference to the bare window from being used once CloseWindow
        // has run, and the second window is opened only after the first is closed.
        TForm1& bare = OpenBareWindow();
        EXPECT_TRUE(bare.findChildren<QShortcut*>().isEmpty());
        EXPECT_EQ(bare.Button1->toolTip(), QString());
        EXPECT_EQ(bare.Edit1->Text(), QStringLiteral("http://127.0.0.1"));
        CloseWindow();
    }
    TForm1& w = OpenWindow();
    EXPECT_FALSE(w.findChildren<QShortcut*>().isEmpty());
    EXPECT_EQ(w.Button1->toolTip(), QStringLiteral("Post the request (Ctrl+Enter)"));
}

TEST_F(Slots, TheDesignedFacesAreDrawnInTheirInstalledStandIns)
{
    TForm1& w = OpenWindow();
    // QFontInfo tells which font the system really matched, while font().family() only repeats the
    // name that was asked for. Checking both shows that the name asked for is the one drawn, which
    // needs Liberation Sans to be installed where the test runs.
    EXPECT_EQ(QFontInfo(w.font()).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(w.font().pixelSize(), 11);
    EXPECT_EQ(QFontInfo(w.LabelSel->font()).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(w.LabelSel->font().pixelSize(), 19);
    EXPECT_TRUE(w.LabelSel->font().bold());
    // Resolved to the family itself: no substitution table sends a font through the fallback.
    EXPECT_EQ(w.font().family(), QStringLiteral("Liberation Sans"));
    EXPECT_TRUE(QFont::substitutes(QStringLiteral("MS Sans Serif")).isEmpty());
}

// The URL is written as a line, so it gains a CRLF; the request and the response are written as
// the editors hold them, with nothing added at the end.
TEST_F(Slots, SaveWritesTheThreeFormats)
{
    TForm1& w = OpenWindow();
    w.Edit1->SetText(QStringLiteral("http://h/x"));
    w.Memo2->SetText(QStringLiteral("<a>\r\n<b/>\r\n</a>"));
    w.Memo1->SetText(QStringLiteral("r"));
    // The flag is raised by hand, so the test does not depend on whether SetText counts as an
    // edit.
    SlotModified = true;
    // Panel 0 is refreshed by a timer of 1000 ms, so 1500 ms covers one full tick with some slack.
    ASSERT_TRUE(WaitUntil([&] { return w.StatusBar1->PanelText(0) == QStringLiteral("Modified"); }, 1500));
    w.Button4->click();
    EXPECT_EQ(TestEnv::ReadFile("HTTPXML_00_URL.txt"), QByteArray("http://h/x\r\n"));
    EXPECT_EQ(TestEnv::ReadFile("HTTPXML_00_Request.xml"), QByteArray("<a>\r\n<b/>\r\n</a>"));
    EXPECT_EQ(TestEnv::ReadFile("HTTPXML_00_Response.xml"), QByteArray("r"));
    EXPECT_EQ(w.StatusBar1->PanelText(1), QStringLiteral("Saved: HTTPXML_00_Request.xml"));
    // The save clears the flag before click returns, but the panel follows only at the next tick,
    // hence the wait below.
    EXPECT_FALSE(SlotModified);
    EXPECT_TRUE(WaitUntil([&] { return w.StatusBar1->PanelText(0).isEmpty(); }, 1500));
}

// Each file has its own rule: the URL file counts only up to its first line break, lone line feeds
// in the request become CRLF, and the response ends at its first zero byte.
TEST_F(Slots, LoadingAppliesTheFileRules)
{
    TestEnv::WriteFile("HTTPXML_00_URL.txt", QByteArray("http://first/\r\nsecond\r\nthird\r\n"));
    TestEnv::WriteFile("HTTPXML_00_Request.xml", QByteArray("<a>\n<b/>\n</a>"));
    // The length is passed because a plain string literal would end at the zero byte: 4 + 1 + 4 +
    // 1 = 10 bytes.
    TestEnv::WriteFile("HTTPXML_00_Response.xml", QByteArray("keep\0lost\n", 10));
    TForm1& w = OpenWindow();
    EXPECT_EQ(w.Edit1->Text(), QStringLiteral("http://first/"));
    EXPECT_EQ(w.Memo2->LineCount(), 3);
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("<a>\r\n<b/>\r\n</a>"));
    // A loaded response ends each line it keeps with CRLF, also where the file had no break after
    // the text, as here after the zero byte cut it. The request above gains no such ending.
    EXPECT_EQ(w.Memo1->Text(), QStringLiteral("keep\r\n"));
    EXPECT_EQ(w.StatusBar1->PanelText(1), QStringLiteral("Loaded: HTTPXML_00_Request.xml"));
    for (TWinControl* c : std::initializer_list<TWinControl*>{w.Edit1, w.Memo1, w.Memo2})
        EXPECT_EQ(c->Color(), clWindow);
    // Saving writes back what was loaded, not what the files held: the further URL lines and the
    // bytes after the zero are gone, and the line breaks stay CRLF.
    w.Button4->click();
    EXPECT_EQ(TestEnv::ReadFile("HTTPXML_00_URL.txt"), QByteArray("http://first/\r\n"));
    EXPECT_EQ(TestEnv::ReadFile("HTTPXML_00_Request.xml"), QByteArray("<a>\r\n<b/>\r\n</a>"));
    EXPECT_EQ(TestEnv::ReadFile("HTTPXML_00_Response.xml"), QByteArray("keep\r\n"));
}

// The limit drops the rest of the line: of 5000 characters the first 4096 are kept and 904 are
// lost.
TEST_F(Slots, LongUrlLineIsCutAt4096)
{
    TestEnv::WriteFile("HTTPXML_00_URL.txt", QByteArray(5000, 'u') + "\r\n");
    EXPECT_EQ(OpenWindow().Edit1->Text(), QString(4096, u'u'));
}

// A slot counts as used because its URL file exists, not because it holds a URL. The lone CRLF
// reads back as an empty field in the used colour, not as the default address.
TEST_F(Slots, EmptyUrlFieldIsWrittenAsALoneLineBreakAndReadBackAsUsed)
{
    TForm1& w = OpenWindow();
    w.Edit1->SetText(QString());
    w.Button4->click();
    EXPECT_EQ(TestEnv::ReadFile("HTTPXML_00_URL.txt"), QByteArray("\r\n"));
    CloseWindow();
    TForm1& again = OpenWindow();
    EXPECT_EQ(again.Edit1->Text(), QString());
    EXPECT_EQ(again.Edit1->Color(), clWindow);
}

// A file without even a line break still marks the slot as used, so the request is read as well.
TEST_F(Slots, ZeroByteUrlFileCountsAsUsed)
{
    TestEnv::WriteFile("HTTPXML_00_URL.txt", QByteArray());
    TestEnv::WriteFile("HTTPXML_00_Request.xml", QByteArray("req"));
    TForm1& w = OpenWindow();
    EXPECT_EQ(w.Edit1->Text(), QString());
    EXPECT_EQ(w.Edit1->Color(), clWindow);
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("req"));
}

// The URL file decides whether the slot is read at all. Without it the request stays unread, its
// editor keeps the unused colour and no load is reported.
TEST_F(Slots, RequestWithoutUrlFileIsNotRead)
{
    TestEnv::WriteFile("HTTPXML_00_Request.xml", QByteArray("req"));
    TForm1& w = OpenWindow();
    EXPECT_EQ(w.Memo2->Text(), QString());
    EXPECT_EQ(w.Memo2->Color(), 16448250);
    EXPECT_EQ(w.StatusBar1->PanelText(1), QString());
}

TEST_F(Slots, TheHeadersFileIsLoadedAndSavedByTheRulesOfTheRequestFile)
{
    // Bytes that form valid UTF-8 are read as such, and others as Latin-1, one character per byte:
    // E9 before a carriage return is not valid UTF-8 and becomes U+00E9. Each text is saved in the
    // encoding it was read in. The zero byte case gives its length, 6 + 2 + 1 + 6 = 15, as the
    // literal would otherwise end early.
    const struct {
        const char* Name;
        QByteArray File;
        QString Shown;
        QByteArray Saved;
    } cases[] = {
        {"Utf8", "Content-Type: text/xml; charset=utf-8\r\nX-Name: caf\xc3\xa9\r\n",
         QStringLiteral("Content-Type: text/xml; charset=utf-8\r\nX-Name: caf\u00e9\r\n"),
         "Content-Type: text/xml; charset=utf-8\r\nX-Name: caf\xc3\xa9\r\n"},
        {"Latin1", "X-Name: caf\xe9\r\nX-B: \xff", QStringLiteral("X-Name: caf\u00e9\r\nX-B: \u00ff"),
         "X-Name: caf\xe9\r\nX-B: \xff"},
        {"LoneBreaks", "X-A: 1\nX-B: 2\rX-C: 3", QStringLiteral("X-A: 1\r\nX-B: 2\r\nX-C: 3"),
         "X-A: 1\r\nX-B: 2\r\nX-C: 3"},
        {"ZeroByteEndsTheText", QByteArray("X-A: 1\r\n\0X-B: 2", 15), QStringLiteral("X-A: 1\r\n"),
         "X-A: 1\r\n"},
        {"Empty", "", QString(), ""},
    };
    // The cases share one folder, so each writes both files anew before opening the window and
    // closes it before the next case starts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TestEnv::WriteFile(SlotUrlFileName(0), "http://h/\r\n");
        TestEnv::WriteFile(SlotHeadersFileName(0), c.File);
        TForm1& w = OpenWindow();
        EXPECT_EQ(w.Headers(), c.Shown);
        EXPECT_EQ(TestEnv::ReadFile(SlotHeadersFileName(0)), c.File);  // loading changes no file
        w.Button4->click();
        EXPECT_EQ(TestEnv::ReadFile(SlotHeadersFileName(0)), c.Saved);
        CloseWindow();
    }
    // An edit keeps the file's own encoding.
    TestEnv::WriteFile(SlotHeadersFileName(0), "X-Name: caf\xe9");
    TForm1& w = OpenWindow();
    // U+00FC must come back as the single byte FC; in UTF-8 it would be C3 BC, and the E9 already
    // in the file would change along with it.
    w.SetHeaders(w.Headers() + QStringLiteral("\r\nX-More: \u00fc"));
    w.Button4->click();
    EXPECT_EQ(TestEnv::ReadFile(SlotHeadersFileName(0)), QByteArray("X-Name: caf\xe9\r\nX-More: \xfc"));
}

// Setting headers equal to the present ones is no edit, so the flag stays down. A save with
// nothing edited still creates the three other files, but no headers file.
TEST_F(Slots, OnlyASlotWhoseHeadersWereEditedGetsAHeadersFile)
{
    TForm1& w = OpenWindow();
    w.SetHeaders(QString());  // no change
    EXPECT_FALSE(SlotModified);
    w.Button4->click();
    // The expected names are in alphabetical order because entryList sorts by name unless told
    // otherwise.
    EXPECT_EQ(QDir(Env.Dir()).entryList(QDir::Files),
              (QStringList{"HTTPXML_00_Request.xml", "HTTPXML_00_Response.xml", "HTTPXML_00_URL.txt"}));

    // Emptied by the user, the headers are kept as an empty file: nothing is deleted.
    w.SetHeaders(QStringLiteral("X-A: 1"));
    EXPECT_TRUE(SlotModified);
    w.Button4->click();
    EXPECT_EQ(TestEnv::ReadFile(SlotHeadersFileName(0)), QByteArray("X-A: 1"));
    // Going from some headers to none is an edit like any other, unlike the empty text set on an
    // empty slot above.
    w.SetHeaders(QString());
    EXPECT_TRUE(SlotModified);
    w.Button4->click();
    EXPECT_TRUE(TestEnv::Exists(SlotHeadersFileName(0)));
    EXPECT_EQ(TestEnv::ReadFile(SlotHeadersFileName(0)), QByteArray());
    EXPECT_FALSE(SlotModified);
}

TEST_F(Slots, HeadersWithoutUrlFileAreNotReadNorReplaced)
{
    // As the request file: a slot without a URL file shows none; its save leaves the file alone.
    TestEnv::WriteFile(SlotHeadersFileName(0), "X-A: 1");
    TForm1& w = OpenWindow();
    EXPECT_EQ(w.Headers(), QString());
    // This save creates the slot's URL file, yet it must not write the empty headers over the
    // stored ones, which the user was never shown.
    w.Button4->click();
    EXPECT_EQ(TestEnv::ReadFile(SlotHeadersFileName(0)), QByteArray("X-A: 1"));
}

// E9 before a space and FC before a letter are not valid UTF-8, so the text must go through the
// editor without replacement characters. The request already uses CRLF, so nothing else may change
// its bytes either.
TEST_F(Slots, BytesThatAreNotUtf8SurviveLoadAndSave)
{
    const QByteArray request("<n>Jos\xe9 M\xfcller</n>\r\n<x/>");
    TestEnv::WriteFile("HTTPXML_00_URL.txt", QByteArray("http://h/\xe9\r\n"));
    TestEnv::WriteFile("HTTPXML_00_Request.xml", request);
    TForm1& w = OpenWindow();
    w.Button4->click();
    EXPECT_EQ(TestEnv::ReadFile("HTTPXML_00_Request.xml"), request);
    EXPECT_EQ(TestEnv::ReadFile("HTTPXML_00_URL.txt"), QByteArray("http://h/\xe9\r\n"));
}

// The URL file is written first, so its failure ends the save before the request is touched. The
// flag stays up, as the edits are still unsaved, and the status panel claims nothing.
TEST_F(Slots, SaveThatCannotCreateTheUrlFileReportsItAndChangesNothing)
{
    TForm1& w = OpenWindow();
    // A folder in the file's place stops the save as a read-only folder would, also for root.
    QDir().mkdir(QStringLiteral("HTTPXML_00_URL.txt"));
    w.Memo2->SetText(QStringLiteral("req"));
    SlotModified = true;
    w.Button4->click();
    EXPECT_EQ(Errors, QStringList{QStringLiteral("Cannot create file HTTPXML_00_URL.txt.")});
    EXPECT_FALSE(QFile::exists("HTTPXML_00_Request.xml"));
    EXPECT_TRUE(SlotModified);
    EXPECT_EQ(w.StatusBar1->PanelText(1), QString());
}

// One state of a folder that the user may read but not write. Error is the text of all reported
// errors joined together, and an empty one means that the save must succeed.
struct TReadOnlyFolderCase {
    const char* Name;
    bool FilesThere;  // the slot's files exist and belong to the user
    QString Error;
};

#ifndef Q_OS_WIN
// POSIX: the window runs in a child as another user.
TEST_F(Slots, SaveInAFolderTheUserMayNotWrite)
{
    // Overwriting a file needs rights to the file, while creating one needs rights to its folder.
    // Files that exist must therefore be saved in place: a save that made a new file and renamed
    // it would fail in the first case.
    const TReadOnlyFolderCase cases[] = {
        {"files there", true, QString()},
        {"no files", false, QStringLiteral("Cannot create file HTTPXML_00_URL.txt.")},
    };
    for (const TReadOnlyFolderCase& c : cases) {
        // Each case gets an environment of its own, so changed owners and permissions do not carry
        // over into the next one.
        TestEnv env;
        const QStringList names = {SlotUrlFileName(0), SlotRequestFileName(0), SlotResponseFileName(0)};
        if (c.FilesThere) {
            for (const QString& name : names) {
                TestEnv::WriteFile(name, "old");
                // Giving a file to another user takes root's rights, so the test stops here when
                // it runs without them.
                ASSERT_EQ(::chown(QFile::encodeName(name).constData(), NobodyUid(), NobodyGid()), 0);
            }
        }
        // Others may enter and list the folder, which loading needs, but not write to it.
        ASSERT_TRUE(QFile(env.Dir()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                    QFileDevice::ExeOther));
        // The child has its own copy of memory, so errors collected there never reach this
        // process's list and have to come back as bytes.
        const std::optional<QByteArray> result = AsUnprivilegedUser([&] {
            TForm1& w = OpenWindow();
            w.Edit1->SetText(QStringLiteral("http://h/new"));
            w.Memo2->SetText(QStringLiteral("<new/>"));
            w.Memo1->SetText(QStringLiteral("<reply/>"));
            w.Button4->click();
            return Errors.join(u'|').toUtf8();
        });
        // An optional without a value is unequal to any text, even an empty one, so a child that
        // returns no result fails the case that expects no error.
        EXPECT_EQ(result, c.Error.toUtf8()) << c.Name;
        if (c.FilesThere) {
            EXPECT_EQ(TestEnv::ReadFile(names[0]), QByteArray("http://h/new\r\n")) << c.Name;
            EXPECT_EQ(TestEnv::ReadFile(names[1]), QByteArray("<new/>")) << c.Name;
            EXPECT_EQ(TestEnv::ReadFile(names[2]), QByteArray("<reply/>")) << c.Name;
        } else {
            for (const QString& name : names) EXPECT_FALSE(QFileInfo::exists(name)) << c.Name;
        }
    }
}
#endif

// The response comes last in the order of URL, request, response. When it fails, the files before
// it are already written and stay so; nothing is rolled back.
TEST_F(Slots, SaveStopsAtTheFirstFileThatFails)
{
    TForm1& w = OpenWindow();
    QDir().mkdir(QStringLiteral("HTTPXML_00_Response.xml"));
    w.Memo2->SetText(QStringLiteral("req"));
    w.Button4->click();
    EXPECT_EQ(Errors, QStringList{QStringLiteral("Cannot create file HTTPXML_00_Response.xml.")});
    EXPECT_EQ(TestEnv::ReadFile("HTTPXML_00_Request.xml"), QByteArray("req"));
}

// Every code point but the surrogates, as UTF-8, with a byte order mark in front.
QByteArray EveryCodePoint()
{
    // The text starts with U+FEFF, and the loop begins at 1 because a zero would end the text on
    // loading.
    QString text = QString(QChar(0xFEFF));
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        // Surrogates are halves of UTF-16 pairs and have no valid UTF-8 form of their own, so
        // including them would spoil the round trip.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        text += QString::fromUcs4(&c, 1);
        // After every 64th code point comes a line feed, then a line of only a space and a tab.
        // This gives the stripping blank lines to remove all through the text: after code point
        // 64, the @ sign, the line ends and a blank one follows.
        if (c % 64 == 0) text += QStringLiteral("\n \t\r\n");
    }
    return text.toUtf8();
}

// A save of the response editor as a slot load left it writes the file's text without its
// blank lines, made from the file's bytes, which come back byte for byte; saving the editor's own
// text writes the same.
TEST_F(Slots, SavingTheUntouchedResponseWritesWhatTheEditorHolds)
{
    // Bytes 1 to 255; zero is left out, as it would end the text, and has a case of its own.
    QByteArray latin1;
    for (int b = 1; b < 256; ++b) latin1 += char(b);
    // The zero byte case is 24 bytes long: 6 for the first line, 3 for the blank one, 8 for the
    // text kept, then the zero, 4 lost letters and a CRLF. The large case repeats 11 bytes 100000
    // times, about 1.1 MB, and its E9 keeps it from being valid UTF-8.
    const std::pair<const char*, QByteArray> cases[] = {
        {"lines and blank lines", QByteArray("a\r\n\r\n  \t\nb\rc")},
        {"every code point", EveryCodePoint()},
        {"every byte, not UTF-8", latin1 + "\r\n\r\n" + latin1},
        {"a zero byte", QByteArray("kept\r\n \r\nkept too\0gone\r\n", 24)},
        {"large, saved off the GUI thread", QByteArray("<r>\xe9</r>\n\t\n").repeated(100000)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        TestEnv::WriteFile("HTTPXML_00_URL.txt", QByteArray("http://h/\r\n"));
        TestEnv::WriteFile("HTTPXML_00_Response.xml", bytes);
        OpenWindow().Button4->click();
        CloseWindow();  // waits for a save still on its way
        const QByteArray untouched = TestEnv::ReadFile("HTTPXML_00_Response.xml");
        // Comparing inside EXPECT_TRUE keeps a failure from printing texts of a megabyte or more,
        // as EXPECT_EQ would.
        EXPECT_TRUE(untouched == WithoutBlankLines(bytes));
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
        // The first save has replaced the file with its stripped form, so the original bytes are
        // put back for the second way of saving.
        TestEnv::WriteFile("HTTPXML_00_Response.xml", bytes);
        TForm1& w = OpenWindow();
        w.Memo1->SetText(w.Memo1->Text());  // now the editor's own text
        w.Button4->click();
        CloseWindow();
        EXPECT_TRUE(untouched == TestEnv::ReadFile("HTTPXML_00_Response.xml"));
        // The first case is also held against a literal, so that the test does not rest on
        // WithoutBlankLines alone. Its five lines are a, an empty one, one of spaces and a tab, b
        // and c; three remain, each ended by CRLF whatever break it had.
        if (bytes.startsWith("a\r\n")) {
            EXPECT_EQ(untouched, QByteArray("a\r\nb\r\nc\r\n"));
        }
    }
}

// The file that the untouched editor stands for may go away meanwhile: the save then writes
// what the editor shows, and reports nothing.
TEST_F(Slots, SavingAfterTheResponseFileWentAwayWritesTheEditorsText)
{
    TestEnv::WriteFile("HTTPXML_00_URL.txt", QByteArray("http://h/\r\n"));
    TestEnv::WriteFile("HTTPXML_00_Response.xml", QByteArray("<r>\n\n</r>"));
    TForm1& w = OpenWindow();
    // The file may go only once loading is over, since the editor's text is what the save has to
    // fall back on.
    ASSERT_TRUE(WaitUntil([&] { return !w.Memo1->Loading(); }));
    ASSERT_TRUE(QFile::remove("HTTPXML_00_Response.xml"));
    w.Button4->click();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    // The fallback writes the same form as the usual way: the blank line is gone and the last line
    // has gained its CRLF.
    EXPECT_EQ(TestEnv::ReadFile("HTTPXML_00_Response.xml"), QByteArray("<r>\r\n</r>\r\n"));
}

// With a large response the whole save runs on the writer, so the click waits for no disk; it
// keeps the files' order, stops at the first that fails and tells its end as a save at once does.
TEST_F(Slots, ASaveWithALargeResponseRunsOnTheWriterAsAWhole)
{
    // One unit is 17 bytes, so the file has 510000. Every second line is blank, which leaves 14
    // bytes a unit, or 420000, after the save.
    const QByteArray response = QByteArray("<r>caf\xC3\xA9</r>\r\n \r\n").repeated(30000);
    for (const bool urlFails : {false, true}) {
        SCOPED_TRACE(urlFails ? "the URL file cannot be written" : "all three written");
        // Whatever another pass may have left is cleared first. The request file matters most: the
        // failing pass expects none, but the successful one writes it.
        Errors.clear();
        QDir().rmdir(QStringLiteral("HTTPXML_00_URL.txt"));
        QFile::remove(QStringLiteral("HTTPXML_00_Request.xml"));
        TestEnv::WriteFile("HTTPXML_00_URL.txt", QByteArray("http://h/\r\n"));
        TestEnv::WriteFile("HTTPXML_00_Response.xml", response);
        TForm1& w = OpenWindow();
        // The URL file has to exist while the window opens, or the slot and its large response
        // would not be loaded. Only then does a folder take its place.
        if (urlFails) {
            QFile::remove(QStringLiteral("HTTPXML_00_URL.txt"));
            QDir().mkdir(QStringLiteral("HTTPXML_00_URL.txt"));
        }
        w.Memo2->SetText(QStringLiteral("req"));
        SlotModified = true;
        w.Button4->click();
        // Its end is told from the event loop, by the error box or the status.
        const QString saved = QStringLiteral("Saved: HTTPXML_00_Request.xml");
        // Either outcome ends the wait, so an unexpected error fails the checks below at once
        // instead of running into the time limit. The panel cannot match too early, as the load
        // left a text beginning with Loaded.
        const auto ended = [&] { return !Errors.isEmpty() || w.StatusBar1->PanelText(1) == saved; };
        ASSERT_TRUE(WaitUntil(ended, 10000));
        // The writer must already count as idle when the end is told, or a user reacting to the
        // message would still find the window busy.
        EXPECT_FALSE(w.Writing());
        if (urlFails) {
            EXPECT_EQ(Errors, QStringList{QStringLiteral("Cannot create file HTTPXML_00_URL.txt.")});
            EXPECT_TRUE(SlotModified);
            EXPECT_FALSE(QFile::exists("HTTPXML_00_Request.xml"));
            // The writer stops at the URL file, so the response keeps its original bytes, blank
            // lines included.
            EXPECT_TRUE(TestEnv::ReadFile("HTTPXML_00_Response.xml") == response);
        } else {
            EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
            EXPECT_FALSE(SlotModified);
            EXPECT_EQ(TestEnv::ReadFile("HTTPXML_00_Request.xml"), QByteArray("req"));
            EXPECT_TRUE(TestEnv::ReadFile("HTTPXML_00_Response.xml") ==
                        QByteArray("<r>caf\xC3\xA9</r>\r\n").repeated(30000));
        }
        CloseWindow();
    }
}

// The panel is not set by whoever changes the flag but polled by the timer, in both directions, so
// each change may take up to a tick to show.
TEST_F(Slots, ModifiedPanelFollowsTheFlagWithinASecond)
{
    TForm1& w = OpenWindow();
    SlotModified = true;
    EXPECT_TRUE(WaitUntil([&] { return w.StatusBar1->PanelText(0) == QStringLiteral("Modified"); }, 1500));
    SlotModified = false;
    EXPECT_TRUE(WaitUntil([&] { return w.StatusBar1->PanelText(0).isEmpty(); }, 1500));
}

TEST_F(Slots, ClearResponseEmptiesTheEditorAndLeavesTheFile)
{
    TestEnv::WriteFile("HTTPXML_00_URL.txt", QByteArray("http://h/\r\n"));
    TestEnv::WriteFile("HTTPXML_00_Response.xml", QByteArray("a\r\n\r\nb"));
    TForm1& w = OpenWindow();
    // The slot's response goes into the editor on the event loop.
    ASSERT_TRUE(WaitUntil([&] { return !w.Memo1->Loading(); }));
    // The file's empty line between a and b was dropped on loading, which is what this label
    // reports.
    EXPECT_EQ(w.LabelWhite->Caption(), QStringLiteral("White space removed"));
    w.Button3->click();
    // A second click on the empty editor must change nothing and raise no error.
    w.Button3->click();
    EXPECT_EQ(w.Memo1->Text(), QString());
    EXPECT_EQ(w.LabelWhite->Caption(), QString());
    EXPECT_EQ(TestEnv::ReadFile("HTTPXML_00_Response.xml"), QByteArray("a\r\n\r\nb"));
}

// Unsaved edits are dropped without a question, even with the flag raised; only the Save button
// writes slot files.
TEST_F(Slots, ClosingWithEditsAsksNothingAndSavesNothing)
{
    TForm1& w = OpenWindow();
    w.Memo2->SetText(QStringLiteral("edited"));
    SlotModified = true;
    CloseWindow();
    EXPECT_FALSE(QFile::exists("HTTPXML_00_Request.xml"));
    EXPECT_TRUE(Errors.isEmpty());
}

using Layout = WindowFixture;

TEST_F(Layout, ControlsHaveTheirNamesTextsAndTabOrder)
{
    TForm1& w = OpenWindow();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Wyn HTML XML Post"));
    for (const char* name :
         {"Panel1",    "Label3",      "Edit1",  "HostSub",  "Edit2",      "Label4",  "Button2",   "Memo2",
          "Button1",   "LabelPostTo", "Panel3", "LabelSel", "TrackBar1",  "Button4", "Memo3",     "Memo4",
          "Splitter1", "Panel2",      "Label1", "Button3",  "LabelWhite", "Memo1",   "StatusBar1"})
        EXPECT_NE(w.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    // The timer is no widget, so it is looked up as a plain QObject.
    EXPECT_NE(w.findChild<QObject*>(QStringLiteral("Timer1")), nullptr);
    EXPECT_EQ(w.HostSub->text(), QStringLiteral("On Post, substitute Host with"));
    EXPECT_EQ(w.Button1->text(), QStringLiteral("Post"));
    EXPECT_EQ(w.Button4->text(), QStringLiteral("Save"));
    EXPECT_EQ(w.LabelSel->Caption(), QStringLiteral("0"));
    EXPECT_EQ(w.Panel2->Caption(), QStringLiteral("Panel2"));
    EXPECT_EQ(w.TrackBar1->Min(), 0);
    EXPECT_EQ(w.TrackBar1->Max(), 10);
    EXPECT_EQ(w.TrackBar1->pageStep(), 2);
    EXPECT_EQ(w.StatusBar1->height(), 19);
    {
        // Panel 0 is 80 pixels wide: panel 1's sunken frame starts at x = 80, like panel 0's at 0.
        const QImage bar = w.StatusBar1->grab().toImage();
        // Half the height keeps the samples clear of the frames' upper and lower edges. The pixels
        // on both sides of x = 80 must differ from it, which proves a line one pixel wide and not
        // a plain area of that colour.
        const int y = bar.height() / 2;
        EXPECT_EQ(bar.pixel(80, y), bar.pixel(0, y));
        EXPECT_NE(bar.pixel(79, y), bar.pixel(80, y));
        EXPECT_NE(bar.pixel(81, y), bar.pixel(80, y));
    }
    // The form is not shown yet, so isVisible would be false for every control. isVisibleTo asks
    // whether the control would appear once the form does.
    EXPECT_FALSE(w.Memo3->isVisibleTo(&w));
    EXPECT_FALSE(w.Memo4->isVisibleTo(&w));

    w.show();
    w.activateWindow();
    // Keyboard focus exists only in an active window, so the Tab walk cannot start before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(QApplication::focusWidget(), w.Edit1);
    // The walk starts from Edit1 and ends there again, which shows that the order closes into a
    // ring and that Button2 and Button3 are not part of it.
    const QWidget* expected[] = {w.HostSub,   w.Edit2,   w.Memo2, w.Button1,
                                 w.TrackBar1, w.Button4, w.Memo1, w.Edit1};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    EXPECT_EQ(w.Button2->focusPolicy() & Qt::TabFocus, 0);
    EXPECT_EQ(w.Button3->focusPolicy() & Qt::TabFocus, 0);
}

TEST_F(Layout, AnchorsFollowAResizeAndTheMinimumHolds)
{
    TForm1& w = OpenWindow();
    w.show();
    // QRect's right() is x + width - 1, so these values are one more than the visible gap: a gap
    // of 8 gives 9. That does no harm here, as they are only compared with themselves after the
    // resize; rightGap measures the true margins.
    const int editRight = w.Panel1->width() - w.Edit1->geometry().right();
    const int saveRight = w.Panel1->width() - w.Button4->geometry().right();
    const int memoBottom = w.Panel2->height() - w.Memo1->geometry().bottom();
    // The margins are the designed ones (a client of 476 x 542), whatever size the form took on.
    const auto rightGap = [](const QWidget* c) { return c->parentWidget()->width() - c->x() - c->width(); };
    EXPECT_EQ(rightGap(w.Edit1), 8);
    EXPECT_EQ(rightGap(w.Edit2), 8);
    EXPECT_EQ(rightGap(w.Memo2), 8);
    EXPECT_EQ(rightGap(w.Button4), 9);
    EXPECT_EQ(rightGap(w.Memo1), 8);
    EXPECT_EQ(w.Panel2->height() - w.Memo1->y() - w.Memo1->height(), 10);
    w.resize(w.width() + 100, w.height() + 80);
    EXPECT_EQ(w.Panel1->width() - w.Edit1->geometry().right(), editRight);
    EXPECT_EQ(w.Panel1->width() - w.Button4->geometry().right(), saveRight);
    EXPECT_EQ(w.Panel2->height() - w.Memo1->geometry().bottom(), memoBottom);
    // Panel1 keeps its height, so the 80 pixels added to the window go to Panel2 below the
    // splitter.
    EXPECT_EQ(w.Panel1->height(), 209);
    EXPECT_EQ(w.StatusBar1->geometry().bottom(), w.height() - 1);
    w.resize(100, 100);
    // The minimum of 400 x 361 applies to the window with its frame, while width() and height()
    // measure the inside, so the frame's share is taken off first.
    EXPECT_GE(w.width(), 400 - (w.frameGeometry().width() - w.width()));
    EXPECT_GE(w.height(), 361 - (w.frameGeometry().height() - w.height()));
}

// Panel1 starts at a height of 209, so a drag of 150 pixels upwards asks for 59 and is held at
// 150. The splitter then lies at 150 and, being 8 pixels high, puts Panel2 at 158.
TEST_F(Layout, SplitterNeverTakesPanel1Below150)
{
    TForm1& w = OpenWindow();
    w.show();
    const QPoint start = w.Splitter1->rect().center();
    QTest::mousePress(w.Splitter1, Qt::LeftButton, {}, start);
    QTest::mouseMove(w.Splitter1, start + QPoint(0, -150));
    QTest::mouseRelease(w.Splitter1, Qt::LeftButton, {}, start + QPoint(0, -150));
    EXPECT_EQ(w.Panel1->height(), 150);
    EXPECT_EQ(w.Splitter1->y(), 150);
    EXPECT_EQ(w.Panel2->y(), 158);
}

using BaseFile = WindowFixture;

// The base address goes to disk only when the window closes, even if it is the untouched default,
// and ends in a CRLF like a slot's URL.
TEST_F(BaseFile, DefaultBaseIsWrittenBesideTheExecutableAtTheEnd)
{
    OpenWindow();
    CloseWindow();
    EXPECT_EQ(TestEnv::ReadFile(Env.Path("bin/WynHTTPXMLPost_url.txt")), QByteArray("http://127.0.0.1/\r\n"));
}

// Only the first line is the base, and the close writes just that line, so anything after it is
// lost. An emptied field is stored as a lone CRLF.
TEST_F(BaseFile, StoredBaseIsShownAndAnEmptyOneWrittenAsALineBreak)
{
    TestEnv::WriteFile(Env.Path("bin/WynHTTPXMLPost_url.txt"),
                       QByteArray("http://other:8080/\r\nignored\r\n"));
    TForm1& w = OpenWindow();
    EXPECT_EQ(w.Edit2->Text(), QStringLiteral("http://other:8080/"));
    w.Edit2->SetText(QString());
    CloseWindow();
    EXPECT_EQ(TestEnv::ReadFile(Env.Path("bin/WynHTTPXMLPost_url.txt")), QByteArray("\r\n"));
}

#ifndef Q_OS_WIN
// POSIX: the window runs in a child as another user.
TEST_F(BaseFile, UnreadableBaseIsReportedAndKept)
{
    // Only its owner may read the base file; the window runs as another user.
    const QString base = Env.Path("bin/WynHTTPXMLPost_url.txt");
    TestEnv::WriteFile(base, "http://kept/\r\n");
    ASSERT_TRUE(QFile(base).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The folder stays open to others, so that reading the base file is the only step that fails.
    ASSERT_TRUE(QFile(Env.Dir()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther));
    const std::optional<QByteArray> shown = AsUnprivilegedUser([&] {
        TForm1& w = OpenWindow();
        const QString edit2 = w.Edit2->Text();
        CloseWindow();
        return (Errors.join(u'|') + u'|' + edit2).toUtf8();
    });
    // The trailing bar is followed by nothing: after the one error the field is empty, not filled
    // with the default. Closing the window adds no second error either.
    EXPECT_EQ(shown, (QStringLiteral("Cannot open file ") + base + QStringLiteral(".|")).toUtf8());
    // The close must not write the empty field over an address that it could not read.
    EXPECT_EQ(TestEnv::ReadFile(base), QByteArray("http://kept/\r\n"));
}
#endif

TEST_F(BaseFile, AFolderInTheBaseFilesPlaceIsNoBaseFile)
{
    // The message shows the path with the platform's own separators, so the expected text has to
    // use them too.
    const QString base = QDir::toNativeSeparators(Env.Path("bin/WynHTTPXMLPost_url.txt"));
    QDir().mkpath(base);
    TForm1& w = OpenWindow();
    EXPECT_EQ(Errors, QStringList());
    EXPECT_EQ(w.Edit2->Text(), QStringLiteral("http://127.0.0.1/"));
    CloseWindow();
    // The write at the end meets the folder, reports it and leaves it.
    EXPECT_EQ(Errors, QStringList{QStringLiteral("Cannot create file ") + base + u'.'});
    EXPECT_TRUE(QFileInfo(base).isDir());
}

TEST_F(BaseFile, BaseFileKeepsItsBytesAndItsEncoding)
{
    const QByteArray latin1 = "http://h\xe9:8080/\xa0\r\n";
    // These characters are easily lost on the way through a text field: a no-break space, the line
    // and paragraph separators, noncharacters and a byte order mark within the text. None of them
    // may end the line, be trimmed or be replaced.
    const QByteArray utf8 =
        QStringLiteral("http://h\u00e9:8080/\u00a0\u2028\u2029\ufdd0\ufeff\ufffe/\r\n").toUtf8();
    for (const QByteArray& bytes : {latin1, utf8}) {
        // The second line tells the cases apart from a file left unwritten: the close must have
        // rewritten the file without it.
        TestEnv::WriteFile(Env.Path("bin/WynHTTPXMLPost_url.txt"), bytes + "second line\r\n");
        OpenWindow();
        CloseWindow();
        EXPECT_EQ(TestEnv::ReadFile(Env.Path("bin/WynHTTPXMLPost_url.txt")), bytes);
    }
}

// The window opens normally here, so the one error expected comes from the close alone.
TEST_F(BaseFile, BaseThatCannotBeWrittenAtTheEndIsReported)
{
    OpenWindow();
    // A folder takes the file's place while the window is open; the write at the end fails.
    QDir().mkpath(Env.Path("bin/WynHTTPXMLPost_url.txt"));
    CloseWindow();
    const QString path = QDir::toNativeSeparators(Env.Path("bin/WynHTTPXMLPost_url.txt"));
    EXPECT_EQ(Errors, QStringList{QStringLiteral("Cannot create file ") + path + u'.'});
}

// The target is worked out anew on a key press in an address field or a click on the check box,
// not when SetText changes a field. The End key serves as a press that alters no text.
TEST_F(BaseFile, HostSubstitutionDrivesTheTargetAndTheStatusText)
{
    TForm1& w = OpenWindow();
    w.Edit1->SetText(QStringLiteral("http://server/vastel/syscommand.php"));
    w.Edit2->SetText(QStringLiteral("http://other:8080/"));
    w.Edit1->setFocus();
    QTest::keyClick(w.Edit1, Qt::Key_End);
    EXPECT_EQ(w.LabelPostTo->Caption(), QStringLiteral("http://server/vastel/syscommand.php"));
    QTest::keyClick(w.Edit2, Qt::Key_End);  // base typed while unticked: no change
    EXPECT_EQ(w.LabelPostTo->Caption(), QStringLiteral("http://server/vastel/syscommand.php"));
    w.HostSub->click();
    EXPECT_EQ(w.LabelPostTo->Caption(), QStringLiteral("http://other:8080/vastel/syscommand.php"));
    EXPECT_EQ(w.StatusBar1->PanelText(1), QStringLiteral("URL: http://other:8080/vastel/syscommand.php"));
    w.Edit2->SetText(QStringLiteral("http://third/"));
    EXPECT_EQ(w.LabelPostTo->Caption(),
              QStringLiteral("http://other:8080/vastel/syscommand.php"));  // no key yet
    QTest::keyClick(w.Memo2, Qt::Key_End);  // a key in the request editor leaves the target alone
    EXPECT_EQ(w.LabelPostTo->Caption(), QStringLiteral("http://other:8080/vastel/syscommand.php"));
    QTest::keyClick(w.Edit2, Qt::Key_End);
    EXPECT_EQ(w.LabelPostTo->Caption(), QStringLiteral("http://third/vastel/syscommand.php"));
    // Unticking goes back to the URL as typed in Edit1, which the substitution never changed.
    w.HostSub->click();
    EXPECT_EQ(w.StatusBar1->PanelText(1), QStringLiteral("URL: http://server/vastel/syscommand.php"));
}

}  // namespace

namespace {

using Placement = WindowFixture;

TEST_F(Placement, WindowReopensWhereItWasClosed)
{
    TForm1& first = OpenWindow();
    EXPECT_EQ(first.Left(), 306);
    EXPECT_EQ(first.Top(), 264);
    // These are outer sizes: beside the designed client of 476 x 542, the frame takes 8 pixels in
    // width and 34 in height.
    EXPECT_EQ(first.Width(), 484);
    EXPECT_EQ(first.Height(), 576);
    EXPECT_EQ(first.Position(), poDesigned);
    CloseWindow();
    {
        TRegistry store;
        // Passing false asks not to create the key, so the assertion proves that closing the
        // window made it.
        ASSERT_TRUE(store.OpenKey(QStringLiteral("software\\KELDOR\\wynhttpxmlpost\\form1"), false));
        EXPECT_EQ(store.ReadInteger(QStringLiteral("y")), 264);
        EXPECT_EQ(store.ReadInteger(QStringLiteral("x")), 306);
        EXPECT_EQ(store.ReadInteger(QStringLiteral("Height")), 576);
        EXPECT_EQ(store.ReadInteger(QStringLiteral("Width")), 484);
    }
    TForm1& second = OpenWindow();
    // The values differ from the designed ones in all four places, so a third window that ignored
    // the store or mixed up two of them would be noticed.
    second.SetOuterBounds(40, 50, 600, 700);
    CloseWindow();
    TForm1& third = OpenWindow();
    EXPECT_EQ(third.Left(), 40);
    EXPECT_EQ(third.Top(), 50);
    EXPECT_EQ(third.Width(), 600);
    EXPECT_EQ(third.Height(), 700);
}

}  // namespace

namespace {

using Theme = WindowFixture;

TEST_F(Theme, MainWindowTakesTheDefaultScheme)
{
    TForm1& w = OpenWindow();
    // A TColor holds blue, green and red from the high byte down, so this is red C6, green CC and
    // blue DA.
    const TColor base = 0x00DACCC6;
    EXPECT_EQ(w.Color(), base);
    for (TPanel* p : {w.Panel1, w.Panel2, w.Panel3}) {
        EXPECT_EQ(p->Color(), base) << p->objectName().toStdString();
        EXPECT_TRUE(p->DoubleBuffered()) << p->objectName().toStdString();
    }
    EXPECT_EQ(w.HostSub->Color(), base);
    EXPECT_EQ(w.TrackBar1->Color(), base);
    EXPECT_EQ(w.Splitter1->Color(), 0x00B49587);
    EXPECT_EQ(w.StatusBar1->Color(), base);
    EXPECT_TRUE(w.StatusBar1->DoubleBuffered());
    for (TWinControl* c :
         std::initializer_list<TWinControl*>{w.Edit1, w.Edit2, w.Memo1, w.Memo2, w.Memo3, w.Memo4})
        EXPECT_TRUE(c->DoubleBuffered());
    // Buttons and labels stay outside the scheme and keep the system's face colour; the buttons
    // are not double buffered either.
    for (TButton* b : {w.Button1, w.Button2, w.Button3, w.Button4}) {
        EXPECT_FALSE(b->DoubleBuffered());
        EXPECT_EQ(b->Color(), clBtnFace);
    }
    for (TLabel* l : {w.Label1, w.Label3, w.Label4, w.LabelPostTo, w.LabelSel, w.LabelWhite})
        EXPECT_EQ(l->Color(), clBtnFace);
    EXPECT_TRUE(w.Timer1->isActive());
    // The waits of 1500 ms for the Modified panel rest on this interval and must grow with it.
    EXPECT_EQ(w.Timer1->interval(), 1000);
}

}  // namespace

namespace {

using Response = WindowFixture;

// The first call removes the line of a space and a tab and the empty one, keeps the indent before
// the b element and ends the last line with CRLF. The second finds nothing to remove, so the text
// stays as it is and the label is cleared: it speaks of the latest call only.
TEST_F(Response, StripBlankResponseLinesWorksOnTheEditorsOwnLines)
{
    TForm1& w = OpenWindow();
    w.Memo1->SetText(QStringLiteral("<a>\r\n \t\r\n  <b/>\r\n\r\n</a>"));
    w.StripBlankResponseLines();
    EXPECT_EQ(w.Memo1->Text(), QStringLiteral("<a>\r\n  <b/>\r\n</a>\r\n"));
    EXPECT_EQ(w.LabelWhite->Caption(), QStringLiteral("White space removed"));
    w.StripBlankResponseLines();
    EXPECT_EQ(w.Memo1->Text(), QStringLiteral("<a>\r\n  <b/>\r\n</a>\r\n"));
    EXPECT_EQ(w.LabelWhite->Caption(), QString());
}

}  // namespace
