/*
 * Builds the event editor. It fills the day and unit combos, sets defaults, then shapes the form
 * from editorLayout of the event's kind: threshold, criteria frame, second tab and window size.
 * Edits to the time, beginning and repeat fields and the schedule-type options rerun
 * EnableDisable. The database-source options rerun enableDatabaseFields. setFields and fields()
 * move an EventEditorFields in and out of the controls. ok() lets checkEventEditor inspect the
 * fields, shows its refusal or accepts, and copies the time and beginning back as the check left
 * them.
 */
#include "scheduler/event_editor.h"

#include "widgets/dialog_helpers.h"
#include "shell/prompts.h"
#include "ui_event_editor.h"
#include "vbformat.h"

namespace sestral::designer {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QLineEdit* box) { return box->text().toStdString(); }

}  // namespace

EventEditor::EventEditor(Prompts& prompts, HelpService& help, std::string kindText, orvasta::DateTime now,
                         QWidget* parent)
    : HelpDialog(help, parent), m_ui(std::make_unique<Ui::EventEditor>()), m_prompts(prompts),
      m_kindText(std::move(kindText)) {
    m_ui->setupUi(this);
    for (const std::string& day : scheduleDayTexts()) m_ui->cmbDay->addItem(q(day));
    for (const std::string& unit : customUnitTexts()) m_ui->cmbCustom->addItem(q(unit));
    m_ui->txtTime->setText("03:00:00");
    m_ui->txtCustom->setText("1");
    // The beginning offered defaults to the time passed in as now, in year-month-day
    // hour:minute:second form.
    m_ui->txtBegin->setText(q(vbFormatDate(now, "yyyy-mm-dd hh:nn:ss")));

    const EditorLayout layout = editorLayout(m_kindText);
    m_ui->lblDBSizeThreshhold->setEnabled(layout.sizeThreshold);
    m_ui->txtDBSizeThreshhold->setEnabled(layout.sizeThreshold);
    m_ui->fraCriteria->setEnabled(layout.criteria);
    // Removing index 1 leaves a single tab, so SetTab(2) is then ignored and helpTopic can only
    // give page 1.
    if (!layout.databaseTab) m_ui->TabStrip1->removeTab(1);
    // A log database is a file on this system: the ODBC database choice is not offered, as the
    // Options do not offer it.
    for (QWidget* odbc : std::initializer_list<QWidget*>{m_ui->optDBSource_1, m_ui->lblODBCDBUserName,
                                                         m_ui->txtODBCDBUserName, m_ui->lblODBCDBPassword,
                                                         m_ui->txtODBCDBPassword, m_ui->lblODBCDBDataSource,
                                                         m_ui->txtODBCDBDataSource})
        odbc->hide();
    // Only two fixed sizes exist, chosen by the layout's large flag.
    resize(layout.large ? QSize(539, 427) : QSize(351, 279));

    // The text fields feed EnableDisable because OK depends on whether they are empty, not just on
    // the schedule type.
    for (QLineEdit* box : {m_ui->txtTime, m_ui->txtBegin, m_ui->txtCustom})
        connect(box, &QLineEdit::textChanged, this, &EventEditor::EnableDisable);
    for (QRadioButton* option : {m_ui->optScheduleType_0, m_ui->optScheduleType_1})
        connect(option, &QRadioButton::toggled, this, &EventEditor::EnableDisable);
    for (QRadioButton* option : {m_ui->optDBSource_0, m_ui->optDBSource_1})
        connect(option, &QRadioButton::toggled, this, &EventEditor::enableDatabaseFields);
    connect(m_ui->cmdBrowse, &QPushButton::clicked, this, [this] {
        BrowseIntoTextBox(m_prompts, *m_ui->txtDBFileName, "Brellick Databases|*.qxd", "qxd",
                          "Select Statistics Database", false, true);
    });
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &EventEditor::ok);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->cmdHelp, &QPushButton::clicked, this, &HelpDialog::showHelp);

    // Both enable passes run once here, so the defaults are reflected before any signal fires.
    // setFields later keeps them in step through the same signals.
    EnableDisable();
    enableDatabaseFields();
    SetTab(1);
}

EventEditor::~EventEditor() = default;

