#include "platform/core/UserStore.h"
#include "tests/support/core/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <utility>

#ifndef Q_OS_WIN
#include "tests/support/core/SaveCounter.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

const QString Key = QStringLiteral("SOFTWARE\\keLdor\\WynHTTPXMLPost\\Form1");

class UserStoreTest : public ::testing::Test {
protected:
    TestEnv Env;
};

TEST_F(UserStoreTest, KeepsTypedValuesAcrossAccessObjects)
{
    const QString awkward = QStringLiteral("a \"quoted\" \\ back=slash\r\nnew line; ünïcode\t[x]");
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(Key, true));
        reg.WriteInteger(QStringLiteral("y"), -20);
        reg.WriteInteger(QStringLiteral("min"), std::numeric_limits<qint32>::min());
        reg.WriteInteger(QStringLiteral("max"), std::numeric_limits<qint32>::max());
        reg.WriteString(QStringLiteral("GridDrawGrid1"), QStringLiteral("50,60"));
        reg.WriteString(QStringLiteral("empty"), QString());
        reg.WriteString(awkward, awkward);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("y")), -20);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("min")), std::numeric_limits<qint32>::min());
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("max")), std::numeric_limits<qint32>::max());
    EXPECT_EQ(reg.ReadString(QStringLiteral("GridDrawGrid1")), QStringLiteral("50,60"));
    EXPECT_TRUE(reg.ValueExists(QStringLiteral("empty")));
    EXPECT_EQ(reg.ReadString(QStringLiteral("empty")), QString());
    EXPECT_EQ(reg.ReadString(awkward), awkward);

    // A write replaces the value, whatever its type was.
    reg.WriteString(QStringLiteral("y"), QStringLiteral("7"));
    TRegistry fresh;
    ASSERT_TRUE(fresh.OpenKey(Key, false));
    EXPECT_EQ(fresh.ReadString(QStringLiteral("y")), QStringLiteral("7"));
    EXPECT_THROW(fresh.ReadInteger(QStringLiteral("y")), ERegistryException);
}

TEST_F(UserStoreTest, ReadingTheWrongTypeOrAMissingValueFails)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.WriteInteger(QStringLiteral("x"), 3);
    reg.WriteString(QStringLiteral("text"), QStringLiteral("3"));
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("text")), ERegistryException);
    EXPECT_THROW(reg.ReadString(QStringLiteral("x")), ERegistryException);
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("missing")));
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("missing")), ERegistryException);
    EXPECT_THROW(reg.ReadString(QStringLiteral("missing")), ERegistryException);
}

TEST_F(UserStoreTest, NamesIgnoreLetterCaseAndKeepTheirFirstSpelling)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(Key, true));
        reg.WriteInteger(QStringLiteral("Width"), 1);
    }
    TRegistry reg;
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("software\\KELDOR\\wynhttpxmlpost\\form1")));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Keldor\\WYNHTTPXMLPOST\\FORM1"), true));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("WIDTH")), 1);
    reg.WriteInteger(QStringLiteral("wIdTh"), 2);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("width")), 2);

    // A new key below a stored one takes the stored spelling of the names they share.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\software\\KELDOR\\Other\\Form2"), true));
    reg.WriteInteger(QStringLiteral("x"), 9);
#ifndef Q_OS_WIN
    const QByteArray file = TestEnv::ReadFile(TRegistry::StoreFileName());
    EXPECT_TRUE(file.contains("[SOFTWARE\\keLdor\\WynHTTPXMLPost\\Form1]")) << file.constData();
    EXPECT_TRUE(file.contains("[SOFTWARE\\keLdor\\Other\\Form2]")) << file.constData();
    EXPECT_EQ(file.count("\n["), 2) << file.constData();
    EXPECT_EQ(file.toLower().count("\"width\""), 1) << file.constData();
    EXPECT_TRUE(file.contains("\"Width\"")) << file.constData();
#endif
}

TEST_F(UserStoreTest, OpensKeysAlongThePathFromTheRootOrTheOpenKey)
{
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(Key, false));
    EXPECT_FALSE(reg.KeyExists(Key));
    ASSERT_TRUE(reg.OpenKey(Key, true));
    EXPECT_EQ(reg.CurrentPath(), Key);
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\SOFTWARE\\keLdor")));

    // Relative to the open key; a failed open leaves the open key as it was.
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("Sub"), false));
    EXPECT_EQ(reg.CurrentPath(), Key);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Sub"), true));
    EXPECT_EQ(reg.CurrentPath(), Key + QStringLiteral("\\Sub"));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\") + Key + QStringLiteral("\\Sub")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("Sub")));

    // Names with control characters are refused rather than stored in a form that breaks the file.
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\bad\nname"), true));
    EXPECT_EQ(reg.CurrentPath(), Key + QStringLiteral("\\Sub"));
}

