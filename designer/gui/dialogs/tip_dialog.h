// Tip of the Day: shows the next tip; however it is closed, it keeps whether tips show at
// start-up and which tip comes next, and saves the preferences at once.
#pragma once

#include <functional>
#include <memory>

#include "widgets/small_dialog.h"

namespace Ui {
class TipDialog;
}

namespace sestral::designer {

struct PreferenceSettings;

class TipDialog : public SmallDialog {
    Q_OBJECT
public:
    // save: stores the preferences (called when the dialog closes).
    TipDialog(PreferenceSettings& preferences, std::function<void()> save, QWidget* parent = nullptr);
    ~TipDialog() override;

    void ShowTip();
    QString tipText() const;

    void done(int result) override;

private:
    std::unique_ptr<Ui::TipDialog> m_ui;
    PreferenceSettings& m_preferences;
    std::function<void()> m_save;
};

}  // namespace sestral::designer
