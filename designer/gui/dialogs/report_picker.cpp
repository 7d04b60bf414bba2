/*
 * Fills both lists from the same names and shows one of them: lstReports_0 for a single choice, or
 * lstReports_1 when multiple is set. ok reads the visible list into m_chosen and accepts. pick
 * runs the picker modally and returns chosen, which stays empty on Cancel because only ok fills
 * it.
 */
#include "dialogs/report_picker.h"

#include "ui_report_picker.h"

namespace sestral::designer {

ReportPicker::ReportPicker(const std::vector<std::string>& reports, bool multiple, QWidget* parent)
    : SmallDialog(parent), m_ui(std::make_unique<Ui::ReportPicker>()), m_multiple(multiple) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    for (QListWidget* list : {m_ui->lstReports_0, m_ui->lstReports_1}) {
        for (const std::string& name : reports) list->addItem(QString::fromStdString(name));
        // The first name starts current, so OK with no click picks it in single mode.
        if (list->count() > 0) list->setCurrentRow(0);
        connect(list, &QListWidget::itemClicked, this,
                [this, list] { m_ui->cmdOK->setEnabled(list->currentItem() != nullptr); });
        connect(list, &QListWidget::itemDoubleClicked, this, [this, list] {
            // A double-click acts as OK only while OK is enabled.
            if (list->currentItem() && m_ui->cmdOK->isEnabled()) ok();
        });
    }
    if (multiple) {
        m_ui->lstReports_0->hide();
        m_ui->lstReports_1->show();
        m_ui->lblReports->setBuddy(m_ui->lstReports_1);
        setWindowTitle("Select Report");
        m_ui->lblInfo->setText(
            "Select a single report or use Ctrl and Shift to select more than one to run at approximately the same "
            "time.");
    }
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &ReportPicker::ok);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

ReportPicker::~ReportPicker() = default;

std::vector<std::string> ReportPicker::pick(const std::vector<std::string>& reports, bool multiple, QWidget* parent) {
    ReportPicker picker(reports, multiple, parent);
    picker.exec();
    return picker.chosen();
}

void ReportPicker::ok() {
    // Cleared first so that a second OK does not add to an earlier choice.
    m_chosen.clear();
    if (m_multiple) {
        // Rows are walked in list order, so names come back in list order whatever order they were
        // selected in.
        for (int row = 0; row < m_ui->lstReports_1->count(); ++row)
            if (m_ui->lstReports_1->item(row)->isSelected())
                m_chosen.push_back(m_ui->lstReports_1->item(row)->text().toStdString());
    } else if (QListWidgetItem* current = m_ui->lstReports_0->currentItem()) {
        m_chosen.push_back(current->text().toStdString());
    }
    accept();
}

}  // namespace sestral::designer
