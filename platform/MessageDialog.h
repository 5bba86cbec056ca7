#pragma once
// The standard modal message dialog: a caption and icon by kind, the text, and a row of buttons
// from a button set, each ending the dialog with its modal result.
#include <QDialog>
#include <QString>
#include <initializer_list>
#include <memory>

class QKeyEvent;
class QShowEvent;
class QPushButton;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp
};

// A set of buttons held as bits: bit n stands for the n-th member of TMsgDlgBtn. Bits above the
// last member carry no button and are dropped.
class TMsgDlgButtons {
public:
    static constexpr unsigned AllBits = (1u << (mbHelp + 1)) - 1;

    constexpr TMsgDlgButtons() = default;
    constexpr explicit TMsgDlgButtons(unsigned bits) : FBits(bits & AllBits) {}
    constexpr TMsgDlgButtons(TMsgDlgBtn b) : FBits(Bit(b)) {}
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn b : buttons) FBits |= Bit(b);
    }

    constexpr unsigned Bits() const { return FBits; }
    constexpr bool Contains(TMsgDlgBtn b) const { return (FBits & Bit(b)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }

    constexpr TMsgDlgButtons operator|(TMsgDlgButtons other) const
    {
        return TMsgDlgButtons(FBits | other.FBits);
    }
    constexpr TMsgDlgButtons operator|(TMsgDlgBtn b) const { return TMsgDlgButtons(FBits | Bit(b)); }
    constexpr bool operator==(const TMsgDlgButtons&) const = default;

private:
    static constexpr unsigned Bit(TMsgDlgBtn b) { return 1u << unsigned(b); }
    unsigned FBits = 0;
};

constexpr TMsgDlgButtons operator|(TMsgDlgBtn a, TMsgDlgBtn b)
{
    return TMsgDlgButtons(a) | b;
}

constexpr TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
constexpr TMsgDlgButtons mbYesNo{mbYes, mbNo};
constexpr TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
constexpr TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};

// Modal results, as the buttons report them and QDialog::exec() returns them.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;

// What each button shows and gives. The objectName lets code and tests find a button by role.
struct TMsgDlgButtonInfo {
    const char* Caption;
    const char* Name;
    TModalResult Result;
};
const TMsgDlgButtonInfo& MsgDlgButtonInfo(TMsgDlgBtn b);
// A push button of that role for a dialog of our own: its caption and its objectName.
QPushButton* MsgDlgButton(QWidget* parent, TMsgDlgBtn b);
QString MsgDlgCaption(TMsgDlgType t);

// The dialog itself. Enter presses the default button (OK, else Yes, else Retry), Escape the
// cancel button (Cancel, else No, else OK; nothing without one), the close box ends it with
// mrCancel. Help gives mrNone and leaves the dialog open. The icon label is named "Image", the
// text label "Message", each button by its role ("Yes", "No", "OK", ..., "NoToAll", "YesToAll").
class TMessageDialog : public QDialog {
    Q_OBJECT
public:
    // A null caption takes the kind's. The dialog is a child of the application's main form; on
    // X it is transient for the form's window, under Xwayland for the application's group.
    TMessageDialog(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                   const QString& Caption = QString());
    Q_DISABLE_COPY(TMessageDialog)

    QPushButton* DefaultButton() const { return FDefaultButton; }
    QPushButton* CancelButton() const { return FCancelButton; }

    // Every path that ends the dialog without a button (the close box, reject()) gives mrCancel.
    void reject() override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CentreOnScreen();
    // The frame is known once the window manager has framed the dialog; until then it is
    // taken to be the main form's.
    QMargins FrameMargins() const;
    bool FCentredByFrame = false;

    QPushButton* FDefaultButton = nullptr;
    QPushButton* FCancelButton = nullptr;
};

// Builds the dialog, sized to its content and centred on the screen, ready for exec(). A null
// caption takes the kind's.
std::unique_ptr<QDialog> CreateMessageDialog(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                             const QString& Caption = QString());
