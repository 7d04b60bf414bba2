/*
 * Shows tips from tipsOfTheDay in turn, with the preferences' TipOfTheDay as the index of the next
 * one: each ShowTip shows chooseTip's pick and stores its next. done, which every close goes
 * through, stores the check box in ShowTipOfTheDay and calls the save callback, if one was given,
 * before closing.
 */
#include "dialogs/tip_dialog.h"

#include <QFontMetrics>
#include <algorithm>

#include "widgets/icons.h"
#include "preferences/preferences.h"
#include "shell/tips.h"
#include "ui_tip_dialog.h"

namespace sestral::designer {

TipDialog::TipDialog(PreferenceSettings& preferences, std::function<void()> save, QWidget* parent)
    : SmallDialog(parent), m_ui(std::make_unique<Ui::TipDialog>()), m_preferences(preferences), m_save(std::move(save)) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_ui->imgCtrl->setPixmap(tipPicture(40));
    QFont header = font();
    header.setPointSizeF(18);
    header.setBold(true);
    m_ui->lblHeader->setFont(header);
    QFont body = font();
    body.setPointSizeF(9.75);
    m_ui->lblBody->setFont(body);
    // Room for the longest tip, so the dialog keeps its size from tip to tip.
    const int width = m_ui->lblBody->minimumWidth();
    int height = m_ui->lblBody->minimumHeight();
    const QFontMetrics metrics(body);
    for (const std::string& tip : tipsOfTheDay())
        height = std::max(height, metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                                                       QString::fromStdString(tip)).height());
    // One line height is added as room above the tallest wrapped tip.
    m_ui->lblBody->setFixedSize(width, height + metrics.height());
    m_ui->chkShowTipOfTheDay->setChecked(m_preferences.ShowTipOfTheDay);
    connect(m_ui->cmdNextTip, &QPushButton::clicked, this, &TipDialog::ShowTip);
    connect(m_ui->cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    ShowTip();
}

TipDialog::~TipDialog() = default;

void TipDialog::ShowTip() {
    const TipChoice choice = chooseTip(m_preferences.TipOfTheDay);
    m_ui->lblBody->setText(QString::fromStdString(tipsOfTheDay()[choice.shown]));
    m_preferences.TipOfTheDay = choice.next;
}

QString TipDialog::tipText() const { return m_ui->lblBody->text(); }

void TipDialog::done(int result) {
    m_preferences.ShowTipOfTheDay = m_ui->chkShowTipOfTheDay->isChecked();
    if (m_save) m_save();
    SmallDialog::done(result);
}

}  // namespace sestral::designer
