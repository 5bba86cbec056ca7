#include "app/extras/WindowKeys.h"

#include "app/HTTPXMLPostUnit.h"

#include <QShortcut>

const char* const PostKeyTip = "Post the request (Ctrl+Enter)";
const char* const SaveKeyTip = "Save the slot (Ctrl+S)";
const char* const SlotKeyTip = "Slot (Ctrl+PageUp: previous, Ctrl+PageDown: next)";

namespace {

template <class Fn> void OnKeys(TForm1* form, std::initializer_list<QKeySequence> keys, Fn fn)
{
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, form);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, form, fn);
        QObject::connect(shortcut, &QShortcut::activatedAmbiguously, form, fn);
    }
}

// A keyed save is followed by the release of its own keys in the editor that has the focus;
// measured against the baseline taken when that editor was entered, that release would mark the
// slot modified again at once. The saved texts become the baseline instead.
void AfterKeyedSave(TForm1* form)
{
    if (!SlotModified) form->TakeEditBaseline();
}

void StepSlot(TForm1* form, bool next)
{
    TTrackBar* bar = form->TrackBar1;
    // At either end there is no slot to go to, so nothing is loaded and nothing is asked.
    if (next ? bar->Position() >= bar->Max() : bar->Position() <= bar->Min()) return;
    // The same step an arrow key makes: the track bar notifies its handler, which asks before
    // abandoning edits.
    bar->triggerAction(next ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
}

}  // namespace

void InstallWindowKeys(TForm1* form)
{
    OnKeys(form, {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}, [form] {
        const bool starts = !form->Posting();
        form->Button1->click();
        if (starts) AfterKeyedSave(form);
    });
    OnKeys(form, {QKeySequence(Qt::Key_Escape)}, [form] {
        if (form->Posting()) form->Button1->click();
    });
    OnKeys(form, {QKeySequence(Qt::CTRL | Qt::Key_S)}, [form] {
        form->Button4->click();
        AfterKeyedSave(form);
    });
    OnKeys(form, {QKeySequence(Qt::CTRL | Qt::Key_PageUp)}, [form] { StepSlot(form, false); });
    OnKeys(form, {QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, [form] { StepSlot(form, true); });

    form->Button1->setToolTip(QString::fromLatin1(PostKeyTip));
    form->Button4->setToolTip(QString::fromLatin1(SaveKeyTip));
    form->TrackBar1->setToolTip(QString::fromLatin1(SlotKeyTip));
}
