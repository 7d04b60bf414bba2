// The Options dialog: the preferences that apply to every report and database operation,
// on five tabs (General, Log File, Database, Updates, Advanced). It is filled from the
// preferences and read back into them; OK refuses two mistakes (preferences/options_rules.h) and stays
// open after saying so. The settings behind controls this system does not offer keep their
// fixed values.
#pragma once

#include <memory>

#include "dialogs/help_dialog.h"
#include "orvasta/host.h"

class QPushButton;

namespace Ui {
class OptionsDialog;
}

namespace sestral::designer {

class Prompts;
struct PreferenceSettings;

class OptionsDialog : public HelpDialog {
    Q_OBJECT
public:
    // The settings (where the Log File tab reads the installed web servers' configuration)
    // outlive the dialog.
    OptionsDialog(Prompts& prompts, HelpService& help, const orvasta::SettingsStore& settings,
                  QWidget* parent = nullptr);
    ~OptionsDialog() override;

    void FillOptionsForm(const PreferenceSettings& preferences);
    void ReadOptionsForm(PreferenceSettings& preferences) const;

    // Shows the page of a tab: 1 General, 2 Log File, 3 Database, 4 Updates, 5 Advanced.
    void SetTab(int tab);
    int currentTab() const;
    // "Preferences " and the current tab's number.
    std::string helpTopic() const override;

    void done(int result) override;

private:
    void enableControls();
    void ok();

    std::unique_ptr<Ui::OptionsDialog> m_ui;
    Prompts& m_prompts;
    QPushButton* m_cmdFoundLogs = nullptr;
};

}  // namespace sestral::designer
