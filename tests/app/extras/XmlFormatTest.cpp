#include "app/extras/XmlFormat.h"

#include "tests/support/core/QtPrinters.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// Each line as depth, a colon and its text.
QStringList Lines(const TXmlLayout& layout)
{
    QStringList lines;
    for (int i = 0; i < layout.LineCount(); ++i)
        lines << QString::number(layout.Depth[size_t(i)]) + u':' + layout.Line(i).toString();
    return lines;
}

TEST(XmlFormat, LaysOutEachNodeOnALineIndentedByItsDepth)
{
    struct Case {
        const char* Name;
        QString Xml;
        QStringList Expected;
    };
    const Case cases[] = {
        {"one line",
         QStringLiteral("<a><b>1</b><c/><d x=\"1\" y='&lt;&quot;'><e>t</e></d></a>"),
         {"0:<a>", "1:<b>1</b>", "1:<c/>", "1:<d x=\"1\" y=\"&lt;&quot;\">", "2:<e>t</e>", "1:</d>",
          "0:</a>"}},
        {"declaration, comment, instruction, cdata",
         QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c --><r><?pi data?><![CDATA[<x>]]></r>"),
         {"0:<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "0:<!-- c -->", "0:<r>", "1:<?pi data?>",
          "1:<![CDATA[<x>]]>", "0:</r>"}},
        {"prefixes and declarations stay as written",
         QStringLiteral(
             "<s:Envelope xmlns:s=\"urn:s\"><s:Body><m:Get xmlns:m=\"urn:m\"/></s:Body></s:Envelope>"),
         {"0:<s:Envelope xmlns:s=\"urn:s\">", "1:<s:Body>", "2:<m:Get xmlns:m=\"urn:m\"/>", "1:</s:Body>",
          "0:</s:Envelope>"}},
        {"indented input with blank text and every kind of character",
         QStringLiteral(
             "<r>\r\n  <v>\u00e9\u20ac\U0001D11E&amp;</v>\r\n\t<w>\n  two\n  lines\n</w>\r\n</r>\r\n"),
         {"0:<r>", "1:<v>\u00e9\u20ac\U0001D11E&amp;</v>", "1:<w>", "2:two", "2:lines", "1:</w>", "0:</r>"}},
        {"nodes over several lines",
         QStringLiteral("<r><!-- one\ntwo --><![CDATA[a\r\nb]]></r>"),
         {"0:<r>", "1:<!-- one", "1:two -->", "1:<![CDATA[a", "1:b]]>", "0:</r>"}},
        {"mixed content",
         QStringLiteral("<p>a<b>b</b>c</p>"),
         {"0:<p>", "1:a", "1:<b>b</b>", "1:c", "0:</p>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TXmlLayout layout = FormatXml(c.Xml);
        EXPECT_TRUE(layout.WellFormed) << layout.Error.toStdString();
        EXPECT_EQ(Lines(layout), c.Expected);
        for (int i = 0; i < layout.LineCount(); ++i) EXPECT_FALSE(layout.Line(i).contains(u'\n'));
    }
}

TEST(XmlFormat, MalformedTextComesAsItCameWithTheFirstErrorsPlace)
{
    struct Case {
        const char* Name;
        QString Text;
        qint64 Line;
        qint64 Column;
    };
    const Case cases[] = {
        {"crossed tags", QStringLiteral("<a>\n<b>\n</a>\n</b>"), 3, 4},
        {"not xml at all", QStringLiteral("Internal Server Error"), 1, 1},
        {"cut short", QStringLiteral("<a><b>"), 1, 6},
        {"empty", QString(), 1, 1},
        {"bad character", QStringLiteral("<a>\n\u00e9 & x</a>"), 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TXmlLayout layout = FormatXml(c.Text);
        EXPECT_FALSE(layout.WellFormed);
        EXPECT_FALSE(layout.Error.isEmpty());
        EXPECT_EQ(layout.ErrorLine, c.Line);
        EXPECT_EQ(layout.ErrorColumn, c.Column);
        EXPECT_EQ(layout.Text, c.Text);
        EXPECT_EQ(layout.LineCount(), int(c.Text.count(u'\n')) + 1);
    }
}

TEST(XmlFormat, AStopEndsTheWorkEarly)
{
    QString xml = QStringLiteral("<r>");
    for (int i = 0; i < 100000; ++i) xml += QStringLiteral("<i/>");
    xml += QStringLiteral("</r>");
    const std::atomic<bool> stop{true};
    EXPECT_LT(FormatXml(xml, &stop).LineCount(), 100000);
    EXPECT_EQ(FormatXml(xml).LineCount(), 100002);
}

}  // namespace

// A carriage return given as a character reference is text of the reply: written as it was
// given, it would read back as a blank in a value and a line break in text.
TEST(XmlFormat, CarriageReturnsGivenAsReferencesStayReferences)
{
    const TXmlLayout layout = FormatXml(QStringLiteral("<r a=\"x&#13;y\">p&#13;q</r>"));
    ASSERT_TRUE(layout.WellFormed) << layout.Error.toStdString();
    EXPECT_EQ(Lines(layout), QStringList{QStringLiteral("0:<r a=\"x&#13;y\">p&#13;q</r>")});
    QXmlStreamReader again(layout.Text);
    ASSERT_EQ(again.readNext(), QXmlStreamReader::StartDocument);
    ASSERT_EQ(again.readNext(), QXmlStreamReader::StartElement);
    EXPECT_EQ(again.attributes().value(QLatin1String("a")), QStringLiteral("x\ry"));
    EXPECT_EQ(again.readElementText(), QStringLiteral("p\rq"));
    EXPECT_FALSE(again.hasError());
}

// The reader lets a document type declaration stand inside an element; the layout keeps it in its
// place among the element's content, after what came before it.
TEST(XmlFormat, ADeclarationInsideAnElementKeepsItsPlace)
{
    const TXmlLayout layout = FormatXml(QStringLiteral("<r>a<!DOCTYPE d>b</r>"));
    ASSERT_TRUE(layout.WellFormed) << layout.Error.toStdString();
    EXPECT_EQ(Lines(layout),
              (QStringList{QStringLiteral("0:<r>"), QStringLiteral("1:a"), QStringLiteral("1:<!DOCTYPE d>"),
                           QStringLiteral("1:b"), QStringLiteral("0:</r>")}));
}
