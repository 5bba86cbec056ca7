// The coloured message dialog, driven through its real modal loop.
#include "framework/ApplicationWorkUnit.h"
#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/MessageDialog.h"
#include "tests/support/widgets/ModalAnswer.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QStyle>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>

// Colours read as #rrggbb in failure messages.
static void PrintTo(const QColor& c, std::ostream* os)
{
    *os << c.name(QColor::HexArgb).toStdString();
}

namespace {

// The bytes run blue, green, red from the high end, so 0x00DACCC6 is red C6, green CC, blue DA.
// The background test spells out the same colour as QColor(0xC6, 0xCC, 0xDA).
constexpr TColor ThemeColor = 0x00DACCC6;
const QString Question = QStringLiteral("Abandon modifications?");

// A set can be built from its raw bits, and these checks pin the layout at compile time: 11 is 1 +
// 2 + 8, which gives Yes, No and Cancel, while 3 drops the 8 and with it Cancel. The cases below
// rely on it wherever they write 11 or 3.
static_assert(TMsgDlgButtons(11) == mbYesNoCancel);
static_assert(TMsgDlgButtons(3) == mbYesNo);
static_assert(TMsgDlgButtons(11).Contains(mbCancel) && !TMsgDlgButtons(3).Contains(mbCancel));

const TMsgDlgButtons AllButtons(TMsgDlgButtons::AllBits);

std::string Why(const ModalAnswer& answer)
{
    return answer.Error().toStdString();
}

// Two QImages of different formats never compare equal, whatever their pixels, so both sides of an
// icon comparison are first brought to one format without alpha.
QImage Rgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// The list of top-level widgets holds hidden windows too, so a dialog that was closed but not
// destroyed still makes this false.
bool NoDialogLeft()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(w)) return false;
    return true;
}

}  // namespace

TEST(ColorMessageDlg, CaptionIconAndTextFollowTheKind)
{
    const QString oldTitle = Application->Title();
    // A custom dialog has no caption of its own and shows the application title; a known title
    // makes the mtCustom case checkable.
    Application->SetTitle(QStringLiteral("Probe Title"));
    struct Case {
        TMsgDlgType kind;
        QString caption;
        // Empty means that the dialog must show no icon at all.
        std::optional<QStyle::StandardPixmap> icon;
    };
    const Case cases[] = {
        {mtWarning, "Warning", QStyle::SP_MessageBoxWarning},
        {mtError, "Error", QStyle::SP_MessageBoxCritical},
        {mtInformation, "Information", QStyle::SP_MessageBoxInformation},
        {mtConfirmation, "Confirm", QStyle::SP_MessageBoxQuestion},
        {mtCustom, "Probe Title", std::nullopt},
    };
    const int iconSize = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        // The answer has to exist before the call below: ColorMessageDlg returns only once its
        // dialog has been closed, so nothing after it could press the key.
        ModalAnswer answer(ModalAction::PressKey(Qt::Key_Return));
        EXPECT_EQ(ColorMessageDlg(Question, c.kind, mbOK, ThemeColor), 1);
        ASSERT_TRUE(answer.Done()) << Why(answer);
        const ModalSeen& seen = answer.Seen();
        EXPECT_EQ(seen.Title, c.caption);
        EXPECT_EQ(seen.Text, Question);
        if (c.icon) {
            const QImage expected = QApplication::style()->standardIcon(*c.icon).pixmap(iconSize).toImage();
            ASSERT_FALSE(expected.isNull());
            EXPECT_EQ(Rgb(seen.Icon), Rgb(expected));
        } else {
            EXPECT_TRUE(seen.Icon.isNull());
        }
    }
    Application->SetTitle(oldTitle);
}

TEST(ColorMessageDlg, SizedToContentAndCentredOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One text of a single word and one of 1500 characters, so that both a small dialog and one
    // that has to wrap its text must stay within the available screen.
    for (const QString& text : {QString("Short"), QString("word ").repeated(300)}) {
        ModalAnswer answer(ModalAction::PressKey(Qt::Key_Return));
        ColorMessageDlg(text, mtInformation, mbOK, ThemeColor);
        ASSERT_TRUE(answer.Done()) << Why(answer);
        const QRect g = answer.Seen().Geometry;
        EXPECT_TRUE(screen.contains(g)) << g.width() << "x" << g.height();
        // QRect::center() rounds to whole pixels, for the dialog and for the screen alike; a
        // distance of 2 allows one pixel in each direction.
        EXPECT_LE((g.center() - screen.center()).manhattanLength(), 2) << g.x() << "," << g.y();
    }
}