void EventEditor::setFields(const EventEditorFields& f) {
    (f.standard ? m_ui->optScheduleType_0 : m_ui->optScheduleType_1)->setChecked(true);
    m_ui->txtTime->setText(q(f.time));
    m_ui->cmbDay->setCurrentText(q(f.day));
    m_ui->txtCustom->setText(q(f.repeat));
    m_ui->txtBegin->setText(q(f.begin));
    m_ui->cmbCustom->setCurrentText(q(f.unit));
    m_ui->optDBSource_0->setChecked(true);  // the only choice shown
    m_ui->txtDBFileName->setText(q(f.dbFileName));
    // The ODBC values are still copied into the hidden fields, so fields() hands them back
    // unchanged.
    m_ui->txtODBCDBUserName->setText(q(f.userName));
    m_ui->txtODBCDBPassword->setText(q(f.password));
    m_ui->txtODBCDBDataSource->setText(q(f.dataSource));
    m_ui->txtDBSizeThreshhold->setText(q(f.sizeThreshold));
    m_ui->txtDateFrom->setText(q(f.dateFrom));
    m_ui->txtDateTo->setText(q(f.dateTo));
    m_ui->txtServerIPOrName->setText(q(f.server));
}

EventEditorFields EventEditor::fields() const {
    EventEditorFields f;
    f.standard = m_ui->optScheduleType_0->isChecked();
    f.time = s(m_ui->txtTime);
    f.day = m_ui->cmbDay->currentText().toStdString();
    f.begin = s(m_ui->txtBegin);
    f.repeat = s(m_ui->txtCustom);
    f.unit = m_ui->cmbCustom->currentText().toStdString();
    f.databaseInFile = m_ui->optDBSource_0->isChecked();
    f.dbFileName = s(m_ui->txtDBFileName);
    f.userName = s(m_ui->txtODBCDBUserName);
    f.password = s(m_ui->txtODBCDBPassword);
    f.dataSource = s(m_ui->txtODBCDBDataSource);
    f.sizeThreshold = s(m_ui->txtDBSizeThreshhold);
    f.dateFrom = s(m_ui->txtDateFrom);
    f.dateTo = s(m_ui->txtDateTo);
    f.server = s(m_ui->txtServerIPOrName);
    return f;
}

void EventEditor::EnableDisable() {
    const bool standard = m_ui->optScheduleType_0->isChecked();
    setControlsEnabled({m_ui->lblTime, m_ui->txtTime, m_ui->lblDay, m_ui->cmbDay}, standard);
    setControlsEnabled({m_ui->lblBegin, m_ui->txtBegin, m_ui->lblCustom, m_ui->txtCustom, m_ui->cmbCustom}, !standard);
    // With a standard schedule and an empty time, OK is disabled. A custom schedule needs both a
    // repeat count and a beginning.
    m_ui->cmdOK->setEnabled(standard ? !m_ui->txtTime->text().isEmpty()
                                     : !m_ui->txtCustom->text().isEmpty() && !m_ui->txtBegin->text().isEmpty());
}

void EventEditor::enableDatabaseFields() {
    const bool file = m_ui->optDBSource_0->isChecked();
    setControlsEnabled({m_ui->lblDBFileName, m_ui->txtDBFileName, m_ui->cmdBrowse}, file);
    setControlsEnabled({m_ui->lblODBCDBUserName, m_ui->txtODBCDBUserName, m_ui->lblODBCDBPassword,
                        m_ui->txtODBCDBPassword, m_ui->lblODBCDBDataSource, m_ui->txtODBCDBDataSource},
                       !file);
}

void EventEditor::SetTab(int tab) {
    // Tabs are numbered from 1. A number outside 1 to count is ignored, leaving the current page.
    if (tab >= 1 && tab <= m_ui->TabStrip1->count()) m_ui->TabStrip1->setCurrentIndex(tab - 1);
}

int EventEditor::currentTab() const { return m_ui->TabStrip1->currentIndex() + 1; }

// For example, with the second tab shown this gives "Edit Schedule 2".
std::string EventEditor::helpTopic() const { return "Edit Schedule " + std::to_string(currentTab()); }

void EventEditor::ok() {
    EventEditorFields f = fields();
    // f is passed mutable, so the check may rewrite f.time and f.begin. The two lines below show
    // those values in the form even when the check refuses.
    const std::string refusal = checkEventEditor(f, m_kindText);
    m_ui->txtTime->setText(q(f.time));
    m_ui->txtBegin->setText(q(f.begin));
    if (!refusal.empty()) {
        // On a refusal the dialog stays open for correction; only a clean check reaches accept().
        m_prompts.message(refusal, Icon::Critical);
        return;
    }
    accept();
}

}  // namespace sestral::designer
