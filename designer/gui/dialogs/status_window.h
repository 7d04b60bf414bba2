// The progress window of an engine call: the status text, a bar and Cancel. Cancel, Esc
// and the close box all count as the user cancelling; the run driver closing the window
// does not.
#pragma once

#include <memory>

#include "run/progress.h"
#include "widgets/small_dialog.h"

namespace Ui {
class StatusWindow;
}

namespace sestral::designer {

class StatusWindow : public SmallDialog {
    Q_OBJECT
public:
    explicit StatusWindow(QWidget* parent = nullptr);
    ~StatusWindow() override;

    // A total of 0 or less shows work of unknown length.
    void showView(const ProgressView& view);
    // Closes the window for the run driver (not a cancel).
    void unload();

    QString statusText() const;
    ProgressBarState bar() const { return m_bar; }

    // Esc closes the window like its close box.
    void reject() override;

signals:
    void cancelled();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::StatusWindow> m_ui;
    ProgressBarState m_bar;
    bool m_unloading = false;
};

}  // namespace sestral::designer
