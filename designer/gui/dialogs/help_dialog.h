// The base of the designer's dialogs that have help pages: small dialogs (they open in the
// middle of the screen) in which F1, like their Help buttons, shows the page of their
// current help topic.
#pragma once

#include <string>

#include "widgets/small_dialog.h"

namespace sestral::designer {

class HelpService;

class HelpDialog : public SmallDialog {
    Q_OBJECT
public:
    // The help service must outlive the dialog.
    HelpDialog(HelpService& help, QWidget* parent);

    // The topic of the dialog's help as it stands now ("Preferences 2", ...).
    virtual std::string helpTopic() const = 0;
    void showHelp();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    HelpService& m_help;
};

}  // namespace sestral::designer
