/*
 * Round-trips a form's bounds and its grids' column widths through the per-user store and checks
 * both ends. A test builds the same form with MakeForm, seeds the store by hand or by an earlier
 * save, calls RestoreFormPlacement or SaveFormPlacement, and compares the form or the stored
 * values with literals. The store key comes from the executable's file name and the form's object
 * name, so Key has to match the fixture's Exe and the name given in MakeForm. A restore works on
 * grids that already exist, so the form is fully built before it is called.
 */
#include "framework/ApplicationWorkUnit.h"
#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/Grids.h"
#include "platform/core/UserStore.h"
#include "tests/support/core/CaseName.h"
#include "tests/support/core/TestEnv.h"
#ifndef Q_OS_WIN
#include "tests/support/core/SaveCounter.h"
#endif

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

const QString Key = QStringLiteral("SOFTWARE\\keLdor\\WynHTTPXMLPost\\GridForm");

// Top, left, height and width: the order in which placement reads them.
using Bounds = std::array<int, 4>;
// All eight numbers in the two bounds differ, so a swapped pair or an edge left at its designed
// value shows up in a comparison.
const Bounds Designed = {80, 100, 300, 400};
const Bounds Moved = {123, 321, 444, 555};

Bounds BoundsOf(const TForm& form)
{
    return {form.Top(), form.Left(), form.Height(), form.Width()};
}

void MoveTo(TForm& form, const Bounds& b)
{
    // SetOuterBounds takes left, top, width, height, so the indexes cross over: Moved becomes
    // SetOuterBounds(321, 123, 555, 444).
    form.SetOuterBounds(b[1], b[0], b[3], b[2]);
}

// A form with a grid of every kind, in a fixed creation order, at its designed bounds.
std::unique_ptr<TForm> MakeForm()
{
    auto form = std::make_unique<TForm>();
    form->setObjectName(QStringLiteral("GridForm"));
    MoveTo(*form, Designed);
    auto* panel = form->Make<TPanel>(form.get(), "Panel1");
    // This grid sits inside the panel, so the tests that use it also show that grids nested below
    // the form are reached.
    form->Make<TDrawGrid>(panel, "DrawGrid1")->SetColCount(5);
    form->Make<TStringGrid>(form.get(), "StringGrid1")->SetColCount(4);
    auto* db = form->Make<TDBGrid>(form.get(), "DBGrid1");
    for (int i = 0; i < 3; ++i) db->Columns().Add();
    // With no columns there is no width to write, so a save stores no list for this grid.
    form->Make<TDrawGrid>(form.get(), "EmptyGrid")->SetColCount(0);
    // Five columns more than the thirty a restore reads for this kind, so the untouched tail can
    // be checked.
    form->Make<TCustomDrawGrid>(form.get(), "OtherGrid")->SetColCount(35);
    auto* otherDb = form->Make<TCustomDBGrid>(form.get(), "CustomDBGrid1");
    for (int i = 0; i < 2; ++i) otherDb->Columns().Add();
    form->Make<TEdit>(form.get(), "Edit1");
    // Created after the grids of neither known kind, so its widths tell whether the pass went on
    // past them.
    form->Make<TDrawGrid>(form.get(), "LastGrid")->SetColCount(2);
    return form;
}

// findChild searches recursively, so the grid inside the panel is found too. EXPECT is used
// because ASSERT cannot stand in a function that returns a value.
template <class T> T* Grid(const TForm& form, const char* name)
{
    T* grid = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(grid, nullptr) << name;
    return grid;
}

// Counts grid columns, so for a data-bound grid the first number is the indicator's width;
// ColumnWidths below counts the column entries and leaves the indicator out.
std::vector<int> Widths(const TCustomGrid* grid)
{
    std::vector<int> widths;
    for (int i = 0; i < grid->ColCount(); ++i) widths.push_back(grid->ColWidths(i));
    return widths;
}

std::vector<int> ColumnWidths(const TCustomDBGrid* grid)
{
    std::vector<int> widths;
    for (int i = 0; i < grid->Columns().Count(); ++i) widths.push_back(grid->Columns()[i]->Width());
    return widths;
}

