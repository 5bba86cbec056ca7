#include "platform/FontFamily.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

namespace {

TEST(FontFamily, DesignedFacesResolveToAnInstalledFamily)
{
    // The build installs Liberation Sans and neither of the designed faces.
    ASSERT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")));
    ASSERT_FALSE(QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif")));
    const struct {
        QString Asked;
        QString Drawn;
    } cases[] = {
        {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("ms sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans")},        // installed: itself
        {QStringLiteral("No Such Face 1"), QStringLiteral("No Such Face 1")},  // Qt's own fallback
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstalledFamily(c.Asked), c.Drawn) << c.Asked.toStdString();
        EXPECT_EQ(InstalledFamily(c.Asked), c.Drawn) << c.Asked.toStdString() << ", asked again";
    }
    // A font built from the answer is drawn in that face.
    EXPECT_EQ(QFontInfo(QFont(InstalledFamily(QStringLiteral("MS Sans Serif")))).family(),
              QStringLiteral("Liberation Sans"));
}

}  // namespace
