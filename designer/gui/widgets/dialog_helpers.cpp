/*
 * Gives the designer's forms small dialog and window helpers: file and colour prompts that forward
 * a built request to a Prompts object, a wait cursor and busy state, placing a window within the
 * free area of its screen, the stays-on-top flag, frame styles, and reading which numbered option
 * button is checked. The helpers keep no state of their own; the cursor helper works on the
 * application's override cursor stack.
 */
#include "widgets/dialog_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "shell/file_dialogs.h"

namespace sestral::designer {

std::string ShowOpenDialog(Prompts& prompts, const std::string& filter, const std::string& extension,
                           const std::string& title, const std::string& fileName, bool mayNotExist) {
    // Each Show wrapper only builds the request and returns what chooseFile gives back.
    return prompts.chooseFile(openDialogRequest(filter, extension, title, fileName, mayNotExist));
}

std::string ShowSaveDialog(Prompts& prompts, const std::string& filter, const std::string& extension,
                           const std::string& title, const std::string* fileName) {
    return prompts.chooseFile(saveDialogRequest(filter, extension, title, fileName));
}

std::optional<std::int32_t> ShowColorDialog(Prompts& prompts, std::optional<std::int32_t> initial) {
    return prompts.chooseColor(initial);
}

void BrowseIntoTextBox(Prompts& prompts, QLineEdit& box, const std::string& filter, const std::string& extension,
                       const std::string& title, bool save, bool mayNotExist) {
    const std::string chosen =
        browseResult(prompts.chooseFile(browseRequest(filter, extension, title, save, mayNotExist)), extension);
    // An empty result leaves the box's existing text as it was.
    if (!chosen.empty()) box.setText(QString::fromStdString(chosen));
}

void setHourglass(bool on) {
    // Turning on pushes one wait cursor only if none is set, so repeated calls don't stack;
    // turning off pops every override, including ones pushed elsewhere, so a single call restores
    // the normal cursor.
    if (on) {
        if (!QGuiApplication::overrideCursor()) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

void SetFormBusy(QWidget& form, bool busy) {
    // A form that is a BusyWindow handles busy state itself; any other form is disabled and shows
    // the wait cursor.
    if (auto* main = dynamic_cast<BusyWindow*>(&form)) {
        main->SetMainBusy(busy, true);
        return;
    }
    form.setEnabled(!busy);
    setHourglass(busy);
}

namespace {

// The free area of the window's screen (without the desktop's panels).
QRect freeArea(const QWidget& window) {
    // Falls back to the primary screen when the window has none; with no screen at all, the empty
    // rect makes callers do nothing.
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

void CenterForm(QWidget& form) {
    const QRect area = freeArea(form);
    if (area.isEmpty()) return;
    const QSize size = form.frameGeometry().size();
    // Centres the frame, not the client area; a frame larger than the area gets offset 0 and sits
    // at its top-left. An 800x600 frame in a 1920x1040 area at 0,0 goes to 560,220.
    form.move(area.x() + std::max(0, (area.width() - size.width()) / 2),
              area.y() + std::max(0, (area.height() - size.height()) / 2));
}

void FitToScreen(QWidget& window) {
    const QRect area = freeArea(window);
    if (area.isEmpty()) return;
    // kFrameRoomWidth and kFrameRoomHeight leave room for the frame around the client size; the
    // minimum size wins over the screen, so the window may still not fit.
    const QSize room(area.width() - kFrameRoomWidth, area.height() - kFrameRoomHeight);
    window.resize(window.size().boundedTo(room).expandedTo(window.minimumSize()));
    const QRect frame = window.frameGeometry();
    // QRect's right() and bottom() are one short of the edge, hence +1: in an area spanning x 0 to
    // 1919, an 800-wide frame at x 1500 moves to 1120; max keeps the bound at the left edge when
    // the frame is wider than the area.
    window.move(std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
                std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
}

void SetFormTopmost(QWidget& form, bool on) {
    // Changing window flags hides a visible widget in Qt, so it is shown again without taking
    // focus from the active window; the attribute is cleared afterwards so later shows activate
    // normally.
    form.setWindowFlag(Qt::WindowStaysOnTopHint, on);
    form.setAttribute(Qt::WA_ShowWithoutActivating, true);
    form.show();
    form.setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void setSunkenBorder(QFrame& frame) {
    frame.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame.setLineWidth(1);
}

void setRaisedFrame(QFrame& frame) {
    frame.setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame.setLineWidth(2);
}

QFrame* makeEtchedLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    line->setLineWidth(1);
    return line;
}

void setControlsEnabled(std::initializer_list<QWidget*> controls, bool enabled) {
    for (QWidget* control : controls) control->setEnabled(enabled);
}

int CheckedOptionIndex(const QWidget& form, const QString& name) {
    // Option buttons are named as name, underscore, index, matched case-insensitively: for name
    // optType, a checked button named opttype_3 gives 3.
    const QString prefix = name + QLatin1Char('_');
    for (const QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
        const QString objectName = button->objectName();
        if (!objectName.startsWith(prefix, Qt::CaseInsensitive) || !button->isChecked()) continue;
        bool ok = false;
        // A suffix that isn't a number skips the button; -1 means no checked numbered option was
        // found.
        const int index = objectName.mid(prefix.size()).toInt(&ok);
        if (ok) return index;
    }
    return -1;
}

}  // namespace sestral::designer