// Writes the values into the store: integers as integers, anything else as text.
void Store(const QString& key, const std::vector<std::pair<const char*, QVariant>>& values)
{
    // A failed ASSERT returns from this helper only; the test is marked as failed but its body
    // carries on.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, true));
    for (const auto& [name, value] : values) {
        // The variant's type decides the stored type, which lets a case store a number as text:
        // QStringLiteral("444") goes in as a string, 444 as an integer.
        if (value.typeId() == QMetaType::Int)
            reg.WriteInteger(QString::fromLatin1(name), value.toInt());
        else
            reg.WriteString(QString::fromLatin1(name), value.toString());
    }
}

void StoreBounds(const Bounds& b)
{
    Store(Key, {{"y", b[0]}, {"x", b[1]}, {"Height", b[2]}, {"Width", b[3]}});
}

// Gives nothing when the key or the value is missing. The integer read comes first and throws for
// a text value, which then falls back to the string read, so the variant's type reflects how the
// value was stored.
std::optional<QVariant> Stored(const char* name, const QString& key = Key)
{
    TRegistry reg;
    if (!reg.OpenKey(key, false) || !reg.ValueExists(QString::fromLatin1(name))) return std::nullopt;
    try {
        return QVariant(reg.ReadInteger(QString::fromLatin1(name)));
    } catch (const ERegistryException&) {
        return QVariant(reg.ReadString(QString::fromLatin1(name)));
    }
}

// Gives bounds only when all four values are present, so a partly written placement compares
// unequal to any full one.
std::optional<Bounds> StoredBounds(const QString& key = Key)
{
    const auto y = Stored("y", key), x = Stored("x", key), h = Stored("Height", key),
               w = Stored("Width", key);
    if (!y || !x || !h || !w) return std::nullopt;
    return Bounds{y->toInt(), x->toInt(), h->toInt(), w->toInt()};
}

class FormPlacementTest : public ::testing::Test {
protected:
    TestEnv Env;
    // Initialised from Env, so it has to stay declared after it. GoogleTest builds a new fixture
    // for each test, which gives each one its own TestEnv.
    const QString Exe = Env.ExePath();
};

TEST_F(FormPlacementTest, FirstStartKeepsTheDesignedBoundsAndSavingStoresThem)
{
    auto form = MakeForm();
    ASSERT_EQ(BoundsOf(*form), Designed);
    // Without this the later check for poDesigned would prove nothing, as the form might have
    // started out that way.
    ASSERT_NE(form->Position(), poDesigned);
    RestoreFormPlacement(Exe, form.get());
    EXPECT_EQ(BoundsOf(*form), Designed);
    EXPECT_EQ(form->Position(), poDesigned);
    // Restoring only reads: with nothing stored it must not leave an empty key behind.
    EXPECT_FALSE(TRegistry().KeyExists(Key));

    SaveFormPlacement(Exe, form.get());
    EXPECT_EQ(StoredBounds(), Designed);
    // Untouched columns are 64 wide, and a list has one field per column: five here, four and
    // three for the next two grids.
    EXPECT_EQ(Stored("GridDrawGrid1"), QVariant(QStringLiteral("64,64,64,64,64")));
    EXPECT_EQ(Stored("GridStringGrid1"), QVariant(QStringLiteral("64,64,64,64")));
    EXPECT_EQ(Stored("GridDBGrid1"), QVariant(QStringLiteral("64,64,64")));
    EXPECT_EQ(Stored("GridLastGrid"), QVariant(QStringLiteral("64,64")));
    // No list is written for a grid without columns, for grids of neither known kind, or for
    // controls that are no grids.
    for (const char* none :
         {"GridEmptyGrid", "GridOtherGrid", "GridCustomDBGrid1", "GridEdit1", "GridPanel1"})
        EXPECT_FALSE(Stored(none)) << none;
}

TEST_F(FormPlacementTest, AMovedAndResizedFormReopensWhereItWasLeft)
{
    {
        // The inner scope destroys this form before the second one is built, so the second can get
        // its values only from the store.
        auto form = MakeForm();
        RestoreFormPlacement(Exe, form.get());
        form->show();
        MoveTo(*form, Moved);
        Grid<TDrawGrid>(*form, "DrawGrid1")->SetColWidths(2, 99);
        // Zero is a valid width and has to come back as 0, not as the default 64.
        Grid<TStringGrid>(*form, "StringGrid1")->SetColWidths(0, 0);
        Grid<TDBGrid>(*form, "DBGrid1")->Columns()[1]->SetWidth(77);
        ASSERT_EQ(BoundsOf(*form), Moved);
        SaveFormPlacement(Exe, form.get());
    }
    auto form = MakeForm();
    RestoreFormPlacement(Exe, form.get());
    form->show();
    EXPECT_EQ(BoundsOf(*form), Moved);
    EXPECT_EQ(Widths(Grid<TDrawGrid>(*form, "DrawGrid1")), (std::vector<int>{64, 64, 99, 64, 64}));
    EXPECT_EQ(Widths(Grid<TStringGrid>(*form, "StringGrid1")), (std::vector<int>{0, 64, 64, 64}));
    EXPECT_EQ(ColumnWidths(Grid<TDBGrid>(*form, "DBGrid1")), (std::vector<int>{64, 77, 64}));
}

