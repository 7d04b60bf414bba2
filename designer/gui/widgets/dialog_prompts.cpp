/*
 * Answers the Prompts calls with Qt's modal dialogs, each parented to whichever window is active
 * when the call is made. Each method blocks in exec until the user answers, then maps the Qt
 * result back to the Prompts types. Cancel gives an empty string, nullopt, or the answer of the
 * box's closing button. Colours cross the boundary as 0x00BBGGRR integers and are converted to and
 * from QColor.
 */
#include "widgets/dialog_prompts.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

#include "shell/file_dialogs.h"
#include "settings_keys.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

// Icon::None, like any value not listed, gives a box without an icon.
QMessageBox::Icon boxIcon(Icon icon) {
    switch (icon) {
        case Icon::Critical: return QMessageBox::Critical;
        case Icon::Exclamation: return QMessageBox::Warning;
        case Icon::Question: return QMessageBox::Question;
        case Icon::Information: return QMessageBox::Information;
        case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Maps a requested default answer to a Qt button; Ok and any unlisted value fall through to
// QMessageBox::Ok.
QMessageBox::StandardButton boxButton(Answer answer) {
    switch (answer) {
        case Answer::Yes: return QMessageBox::Yes;
        case Answer::No: return QMessageBox::No;
        case Answer::Cancel: return QMessageBox::Cancel;
        case Answer::Ok: break;
    }
    return QMessageBox::Ok;
}

}  // namespace

DialogPrompts::DialogPrompts(std::string startFolder) : m_startFolder(std::move(startFolder)) {}

std::unique_ptr<QMessageBox> messageBox(const std::string& text, Icon icon, Buttons buttons, Answer defaultAnswer,
                                        QWidget* parent) {
    // Made with NoButton, so the buttons are set only by the switch below; the title is always the
    // program's title.
    auto box = std::make_unique<QMessageBox>(boxIcon(icon), QString::fromStdString(keys::kProgramTitle),
                                             QString::fromStdString(text), QMessageBox::NoButton, parent);
    // The object name lets code that only has the widget tree, such as tests, find the box.
    box->setObjectName("messageBox");
    switch (buttons) {
        case Buttons::Ok: box->setStandardButtons(QMessageBox::Ok); break;
        case Buttons::YesNo: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case Buttons::YesNoCancel:
            box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    box->setDefaultButton(buttons == Buttons::Ok ? QMessageBox::Ok : boxButton(defaultAnswer));
    return box;
}

Answer DialogPrompts::message(const std::string& text, Icon icon, Buttons buttons, Answer defaultAnswer) {
    // The unique_ptr is a temporary, so the box is destroyed once exec returns and the statement
    // ends.
    switch (messageBox(text, icon, buttons, defaultAnswer, QApplication::activeWindow())->exec()) {
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        case QMessageBox::Cancel: return Answer::Cancel;
        default: break;
    }
    // Reached when the box closes without a listed button, for example by Escape: Ok for an Ok
    // box, No for Yes/No, and Cancel for Yes/No/Cancel.
    return buttons == Buttons::Ok ? Answer::Ok : (buttons == Buttons::YesNo ? Answer::No : Answer::Cancel);
}

std::string DialogPrompts::chooseFile(const FileRequest& request) {
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title));
    dialog.setObjectName("fileDialog");
    QStringList filters;
    for (const std::string& f : nameFilters(request.filter)) filters << QString::fromStdString(f);
    dialog.setNameFilters(filters);
    // The chosen name is taken as it is: files here often have no extension (programs) or
    // another one (access_log, access.log.1), so no default extension is added to it.

    const QString name = QString::fromStdString(request.fileName);
    // A fileName with a '/' starts the dialog in its own folder and preselects its last part. For
    // example, "/srv/out/r.htm" opens /srv/out with r.htm chosen; "*.htm" opens the start folder
    // and preselects "*.htm".
    const QString folder = name.contains('/') ? QString::fromStdString(PathFolder(request.fileName))
                                              : QString::fromStdString(m_startFolder);
    dialog.setDirectory(folder);
    if (!name.isEmpty()) dialog.selectFile(QString::fromStdString(PathFileName(request.fileName)));

    switch (request.kind) {
        case FileRequest::Kind::Open:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            // Opening requires an existing file unless the request allows a new one.
            dialog.setFileMode(request.mayNotExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
            break;
        case FileRequest::Kind::Save:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            break;
        case FileRequest::Kind::Folder:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::Directory);
            break;
    }
    // Cancel and an empty selection both give ""; when several files are selected, only the first
    // is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return "";
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::int32_t> DialogPrompts::chooseColor(std::optional<std::int32_t> initial) {
    QColor start = Qt::white;
    // Splits the 0x00BBGGRR value into QColor's order. For example, 0x00336699 gives red 0x99,
    // green 0x66 and blue 0x33; with no initial colour the dialog starts on white.
    if (initial) start = QColor(*initial & 0xFF, (*initial >> 8) & 0xFF, (*initial >> 16) & 0xFF);
    const QColor chosen = QColorDialog::getColor(start, QApplication::activeWindow());
    if (!chosen.isValid()) return std::nullopt;
    // An invalid colour means the dialog was cancelled; otherwise the channels are packed back
    // with red in the low byte.
    return chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
}

std::string DialogPrompts::input(const std::string& prompt, const std::string& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), QString::fromStdString(keys::kProgramTitle),
                                               QString::fromStdString(prompt), QLineEdit::Normal,
                                               QString::fromStdString(initial), &ok);
    // Cancel and an accepted empty entry both come back as "", so callers cannot tell them apart.
    return ok ? text.toStdString() : "";
}

}  // namespace sestral::designer
