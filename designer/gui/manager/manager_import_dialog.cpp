/*
 * Builds the import choice dialog, whose seven boxes map one to one onto the fields of
 * ImportTables. Only the site-name groups box is enabled, and each other box gets a tooltip giving
 * the reason. Every toggle recomputes OK from checked(), so OK is enabled only while at least one
 * box is checked. ask() runs the dialog modally and returns the checked set only when it is
 * accepted.
 */
#include "manager/manager_import_dialog.h"

#include <QCheckBox>

#include "ui_manager_import_dialog.h"

namespace sestral::designer {

ManagerImportDialog::ManagerImportDialog(QWidget* parent)
    : SmallDialog(parent), m_ui(std::make_unique<Ui::ManagerImportDialog>()) {
    m_ui->setupUi(this);
    // Only a title and a close button are kept, and the fixed size constraint makes the window
    // follow its layout's size so the user cannot resize it.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    for (QCheckBox* box : {m_ui->chkImport_0, m_ui->chkImport_1, m_ui->chkImport_2, m_ui->chkImport_3,
                           m_ui->chkImport_4, m_ui->chkImport_5, m_ui->chkImport_6}) {
        // Only box 2 stays enabled. Disabled boxes can still change programmatically, which is why
        // each box is connected below regardless.
        box->setEnabled(box == m_ui->chkImport_2);
        if (!box->isEnabled()) box->setToolTip("Only Site Name Groups can be copied in this program.");
        connect(box, &QCheckBox::toggled, this, &ManagerImportDialog::UpdateImportOkButton);
    }
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

ManagerImportDialog::~ManagerImportDialog() = default;

std::optional<ImportTables> ManagerImportDialog::ask(QWidget* parent) {
    ManagerImportDialog dialog(parent);
    // Any close other than OK, including Cancel, Esc and the close box, yields nullopt rather than
    // an empty set.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.checked();
}

ImportTables ManagerImportDialog::checked() const {
    ImportTables t;
    t.URLGroups = m_ui->chkImport_0->isChecked();
    t.AppArgGroups = m_ui->chkImport_1->isChecked();
    t.SiteNameGroups = m_ui->chkImport_2->isChecked();
    t.Ads = m_ui->chkImport_3->isChecked();
    t.ObjectTypes = m_ui->chkImport_4->isChecked();
    t.Browsers = m_ui->chkImport_5->isChecked();
    t.OperatingSystems = m_ui->chkImport_6->isChecked();
    return t;
}

// All seven fields are ORed, disabled ones included. Checking box 2 enables OK, and unchecking it
// disables OK again.
void ManagerImportDialog::UpdateImportOkButton() {
    const ImportTables t = checked();
    m_ui->cmdOK->setEnabled(t.URLGroups || t.AppArgGroups || t.SiteNameGroups || t.Ads || t.ObjectTypes ||
                            t.Browsers || t.OperatingSystems);
}

}  // namespace sestral::designer