// Where the platform cannot tell a window's position (Wayland), the window reports a made-up one
// (0,0 here, as the compositor's frames do); closing keeps the stored position and stores the size.
TEST_F(FormPlacementTest, WithoutAKnownPositionTheStoredOneIsKeptAndOnlyTheSizeStored)
{
    // Switches an application-wide flag and puts it back in the destructor, so later tests are not
    // affected even when an assertion leaves the test early.
    struct Unknown {
        Unknown() { Application->SetWindowPositionsKnown(false); }
        ~Unknown() { Application->SetWindowPositionsKnown(true); }
    } unknown;
    // Both passes share one store, so the pass without stored bounds has to run first; the second
    // then overwrites what the first one saved.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored before" : "first start");
        if (stored) StoreBounds({123, 321, 444, 555});
        const Bounds from = stored ? Bounds{123, 321, 444, 555} : Designed;
        auto form = MakeForm();
        RestoreFormPlacement(Exe, form.get());
        form->show();
        // The made-up position must not reach the store. The first pass expects {80, 100, 420,
        // 350}, the designed position with the new size, and the second {123, 321, 420, 350}.
        form->move(0, 0);
        form->SetWidth(350);
        form->SetHeight(420);
        SaveFormPlacement(Exe, form.get());
        EXPECT_EQ(StoredBounds(), (Bounds{from[0], from[1], 420, 350}));
    }
}

// A stored frame whose title bar lies on no screen opens just far enough onto the nearest one.
TEST_F(FormPlacementTest, AStoredFrameOffEveryScreenIsBroughtBackToTheNearest)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    StoreBounds({screen.top() - 1000, screen.left() - 2000, 444, 555});
    auto form = MakeForm();
    RestoreFormPlacement(Exe, form.get());
    EXPECT_EQ(form->Top(), screen.top());
    // The right edge ends up 64 pixels inside the screen. With an available area starting at 0 the
    // left edge is 64 - 555 = -491, and the frame spans -491 to 73 - 10 = 63. The size stays as
    // stored.
    EXPECT_EQ(form->Left(), screen.left() + 64 - 555);
    EXPECT_EQ(form->Width(), 555);
    EXPECT_EQ(form->Height(), 444);
}

