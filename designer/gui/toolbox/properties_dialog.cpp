/*
 * Builds the three-page element Properties dialog in code, fills it from an ElementSettings record
 * and reads it back into a copy of that record. Each control that affects the rules is wired to
 * EnableOK. EnableOK gathers the form into a PropertiesState and applies the enablings that
 * propertiesEnabling returns. OK first asks propertiesOkProblem, then, for a changed name,
 * ValidateElementName, before accepting. When the element type is 2 or less, only the General page
 * is kept and only its fields plus the type are read back. EditElementProperties loads the record
 * into the shared context, runs the dialog modally and saves only when OK was pressed and editing
 * is allowed.
 */
#include "toolbox/properties_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "toolbox/design_context.h"
#include "widgets/dialog_helpers.h"
#include "run/engine_config.h"
#include "widgets/icons.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

const char* const kTimeConsolidationNote =
    "Use Time consolidation to determine how much detail is shown.\n\n"
    "1.  Set to 'All' to collapse the data as much as possible.  Ideal when you want one number as a result, "
    "frequently an average.\n"
    "2.  Set to 'Similar times' to combine the same days of the week, same days of the month, etc.\n"
    "3.  Set to 'No consolidation' if you want a different group for each unique time period.\n\n"
    "You can use different Time consolidation settings to produce very different reports.  For example, if you group "
    "by Day of the Month and calculate Total Requests:\n\n"
    "1.  'All' will produce one number, the total number of requests during that period.  Grouping is irrelevant.\n"
    "2.  'Similar times' will produce about 30 groups, one for each day in the month.\n"
    "3.  'No consolidation' will create a group for each individual day in your report.  This is most useful for "
    "carefully analyzing a short time period.";

QString qt(const std::string& text) { return QString::fromStdString(text); }
// Copies the bytes with an explicit length, so the view need not end in a null character.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

template <class Range>
std::vector<std::string> texts(const Range& range) {
    std::vector<std::string> list;
    for (const auto& entry : range) list.emplace_back(entry);
    return list;
}

QComboBox* combo(QWidget* parent, const char* name, const std::vector<std::string>& entries) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (const std::string& entry : entries) box->addItem(qt(entry));
    return box;
}

QLabel* label(QWidget* parent, const char* text, QWidget* buddy) {
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

// The entry equal to the text without case, else the fallback.
void selectText(QComboBox* box, const std::string& text, int fallback) {
    std::vector<std::string> entries;
    // The item texts are copied out so that listIndexOf can pick the match. An empty or unknown
    // text gets the fallback index.
    for (int i = 0; i < box->count(); ++i) entries.push_back(box->itemText(i).toStdString());
    box->setCurrentIndex(listIndexOf(text, entries, fallback));
}

void selectIndex(QComboBox* box, int index) {
    // A stored index outside the list, negative or too large, leaves the box on its current entry.
    // For example, TopBottom 5 on the two-entry Top/Bottom list keeps whatever was selected.
    if (index >= 0 && index < box->count()) box->setCurrentIndex(index);
}

// Zero shows as a blank box. When reading the form, a box that readLimitNumber yields no value for
// is stored as 0 again.
QString limitText(std::int32_t value) { return value == 0 ? QString() : QString::number(value); }

}  // namespace

