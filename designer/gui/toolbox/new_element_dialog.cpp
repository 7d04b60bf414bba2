/*
 * A small dialog that collects a new element's name and a type option. OK is enabled only while
 * the name box is non-empty. OK accepts only when ValidateElementName lets the name through;
 * otherwise the dialog stays open, showing the name as it was checked.
 */
#include "toolbox/new_element_dialog.h"

#include "toolbox/design_context.h"
#include "widgets/dialog_helpers.h"
#include "ui_new_element_dialog.h"

namespace sestral::designer {

NewElementDialog::NewElementDialog(DesignContext& context, std::string table, QWidget* parent)
    : SmallDialog(parent), m_ui(std::make_unique<Ui::NewElementDialog>()), m_context(context), m_table(std::move(table)) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    connect(m_ui->txtName, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_ui->cmdOK->setEnabled(!text.isEmpty()); });
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &NewElementDialog::ok);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

NewElementDialog::~NewElementDialog() = default;

void NewElementDialog::setType(int option) {
    // Options are found by their object names optType_0, optType_1 and so on. A number with no
    // matching button leaves the current choice unchanged.
    if (auto* button = findChild<QRadioButton*>(QString("optType_%1").arg(option))) button->setChecked(true);
}

int NewElementDialog::type() const { return CheckedOptionIndex(*this, "optType"); }

void NewElementDialog::ok() {
    std::string name = m_ui->txtName->text().toStdString();
    const bool accepted = ValidateElementName(m_context, name, m_table);
    // The name is written back even after a refusal, so the box shows the trimmed text that was
    // actually checked.
    m_ui->txtName->setText(QString::fromStdString(name));
    if (!accepted) return;
    // m_tag is set only on acceptance, so it stays empty after a refusal or Cancel.
    m_tag = name;
    accept();
}

}  // namespace sestral::designer
