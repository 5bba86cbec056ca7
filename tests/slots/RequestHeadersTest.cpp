#include "slots/RequestHeaders.h"

#include "slots/SlotFiles.h"
#include "tests/support/core/CaseName.h"
#include "tests/support/core/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(SlotFiles, TheHeadersFileSitsBesideTheOtherThree)
{
    EXPECT_EQ(SlotHeadersFileName(0), QStringLiteral("HTTPXML_00_Headers.txt"));
    EXPECT_EQ(SlotHeadersFileName(7), QStringLiteral("HTTPXML_07_Headers.txt"));
    EXPECT_EQ(SlotHeadersFileName(10), QStringLiteral("HTTPXML_10_Headers.txt"));
}

struct TLineCase {
    const char* Name;
    QString Line;
    QString Fault;  // empty: the line is sent
};

const TLineCase KLineCases[] = {
    {"ContentType", QStringLiteral("Content-Type: text/xml; charset=utf-8"), QString()},
    {"QuotedSoapAction", QStringLiteral("SOAPAction: \"urn:x#Get\""), QString()},
    {"EveryTokenMark", QStringLiteral("!#$%&'*+-.^_`|~09azAZ: v"), QString()},
    {"NoBlankAfterColon", QStringLiteral("X-A:b"), QString()},
    {"EmptyValue", QStringLiteral("X-Empty:"), QString()},
    {"TabAndTrailingBlanksInValue", QStringLiteral("X-T: a\tb  "), QString()},
    {"BytesBeyondAsciiInValue", QStringLiteral("X-Name: caf\u00e9 \U0001F600"), QString()},
    {"BlankLine", QStringLiteral("  \t"), QString()},
    {"NoColon", QStringLiteral("Content-Type text/xml"),
     QStringLiteral("has no colon; a header line reads \"Name: value\".")},
    {"EmptyName", QStringLiteral(": value"), QStringLiteral("has no name before its colon.")},
    {"BlankBeforeColon", QStringLiteral("Content-Type : text/xml"),
     QStringLiteral("has a name with a blank in it; a header name is made of letters, digits and "
                    "!#$%&'*+-.^_`|~ only.")},
    {"BlankInName", QStringLiteral("X Foo: 1"),
     QStringLiteral("has a name with a blank in it; a header name is made of letters, digits and "
                    "!#$%&'*+-.^_`|~ only.")},
    {"MarkOutsideTheTokenSet", QStringLiteral("X@Y: 1"),
     QStringLiteral("has a name with \"@\" in it; a header name is made of letters, digits and "
                    "!#$%&'*+-.^_`|~ only.")},
    {"LetterBeyondAscii", QStringLiteral("Caf\u00e9: 1"),
     QStringLiteral("has a name with U+00E9 in it; a header name is made of letters, digits and "
                    "!#$%&'*+-.^_`|~ only.")},
    {"ByteOrderMarkBeforeTheName", QStringLiteral("\ufeffX-A: 1"),
     QStringLiteral("has a name with U+FEFF in it; a header name is made of letters, digits and "
                    "!#$%&'*+-.^_`|~ only.")},
    {"CharacterBeyondTheBmp", QStringLiteral("X\U0001F600: 1"),
     QStringLiteral("has a name with U+1F600 in it; a header name is made of letters, digits and "
                    "!#$%&'*+-.^_`|~ only.")},
    {"FoldedContinuationWithBlank", QStringLiteral(" continued"),
     QStringLiteral("begins with a blank, as the folded continuation of the line before would; write each "
                    "header on one line.")},
    {"FoldedContinuationWithTab", QStringLiteral("\tX-A: 1"),
     QStringLiteral("begins with a blank, as the folded continuation of the line before would; write each "
                    "header on one line.")},
    {"CarriageReturnInside", QStringLiteral("X-A: 1\rHost: evil"),
     QStringLiteral("holds a carriage return (CR), which a header line cannot carry.")},
    {"LineFeedInside", QStringLiteral("X-A: 1\nHost: evil"),
     QStringLiteral("holds a line feed (LF), which a header line cannot carry.")},
    {"NulInside", QStringLiteral("X-A: 1") + QChar(0) + QStringLiteral("2"),
     QStringLiteral("holds a NUL character (U+0000), which a header line cannot carry.")},
    {"EscapeInValue", QStringLiteral("X-A: \x1b[2J"),
     QStringLiteral("holds the control character U+001B, which a header line cannot carry.")},
    {"DeleteInValue", QStringLiteral("X-A: a\x7f"),
     QStringLiteral("holds the control character U+007F, which a header line cannot carry.")},
};

class HeaderLine : public ::testing::TestWithParam<TLineCase> {};

