/*
 * F1 is swallowed before QDialog sees it, and each show the program asks for centres the dialog.
 */
#include "widgets/small_dialog.h"

#include <QKeyEvent>

#include "widgets/dialog_helpers.h"

namespace sestral::designer {

void SmallDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SmallDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Shows from the window system, such as un-minimizing, keep the position.
    if (!event->spontaneous()) CenterForm(*this);
}

}  // namespace sestral::designer
