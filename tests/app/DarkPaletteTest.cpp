// A dark desktop palette (light text on dark bases, as dark themes hand it to Qt programs) must
// leave every text of the window readable where the window fixes the background.
#include "framework/ApplicationWorkUnit.h"
#include "tests/support/widgets/ModalAnswer.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <cmath>
#include <map>

namespace {

// The relative luminance of WCAG, from 0 for black to 1 for white. The lambda turns each 8-bit
// sRGB channel back into linear light before the weights, which add up to 1, are applied. The
// alpha byte plays no part.
double Luminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The ratio runs from 1 for two equal colours to 21 for black and white, (1 + 0.05) / (0 + 0.05).
// Max and min make the order of the arguments irrelevant, so light on dark counts like dark on
// light.
double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text in a part of a picture: the most frequent colour is the background,
// the pixel farthest from it the text.
double TextContrast(const QImage& image, const QRect& area)
{
    // The area has to lie within the picture. The mask drops the alpha byte, so that pixels of one
    // colour share one count.
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) & 0xFFFFFF];
    QRgb background = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            most = n;
            background = colour;
        }
    // An area of a single colour, or an empty one, gives 1, so a text that was not drawn at all
    // fails the test.
    double best = 1;
    for (const auto& [colour, n] : counts) best = std::max(best, Contrast(colour, background));
    return best;
}

// The text colour reads well on this palette's own grounds, with a contrast of about 12 on the
// base and 10 on the window colour. Trouble comes where a background fixed by the window meets a
// text colour taken from here.
QPalette MakeDarkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 30), text(220, 220, 220);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    return p;
}

class DarkPalette : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        FSaved = QApplication::palette();
        // Set before the test opens its window, so that the window is built under the dark
        // palette.
        QApplication::setPalette(MakeDarkPalette());
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        // The palette belongs to the whole application: without this, later tests in the same
        // process would run dark.
        QApplication::setPalette(FSaved);
    }

private:
    QPalette FSaved;
};

// The least contrast accepted, on the scale of 1 to 21 that Contrast returns; WCAG asks the same
// of normal text.
constexpr double Readable = 4.5;

TEST_F(DarkPalette, EveryTextOfTheWindowIsReadable)
{
    TForm1& w = OpenWindow();
    w.Edit1->SetText(QStringLiteral("http://127.0.0.1/service"));
    w.Edit2->SetText(QStringLiteral("http://127.0.0.2/"));
    w.Memo2->SetText(QStringLiteral("<request/>"));
    w.Memo1->SetText(QStringLiteral("<response/>"));
    w.StatusBar1->SetPanelText(0, QStringLiteral("Modified"));
    w.StatusBar1->SetPanelText(1, QStringLiteral("Saved: HTTPXML_00_Request.xml"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QImage shot = w.grab().toImage();

    const auto inWindow = [&](const QWidget* c, QRect r) {
        return QRect(c->mapTo(&w, r.topLeft()), r.size());
    };
    // Inside the frames of the fields, where the text is.
    const auto inside = [&](const QWidget* c) { return inWindow(c, c->rect().adjusted(3, 3, -3, -3)); };
    QStyleOptionButton option;
    option.initFrom(w.HostSub);
    // Only the caption's part of the check box is measured, since the outline of its indicator
    // would count as text.
    const QRect caption = w.HostSub->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, w.HostSub);
    const std::pair<const char*, QRect> texts[] = {
        {"Label3", inWindow(w.Label3, w.Label3->rect())},
        {"Label4", inWindow(w.Label4, w.Label4->rect())},
        {"Label1", inWindow(w.Label1, w.Label1->rect())},
        {"LabelPostTo", inWindow(w.LabelPostTo, w.LabelPostTo->rect())},
        {"LabelSel", inWindow(w.LabelSel, w.LabelSel->rect())},
        {"Edit1", inside(w.Edit1)},
        {"Edit2", inside(w.Edit2)},
        {"Memo2", inWindow(w.Memo2->viewport(), w.Memo2->viewport()->rect())},
        {"Memo1", inWindow(w.Memo1->viewport(), w.Memo1->viewport()->rect())},
        {"HostSub", inWindow(w.HostSub, caption.intersected(w.HostSub->rect().adjusted(0, 0, -1, 0)))},
        {"StatusBar1", inside(w.StatusBar1)},
        {"Button1", inside(w.Button1)},
        {"Button4", inside(w.Button4)},
    };
    for (const auto& [name, area] : texts) EXPECT_GE(TextContrast(shot, area), Readable) << name;
}

TEST_F(DarkPalette, TheQuestionIsReadable)
{
    ModalAnswer answer({ModalAction::Look(), ModalAction::PressKey(Qt::Key_Escape)});
    // The colour passed is a light one, on which the palette's own text of 220, 220, 220 would
    // reach a contrast below 1.2.
    ColorMessageDlg(QStringLiteral("Abandon modifications?"), mtConfirmation, mbYesNoCancel, 0x00DACCC6);
    ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    const ModalSeen& seen = answer.Seen();
    // Right of the icon and above the buttons: the message.
    const int icon = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    // The icon's colours would count as text, so the area starts 24 pixels after it: with an icon
    // size of 32, at x = 56.
    const QRect message(icon + 24, 0, seen.Image.width() - icon - 24, seen.ButtonRects.first().top());
    EXPECT_GE(TextContrast(seen.Image, message), Readable);
    for (const QRect& button : seen.ButtonRects)
        EXPECT_GE(TextContrast(seen.Image, button.adjusted(3, 3, -3, -3)), Readable);
}

}  // namespace