// OK starts disabled. EnableOK runs only at the end, once every page and all three buttons exist,
// because it touches controls on every page and the OK button.
PropertiesDialog::PropertiesDialog(DesignContext& context, std::string table, QWidget* parent)
    : QDialog(parent), m_context(context), m_table(std::move(table)), m_tabs(new QTabWidget(this)) {
    setObjectName("frmProperties");
    setWindowTitle("Properties");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_tabs->setObjectName("TabStrip1");
    const char* const tabs[] = {"General", "Definition", "Options"};
    // Pages are named pctTab_0 to pctTab_2. The build functions below reach them by position, so
    // the order of this list must match those calls.
    for (int i = 0; i < 3; ++i) {
        auto* page = new QWidget(m_tabs);
        page->setObjectName(QString("pctTab_%1").arg(i));
        m_tabs->addTab(page, tabs[i]);
    }
    buildGeneral(m_tabs->widget(0));
    buildDefinition(m_tabs->widget(1));
    buildOptions(m_tabs->widget(2));

    m_cmdOK = new QPushButton("OK", this);
    m_cmdOK->setObjectName("cmdOK");
    m_cmdOK->setDefault(true);
    m_cmdOK->setEnabled(false);
    m_cmdCancel = new QPushButton("Cancel", this);
    m_cmdCancel->setObjectName("cmdCancel");
    m_cmdHelp = new QPushButton("Help", this);
    m_cmdHelp->setObjectName("cmdHelp");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {m_cmdOK, m_cmdCancel, m_cmdHelp}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);

    connect(m_cmdOK, &QPushButton::clicked, this, &PropertiesDialog::ok);
    connect(m_cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_cmdHelp, &QPushButton::clicked, this,
            [this] { m_context.services.help.ShowHelpTopic("Properties " + std::to_string(currentTab())); });
    // SetTab is 1-based, so this opens the General page.
    SetTab(1);
    EnableOK();
}

PropertiesDialog::~PropertiesDialog() = default;

// ---- The pages ----------------------------------------------------------------------------

void PropertiesDialog::buildGeneral(QWidget* page) {
    m_txtName = new QLineEdit(page);
    m_txtName->setObjectName("txtName");
    m_txtName->setMaxLength(255);
    m_txtDisplayAs = new QLineEdit(page);
    m_txtDisplayAs->setObjectName("txtDisplayAs");
    m_txtDisplayAs->setMaxLength(255);
    m_txtDescription = new QPlainTextEdit(page);
    m_txtDescription->setObjectName("txtDescription");
    m_txtDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_txtDescription->setTabChangesFocus(true);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(label(page, "&Name", m_txtName));
    layout->addWidget(m_txtName);
    layout->addWidget(label(page, "&Display as (if different than Name)", m_txtDisplayAs));
    layout->addWidget(m_txtDisplayAs);
    layout->addWidget(label(page, "D&escription", m_txtDescription));
    layout->addWidget(m_txtDescription, 1);
    // Each change to the name reruns the rules, so the state of OK follows the text as it is
    // typed.
    connect(m_txtName, &QLineEdit::textChanged, this, &PropertiesDialog::EnableOK);
}

