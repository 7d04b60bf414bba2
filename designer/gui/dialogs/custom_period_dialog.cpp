/*
 * Asks for the two bounds of a custom period. setBounds shows the kept bounds as text. OK is
 * enabled only while both boxes hold text, and ok checks each bound against today before setting
 * the tag to "OK" and accepting. Cancel clears the tag, so callers read tag() to tell an accepted
 * dialog from a dismissed one.
 */
#include "dialogs/custom_period_dialog.h"

#include "shell/prompts.h"
#include "design/report_form.h"
#include "ui_custom_period_dialog.h"

namespace sestral::designer {

CustomPeriodDialog::CustomPeriodDialog(Prompts& prompts, orvasta::DateTime today, QWidget* parent)
    : SmallDialog(parent), m_ui(std::make_unique<Ui::CustomPeriodDialog>()), m_prompts(prompts), m_today(today) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Runs on each change of either box, including the text setBounds puts there, since
    // textChanged also fires for text set in code.
    const auto enable = [this] {
        m_ui->cmdOK->setEnabled(!m_ui->txtInfo_0->text().isEmpty() && !m_ui->txtInfo_1->text().isEmpty());
    };
    connect(m_ui->txtInfo_0, &QLineEdit::textChanged, this, enable);
    connect(m_ui->txtInfo_1, &QLineEdit::textChanged, this, enable);
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &CustomPeriodDialog::ok);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, [this] {
        m_tag.clear();
        reject();
    });
}

CustomPeriodDialog::~CustomPeriodDialog() = default;

void CustomPeriodDialog::setBounds(const orvasta::Value& from, const orvasta::Value& to) {
    m_ui->txtInfo_0->setText(QString::fromStdString(customPeriodBoxText(from)));
    m_ui->txtInfo_1->setText(QString::fromStdString(customPeriodBoxText(to)));
}

std::string CustomPeriodDialog::from() const { return m_ui->txtInfo_0->text().toStdString(); }
std::string CustomPeriodDialog::to() const { return m_ui->txtInfo_1->text().toStdString(); }

void CustomPeriodDialog::ok() {
    // A bound that cannot be read keeps the dialog open with both boxes unchanged, so the user can
    // correct them.
    if (!customPeriodBoundValid(from(), m_today) || !customPeriodBoundValid(to(), m_today)) {
        m_prompts.message(kInvalidCustomPeriodMessage, Icon::Critical);
        return;
    }
    m_tag = "OK";
    accept();
}

}  // namespace sestral::designer
