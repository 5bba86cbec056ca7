/*
 * Checks text helpers and the fixed date and time formats against literal results. Picking a field
 * from a comma list and taking the end of a text run as tables of cases, where each row holds the
 * input and the expected text and also supplies the test's name. The remaining tests call their
 * function directly.
 */
#include "framework/TextWorkUnit.h"
#include "platform/FormatSettings.h"
#include "tests/support/core/CaseName.h"
#include "tests/support/core/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct FieldCase {
    const char* list;
    // Counted from one; zero, negative numbers and numbers past the last field give an empty text.
    int index;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FieldCase.
void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << "[" << c.list << "] #" << c.index;
}

class CommaFieldCases : public ::testing::TestWithParam<FieldCase> {};

TEST_P(CommaFieldCases, ReadsTheField)
{
    const FieldCase& c = GetParam();
    EXPECT_EQ(CommaField(QString::fromUtf8(c.list), c.index), QString::fromUtf8(c.expected))
        << "list [" << c.list << "] field " << c.index;
}

// Quotes are dropped and protect commas and blanks inside them; outside, blanks and control
// characters go at the ends only, so "a\tb" keeps its tab. An unclosed quote runs to the end of
// the list and yields "b,c," with an extra comma, leaving no third field.
const FieldCase KFieldCases[] = {
    {"10,20,30", 1, "10"},
    {"10,20,30", 3, "30"},
    {"10,20,30", 4, ""},
    {"10,20,30", 0, ""},
    {"10,20,30", -1, ""},
    {"", 1, ""},
    {"", 0, ""},
    {"a,,c", 2, ""},
    {"a,,c", 3, "c"},
    {" a , b ", 2, "b"},
    {"x,\"1,5\",y", 2, "1,5"},
    {"x,\"1,5\",y", 3, "y"},
    {"\" a \"", 1, "a"},
    {"ab\"\"cd", 1, "abcd"},
    {"a,\"b,c", 2, "b,c,"},
    {"a,\"b,c", 3, ""},
    {"\t\ra b\t\r,z", 1, "a b"},
    {"a\tb,z", 1, "a\tb"},
};

INSTANTIATE_TEST_SUITE_P(Lists, CommaFieldCases, ::testing::ValuesIn(KFieldCases),
                         NameCasesBy(KFieldCases, [](const FieldCase& c) {
                             // The index is part of the name because several rows share a list and
                             // test names must be unique.
                             return CaseName(c.list) + "_field" + CaseName(c.index);
                         }));

struct TailCase {
    const char* source;
    int count;
    const char* expected;
};

void PrintTo(const TailCase& c, std::ostream* os)
{
    *os << "[" << c.source << "] " << c.count;
}

class TailTextCases : public ::testing::TestWithParam<TailCase> {};

TEST_P(TailTextCases, TakesTheEnd)
{
    const TailCase& c = GetParam();
    EXPECT_EQ(TailText(QString::fromUtf8(c.source), c.count), QString::fromUtf8(c.expected));
}

// A count above the length gives the whole text, and zero or less gives none. INT_MAX and INT_MIN
// check that the arithmetic on the count does not overflow.
INSTANTIATE_TEST_SUITE_P(
    Texts, TailTextCases,
    ::testing::Values(TailCase{"07", 2, "07"}, TailCase{"010", 2, "10"}, TailCase{"5", 2, "5"},
                      TailCase{"abc", 0, ""}, TailCase{"", 2, ""}, TailCase{"abc", -3, ""},
                      TailCase{"abc", INT_MAX, "abc"}, TailCase{"abc", INT_MIN, ""}),
    NameEachBy<TailCase>([](const TailCase& c) { return CaseName(c.source) + "_last" + CaseName(c.count); }));

TEST(TailText, LongCountTakesAtMost9999FromItsStart)
{
    QString source;
    for (int i = 0; i < 12000; ++i) source += QChar(u'a' + i % 26);
    const QString tail = TailText(source, 10500);
    ASSERT_EQ(tail.size(), 9999);
    // The tail starts at 12000 - 10500 = 1500 and is cut after 9999 characters, so the last 501
    // are missing.
    EXPECT_EQ(tail, source.mid(12000 - 10500, 9999));
}

TEST(PickVariant, ChoosesByFlag)
{
    // True picks the second argument, false the third.
    EXPECT_EQ(PickVariant(true, QString(), QStringLiteral(",")).toString(), QString());
    EXPECT_EQ(PickVariant(false, QString(), QStringLiteral(",")).toString(), QStringLiteral(","));
}

TEST(SetStandardDateTimeFormats, FixesDatesAndTimesWhateverTheLocale)
{
    // Starts from formats that differ from the expected ones, so the results below can only come
    // from the call.
    FormatSettings().ShortDateFormat = QStringLiteral("dd.mm.yy");
    FormatSettings().DateSeparator = u'.';
    FormatSettings().LongTimeFormat = QStringLiteral("h:nn");
    // The long date format is not among those fixed, so its value is kept for comparison at the
    // end.
    const QString longDate = FormatSettings().LongDateFormat = QStringLiteral("dddd, mmmm d, yyyy");
    SetStandardDateTimeFormats();
    EXPECT_EQ(DateToStr(QDate(2024, 3, 7)), QStringLiteral("2024/03/07"));
    EXPECT_EQ(TimeToStr(QTime(14, 5, 9)), QStringLiteral("14:05:09"));
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9))),
              QStringLiteral("2024/03/07 14:05:09"));
    // Parsing has to accept what formatting writes.
    EXPECT_EQ(StrToDate(QStringLiteral("2024/03/07")), QDate(2024, 3, 7));
    EXPECT_EQ(StrToTime(QStringLiteral("14:05:09")), QTime(14, 5, 9));
    EXPECT_EQ(FormatSettings().LongDateFormat, longDate);
}

}  // namespace