void PropertiesDialog::buildDefinition(QWidget* page) {
    auto* type = new QGroupBox("Type", page);
    type->setObjectName("fraType");
    m_optType[0] = new QRadioButton("&Standard report", type);
    m_optType[1] = new QRadioButton("&Crosstab", type);
    m_optType[0]->setObjectName("optType_0");
    m_optType[1]->setObjectName("optType_1");
    // Standard report is only the initial choice; FillPropertiesForm sets the record's own type.
    m_optType[0]->setChecked(true);
    m_cmbShow = combo(type, "cmbShow", texts(kReportKinds));
    m_cmbShow->setMaxVisibleItems(16);
    m_chkUseDomainNotURL = new QCheckBox("Display site &names not URLs", type);
    m_chkUseDomainNotURL->setObjectName("chkUseDomainNotURL");
    m_chkUseDomainNotURL->setChecked(true);
    // Starts checked and disabled; EnableOK decides later whether it may be changed.
    m_chkUseDomainNotURL->setEnabled(false);
    m_cmbCrosstabDown = combo(type, "cmbCrosstabDown", crosstabFields());
    m_lblBy = new QLabel("by", type);
    m_lblBy->setObjectName("lblBy");
    m_cmbCrosstabAcross = combo(type, "cmbCrosstabAcross", crosstabFields());
    auto* typeLayout = new QGridLayout(type);
    typeLayout->addWidget(m_optType[0], 0, 0);
    typeLayout->addWidget(m_cmbShow, 0, 1, 1, 3);
    typeLayout->addWidget(m_chkUseDomainNotURL, 1, 1, 1, 3);
    typeLayout->addWidget(m_optType[1], 2, 0);
    typeLayout->addWidget(m_cmbCrosstabDown, 2, 1);
    typeLayout->addWidget(m_lblBy, 2, 2);
    typeLayout->addWidget(m_cmbCrosstabAcross, 2, 3);
    typeLayout->setColumnStretch(1, 1);
    typeLayout->setColumnStretch(3, 1);

    auto* show = new QGroupBox("Show", page);
    show->setObjectName("fraShow");
    m_chkText = new QCheckBox("Display results as &text", show);
    m_chkText->setObjectName("chkText");
    m_chkAlwaysShowAsTable = new QCheckBox("Al&ways display as a table", show);
    m_chkAlwaysShowAsTable->setObjectName("chkAlwaysShowAsTable");
    m_chkAlwaysShowAsTable->setChecked(true);
    m_chkAlwaysShowAsTable->setEnabled(false);
    m_chkGraph = new QCheckBox("Disp&lay  results as a graph", show);
    m_chkGraph->setObjectName("chkGraph");
    m_tlbGraphStyle = new QWidget(show);
    m_tlbGraphStyle->setObjectName("tlbGraphStyle");
    auto* styles = new QGridLayout(m_tlbGraphStyle);
    styles->setContentsMargins(0, 0, 0, 0);
    styles->setSpacing(2);
    // Ten style buttons, numbered 1 to 10 in their names, icons and tooltips, are laid out five
    // per row. Button i goes to row i / 5 and column i % 5, so style 7 (i = 6) sits at row 1,
    // column 1.
    for (int i = 0; i < 10; ++i) {
        auto* button = new QToolButton(m_tlbGraphStyle);
        button->setObjectName(QString("tlbGraphStyle_%1").arg(i + 1));
        button->setCheckable(true);
        button->setIcon(graphStyleIcon(i + 1));
        button->setIconSize(QSize(24, 24));
        button->setToolTip(qt(kGraphStyles[i]));
        button->setAutoRaise(true);
        styles->addWidget(button, i / 5, i % 5);
        m_styleButtons[i] = button;
        // Pressing a button selects its style. Unpressing the one already pressed sends 0, which
        // pressGraphStyle treats as no style and which unchecks all ten buttons.
        connect(button, &QToolButton::clicked, this, [this, i](bool pressed) { pressGraphStyle(pressed ? i + 1 : 0); });
    }
    auto* showLayout = new QVBoxLayout(show);
    showLayout->addWidget(m_chkText);
    auto* indented = new QHBoxLayout;
    indented->addSpacing(20);
    indented->addWidget(m_chkAlwaysShowAsTable);
    showLayout->addLayout(indented);
    showLayout->addWidget(m_chkGraph);
    auto* styleRow = new QHBoxLayout;
    styleRow->addSpacing(20);
    styleRow->addWidget(m_tlbGraphStyle);
    styleRow->addStretch();
    showLayout->addLayout(styleRow);
    showLayout->addStretch();

    auto* calculate = new QGroupBox("Calculate", page);
    calculate->setObjectName("fraCalculate");
    auto* calculateLayout = new QVBoxLayout(calculate);
    for (int i = 0; i < kCalculationCount; ++i) {
        m_chkCalculate[i] = new QCheckBox(kCalculationCaptions[i], calculate);
        m_chkCalculate[i]->setObjectName(QString("chkCalculate_%1").arg(i));
        calculateLayout->addWidget(m_chkCalculate[i]);
        connect(m_chkCalculate[i], &QCheckBox::toggled, this, &PropertiesDialog::EnableOK);
    }

    m_cmbGrouping = combo(page, "cmbGrouping", texts(kGroupings));
    m_lblGrouping = label(page, "&Group by", m_cmbGrouping);
    m_cmbSorting = combo(page, "cmbSorting", texts(kSortings));
    m_lblSorting = label(page, "Sort &by", m_cmbSorting);
    auto* order = new QGridLayout;
    order->addWidget(m_lblGrouping, 0, 0);
    order->addWidget(m_cmbGrouping, 0, 1);
    order->addWidget(m_lblSorting, 1, 0);
    order->addWidget(m_cmbSorting, 1, 1);

    auto* layout = new QGridLayout(page);
    layout->addWidget(type, 0, 0, 1, 2);
    layout->addWidget(show, 1, 0);
    layout->addWidget(calculate, 1, 1, 2, 1);
    layout->addLayout(order, 2, 0);
    layout->setColumnStretch(0, 1);

    // These connections are made only after the lists are filled and the defaults are set.
    // Otherwise building the page would fire EnableOK before later controls and the buttons exist;
    // adding the first item to a combo already changes its current index.
    for (QRadioButton* option : m_optType) connect(option, &QRadioButton::toggled, this, &PropertiesDialog::EnableOK);
    for (QComboBox* box : {m_cmbShow, m_cmbCrosstabDown, m_cmbCrosstabAcross})
        connect(box, &QComboBox::currentIndexChanged, this, &PropertiesDialog::EnableOK);
    for (QCheckBox* box : {m_chkText, m_chkGraph}) connect(box, &QCheckBox::toggled, this, &PropertiesDialog::EnableOK);
}