TEST_F(UserStoreTest, WithoutAnOpenKeyNothingIsReadOrWritten)
{
    TRegistry reg;
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("x")));
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("x")), ERegistryException);
    EXPECT_THROW(reg.WriteInteger(QStringLiteral("x"), 1), ERegistryException);
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.CloseKey();
    EXPECT_THROW(reg.WriteString(QStringLiteral("x"), QStringLiteral("1")), ERegistryException);
    ASSERT_TRUE(reg.OpenKey(Key, false));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("x")));
}

TEST_F(UserStoreTest, TwoAccessObjectsKeepEachOthersWrites)
{
    TRegistry a, b;
    ASSERT_TRUE(a.OpenKey(Key, true));
    ASSERT_TRUE(b.OpenKey(Key, true));
    a.WriteInteger(QStringLiteral("x"), 1);
    b.WriteInteger(QStringLiteral("y"), 2);
    a.WriteInteger(QStringLiteral("Width"), 3);
    EXPECT_EQ(b.ReadInteger(QStringLiteral("x")), 1);
    EXPECT_EQ(a.ReadInteger(QStringLiteral("y")), 2);
    EXPECT_EQ(b.ReadInteger(QStringLiteral("Width")), 3);
}

// The store file, which stands in for the registry away from Windows.
#ifndef Q_OS_WIN

TEST_F(UserStoreTest, ValuesWrittenTogetherAreOneSave)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, true));
    TSaveCounter counter(TRegistry::StoreFileName());
    reg.WriteValues({{QStringLiteral("y"), 7},
                     {QStringLiteral("x"), -3},
                     {QStringLiteral("Name"), QStringLiteral("caf\u00e9 \U0001F600")},
                     {QStringLiteral("X"), 9}});
    EXPECT_EQ(counter.Saves(), 1);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("y")), 7);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("x")), 9);  // the later of the same name
    EXPECT_EQ(reg.ReadString(QStringLiteral("name")), QStringLiteral("caf\u00e9 \U0001F600"));
    reg.WriteInteger(QStringLiteral("Width"), 640);
    EXPECT_EQ(counter.Saves(), 2);
    EXPECT_EQ(TRegistry().KeyExists(Key), true);
}

// A key's values read whole and replaced whole: what a list kept as numbered values needs.
TEST_F(UserStoreTest, AKeysValuesAreReadInOneGoAndReplacedWhole)
{
    TRegistry other;
    ASSERT_TRUE(other.OpenKey(Key, true));
    other.WriteValues({{QStringLiteral("y"), 4}, {QStringLiteral("Width"), 300}});
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\keLdor\\WynHTTPXMLPost\\Connection"), true));
    EXPECT_TRUE(reg.ReadValues().isEmpty());
    reg.WriteValues({{QStringLiteral("Item1"), QStringLiteral("a")},
                     {QStringLiteral("Item2"), QStringLiteral("b")},
                     {QStringLiteral("Item3"), QStringLiteral("c")},
                     {QStringLiteral("Count"), 3}});

    QList<TRegistryValue> values = reg.ReadValues();
    ASSERT_EQ(values.size(), 4);
    EXPECT_EQ(values[0].Name, QStringLiteral("Item1"));
    EXPECT_EQ(std::get<QString>(values[0].Data), QStringLiteral("a"));
    EXPECT_EQ(values[3].Name, QStringLiteral("Count"));
    EXPECT_EQ(std::get<qint32>(values[3].Data), 3);

    // Shorter now: the values not written again are gone, in one save; a later value of the same
    // name wins and takes the spelling stored before.
    TSaveCounter counter(TRegistry::StoreFileName());
    reg.ReplaceValues({{QStringLiteral("ITEM1"), QStringLiteral("x")},
                       {QStringLiteral("item1"), QStringLiteral("z")},
                       {QStringLiteral("Count"), 1}});
    EXPECT_EQ(counter.Saves(), 1);
    TRegistry fresh;
    ASSERT_TRUE(fresh.OpenKey(reg.CurrentPath(), false));
    values = fresh.ReadValues();
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].Name.toLower(), QStringLiteral("item1"));
    EXPECT_EQ(std::get<QString>(values[0].Data), QStringLiteral("z"));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Item2")));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Item3")));
    // Other keys keep theirs.
    EXPECT_EQ(other.ReadInteger(QStringLiteral("Width")), 300);
    EXPECT_EQ(other.ReadValues().size(), 2);

    // Replaced by nothing, the key stays and holds nothing.
    reg.ReplaceValues({});
    EXPECT_TRUE(reg.ReadValues().isEmpty());
    EXPECT_TRUE(TRegistry().KeyExists(reg.CurrentPath()));
    EXPECT_EQ(other.ReadValues().size(), 2);

    // Without an open key neither is done; a damaged store is neither read nor replaced.
    TRegistry none;
    EXPECT_THROW(none.ReadValues(), ERegistryException);
    EXPECT_THROW(none.ReplaceValues({}), ERegistryException);
    const QByteArray damaged = "[SOFTWARE\\keLdor\\WynHTTPXMLPost\\Connection]\ngarbage\n";
    TestEnv::WriteFile(TRegistry::StoreFileName(), damaged);
    EXPECT_THROW(reg.ReadValues(), ERegistryException);
    EXPECT_THROW(reg.ReplaceValues({{QStringLiteral("Count"), 0}}), ERegistryException);
    EXPECT_EQ(TestEnv::ReadFile(TRegistry::StoreFileName()), damaged);
}

