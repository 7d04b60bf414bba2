/*
 * Asks for a name of a given kind, checks it with checkEnteredName on OK and stays open while the
 * check refuses it. ask sets the caption and starting text, runs the dialog modally and returns
 * the tag that ok sets when the name is accepted.
 */
#include "dialogs/name_dialog.h"

#include "shell/name_rules.h"
#include "shell/prompts.h"
#include "ui_name_dialog.h"

namespace sestral::designer {

NameDialog::NameDialog(Prompts& prompts, std::string kind, QWidget* parent)
    : SmallDialog(parent), m_ui(std::make_unique<Ui::NameDialog>()), m_prompts(prompts), m_kind(std::move(kind)) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // OK is enabled only while the box has text, updated on every change to it, the setText in ask
    // included.
    connect(m_ui->txtName, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_ui->cmdOK->setEnabled(!text.isEmpty()); });
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &NameDialog::ok);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

NameDialog::~NameDialog() = default;

std::string NameDialog::ask(Prompts& prompts, QWidget* parent, const std::string& kind, const std::string& caption,
                            const std::string& text) {
    NameDialog dialog(prompts, kind, parent);
    dialog.setWindowTitle(QString::fromStdString(caption));
    dialog.setText(text);
    dialog.exec();
    return dialog.tag();
}

void NameDialog::setText(const std::string& text) { m_ui->txtName->setText(QString::fromStdString(text)); }

void NameDialog::ok() {
    const NameCheck check = checkEnteredName(m_kind, m_ui->txtName->text().toStdString());
    // The box takes the checked name even when it is refused, so the user sees the name as the
    // check left it.
    m_ui->txtName->setText(QString::fromStdString(check.name));
    switch (check.result) {
        case NameCheck::Result::Cancelled:
            // A cancelled check clears the tag, so ask returns an empty string.
            m_tag.clear();
            reject();
            break;
        // A refused name shows the check's message and leaves the dialog open for another try.
        case NameCheck::Result::Refused: m_prompts.message(check.message, check.icon); break;
        case NameCheck::Result::Accepted:
            m_tag = check.name;
            accept();
            break;
    }
}

}  // namespace sestral::designer