void PropertiesDialog::buildOptions(QWidget* page) {
    // Index 0 means Top and index 1 means Bottom; the index itself is stored as TopBottom, as
    // ItemsOrPercent is for the Items/Percent list below.
    m_cmbTopBottom = combo(page, "cmbTopBottom", {"Top", "Bottom"});
    m_lblLimit = label(page, "&Limit results to", m_cmbTopBottom);
    m_txtNumItems = new QLineEdit(page);
    m_txtNumItems->setObjectName("txtNumItems");
    // The limit boxes take at most seven characters; readLimitNumber decides what counts as a
    // number.
    m_txtNumItems->setMaxLength(7);
    m_cmbItemsOrPercent = combo(page, "cmbItemsOrPercent", {"Items", "Percent"});
    m_txtMinHits = new QLineEdit(page);
    m_txtMinHits->setObjectName("txtMinHits");
    m_txtMinHits->setMaxLength(7);
    m_txtIgnoreThisDomain = new QLineEdit(page);
    m_txtIgnoreThisDomain->setObjectName("txtIgnoreThisDomain");
    m_txtIgnoreThisDomain->setMaxLength(255);
    m_lblIgnoreThisDomain =
        label(page, "&Ignore requests from this Source site (e.g. www.mysite.com)", m_txtIgnoreThisDomain);
    m_cmbConsolidation = combo(page, "cmbConsolidation", texts(kTimeConsolidations));
    auto* note = new QLabel(kTimeConsolidationNote, page);
    note->setObjectName("lblExplainTimeConsolidation");
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* limit = new QHBoxLayout;
    limit->addWidget(m_lblLimit);
    limit->addWidget(m_cmbTopBottom);
    limit->addWidget(m_txtNumItems);
    limit->addWidget(m_cmbItemsOrPercent);
    limit->addStretch();
    auto* minimum = new QHBoxLayout;
    minimum->addWidget(label(page, "&Minimum requests required to show", m_txtMinHits));
    minimum->addWidget(m_txtMinHits);
    minimum->addStretch();
    auto* consolidation = new QHBoxLayout;
    consolidation->addWidget(label(page, "&Time consolidation", m_cmbConsolidation));
    consolidation->addWidget(m_cmbConsolidation);
    consolidation->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(limit);
    layout->addLayout(minimum);
    layout->addWidget(m_lblIgnoreThisDomain);
    layout->addWidget(m_txtIgnoreThisDomain);
    layout->addLayout(consolidation);
    layout->addWidget(note, 1);
    m_txtNumItems->setMaximumWidth(70);
    m_txtMinHits->setMaximumWidth(70);
}