TEST_F(UserStoreTest, LivesInTheConfigHomeAsItIsAtEachUse)
{
    EXPECT_EQ(TRegistry::StoreFileName(), Env.Path(QStringLiteral("config/keLdor/registry.ini")));
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(Key, true));
        reg.WriteInteger(QStringLiteral("x"), 5);
    }
    EXPECT_TRUE(TestEnv::Exists(Env.Path(QStringLiteral("config/keLdor/registry.ini"))));

    // Another config home is another store.
    QDir(Env.Dir()).mkpath(QStringLiteral("other"));
    qputenv("XDG_CONFIG_HOME", Env.Path(QStringLiteral("other")).toLocal8Bit());
    EXPECT_FALSE(TRegistry().KeyExists(Key));

    // Unset, empty or relative, the config home falls back to ~/.config.
    const QString fallback = QDir::homePath() + QStringLiteral("/.config/keLdor/registry.ini");
    for (const char* value : {"", "relative/dir"}) {
        qputenv("XDG_CONFIG_HOME", value);
        EXPECT_EQ(TRegistry::StoreFileName(), fallback) << value;
    }
}

TEST_F(UserStoreTest, ReadsAFileWrittenByHand)
{
    QDir().mkpath(QFileInfo(TRegistry::StoreFileName()).absolutePath());
    TestEnv::WriteFile(TRegistry::StoreFileName(), "; kept by hand\r\n"
                                                   "# another comment\n"
                                                   "  [SOFTWARE\\keLdor\\App\\Form1]  \r\n"
                                                   "\"x\" = dword:FFFFFFF6\n"
                                                   "\n"
                                                   "[software\\KELDOR\\app\\FORM1]\n"
                                                   "\"GridG\"=\"1,2\\x0a3\"\n"
                                                   "\"x\"=dword:a\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\keLdor\\App\\Form1"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("x")), 10);  // the later line wins
    EXPECT_EQ(reg.ReadString(QStringLiteral("GridG")), QStringLiteral("1,2\n3"));
}

