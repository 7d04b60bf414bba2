/*
 * Builds the About box from its designer form and the maker's details: artwork, title and info
 * fonts, notice, address and version are set once in the constructor. The site button hands the
 * maker's web site to the supplied opener, with this dialog as the calling window. setSplash hides
 * both buttons, so the same window can serve as the start-up splash.
 */
#include "dialogs/about_dialog.h"

#include "widgets/icons.h"
#include "settings_keys.h"
#include "ui_about_dialog.h"

namespace sestral::designer {

AboutDialog::AboutDialog(const MakerInfo& maker, std::function<void(QWidget&, const std::string&)> openWebSite,
                         QWidget* parent)
    : SmallDialog(parent), m_ui(std::make_unique<Ui::AboutDialog>()) {
    m_ui->setupUi(this);
    // A fixed dialog without the buttons of a title bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QString::fromStdString("About " + keys::kProgramTitle));
    m_ui->Image1->setPixmap(productArtwork(96));

    QFont title = font();
    title.setPointSizeF(18);
    title.setBold(true);
    m_ui->lblTitle->setFont(title);
    m_ui->lblTitle->setText(QString::fromStdString(keys::kProgramTitle));
    QFont info = font();
    info.setPointSizeF(13.5);
    info.setBold(false);
    m_ui->lblInfo->setFont(info);
    m_ui->lblInfo->setText(m_ui->lblInfo->text() + kEditionText);
    m_ui->lblCopyright->setText(QString::fromStdString(maker.notice));
    m_ui->lblAddress->setText(QString::fromStdString(maker.address));
    m_ui->lblVersion->setText(kProgramVersion);

    connect(m_ui->cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    // The site is copied into the lambda, so the maker record need not outlive the dialog.
    connect(m_ui->cmdGoBrellick, &QPushButton::clicked, this,
            [this, openWebSite, site = maker.webSite] { openWebSite(*this, site); });
    // The size is fixed only after every label holds its final text, so the fixed size fits them.
    adjustSize();
    setFixedSize(sizeHint());
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::setSplash(bool splash) {
    m_ui->cmdOK->setVisible(!splash);
    m_ui->cmdGoBrellick->setVisible(!splash);
}

}  // namespace sestral::designer
