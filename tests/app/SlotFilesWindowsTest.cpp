// Windows: the window's files as the system has them. A slot file held open for writing by another
// program counts as unreadable (files are read letting others read them but not write them); the
// substitution base lies beside the executable, named from its full path with a drive letter and
// backslashes; the window's place goes to the registry key of the executable's base name.
#include "slots/SlotFiles.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QDir>
#include <QFile>

#include <windows.h>

#include <string>

namespace {

using SlotFilesWindows = WindowFixture;

// A handle on the file as another program would hold it.
class THeld {
public:
    THeld(const QString& name, DWORD access, DWORD share)
        : FHandle(CreateFileW(
              QDir::toNativeSeparators(QDir::current().absoluteFilePath(name)).toStdWString().c_str(), access,
              share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {}
    ~THeld()
    {
        if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
    }
    THeld(const THeld&) = delete;
    THeld& operator=(const THeld&) = delete;
    bool Held() const { return FHandle != INVALID_HANDLE_VALUE; }

private:
    HANDLE FHandle;
};

struct THeldCase {
    const char* Name;
    QString File;  // of slot 1, held open for writing elsewhere
    QString Url;
    QString Request;
    QString Response;
    QString Status;
};

// What the window shows, one field a line.
QStringList Shown(TForm1& w)
{
    QStringList colors;
    for (TWinControl* control : std::initializer_list<TWinControl*>{w.Edit1, w.Memo1, w.Memo2})
        colors << QString::number(control->Color());
    return {w.Edit1->Text(), w.Memo2->Text(), w.Memo1->Text(), w.StatusBar1->PanelText(1), colors.join(u' ')};
}

void WriteSlots()
{
    TestEnv::WriteFile(SlotUrlFileName(0), "http://h/zero\r\n");
    TestEnv::WriteFile(SlotRequestFileName(0), "<zero/>");
    TestEnv::WriteFile(SlotResponseFileName(0), "<zero-reply/>");
    TestEnv::WriteFile(SlotUrlFileName(1), "http://h/one\r\n");
    TestEnv::WriteFile(SlotRequestFileName(1), "<one/>");
    TestEnv::WriteFile(SlotResponseFileName(1), "<one-reply/>");
}

// The loading rules for a file that is there but cannot be read, as for one its user may not read.
TEST_F(SlotFilesWindows, ASlotFileHeldOpenForWritingElsewhereCountsAsUnreadable)
{
    const QString loaded0 = QStringLiteral("Loaded: HTTPXML_00_Request.xml");
    const QString window = QString::number(clWindow);
    const THeldCase cases[] = {
        // The URL file ends the load: the editors keep what slot 0 showed, the field the default.
        {"Url", SlotUrlFileName(1), QStringLiteral("http://127.0.0.1"), QStringLiteral("<zero/>"),
         QStringLiteral("<zero-reply/>\r\n"), loaded0},
        {"Request", SlotRequestFileName(1), QStringLiteral("http://h/one"), QString(),
         QStringLiteral("<one-reply/>\r\n"), loaded0},
        {"Response", SlotResponseFileName(1), QStringLiteral("http://h/one"), QStringLiteral("<one/>"),
         QString(), QStringLiteral("Loaded: HTTPXML_01_Request.xml")},
    };
    for (const THeldCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteSlots();
        TForm1& w = OpenWindow();
        ASSERT_EQ(w.StatusBar1->PanelText(1), loaded0);
        {
            // Another program writes it, letting everyone read and write beside it.
            const THeld writer(c.File, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
            ASSERT_TRUE(writer.Held());
            w.LoadSlot(1);
            ASSERT_TRUE(WaitUntil([&] { return !w.Memo1->Loading(); }));
            EXPECT_EQ(Shown(w), (QStringList{c.Url, c.Request, c.Response, c.Status,
                                             QStringList{window, window, window}.join(u' ')}));
            EXPECT_EQ(Errors, QStringList());
        }
        // Once the other program has let it go, the file reads as ever.
        w.LoadSlot(1);
        ASSERT_TRUE(WaitUntil([&] { return !w.Memo1->Loading(); }));
        EXPECT_EQ(Shown(w), (QStringList{QStringLiteral("http://h/one"), QStringLiteral("<one/>"),
                                         QStringLiteral("<one-reply/>\r\n"),
                                         QStringLiteral("Loaded: HTTPXML_01_Request.xml"),
                                         QStringList{window, window, window}.join(u' ')}));
        CloseWindow();
        EXPECT_EQ(TestEnv::ReadFile(c.File), c.File == SlotUrlFileName(1) ? QByteArray("http://h/one\r\n")
                                             : c.File == SlotRequestFileName(1) ? QByteArray("<one/>")
                                                                                : QByteArray("<one-reply/>"));
    }
}

// Held open for reading elsewhere, a file reads as ever: only writers keep it from the window.
TEST_F(SlotFilesWindows, ASlotFileHeldOpenForReadingElsewhereIsRead)
{
    WriteSlots();
    const THeld reader(SlotRequestFileName(1), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(reader.Held());
    TForm1& w = OpenWindow();
    w.LoadSlot(1);
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("<one/>"));
    EXPECT_EQ(w.StatusBar1->PanelText(1), QStringLiteral("Loaded: HTTPXML_01_Request.xml"));
}

// The base file is the executable's full path with its extension replaced by "_url.txt", in the
// executable's folder whatever the working folder; its failures name it as the system does.
TEST_F(SlotFilesWindows, TheBaseFileLiesBesideTheExecutableNamedFromItsFullPath)
{
    ASSERT_TRUE(QDir().mkpath(Env.Path(QStringLiteral("Tools"))));
    const QString exe = QDir::toNativeSeparators(Env.Path(QStringLiteral("Tools/Poster.exe")));
    const QString base = QDir::toNativeSeparators(Env.Path(QStringLiteral("Tools/Poster_url.txt")));
    ASSERT_EQ(exe.mid(1, 2), QStringLiteral(":\\"));
    const QString old = Application->ExeName();
    Application->SetExeName(exe);
    ASSERT_TRUE(QDir().mkpath(Env.Path(QStringLiteral("work"))));
    QDir::setCurrent(Env.Path(QStringLiteral("work")));

    OpenWindow();
    CloseWindow();
    EXPECT_EQ(TestEnv::ReadFile(base), QByteArray("http://127.0.0.1/\r\n"));
    EXPECT_FALSE(TestEnv::Exists(QStringLiteral("Poster_url.txt")));

    TestEnv::WriteFile(base, "http://other:8080/\r\n");
    EXPECT_EQ(OpenWindow().Edit2->Text(), QStringLiteral("http://other:8080/"));
    // A folder takes the file's place while the window is open: the write at the end names the
    // file by its full path, drive letter and backslashes.
    ASSERT_TRUE(QFile::remove(base));
    ASSERT_TRUE(QDir().mkpath(base));
    CloseWindow();
    EXPECT_EQ(Errors, QStringList{QStringLiteral("Cannot create file ") + base + u'.'});

    // The window's place is kept under the executable's base name.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\keLdor\\Poster\\Form1", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    if (key) RegCloseKey(key);
    Application->SetExeName(old);
}

// A request file the system's code page wrote is shown in that page, and what the user types goes
// back into the same bytes: the euro sign of Western Europe's 1252 is the byte 0x80.
TEST_F(SlotFilesWindows, TextThatIsNotUtf8IsShownAndSavedInTheSystemsCodePage)
{
    const QByteArray bytes = "<a>\x80 \xe9\xff</a>";
    wchar_t chars[64] = {};
    const int n = MultiByteToWideChar(GetACP(), 0, bytes.constData(), int(bytes.size()), chars, 64);
    ASSERT_EQ(n, bytes.size());
    const QString shown = QString::fromWCharArray(chars, n);
    TestEnv::WriteFile(SlotUrlFileName(0), "http://h/\r\n");
    TestEnv::WriteFile(SlotRequestFileName(0), bytes);
    TForm1& w = OpenWindow();
    EXPECT_EQ(w.Memo2->Text(), shown);
    // Typed: one more character of the page, which the page writes as its byte.
    wchar_t euro = 0;
    ASSERT_EQ(MultiByteToWideChar(GetACP(), 0, "\x80", 1, &euro, 1), 1);
    w.Memo2->SetText(shown + QChar(char16_t(euro)));
    w.Button4->click();
    EXPECT_EQ(Errors, QStringList());
    EXPECT_EQ(TestEnv::ReadFile(SlotRequestFileName(0)), bytes + "\x80");
}

}  // namespace
