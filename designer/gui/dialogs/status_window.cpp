#include "dialogs/status_window.h"

#include <QCloseEvent>

#include "widgets/dialog_helpers.h"
#include "ui_status_window.h"

namespace sestral::designer {

// Non-modal progress dialog whose label and bar follow each ProgressView. Every way of closing
// goes through closeEvent, which emits cancelled unless unload set m_unloading first. So the
// Cancel button, Esc (through reject) and the close box all count as a cancel, and unload does
// not.
StatusWindow::StatusWindow(QWidget* parent) : SmallDialog(parent), m_ui(std::make_unique<Ui::StatusWindow>()) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    m_ui->ProgressBar1->setRange(0, m_bar.maximum);
    m_ui->ProgressBar1->setValue(m_bar.value);
    adjustSize();
    setFixedSize(sizeHint());
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QDialog::close);
}

StatusWindow::~StatusWindow() = default;

void StatusWindow::showView(const ProgressView& view) {
    m_ui->lblStatus->setText(QString::fromStdString(view.label));
    // The label and the window are repainted at once, so the text shows even while the caller
    // keeps the event loop busy.
    m_ui->lblStatus->repaint();
    if (view.total <= 0) {
        // Work of unknown length: the bar moves to and fro.
        m_ui->ProgressBar1->setRange(0, 0);
    } else {
        // advanceBar works out the new range and value from the previous bar state, the position
        // and the total.
        m_bar = advanceBar(m_bar, view.position, view.total);
        m_ui->ProgressBar1->setRange(0, m_bar.maximum);
        m_ui->ProgressBar1->setValue(m_bar.value);
    }
    repaint();
}

void StatusWindow::unload() {
    m_unloading = true;
    close();
}

QString StatusWindow::statusText() const { return m_ui->lblStatus->text(); }

void StatusWindow::reject() { close(); }

void StatusWindow::closeEvent(QCloseEvent* event) {
    if (!m_unloading) emit cancelled();
    event->accept();
}

void StatusWindow::showEvent(QShowEvent* event) {
    // The user must be able to reach Cancel while the main window is busy.
    setHourglass(false);
    SmallDialog::showEvent(event);
}

}  // namespace sestral::designer