void PropertiesDialog::keepGeneralOnly() {
    // m_sectionOrText makes ReadPropertiesForm stop after the General fields and is passed to the
    // rules through state(). Removing index 1 repeatedly drops Definition and then Options.
    // QTabWidget::removeTab does not delete the page widgets, so state() and EnableOK can still
    // read their controls.
    m_sectionOrText = true;
    while (m_tabs->count() > 1) m_tabs->removeTab(1);
    // The minimum height is cleared so that adjustSize can shrink the dialog to fit the General
    // page alone.
    m_tabs->widget(0)->setMinimumHeight(0);
    adjustSize();
    EnableOK();
}

// ---- Filling and reading --------------------------------------------------------------------

void PropertiesDialog::FillPropertiesForm(const ElementSettings& e) {
    // m_element keeps the whole record, so fields the form does not show survive into
    // ReadPropertiesForm. m_originalName lets OK skip the name check when the name is unchanged
    // apart from case.
    m_element = e;
    m_originalName = e.Name;
    m_txtName->setText(qt(e.Name));
    m_txtDisplayAs->setText(qt(e.DisplayAs));
    m_txtDescription->setPlainText(qt(e.Description));
    // Any CalcType other than 1 is shown as Standard report.
    m_optType[e.CalcType == 1 ? 1 : 0]->setChecked(true);
    // Stored texts are matched without regard to case; an unknown or empty text selects entry 0.
    selectText(m_cmbShow, e.Report, 0);
    m_chkUseDomainNotURL->setChecked(e.UseDomainNotURL);
    selectText(m_cmbCrosstabDown, e.CrosstabDown, 0);
    selectText(m_cmbCrosstabAcross, e.CrosstabAcross, 0);
    m_chkText->setChecked(e.DisplayTable);
    m_chkAlwaysShowAsTable->setChecked(e.AlwaysShowAsTable);
    m_chkGraph->setChecked(e.DisplayGraph);
    // Styles outside 1 to 10 show as no button pressed. pressGraphStyle also sets
    // m_selectedGraphStyle, which is what gets saved, so such a value is written back as 0 after
    // OK.
    pressGraphStyle(e.GraphStyle >= 1 && e.GraphStyle <= 10 ? e.GraphStyle : 0);
    // calculationField is also assigned through in ReadPropertiesForm, so it works on a modifiable
    // record; a copy of the const input is read here.
    ElementSettings copy = e;
    for (int i = 0; i < kCalculationCount; ++i) m_chkCalculate[i]->setChecked(calculationField(copy, i));
    selectText(m_cmbGrouping, e.Grouping, 0);
    selectText(m_cmbSorting, e.Sort, 0);
    selectIndex(m_cmbTopBottom, e.TopBottom);
    m_txtNumItems->setText(limitText(e.MaxResults));
    selectIndex(m_cmbItemsOrPercent, e.ItemsOrPercent);
    m_txtMinHits->setText(limitText(e.MinHits));
    m_txtIgnoreThisDomain->setText(qt(e.IgnoreThisDomain));
    selectIndex(m_cmbConsolidation, e.TimeConsolidation);
    // This check runs after every control is filled, so the removed pages still hold the record's
    // values.
    if (e.ElementType <= 2) keepGeneralOnly();
    EnableOK();
}