struct PartialCase {
    const char* what;
    std::vector<std::pair<const char*, QVariant>> values;
    // Counts from the front, in the order of Bounds: 2 means that top and left are taken while
    // height and width stay as designed.
    int applied;  // how many of top, left, height, width take the stored value
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface rather than TestWithParam.
class PartialBounds : public FormPlacementTest, public ::testing::WithParamInterface<PartialCase> {};

// Reading stops at the first missing or non-integer value; what was read before it applies, and
// the grids are restored only when all four were read.
TEST_P(PartialBounds, ApplyWhatWasReadBeforeTheFirstGap)
{
    const PartialCase& c = GetParam();
    auto values = c.values;
    // Stored in each case, so widths still at 64 mean that the grid pass was skipped, not that
    // there was no list.
    values.emplace_back("GridDrawGrid1", QStringLiteral("1,2,3"));
    Store(Key, values);
    auto form = MakeForm();
    RestoreFormPlacement(Exe, form.get());
    Bounds expected = Designed;
    // Works because Bounds has the order of reading. With applied at 2 the expected bounds are
    // {123, 321, 300, 400}.
    for (int i = 0; i < c.applied; ++i) expected[size_t(i)] = Moved[size_t(i)];
    EXPECT_EQ(BoundsOf(*form), expected) << c.what;
    EXPECT_EQ(form->Position(), poDesigned) << c.what;
    const std::vector<int> widths =
        c.applied == 4 ? std::vector<int>{1, 2, 3, 64, 64} : std::vector<int>(5, 64);
    EXPECT_EQ(Widths(Grid<TDrawGrid>(*form, "DrawGrid1")), widths) << c.what;
}

// Top is read first, so x alone, or x behind a y stored as text, applies nothing. A missing Height
// also blocks a valid Width behind it. Text is not converted, even when it spells a number.
INSTANTIATE_TEST_SUITE_P(
    Values, PartialBounds,
    ::testing::Values(PartialCase{"all four", {{"y", 123}, {"x", 321}, {"Height", 444}, {"Width", 555}}, 4},
                      PartialCase{"only x", {{"x", 321}}, 0},
                      PartialCase{"y and x without Height", {{"y", 123}, {"x", 321}, {"Width", 555}}, 2},
                      PartialCase{"no Width", {{"y", 123}, {"x", 321}, {"Height", 444}}, 3},
                      PartialCase{"Height as text",
                                  {{"y", 123}, {"x", 321}, {"Height", QStringLiteral("444")}, {"Width", 555}},
                                  2},
                      PartialCase{"y as text",
                                  {{"y", QStringLiteral("123")}, {"x", 321}, {"Height", 444}, {"Width", 555}},
                                  0},
                      PartialCase{"no x", {{"y", 123}, {"Height", 444}, {"Width", 555}}, 0}),
    NameEachBy<PartialCase>([](const PartialCase& c) { return c.what; }));

struct ListCase {
    const char* grid;
    const char* list;
    // One width for each column of the grid: five for DrawGrid1, four for StringGrid1.
    std::vector<int> widths;
};

class GridLists : public FormPlacementTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(GridLists, SetTheColumnsWhoseFieldsAreWidths)
{
    const ListCase& c = GetParam();
    StoreBounds(Moved);
    // The temporary string lives until the end of this full expression, so the pointer from
    // c_str() stays valid throughout the call to Store.
    Store(Key, {{(std::string("Grid") + c.grid).c_str(), QString::fromLatin1(c.list)}});
    auto form = MakeForm();
    RestoreFormPlacement(Exe, form.get());
    EXPECT_EQ(Widths(Grid<TDrawGrid>(*form, c.grid)), c.widths) << c.list;
}

// A field that is no width leaves its column at 64 but still uses up its place: in "50,abc,-3,70"
// the 70 lands in the fourth column. Blanks and quotes around a number are dropped. A negative
// number, a fraction and 99999999999, which exceeds 32 bits, are no widths. Fields beyond the last
// column are ignored.
INSTANTIATE_TEST_SUITE_P(Lists, GridLists,
                         ::testing::Values(ListCase{"DrawGrid1", "50,60", {50, 60, 64, 64, 64}},
                                           ListCase{"StringGrid1", "50,abc,-3,70", {50, 64, 64, 70}},
                                           ListCase{"StringGrid1", "1,2,3,4,5,6", {1, 2, 3, 4}},
                                           ListCase{"DrawGrid1", ",,9, 8 ,\"7\"", {64, 64, 9, 8, 7}},
                                           ListCase{"DrawGrid1", "0,99999999999,1.5,", {0, 64, 64, 64, 64}},
                                           ListCase{"DrawGrid1", "", {64, 64, 64, 64, 64}}),
                         NameEachBy<ListCase>([](const ListCase& c) {
                             return std::string(c.grid) + "_" + CaseName(c.list);
                         }));

TEST_F(FormPlacementTest, AGridThatWritesNoListLeavesTheOlderOne)
{
    // Both grids have a list in the store, but a save writes none for them: the first has no
    // columns and the second is of neither known kind. Saving must not delete or blank what is
    // there, and restoring must not add columns to fit the list.
    Store(Key, {{"GridEmptyGrid", QStringLiteral("11,22")}, {"GridOtherGrid", QStringLiteral("5,6")}});
    auto form = MakeForm();
    RestoreFormPlacement(Exe, form.get());
    MoveTo(*form, Moved);
    SaveFormPlacement(Exe, form.get());
    EXPECT_EQ(StoredBounds(), Moved);
    EXPECT_EQ(Grid<TDrawGrid>(*form, "EmptyGrid")->ColCount(), 0);
    EXPECT_EQ(Stored("GridEmptyGrid"), QVariant(QStringLiteral("11,22")));
    EXPECT_EQ(Stored("GridOtherGrid"), QVariant(QStringLiteral("5,6")));
    EXPECT_FALSE(Stored("GridCustomDBGrid1"));
}

TEST_F(FormPlacementTest, ADataBoundGridGoesByItsColumns)
{
    StoreBounds(Moved);
    // The empty second field leaves 64, and the fourth has no column to go to. The save below
    // writes one field per column, so the stale fourth field disappears.
    Store(Key, {{"GridDBGrid1", QStringLiteral("40,,70,99")}});
    auto form = MakeForm();
    RestoreFormPlacement(Exe, form.get());
    auto* db = Grid<TDBGrid>(*form, "DBGrid1");
    EXPECT_EQ(ColumnWidths(db), (std::vector<int>{40, 64, 70}));
    EXPECT_EQ(db->ColWidths(0), TCustomDBGrid::IndicatorWidth);  // the indicator is no column entry

    db->Columns()[1]->SetWidth(5);
    SaveFormPlacement(Exe, form.get());
    EXPECT_EQ(Stored("GridDBGrid1"), QVariant(QStringLiteral("40,5,70")));
}

// A grid of neither known kind is read as thirty grid columns, through the column widths, and
// the first column it does not have ends that grid only.
TEST_F(FormPlacementTest, AGridOfAnotherKindReadsThirtyColumns)
{
    QStringList fields;
    // Two more numbers than are read: 31 and 32 are ignored, and columns 31 to 35 keep their 64.
    for (int i = 1; i <= 32; ++i) fields << QString::number(i);
    StoreBounds(Moved);
    // CustomDBGrid1 has two column entries and the indicator, so three grid columns: 5 goes to the
    // indicator, 6 and 7 to the entries, and 8 finds no column. LastGrid comes later and must
    // still get its widths.
    Store(Key, {{"GridOtherGrid", fields.join(QLatin1Char(','))},
                {"GridCustomDBGrid1", QStringLiteral("5,6,7,8")},
                {"GridLastGrid", QStringLiteral("9,10")}});
    auto form = MakeForm();
    RestoreFormPlacement(Exe, form.get());

    std::vector<int> other;
    for (int i = 1; i <= 30; ++i) other.push_back(i);
    other.insert(other.end(), 5, 64);
    EXPECT_EQ(Widths(Grid<TCustomDrawGrid>(*form, "OtherGrid")), other);
    EXPECT_EQ(Widths(Grid<TCustomDBGrid>(*form, "CustomDBGrid1")), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(Widths(Grid<TDrawGrid>(*form, "LastGrid")), (std::vector<int>{9, 10}));
    EXPECT_EQ(BoundsOf(*form), Moved);
}

TEST_F(FormPlacementTest, AGridListThatIsNoTextEndsTheGridPassButNotTheBounds)
{
    StoreBounds(Moved);
    // The integer under the first grid's name stops the whole pass, so the valid list of
    // StringGrid1 is not applied either. The bounds are read before the grids and stay applied.
    Store(Key, {{"GridDrawGrid1", 50}, {"GridStringGrid1", QStringLiteral("1,2")}});
    auto form = MakeForm();
    RestoreFormPlacement(Exe, form.get());
    EXPECT_EQ(BoundsOf(*form), Moved);
    EXPECT_EQ(Widths(Grid<TStringGrid>(*form, "StringGrid1")), std::vector<int>(4, 64));
}

TEST_F(FormPlacementTest, TheKeyIsFoundWhateverTheLetterCase)
{
    const QString otherCase = QStringLiteral("software\\KELDOR\\wynhttpxmlpost\\gridFORM");
    // The value names differ in case as well as the key, so both lookups are covered.
    Store(otherCase, {{"Y", Moved[0]}, {"X", Moved[1]}, {"height", Moved[2]}, {"WIDTH", Moved[3]}});
    auto form = MakeForm();
    RestoreFormPlacement(Exe, form.get());
    EXPECT_EQ(BoundsOf(*form), Moved);

    MoveTo(*form, Designed);
    SaveFormPlacement(Exe, form.get());
    // Reading through the other spelling shows that the save went into the existing key and did
    // not add a second one.
    EXPECT_EQ(StoredBounds(otherCase), Designed);
}

TEST_F(FormPlacementTest, TheKeyFollowsTheExecutablesFileNameNotItsFolder)
{
    auto saved = MakeForm();
    MoveTo(*saved, Moved);
    SaveFormPlacement(Exe, saved.get());
    EXPECT_EQ(StoredBounds(), Moved);

    auto renamed = MakeForm();
    // Another base name means another key. Nothing is stored there, so the form keeps its designed
    // bounds.
    RestoreFormPlacement(Env.Path(QStringLiteral("bin/Renamed")), renamed.get());
    EXPECT_EQ(BoundsOf(*renamed), Designed);

    // Only the last extension goes: a copy elsewhere with an extension shares the key.
    auto copy = MakeForm();
    RestoreFormPlacement(Env.Path(QStringLiteral("elsewhere/WynHTTPXMLPost.exe")), copy.get());
    EXPECT_EQ(BoundsOf(*copy), Moved);
    auto dotted = MakeForm();
    // Removing one extension leaves "WynHTTPXMLPost.old", which is a different key from the plain
    // name.
    RestoreFormPlacement(Env.Path(QStringLiteral("bin/WynHTTPXMLPost.old.exe")), dotted.get());
    EXPECT_EQ(BoundsOf(*dotted), Designed);
    EXPECT_FALSE(TRegistry().KeyExists(QStringLiteral("SOFTWARE\\keLdor\\Renamed")));
}

// The store file, which stands in for the registry away from Windows.
#ifndef Q_OS_WIN

TEST_F(FormPlacementTest, SavingTheKeyWritesTheStoreOnce)
{
    auto form = MakeForm();
    SaveFormPlacement(Exe, form.get());  // the first save also creates the key
    MoveTo(*form, Moved);
    // Created after the first save, so that only the second one is counted.
    TSaveCounter counter(TRegistry::StoreFileName());
    SaveFormPlacement(Exe, form.get());
    // Four bounds and four grid lists, one rewrite of the store.
    EXPECT_EQ(counter.Saves(), 1);
    EXPECT_EQ(StoredBounds(), Moved);
    EXPECT_EQ(Stored("GridDrawGrid1"), QVariant(QStringLiteral("64,64,64,64,64")));
}

// A store that cannot be read or written leaves the form at its designed bounds, reports nothing
// and keeps what is there.
TEST_F(FormPlacementTest, AStoreThatFailsIsSwallowedAndKeptAsItIs)
{
    const QString file = TRegistry::StoreFileName();
    const QString folder = QFileInfo(file).absolutePath();
    // The first two values are well formed, y = 0x7b = 123 and x = 0x141 = 321. The form must
    // still stay at its designed bounds: a file with one bad line gives no values at all, not even
    // those before it.
    const QByteArray damaged = "[SOFTWARE\\keLdor\\WynHTTPXMLPost\\GridForm]\n"
                               "\"y\"=dword:0000007b\n\"x\"=dword:00000141\n"
                               "this line is no value\n";
    using Setup = std::pair<const char*, std::function<void()>>;
    const std::vector<Setup> setups = {
        {"damaged file",
         [&] {
             QDir().mkpath(folder);
             TestEnv::WriteFile(file, damaged);
         }},
        {"folder in place of the file", [&] { QDir().mkpath(file); }},
        {"file in place of the folder", [&] { TestEnv::WriteFile(folder, "x"); }},
    };
    for (const auto& [what, setup] : setups) {
        // Starts each setup from an empty directory, so that a file or folder left by the previous
        // one does not get in the way.
        QDir(Env.Path(QStringLiteral("config"))).removeRecursively();
        QDir().mkpath(Env.Path(QStringLiteral("config")));
        setup();
        // Reading both paths covers whichever of them the setup turned into a file.
        const QByteArray before = TestEnv::ReadFile(file) + TestEnv::ReadFile(folder);
        auto form = MakeForm();
        EXPECT_NO_THROW(RestoreFormPlacement(Exe, form.get())) << what;
        EXPECT_EQ(BoundsOf(*form), Designed) << what;
        EXPECT_EQ(form->Position(), poDesigned) << what;
        MoveTo(*form, Moved);
        EXPECT_NO_THROW(SaveFormPlacement(Exe, form.get())) << what;
        EXPECT_EQ(TestEnv::ReadFile(file) + TestEnv::ReadFile(folder), before) << what;
        EXPECT_FALSE(StoredBounds()) << what;
    }
}

#endif  // !Q_OS_WIN

}  // namespace
