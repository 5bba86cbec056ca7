#include "app/AppIdentity.h"
#include "app/HTTPXMLPostUnit.h"
#include "tests/support/core/TestEnv.h"

#include <QApplication>
#include <QIcon>
#include <gtest/gtest.h>

namespace {

QList<int> Widths(const QIcon& icon)
{
    QList<int> widths;
    for (const QSize& size : icon.availableSizes()) widths << size.width();
    return widths;
}

TEST(AppIdentity, TheWindowCarriesTheInstalledNameVersionAndIcon)
{
    TestEnv env;
    ApplyDesktopIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.keldor.WynHTTPXMLPost"));
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0"));
    const QList<int> sizes{16, 24, 32, 48, 64, 128, 256};
    EXPECT_EQ(Widths(QApplication::windowIcon()), sizes);
    TForm1 form;
    EXPECT_EQ(Widths(form.windowIcon()), sizes);
    // The icon's own picture: a clear corner, the tile's blue inside.
    const QImage image = form.windowIcon().pixmap(QSize(256, 256)).toImage();
    ASSERT_EQ(image.size(), QSize(256, 256));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(QColor(image.pixel(40, 128)), QColor(46, 94, 158));
    // Each request is drawn from the nearest size that covers it, never larger than asked, and
    // over the largest size the largest is given.
    const struct {
        int Asked;
        int Given;
    } cases[] = {{16, 16}, {20, 20}, {48, 48}, {100, 100}, {300, 256}};
    for (const auto& c : cases) {
        const QIcon icon = QApplication::windowIcon();
        EXPECT_EQ(icon.actualSize(QSize(c.Asked, c.Asked)), QSize(c.Given, c.Given)) << c.Asked;
        const QImage picture = icon.pixmap(QSize(c.Asked, c.Asked)).toImage();
        EXPECT_EQ(picture.size(), QSize(c.Given, c.Given)) << c.Asked;
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << c.Asked;
    }
    EXPECT_FALSE(QApplication::windowIcon().pixmap(QSize(32, 32), QIcon::Disabled).isNull());
}

}  // namespace
