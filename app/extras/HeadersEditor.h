#pragma once
// The slot's own request headers, edited from the request editor's context menu: "Request
// headers..." opens a small dialog with a plain-text editor, one "Name: value" per line. OK checks
// the lines as the next post to the current target would and, when one is refused, says why in the
// dialog itself and keeps it open with the caret on that line; an accepted change is an edit of
// the slot (it shows "Modified", the slot change asks, Save and Post write it).
#include <QDialog>

class QLabel;
class QPushButton;
class TForm1;
class TMemo;

class THeadersDialog : public QDialog {
    Q_OBJECT
public:
    // Opened over the form's request editor with the current slot's headers.
    explicit THeadersDialog(TForm1* form);

    TMemo* Editor() const { return FEditor; }
    QLabel* Error() const { return FError; }
    QPushButton* OkButton() const { return FOk; }
    QPushButton* CancelButton() const { return FCancel; }

    // OK: the headers go to the slot when every line could be sent, else the dialog shows why not.
    void accept() override;

private:
    TForm1* FForm;
    TMemo* FEditor;
    QLabel* FError;
    QPushButton* FOk;
    QPushButton* FCancel;
};

// Adds "Request headers..." to the request editor's context menu.
void InstallHeadersEditor(TForm1* form);
// Opens the dialog, modal for the window but without a loop of its own; it deletes itself when
// closed.
THeadersDialog* OpenHeadersDialog(TForm1* form);
