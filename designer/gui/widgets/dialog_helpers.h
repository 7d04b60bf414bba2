// The designer's helpers for dialogs and windows: the file and colour dialogs (through
// Prompts), putting a chosen path into a text box, the busy state of a window, centring,
// keeping a window on top, the frames drawn round a few controls, and the checked option
// of a group.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "shell/prompts.h"

class QFrame;
class QLineEdit;
class QWidget;

namespace sestral::designer {

// The box of the log's line format, beside the log file in the Options and in a report's log
// settings: its caption, the note under it, and room for a long format line.
inline constexpr const char* kLogLineFormatCaption = "Log line for&mat";
inline constexpr const char* kLogLineFormatNote =
    "Leave it empty to have the layout of each log file recognised.  Otherwise give the format your server "
    "writes its log lines in, as its configuration has it: Apache's LogFormat (%h %l %u %t \"%r\" %>s %b ...) "
    "or nginx's log_format ($remote_addr - $remote_user [$time_local] ...).";
// The same where room is short (a report's Log File tab); the help page says the rest.
inline constexpr const char* kLogLineFormatShortNote =
    "Empty: the layout of each log file is recognised.  Otherwise your server's own LogFormat or log_format line.";
inline constexpr int kLogLineFormatLength = 4000;
// The button beside the log file that opens the logs of the web servers installed here.
inline constexpr const char* kFoundLogsCaption = "&Installed servers' logs...";

// A window with a busy state of its own (the main window): SetFormBusy hands it the flag.
class BusyWindow {
public:
    virtual ~BusyWindow() = default;
    // busy with its controls locked (lock) or only the hourglass.
    virtual void SetMainBusy(bool busy, bool lock) = 0;
};

std::string ShowOpenDialog(Prompts& prompts, const std::string& filter, const std::string& extension,
                           const std::string& title = "", const std::string& fileName = "", bool mayNotExist = false);
// Without fileName the dialog offers "*." + extension; an empty one sets no name.
std::string ShowSaveDialog(Prompts& prompts, const std::string& filter, const std::string& extension,
                           const std::string& title = "", const std::string* fileName = nullptr);
// Colours in Windows byte order (0x00BBGGRR); nothing on Cancel.
std::optional<std::int32_t> ShowColorDialog(Prompts& prompts, std::optional<std::int32_t> initial = std::nullopt);

// Puts the chosen path into the box, or with an empty extension the chosen folder; leaves
// the box as it is on Cancel.
void BrowseIntoTextBox(Prompts& prompts, QLineEdit& box, const std::string& filter, const std::string& extension,
                       const std::string& title, bool save = false, bool mayNotExist = false);

// The hourglass over the whole program, on or off.
void setHourglass(bool on);

// The main window takes its own busy state (with its controls locked); any other window is
// disabled while busy and shows the hourglass.
void SetFormBusy(QWidget& form, bool busy);

// SetFormBusy on for as long as it lives.
class FormBusy {
public:
    explicit FormBusy(QWidget& form) : m_form(form) { SetFormBusy(m_form, true); }
    ~FormBusy() { SetFormBusy(m_form, false); }
    FormBusy(const FormBusy&) = delete;
    FormBusy& operator=(const FormBusy&) = delete;

private:
    QWidget& m_form;
};

// Moves the window to the middle of its screen without changing its size.
void CenterForm(QWidget& form);

// The room a window manager's frame takes round a window that is not shown yet (a title bar
// above, thin borders), which the window's own size does not count.
inline constexpr int kFrameRoomWidth = 8;
inline constexpr int kFrameRoomHeight = 40;

// Makes a window no larger than the free area of its screen (less the room of its frame),
// never smaller than its minimum size, and moves it inside that area.
void FitToScreen(QWidget& window);

// Keeps the window above the others (or not), and shows it without activating it.
void SetFormTopmost(QWidget& form, bool on);

// The frames drawn round a few controls: a one-pixel sunken border, a two-pixel raised
// frame, and the etched line above and below a tool bar.
void setSunkenBorder(QFrame& frame);
void setRaisedFrame(QFrame& frame);
QFrame* makeEtchedLine(QWidget* parent);

// Enables or disables every one of the controls.
void setControlsEnabled(std::initializer_list<QWidget*> controls, bool enabled);

// The index of the checked option button of a group: the buttons of a group are named
// "<name>_<index>" ("optEmail_0", "optEmail_1"); names compare without case. -1 when none
// of them is checked.
int CheckedOptionIndex(const QWidget& form, const QString& name);

}  // namespace sestral::designer
