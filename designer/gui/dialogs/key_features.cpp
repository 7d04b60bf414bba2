/*
 * Shows a text file, read as UTF-8, in a read-only box under an OK button. OK and Esc both go
 * through ok, which hides the window, asks whether to read the help's Overview, passes that topic
 * to the help service on Yes and then accepts. showFrom builds the window, loads the file and runs
 * it modally only when the file could be read.
 */
#include "dialogs/key_features.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/dialog_helpers.h"
#include "shell/prompts.h"
#include "widgets/services.h"

namespace sestral::designer {

namespace {

const char* const kOverviewQuestion =
    "Sestral's Online Help includes a brief Overview topic that explains how Sestral works and how to do the "
    "most-commonly requested tasks.  We very strongly suggest reading it.\n\nWould you like to read it now?\n\n"
    "Tip:  In the future, you can re-read the Overview topic just by selecting Overview from the Help menu.";

}  // namespace

KeyFeaturesWindow::KeyFeaturesWindow(Prompts& prompts, HelpService& help, QWidget* parent)
    : QDialog(parent), m_prompts(prompts), m_help(help), m_ok(new QPushButton("OK", this)),
      m_display(new QPlainTextEdit(this)) {
    setObjectName("frmNewFeatures");
    setWindowTitle("Key Features");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    m_ok->setObjectName("cmdOK");
    m_ok->setAutoDefault(false);
    m_display->setObjectName("txtDisplay");
    m_display->setReadOnly(true);
    m_display->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_ok);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_display);
    setMinimumSize(440, 349);
    resize(560, 440);
    connect(m_ok, &QPushButton::clicked, this, &KeyFeaturesWindow::ok);
}

bool KeyFeaturesWindow::load(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return false;
    m_display->setPlainText(QString::fromUtf8(file.readAll()));
    return true;
}

bool KeyFeaturesWindow::showFrom(const std::string& path, Prompts& prompts, HelpService& help, QWidget* parent) {
    KeyFeaturesWindow window(prompts, help, parent);
    // Nothing is centred or shown when the file cannot be opened.
    if (!window.load(path)) return false;
    CenterForm(window);
    window.exec();
    return true;
}

void KeyFeaturesWindow::keyPressEvent(QKeyEvent* event) {
    // Esc goes through ok rather than QDialog's reject, so it also offers the Overview and ends
    // with accept.
    if (event->key() == Qt::Key_Escape) {
        ok();
        return;
    }
    QDialog::keyPressEvent(event);
}

void KeyFeaturesWindow::ok() {
    // Hiding first takes the window off the screen before the question appears; the question's
    // default answer is No.
    hide();
    if (m_prompts.message(kOverviewQuestion, Icon::Information, Buttons::YesNo, Answer::No) == Answer::Yes)
        m_help.ShowHelpTopic("Overview");
    // Pending events, such as those of the hide, are processed before accept ends the modal loop.
    QCoreApplication::processEvents();
    accept();
}

}  // namespace sestral::designer
