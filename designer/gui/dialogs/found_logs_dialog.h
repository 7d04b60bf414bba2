// The logs of the web servers installed on this machine, as their own configuration names them
// (server_logs/), opened from a log setting: each log with the configuration file and line that
// name it, then the targets passed over and the configuration files that could not be read,
// each with why (texts from the configuration escaped). "Use this log" closes it with the
// chosen log, which cannot be one of the rows after the logs.
//
// The designer reaches the engine only through its public header, so it makes the search
// itself, under the root of the engine's setting (General\ServerConfigRoot).
#pragma once

#include <optional>

#include "orvasta/host.h"
#include "server_logs/found_logs.h"
#include "widgets/small_dialog.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace sestral::designer {

class FoundLogsDialog : public SmallDialog {
    Q_OBJECT
public:
    // The settings outlive the dialog. It searches once made.
    explicit FoundLogsDialog(const orvasta::SettingsStore& settings, QWidget* parent = nullptr);

    // Searches the configuration again and shows what it found; nothing is chosen.
    void search();
    // The log taken with "Use this log"; nothing before, or after Cancel.
    const std::optional<serverlogs::FoundLog>& chosen() const { return m_chosen; }

    // Shows the dialog modally; a log taken goes into the setting's boxes: its name followed
    // by "*" (with its rotated and compressed files) into the log file box, and its format line
    // into the format box, which is emptied for a layout that recognition reads.
    static void chooseInto(const orvasta::SettingsStore& settings, QLineEdit& logFile, QLineEdit& lineFormat,
                           QWidget* parent);

private:
    void useChosen();

    const orvasta::SettingsStore& m_settings;
    serverlogs::FoundServerLogs m_found;
    std::optional<serverlogs::FoundLog> m_chosen;
    QLabel* m_heading = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_use = nullptr;
};

}  // namespace sestral::designer