TEST(ColorMessageDlg, WideEnoughForItsWholeCaption)
{
    // A short text under a long caption: the title bar, not the text, sets the width.
    const QString caption = QStringLiteral("Wyn HTML XML Post - a caption far longer than its text");
    // The dialog is built but never shown, so its width must already be right when
    // CreateMessageDialog returns. No ModalAnswer is needed, as no modal loop runs.
    const std::unique_ptr<QDialog> d = CreateMessageDialog(QStringLiteral("Ok"), mtCustom, mbOK, caption);
    // The caption is measured in a bold version of the dialog's own font, which stands in for the
    // title bar's font.
    QFont bold = d->font();
    bold.setBold(true);
    EXPECT_GT(d->width(), QFontMetrics(bold).horizontalAdvance(caption));
}

TEST(ColorMessageDlg, ButtonsLeftToRightInTheirFixedOrder)
{
    struct Case {
        TMsgDlgButtons set;
        QStringList captions;
        QStringList names;
    };
    const Case cases[] = {
        {TMsgDlgButtons(11), {"&Yes", "&No", "Cancel"}, {"Yes", "No", "Cancel"}},
        {TMsgDlgButtons(3), {"&Yes", "&No"}, {"Yes", "No"}},
        // Listed out of order: the dialog still shows its own order.
        {TMsgDlgButtons{mbHelp, mbCancel, mbRetry, mbOK},
         {"OK", "Cancel", "&Retry", "&Help"},
         {"OK", "Cancel", "Retry", "Help"}},
        {AllButtons,
         {"&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore", "&All", "N&o to All", "Yes to &All",
          "&Help"},
         {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll", "Help"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.Bits());
        // The close box ends the dialog whatever buttons it has, so one action serves all the
        // sets. The result is left to other tests.
        ModalAnswer answer(ModalAction::CloseBox());
        ColorMessageDlg(Question, mtConfirmation, c.set, ThemeColor);
        ASSERT_TRUE(answer.Done()) << Why(answer);
        EXPECT_EQ(answer.Seen().Buttons, c.captions);
        EXPECT_EQ(answer.Seen().ButtonNames, c.names);
        const QList<QRect>& rects = answer.Seen().ButtonRects;
        // Equal tops mean a single row, even with all eleven buttons.
        for (qsizetype i = 1; i < rects.size(); ++i) EXPECT_EQ(rects[i].top(), rects[0].top());
    }
}

// Buttons are picked here by name, not caption: "NoToAll" is the one that reads "N&o to All". Help
// is missing from the table because it ends no dialog and so has no result.
TEST(ColorMessageDlg, EachButtonEndsWithItsResult)
{
    // The modal results in the library's numbering, as callers compare them.
    const std::pair<const char*, int> cases[] = {
        {"Yes", 6},   {"No", 7},     {"OK", 1},  {"Cancel", 2},  {"Abort", 3},
        {"Retry", 4}, {"Ignore", 5}, {"All", 8}, {"NoToAll", 9}, {"YesToAll", 10},
    };
    for (const auto& [name, result] : cases) {
        SCOPED_TRACE(name);
        ModalAnswer answer(ModalAction::ClickButton(QString::fromLatin1(name)));
        EXPECT_EQ(ColorMessageDlg(Question, mtConfirmation, AllButtons, ThemeColor), result);
        EXPECT_TRUE(answer.Done()) << Why(answer);
    }
}

TEST(ColorMessageDlg, HelpGivesNothingAndKeepsTheDialogOpen)
{
    // Three steps on one dialog: press Help, look, press No. Seen(1) is what the look found after
    // Help, and Seen(2) belongs to the No step. The result 7 shows that No, not Help, ended the
    // call.
    ModalAnswer answer(
        {ModalAction::ClickButton("&Help"), ModalAction::Look(), ModalAction::ClickButton("&No")});
    EXPECT_EQ(ColorMessageDlg(Question, mtConfirmation, mbYesNo | mbHelp, ThemeColor), 7);
    ASSERT_TRUE(answer.Done()) << Why(answer);
    EXPECT_EQ(answer.Seen(1).Title, "Confirm");
    EXPECT_EQ(answer.Seen(2).Buttons, QStringList({"&Yes", "&No", "&Help"}));
}

TEST(ColorMessageDlg, EnterPressesTheDefaultButtonAndEscapeTheCancelButton)
{
    struct Case {
        TMsgDlgButtons set;
        int enter;
        int escape;
    };
    // Enter prefers OK, then Yes, then Retry; Escape prefers Cancel, then No, then OK. With Yes,
    // No and OK together, Enter therefore gives 1 rather than 6, and Escape gives 7 rather than 1.
    const Case cases[] = {
        {TMsgDlgButtons(11), 6, 2},
        {TMsgDlgButtons(3), 6, 7},
        {TMsgDlgButtons{mbYes, mbNo, mbOK}, 1, 7},
        {TMsgDlgButtons{mbRetry, mbCancel}, 4, 2},
        {TMsgDlgButtons{mbOK}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.Bits());
        // Either key closes the dialog, so each one gets a dialog and an answer of its own.
        for (const auto& [key, expected] :
             {std::pair{Qt::Key_Return, c.enter}, std::pair{Qt::Key_Escape, c.escape}}) {
            ModalAnswer answer(ModalAction::PressKey(key));
            EXPECT_EQ(ColorMessageDlg(Question, mtConfirmation, c.set, ThemeColor), expected) << key;
            EXPECT_TRUE(answer.Done()) << Why(answer);
        }
    }
}

TEST(ColorMessageDlg, EscapeWithoutCancelButtonLeavesTheDialogOpen)
{
    // Abort, Retry and Ignore offer nothing for Escape to press. The later click on Ignore can
    // only give its 5 if the dialog outlived the key.
    ModalAnswer answer(
        {ModalAction::PressKey(Qt::Key_Escape), ModalAction::Look(), ModalAction::ClickButton("Ignore")});
    EXPECT_EQ(ColorMessageDlg(Question, mtWarning, mbAbortRetryIgnore, ThemeColor), 5);
    ASSERT_TRUE(answer.Done()) << Why(answer);
    EXPECT_EQ(answer.Seen(1).Widget, answer.Seen(0).Widget);
}

// The close box differs from Escape: it gives 2 even where the set has no Cancel. With Yes and No
// alone, Escape gives 7 but the close box 2.
TEST(ColorMessageDlg, CloseBoxGivesCancel)
{
    for (TMsgDlgButtons set : {TMsgDlgButtons(11), TMsgDlgButtons(3), TMsgDlgButtons{mbAbort, mbIgnore}}) {
        SCOPED_TRACE(set.Bits());
        ModalAnswer answer(ModalAction::CloseBox());
        EXPECT_EQ(ColorMessageDlg(Question, mtConfirmation, set, ThemeColor), 2);
        EXPECT_TRUE(answer.Done()) << Why(answer);
    }
}

TEST(ColorMessageDlg, AccessKeysPressTheirButtons)
{
    struct Case {
        TMsgDlgButtons set;
        Qt::Key key;
        int expected;
    };
    // The key is the letter after the ampersand in the caption. "N&o to All" answers to O, which
    // keeps it apart from "&No" when both are shown.
    const Case cases[] = {
        {TMsgDlgButtons(11), Qt::Key_N, 7},
        {TMsgDlgButtons(3), Qt::Key_Y, 6},
        {TMsgDlgButtons{mbNo, mbNoToAll}, Qt::Key_O, 9},
        {mbAbortRetryIgnore, Qt::Key_R, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ModalAnswer answer(ModalAction::PressKey(c.key, Qt::AltModifier));
        EXPECT_EQ(ColorMessageDlg(Question, mtConfirmation, c.set, ThemeColor), c.expected);
        EXPECT_TRUE(answer.Done()) << Why(answer);
    }
}

TEST(ColorMessageDlg, BackgroundTakesTheColourWhileButtonsKeepTheirs)
{
    struct Shot {
        QImage image;
        QRect noButton;
    };
    // Takes a picture of the same question in a given colour, so two shots differ in nothing else.
    // The check inside is an EXPECT because a gtest ASSERT returns void and cannot stand in a
    // lambda that returns a value.
    auto shoot = [](TColor color) {
        ModalAnswer answer(ModalAction::PressKey(Qt::Key_Escape));
        ColorMessageDlg(Question, mtConfirmation, TMsgDlgButtons(11), color);
        EXPECT_TRUE(answer.Done()) << Why(answer);
        const ModalSeen& seen = answer.Seen();
        const qsizetype no = seen.ButtonNames.indexOf("No");
        // A missing button yields an empty rectangle, which the isValid() check below turns into a
        // failure before any pixel is read.
        return Shot{seen.Image, no >= 0 ? seen.ButtonRects[no] : QRect()};
    };
    const Shot themed = shoot(ThemeColor);
    const Shot plain = shoot(clBtnFace);
    ASSERT_FALSE(themed.image.isNull());
    ASSERT_TRUE(themed.noButton.isValid());
    // Equal sizes let one set of coordinates serve both images in the comparisons below.
    ASSERT_EQ(themed.image.size(), plain.image.size());

    // The margin corner and the gap between the text and the buttons.
    const QPoint background[] = {{2, 2}, {themed.image.width() - 3, themed.noButton.top() - 3}};
    for (const QPoint& p : background) {
        EXPECT_EQ(themed.image.pixelColor(p), QColor(0xC6, 0xCC, 0xDA)) << p.x() << "," << p.y();
        EXPECT_EQ(plain.image.pixelColor(p), ColorToQColor(clBtnFace)) << p.x() << "," << p.y();
    }
    // The button looks as on an uncoloured dialog; only its rounded corners let the background through.
    const QRect r = themed.noButton;
    // Five pixels in at mid height lies on the button's face, well clear of the corner squares
    // skipped below.
    const QPoint face(r.left() + 5, r.center().y());
    EXPECT_NE(themed.image.pixelColor(face), QColor(0xC6, 0xCC, 0xDA));
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            // Skips a 3 by 3 square at each corner. With left at 10, the columns 10 to 12 are
            // skipped in the top and bottom three rows, and 13 is compared again.
            const bool corner =
                (x - r.left() < 3 || r.right() - x < 3) && (y - r.top() < 3 || r.bottom() - y < 3);
            if (corner) continue;
            // ASSERT stops at the first differing pixel instead of reporting every one of them.
            ASSERT_EQ(themed.image.pixelColor(x, y), plain.image.pixelColor(x, y)) << x << "," << y;
        }
    }
}

TEST(ColorMessageDlg, DialogIsGoneAfterReturn)
{
    for (const ModalAction& action : {ModalAction::ClickButton("Yes"), ModalAction::CloseBox()}) {
        SCOPED_TRACE(action.Describe().toStdString());
        ModalAnswer answer(action);
        ColorMessageDlg(Question, mtConfirmation, TMsgDlgButtons(3), ThemeColor);
        ASSERT_TRUE(answer.Done()) << Why(answer);
        // The reference was taken while the dialog was up; null now means destroyed, not merely
        // hidden.
        EXPECT_TRUE(answer.Seen().Widget.isNull());
        EXPECT_TRUE(NoDialogLeft());
    }
}

namespace {

// Every dialog is a dialog of the main form: its child (transient for it on X, set_parent on
// Wayland), with a caption and a close box only, and of fixed size.
TEST(ColorMessageDlg, ADialogOfTheMainFormWithACaptionAndCloseBoxOnly)
{
    // The form must outlive the dialogs, which are its children: each unique_ptr deletes its
    // dialog at the end of a round, before the form could delete it a second time.
    TForm main;
    Application->SetMainForm(&main);
    for (const TMsgDlgType kind : {mtConfirmation, mtError, mtCustom}) {
        SCOPED_TRACE(int(kind));
        const std::unique_ptr<QDialog> dialog =
            CreateMessageDialog(QStringLiteral("Text"), kind, mbYesNoCancel);
        dialog->show();
        EXPECT_EQ(dialog->parentWidget(), &main);
        const Qt::WindowFlags flags = dialog->windowFlags();
        // The mask separates the window type from the hint bits that share the same flags value.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        // Equal minimum and maximum sizes leave the user nothing to resize.
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
        // Centred by its frame.
        const QRect area = main.screen()->availableGeometry(), frame = dialog->frameGeometry();
        // Both centres are doubled to stay in whole numbers, so a difference of 1 is half a pixel.
        // A frame 301 wide in an area of 1000 from 0 sits at 349 or 350: 999 or 1001 against 1000.
        EXPECT_LE(std::abs(2 * frame.x() + frame.width() - (2 * area.x() + area.width())), 1);
        EXPECT_LE(std::abs(2 * frame.y() + frame.height() - (2 * area.y() + area.height())), 1);
    }
    // Application must not keep a pointer to a form that dies at the end of this test.
    Application->SetMainForm(nullptr);
}

}  // namespace
