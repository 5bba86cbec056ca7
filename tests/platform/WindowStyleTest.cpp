// The window style draws scroll bars pixel for pixel as Fusion does, without the thread pool Qt's
// raster engine starts for a tall gradient fill.
#include "platform/WindowStyle.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>

#include <tlhelp32.h>
#endif

namespace {

QImage Drawn(QScrollBar& bar, QStyle* style, qreal ratio)
{
    bar.setStyle(style);
    QImage image(bar.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::magenta);
    bar.render(&image);
    return image;
}

int ThreadsOfThisProcess()
{
#ifdef Q_OS_WIN
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int threads = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++threads;
    CloseHandle(snapshot);
    return threads;
#else
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
#endif
}

struct TBarCase {
    const char* Name;
    Qt::Orientation Orientation;
    QSize Size;
    int Value;
    bool Enabled;
    qreal Ratio;
    QColor Button;  // the palette's button colour, which Fusion fills the groove from
};

class WindowStyleBars : public ::testing::TestWithParam<TBarCase> {};

}  // namespace

TEST_P(WindowStyleBars, HaveFusionsPixels)
{
    const TBarCase& c = GetParam();
    std::unique_ptr<QStyle> ours(CreateWindowStyle());
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QScrollBar bar(c.Orientation);
    bar.setRange(0, 100);
    bar.setPageStep(10);
    bar.setValue(c.Value);
    bar.setEnabled(c.Enabled);
    if (c.Button.isValid()) {
        QPalette palette = bar.palette();
        palette.setColor(QPalette::Button, c.Button);
        bar.setPalette(palette);
    }
    bar.resize(c.Size);
    const QImage expected = Drawn(bar, fusion.get(), c.Ratio);
    const QImage drawn = Drawn(bar, ours.get(), c.Ratio);
    ASSERT_EQ(drawn.size(), expected.size());
    EXPECT_TRUE(drawn == expected);
}

INSTANTIATE_TEST_SUITE_P(
    WindowStyle, WindowStyleBars,
    ::testing::Values(
        // Taller than one band: the groove, the slider and both arrows cross band edges.
        TBarCase{"TallAtTheTop", Qt::Vertical, QSize(16, 457), 0, true, 1, {}},
        TBarCase{"TallInTheMiddle", Qt::Vertical, QSize(16, 457), 47, true, 1, {}},
        TBarCase{"TallAtTheEnd", Qt::Vertical, QSize(16, 457), 100, true, 1, {}},
        TBarCase{"TallAndDisabled", Qt::Vertical, QSize(16, 300), 0, false, 1, {}},
        TBarCase{"TallAndDark", Qt::Vertical, QSize(16, 300), 60, true, 1, QColor(40, 44, 52)},
        TBarCase{"TallAndTranslucent", Qt::Vertical, QSize(16, 300), 60, true, 1, QColor(200, 0, 0, 90)},
        TBarCase{"ExactlyTwoBands", Qt::Vertical, QSize(17, 128), 30, true, 1, {}},
        TBarCase{"OneBandAndALine", Qt::Vertical, QSize(16, 65), 30, true, 1, {}},
        TBarCase{"OneBand", Qt::Vertical, QSize(16, 64), 30, true, 1, {}},
        TBarCase{"Horizontal", Qt::Horizontal, QSize(400, 16), 60, true, 1, {}},
        TBarCase{"TallOnADoubledScreen", Qt::Vertical, QSize(16, 300), 20, true, 2, {}},
        TBarCase{"TallOnAScreenOfOneAndAHalf", Qt::Vertical, QSize(16, 300), 20, true, 1.5, {}}),
    [](const ::testing::TestParamInfo<TBarCase>& p) { return std::string(p.param.Name); });

// Needs a process whose raster thread pool has not started yet, as ctest gives every case; a plain
// test of this suite registers before the parameterised ones, so it also runs first when the
// executable runs them all.
TEST(WindowStyle, ATallScrollBarIsDrawnWithoutStartingThreads)
{
    std::unique_ptr<QStyle> ours(CreateWindowStyle());
    QScrollBar bar(Qt::Vertical);
    bar.resize(16, 600);
    const int before = ThreadsOfThisProcess();
    Drawn(bar, ours.get(), 1);
    EXPECT_EQ(ThreadsOfThisProcess(), before);
    // Fusion itself, the same bar: the raster engine's pool starts, so the count above can fail.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    Drawn(bar, fusion.get(), 1);
    EXPECT_GT(ThreadsOfThisProcess(), before);
}
