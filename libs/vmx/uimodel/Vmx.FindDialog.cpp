/*
 * Forwards a find request to the OnFind handler, with the dialog as sender.
 */
#include "Vmx.FindDialog.h"

namespace vmx {

TFindDialog::TFindDialog(QObject *parent) : QObject(parent) {}

void TFindDialog::Find()
{
    FOnFind.Invoke(this);
}

} // namespace vmx