// A file that does not parse is neither read nor replaced.
TEST_F(UserStoreTest, ADamagedFileIsRefusedAndKeptAsItIs)
{
    const char* damaged[] = {
        "[SOFTWARE\\keLdor\\App\\Form1]\ngarbage\n",
        "\"x\"=dword:00000001\n",                                   // a value outside any key
        "[SOFTWARE\\keLdor\\App\\Form1\n",                          // an unclosed section
        "[\\]\n",                                                   // a key without a name
        "[SOFTWARE\\keLdor\\App\\Form1]\n\"x\"=dword:\n",           // no digits
        "[SOFTWARE\\keLdor\\App\\Form1]\n\"x\"=dword:123456789\n",  // more than 32 bits
        "[SOFTWARE\\keLdor\\App\\Form1]\n\"x\"=dword:0x10\n",
        "[SOFTWARE\\keLdor\\App\\Form1]\n\"x\"=\"open\n",
        "[SOFTWARE\\keLdor\\App\\Form1]\n\"x\"=\"bad \\q escape\"\n",
        "[SOFTWARE\\keLdor\\App\\Form1]\n\"x\"=\"1\" trailing\n",
        "[SOFTWARE\\keLdor\\App\\Form1]\n\"x\"\n",
        "[SOFTWARE\\keLdor\\App\\Form1]\n\"x\"=\"\xff\xfe\"\n",  // not UTF-8
    };
    const QString key = QStringLiteral("SOFTWARE\\keLdor\\App\\Form1");
    QDir().mkpath(QFileInfo(TRegistry::StoreFileName()).absolutePath());
    for (const char* text : damaged) {
        const QByteArray bytes(text);
        TestEnv::WriteFile(TRegistry::StoreFileName(), bytes);
        TRegistry reg;
        EXPECT_FALSE(reg.KeyExists(key)) << text;
        EXPECT_FALSE(reg.OpenKey(key, true)) << text;
        EXPECT_THROW(reg.WriteInteger(QStringLiteral("x"), 1), ERegistryException) << text;
        EXPECT_EQ(TestEnv::ReadFile(TRegistry::StoreFileName()), bytes) << text;
    }
    const char zero[] = "[SOFTWARE\\keLdor\\App\\Form1]\n\"x\"=\"a\0b\"\n";
    const QByteArray withZero(zero, sizeof zero - 1);
    TestEnv::WriteFile(TRegistry::StoreFileName(), withZero);
    EXPECT_FALSE(TRegistry().OpenKey(key, true));
    EXPECT_EQ(TestEnv::ReadFile(TRegistry::StoreFileName()), withZero);
}

TEST_F(UserStoreTest, AStoreThatCannotBeWrittenFailsCleanly)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, true));
    const QString folder = Env.Path(QStringLiteral("config/keLdor"));

    // A file where the store's folder belongs.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    TestEnv::WriteFile(folder, "not a folder");
    EXPECT_THROW(reg.WriteInteger(QStringLiteral("x"), 5), ERegistryException);
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\New"), true));
    EXPECT_EQ(TestEnv::ReadFile(folder), QByteArray("not a folder"));

    // Something that is not a regular file where the store's file belongs is no store: nothing is
    // read from it, nothing waits on it, and writes fail and leave it as it is.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray store = QFile::encodeName(TRegistry::StoreFileName());
    const std::pair<const char*, std::function<bool()>> kinds[] = {
        {"folder", [&] { return QDir().mkpath(TRegistry::StoreFileName()); }},
        {"fifo", [&] { return ::mkfifo(store.constData(), 0666) == 0; }},
        {"socket",
         [&] {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             if (store.size() >= qsizetype(sizeof address.sun_path)) return false;
             std::copy(store.begin(), store.end(), address.sun_path);
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         }},
        // The things linked to lie in the test's own folder, beside the store.
        {"link to a fifo",
         [&] {
             const QByteArray fifo = store + ".fifo";
             return ::mkfifo(fifo.constData(), 0666) == 0 &&
                    ::symlink(fifo.constData(), store.constData()) == 0;
         }},
        {"link to a folder",
         [&] {
             const QByteArray linked = store + ".d";
             return ::mkdir(linked.constData(), 0755) == 0 &&
                    ::symlink(linked.constData(), store.constData()) == 0;
         }},
    };
    for (const auto& [kind, make] : kinds) {
        ASSERT_TRUE(make()) << kind;
        struct stat before {};
        ::lstat(store.constData(), &before);
        EXPECT_FALSE(reg.KeyExists(Key)) << kind;
        EXPECT_FALSE(reg.ValueExists(QStringLiteral("x"))) << kind;
        EXPECT_THROW(reg.ReadInteger(QStringLiteral("x")), ERegistryException) << kind;
        EXPECT_THROW(reg.WriteInteger(QStringLiteral("x"), 5), ERegistryException) << kind;
        struct stat after {};
        ::lstat(store.constData(), &after);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << kind;
        if (S_ISDIR(after.st_mode))
            QDir().rmdir(TRegistry::StoreFileName());
        else
            QFile::remove(TRegistry::StoreFileName());
    }
}

#endif  // !Q_OS_WIN

}  // namespace
