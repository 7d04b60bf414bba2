/*
 * A dialog base in which F1 opens the help topic given by helpTopic, and the window is centred
 * when the program shows it, not when the window system does.
 */
#include "help_dialog.h"

#include <QKeyEvent>

#include "dialog_helpers.h"
#include "services.h"

namespace sestral::designer {

HelpDialog::HelpDialog(HelpService& help, QWidget* parent) : QDialog(parent), m_help(help) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

void HelpDialog::showHelp() { m_help.ShowHelpTopic(helpTopic()); }

void HelpDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        // Accepted so that F1 is not passed on to QDialog.
        event->accept();
        showHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

void HelpDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) CenterForm(*this);
}

}  // namespace sestral::designer