ElementSettings PropertiesDialog::ReadPropertiesForm() const {
    // Starting from the stored record keeps every field the form does not cover.
    ElementSettings e = m_element;
    // Only the name is trimmed; Display as and Description are stored exactly as typed.
    e.Name = std::string(trimBlanks(m_txtName->text().toStdString()));
    e.DisplayAs = m_txtDisplayAs->text().toStdString();
    e.Description = m_txtDescription->toPlainText().toStdString();
    // The new type is worked out by elementTypeFromForm from the old type and the Text and Graph
    // boxes, and it is set even on the General-only path.
    e.ElementType = elementTypeFromForm(m_element.ElementType, m_sectionOrText, m_chkText->isChecked(),
                                        m_chkGraph->isChecked());
    // On the General-only path, every field below keeps the value that was loaded.
    if (m_sectionOrText) return e;
    const auto field = [](const QComboBox* box) {
        // Entry 0 of a crosstab list is stored as an empty string and any other entry as its text.
        // Report, Grouping and Sort, by contrast, store the shown text even for entry 0.
        return box->currentIndex() == 0 ? std::string() : box->currentText().toStdString();
    };
    e.CalcType = m_optType[1]->isChecked() ? 1 : 0;
    e.Report = m_cmbShow->currentText().toStdString();
    e.UseDomainNotURL = m_chkUseDomainNotURL->isChecked();
    e.CrosstabDown = field(m_cmbCrosstabDown);
    e.CrosstabAcross = field(m_cmbCrosstabAcross);
    e.DisplayTable = m_chkText->isChecked();
    e.AlwaysShowAsTable = m_chkAlwaysShowAsTable->isChecked();
    e.DisplayGraph = m_chkGraph->isChecked();
    // The saved style comes from m_selectedGraphStyle, not from the button states, and it is 0
    // when none is pressed.
    e.GraphStyle = static_cast<std::int16_t>(m_selectedGraphStyle);
    for (int i = 0; i < kCalculationCount; ++i) calculationField(e, i) = m_chkCalculate[i]->isChecked();
    e.Grouping = m_cmbGrouping->currentText().toStdString();
    e.Sort = m_cmbSorting->currentText().toStdString();
    e.TopBottom = static_cast<std::int16_t>(m_cmbTopBottom->currentIndex());
    // A limit that readLimitNumber yields no value for is saved as 0, the same as a blank box.
    e.MaxResults = readLimitNumber(m_txtNumItems->text().toStdString()).value_or(0);
    e.ItemsOrPercent = static_cast<std::int16_t>(m_cmbItemsOrPercent->currentIndex());
    e.MinHits = readLimitNumber(m_txtMinHits->text().toStdString()).value_or(0);
    e.IgnoreThisDomain = m_txtIgnoreThisDomain->text().toStdString();
    e.TimeConsolidation = static_cast<std::int16_t>(m_cmbConsolidation->currentIndex());
    return e;
}

// ---- The rules -------------------------------------------------------------------------------

PropertiesState PropertiesDialog::state() const {
    // Takes a snapshot of the raw form for the rule functions; the text boxes go in untrimmed,
    // exactly as typed.
    PropertiesState s;
    s.sectionOrText = m_sectionOrText;
    s.name = m_txtName->text().toStdString();
    s.crosstab = m_optType[1]->isChecked();
    s.kind = m_cmbShow->currentText().toStdString();
    s.crosstabDown = m_cmbCrosstabDown->currentText().toStdString();
    s.crosstabAcross = m_cmbCrosstabAcross->currentText().toStdString();
    s.text = m_chkText->isChecked();
    s.graph = m_chkGraph->isChecked();
    s.graphStyle = m_selectedGraphStyle;
    for (int i = 0; i < kCalculationCount; ++i) s.calculations[i] = m_chkCalculate[i]->isChecked();
    s.numItems = m_txtNumItems->text().toStdString();
    s.minHits = m_txtMinHits->text().toStdString();
    return s;
}

void PropertiesDialog::EnableOK() {
    // Enabling is recomputed entirely from the current form on each call, so the order in which
    // the controls changed does not matter.
    const PropertiesEnabling e = propertiesEnabling(state());
    m_cmbShow->setEnabled(e.kindList);
    for (QWidget* w : {static_cast<QWidget*>(m_cmbCrosstabDown), static_cast<QWidget*>(m_lblBy),
                       static_cast<QWidget*>(m_cmbCrosstabAcross)})
        w->setEnabled(e.crosstabLists);
    m_chkUseDomainNotURL->setEnabled(e.useDomainNotURL);
    m_chkGraph->setEnabled(e.graphBox);
    m_tlbGraphStyle->setEnabled(e.styles);
    m_chkAlwaysShowAsTable->setEnabled(e.alwaysTable);
    for (int i = 0; i < kCalculationCount; ++i) m_chkCalculate[i]->setEnabled(e.calculations[i]);
    m_lblGrouping->setEnabled(e.grouping);
    m_cmbGrouping->setEnabled(e.grouping);
    m_lblSorting->setEnabled(e.sorting);
    m_cmbSorting->setEnabled(e.sorting);
    for (QWidget* w : {static_cast<QWidget*>(m_lblLimit), static_cast<QWidget*>(m_cmbTopBottom),
                       static_cast<QWidget*>(m_txtNumItems), static_cast<QWidget*>(m_cmbItemsOrPercent)})
        w->setEnabled(e.limits);
    m_lblIgnoreThisDomain->setEnabled(e.ignoreSource);
    m_txtIgnoreThisDomain->setEnabled(e.ignoreSource);
    // Even with OK enabled, ok() checks again with propertiesOkProblem before it accepts.
    m_cmdOK->setEnabled(e.ok);
}

