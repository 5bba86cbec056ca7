/*
 * Attaches the window's add-on behaviours to a form whose memos already exist; both memos take
 * dropped files, only Memo1 gets TXmlView.
 */
#include "app/WindowExtras.h"

#include "app/EditorDrop.h"
#include "app/FindBar.h"
#include "app/HTTPXMLPostUnit.h"
#include "app/PostFeedback.h"
#include "app/WindowKeys.h"
#include "app/XmlView.h"

void InstallWindowExtras(TForm1* form)
{
    InstallWindowKeys(form);
    InstallPostFeedback(form);
    InstallEditorDrop(form->Memo1);
    InstallEditorDrop(form->Memo2);
    InstallFindBars(form);
    TXmlView::Of(form->Memo1);
}
