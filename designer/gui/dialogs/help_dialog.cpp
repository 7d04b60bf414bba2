/*
 * Base for dialogs with help: F1 shows the subclass's current topic through the help service, then
 * passes on to the usual dialog key handling.
 */
#include "dialogs/help_dialog.h"

#include <QKeyEvent>

#include "widgets/services.h"

namespace sestral::designer {

HelpDialog::HelpDialog(HelpService& help, QWidget* parent) : SmallDialog(parent), m_help(help) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

void HelpDialog::showHelp() { m_help.ShowHelpTopic(helpTopic()); }

void HelpDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) showHelp();
    SmallDialog::keyPressEvent(event);
}

}  // namespace sestral::designer