TEST_P(HeaderLine, IsSentOrRefusedWithItsReason)
{
    const TLineCase& c = GetParam();
    EXPECT_EQ(HeaderLineFault(c.Line), c.Fault);
    // The check of a whole text says the same of the line, naming it; there a CR or LF ends the
    // line instead (the text cases show what follows).
    if (c.Line.contains(u'\r') || c.Line.contains(u'\n')) return;
    const THeaderCheck check = CheckRequestHeaders(QStringLiteral("X-First: 1\r\n") + c.Line, false, false);
    if (c.Fault.isEmpty()) {
        EXPECT_TRUE(check.Ok()) << check.Error.toStdString();
    } else {
        EXPECT_EQ(check.Error, QStringLiteral("Request header line 2 ") + c.Fault);
        EXPECT_EQ(check.ErrorLine, 2);
        EXPECT_TRUE(check.Lines.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderLine, ::testing::ValuesIn(KLineCases),
                         NameCasesBy(KLineCases, [](const TLineCase& c) { return c.Name; }));

struct TTextCase {
    const char* Name;
    QString Text;
    bool UrlNamesUser;
    QList<QByteArray> Lines;  // sent, when Error is empty
    QString Error;
};

const TTextCase KTextCases[] = {
    {"Empty", QString(), false, {}, QString()},
    {"OnlyLineBreaks", QStringLiteral("\r\n\r\n"), false, {}, QString()},
    {"SoapHeadersInTheirOrder",
     QStringLiteral("Content-Type: text/xml; charset=utf-8\r\nSOAPAction: \"urn:Get\"\r\n"),
     false,
     {"Content-Type: text/xml; charset=utf-8", "SOAPAction: \"urn:Get\""},
     QString()},
    {"BlankLinesLeftOutButCounted",
     QStringLiteral("\r\nX-A: 1\r\n   \r\nX-B\r\n"),
     false,
     {},
     QStringLiteral("Request header line 4 has no colon; a header line reads \"Name: value\".")},
    {"LoneCrAndLoneLfEndLines",
     QStringLiteral("X-A: 1\rX-B: 2\nX-C: 3"),
     false,
     {"X-A: 1", "X-B: 2", "X-C: 3"},
     QString()},
    {"ALoneCrCannotSmuggleAHostLine",
     QStringLiteral("X-A: 1\rHost: evil"),
     false,
     {},
     QStringLiteral(
         "Request header line 2 names Host, which the post sets itself from the URL; remove the line.")},
    {"RepeatedOtherHeadersAreAllSent",
     QStringLiteral("X-A: 1\r\nx-a: 2"),
     false,
     {"X-A: 1", "x-a: 2"},
     QString()},
    {"Host",
     QStringLiteral("X-A: 1\r\nHost: other"),
     false,
     {},
     QStringLiteral(
         "Request header line 2 names Host, which the post sets itself from the URL; remove the line.")},
    {"HostInAnyLetterCase",
     QStringLiteral("hOST: other"),
     false,
     {},
     QStringLiteral(
         "Request header line 1 names hOST, which the post sets itself from the URL; remove the line.")},
    {"ContentLength",
     QStringLiteral("Content-Length: 5"),
     false,
     {},
     QStringLiteral(
         "Request header line 1 names Content-Length, which the post sets itself from the request's "
         "size; remove the line.")},
    {"TransferEncoding",
     QStringLiteral("transfer-encoding: chunked"),
     false,
     {},
     QStringLiteral("Request header line 1 names transfer-encoding, but the post sends its body with a "
                    "Content-Length; remove the line.")},
    {"AuthorizationWithoutUserInTheUrl",
     QStringLiteral("Authorization: Bearer abc"),
     false,
     {"Authorization: Bearer abc"},
     QString()},
    {"AuthorizationWithUserInTheUrl",
     QStringLiteral("Authorization: Bearer abc"),
     true,
     {},
     QStringLiteral("Request header line 1 names Authorization, but the post already sends one from the user "
                    "name in the URL; remove the line or the user name and password from the URL.")},
    {"ReplacedHeaderTwice",
     QStringLiteral("User-Agent: a\r\nX-B: 1\r\nuser-agent: b"),
     false,
     {},
     QStringLiteral("Request header line 3 names user-agent again (as line 1 does); it is sent only once.")},
    {"CookieTwice",
     QStringLiteral("Cookie: a=1\r\nCookie: b=2"),
     false,
     {},
     QStringLiteral("Request header line 2 names Cookie again (as line 1 does); it is sent only once.")},
    {"FixedHeadersReplacedOnce",
     QStringLiteral(
         "Connection: close\r\nAccept: */*\r\nAccept-Encoding: gzip\r\nUser-Agent: t/1\r\nCookie: c=1"),
     false,
     {"Connection: close", "Accept: */*", "Accept-Encoding: gzip", "User-Agent: t/1", "Cookie: c=1"},
     QString()},
};

class HeaderText : public ::testing::TestWithParam<TTextCase> {};

TEST_P(HeaderText, GivesItsLinesOrTheFirstRefusal)
{
    const TTextCase& c = GetParam();
    const THeaderCheck check = CheckRequestHeaders(c.Text, false, c.UrlNamesUser);
    EXPECT_EQ(check.Error, c.Error);
    EXPECT_EQ(check.Lines, c.Lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderText, ::testing::ValuesIn(KTextCases),
                         NameCasesBy(KTextCases, [](const TTextCase& c) { return c.Name; }));

TEST(RequestHeaders, LinesGoOutAsTheBytesTheirFileHolds)
{
    const QString text = QStringLiteral("X-Name: caf\u00e9");
    EXPECT_EQ(CheckRequestHeaders(text, false, false).Lines, QList<QByteArray>{"X-Name: caf\xc3\xa9"});
    EXPECT_EQ(CheckRequestHeaders(text, true, false).Lines, QList<QByteArray>{"X-Name: caf\xe9"});
}

TEST(RequestHeaders, TheUrlDecidesWhetherAnAuthorizationLineIsRefused)
{
    const QString token = QStringLiteral("Authorization: Bearer t");
    const struct {
        const char* Url;
        bool Refused;
    } cases[] = {
        {"http://127.0.0.1/svc", false},
        {"http://user:pass@127.0.0.1/svc", true},
        {"http://user@127.0.0.1/svc", true},
        {"http://:secret@127.0.0.1/svc", false},  // the password goes with no user name
        {"http://@127.0.0.1/svc", false},
        {"no url at all", false},  // the post fails on the URL itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(!CheckRequestHeaders(token, false, QString::fromLatin1(c.Url)).Ok(), c.Refused) << c.Url;
}

}  // namespace
