#include "app/AppIdentity.h"
#include "app/HTTPXMLPostUnit.h"
#include "tests/support/TestEnv.h"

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
}

}  // namespace
