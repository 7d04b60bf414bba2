// The base of the designer's small dialogs: they open in the middle of the screen and F1
// does nothing in them.
#pragma once

#include <QDialog>

namespace sestral::designer {

class SmallDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

}  // namespace sestral::designer