void PropertiesDialog::pressGraphStyle(int style) {
    m_selectedGraphStyle = style;
    // Only the button matching the style stays checked. Style 0 clears them all, which also undoes
    // the check a QToolButton gives itself when clicked.
    for (int i = 0; i < 10; ++i) m_styleButtons[i]->setChecked(i + 1 == style);
    EnableOK();
}

// ---- Tabs, keys and OK -----------------------------------------------------------------------

void PropertiesDialog::SetTab(int tab) {
    // Numbers outside 1 to the current tab count are ignored; for example, SetTab(2) after
    // keepGeneralOnly does nothing.
    if (tab >= 1 && tab <= m_tabs->count()) m_tabs->setCurrentIndex(tab - 1);
}

int PropertiesDialog::currentTab() const { return m_tabs->currentIndex() + 1; }

void PropertiesDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        m_context.services.help.ShowHelpTopic("Properties " + std::to_string(currentTab()));
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PropertiesDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when the window is
    // restored, so centering and setting focus happen only when the program itself shows the
    // dialog.
    if (event->spontaneous()) return;
    CenterForm(*this);
    if (m_sectionOrText) m_txtName->setFocus();
}

void PropertiesDialog::ok() {
    // The rule check comes first, so a rule message appears before the name box is trimmed or
    // looked up.
    const std::string problem = propertiesOkProblem(state());
    if (!problem.empty()) {
        m_context.ask(problem, Icon::Critical);
        return;
    }
    // The trimmed name is shown in the box before the comparison. A change of case only, such as
    // "sales" to "Sales", skips ValidateElementName and its lookup in m_table.
    std::string name(trimBlanks(m_txtName->text().toStdString()));
    m_txtName->setText(QString::fromStdString(name));
    if (!equalsNoCase(name, m_originalName)) {
        const bool accepted = ValidateElementName(m_context, name, m_table);
        m_txtName->setText(QString::fromStdString(name));
        if (!accepted) return;
    }
    // EditElementProperties tests for this exact tag; Cancel and the close box never set it.
    m_tag = "OK";
    accept();
}

bool EditElementProperties(DesignContext& context, const std::string& table, std::string& name, bool editable,
                           QWidget* parent) {
    // The toolbox stays out of the topmost band for the whole load, the modal run and the save.
    ToolboxAside aside(context);
    // With an empty name nothing is loaded, so the dialog shows whatever context.element already
    // holds.
    if (!name.empty()) LoadElement(context.reports, table, name, context.element);
    PropertiesDialog dialog(context, table, parent);
    dialog.FillPropertiesForm(context.element);
    // The key the record was found under is kept so that SaveElement gets it even when the
    // record's Name was changed in the dialog.
    const std::string original = name;
    dialog.exec();
    bool saved = false;
    // Without editable, OK is still accepted by the dialog, but nothing is read back or saved.
    if (dialog.tag() == "OK" && editable) {
        context.element = dialog.ReadPropertiesForm();
        SaveElement(context.reports, table, original, context.element);
        saved = true;
    }
    // Afterwards name holds context.element.Name, which is the edited name after a save and
    // otherwise the name as loaded.
    name = context.element.Name;
    return saved;
}

}  // namespace sestral::designer
