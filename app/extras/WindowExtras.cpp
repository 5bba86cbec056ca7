#include "app/extras/WindowExtras.h"

#include "app/extras/EditorDrop.h"
#include "app/extras/FindBar.h"
#include "app/extras/HeadersEditor.h"
#include "app/HTTPXMLPostUnit.h"
#include "app/extras/PostFeedback.h"
#include "app/extras/WindowConnection.h"
#include "app/extras/WindowKeys.h"
#include "app/extras/XmlView.h"

void InstallWindowExtras(TForm1* form)
{
    InstallWindowKeys(form);
    InstallPostFeedback(form);
    InstallEditorDrop(form->Memo1);
    // A drop on the request editor is an edit of the slot, as typing is.
    QObject::connect(InstallEditorDrop(form->Memo2), &TEditorDrop::Dropped, form,
                     [] { SlotModified = true; });
    InstallFindBars(form);
    TXmlView::Of(form->Memo1)->SetSourceFile([form] { return form->ResponseSource(); });
    InstallHeadersEditor(form);
    InstallConnectionSettings(form);
}
