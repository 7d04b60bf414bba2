/*
 * Builds the report designer's format page: a clickable miniature page previews each format item,
 * and beside it are controls for font, size, bold, italic, alignment, custom back and text
 * colours, table borders and the graph back colour. Choosing an item, from the list or by clicking
 * its preview label, goes through chooseItem. That first writes the controls back to the report
 * for the item shown until now, then loads the new item's stored columns and redraws its preview.
 * Control changes only redraw the preview through SetFormatTable; they reach the report when
 * another item is chosen or save() runs. Reads and writes do nothing until load has set a report
 * name.
 */
#include "design/format_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <functional>

#include "toolbox/design_context.h"
#include "widgets/dialog_helpers.h"
#include "design/format_item.h"
#include "design/report_form.h"
#include "text_helpers.h"

namespace sestral::designer {

// A colour sample: a colour in Windows byte order, or a system colour (the item has none of
// its own), which shows crossed out.
class ColourSwatch : public QFrame {
public:
    explicit ColourSwatch(QWidget* parent) : QFrame(parent) {
        // The fixed 34×22 size leaves room for the raised frame around the painted colour.
        setRaisedFrame(*this);
        setFixedSize(34, 22);
        setCursor(Qt::PointingHandCursor);
    }
    std::int32_t colour() const { return m_colour; }
    // The raw value decides whether the swatch is crossed out; the shown QColor is what is
    // painted, so callers resolve system colours to palette colours first.
    void setColour(std::int32_t colour, const QColor& shown) {
        m_colour = colour;
        m_shown = shown;
        update();
    }
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        QPainter p(this);
        const QRect inside = contentsRect();
        // A disabled swatch shows the plain button colour, so turning custom colour off hides the
        // chosen colour without losing it.
        p.fillRect(inside, isEnabled() ? m_shown : palette().color(QPalette::Button));
        if (isSystemColour(m_colour)) {
            p.setPen(QPen(palette().color(QPalette::Mid), 1));
            p.drawLine(inside.bottomLeft(), inside.topRight());
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Only a left press with a callback set does anything; the press is not passed on to
        // QFrame.
        if (event->button() == Qt::LeftButton && clicked) clicked();
    }

private:
    // A new swatch holds the system button-face colour, so it paints crossed out until a colour is
    // set.
    std::int32_t m_colour = kButtonFace;
    QColor m_shown;
};

namespace {

// The explicit length lets views that are not null-terminated convert correctly.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// Linear search for the list entry that shows the given item; when no entry maps to it, the result
// is entry 0, the same entry the event filter uses for clicks on the page itself.
int entryOf(FormatItem item) {
    for (int entry = 0; entry < kFormatListCount; ++entry)
        if (formatItemOfEntry(entry) == item) return entry;
    return 0;
}

// Indexed by the item's integer value, so the order must follow FormatItem's and the array must
// hold kFormatItemCount names.
const char* const kLabelNames[kFormatItemCount] = {"lblFormatTitle",    "lblFormatDescription", "lblFormatLabelTop",
                                                   "lblFormatValueTop", "lblFormatLabel",       "lblFormatValue",
                                                   "lblFormatMiscText", "lblFormatSection"};
// The six items that make up the preview table; only these get border boxes in ShowPreviewBorders.
const FormatItem kTableItems[] = {FormatItem::Title, FormatItem::Description, FormatItem::Label,
                                  FormatItem::Value, FormatItem::LabelTop,    FormatItem::ValueTop};

}  // namespace

FormatPage::FormatPage(DesignContext& context, QWidget* parent) : QWidget(parent), m_context(context) {
    setObjectName("pctTab_1");
    // One remembered text colour per list entry; kButtonText means "no colour of its own", which
    // lets SetFormatTable spread the Normal Text colour to that entry.
    m_textColours.fill(kButtonText);
    m_cmbFormat = new QComboBox(this);
    m_cmbFormat->setObjectName("cmbFormat");
    for (std::string_view entry : kFormatListEntries) m_cmbFormat->addItem(qt(entry));
    // No entry is selected at first, so m_currentItem stays empty and SetFormatTable ignores the
    // signals fired while the combos are filled.
    m_cmbFormat->setCurrentIndex(-1);

    auto* previewArea = new QWidget(this);
    previewArea->setObjectName("fraPreview");
    // The 312×212 area is 4 pixels larger on each side than the 304×204 page, leaving room for the
    // selector frame drawn around the page.
    previewArea->setFixedSize(312, 212);
    buildPreview(previewArea);

    m_chkBold = new QCheckBox("&Bold", this);
    m_chkBold->setObjectName("chkFormatBold");
    m_chkItalic = new QCheckBox("&Italic", this);
    m_chkItalic->setObjectName("chkFormatItalic");
    m_cmbSize = new QComboBox(this);
    m_cmbSize->setObjectName("cmbFormatSize");
    for (std::string_view entry : kFormatSizeEntries) m_cmbSize->addItem(qt(entry));
    m_cmbFont = new QComboBox(this);
    m_cmbFont->setObjectName("cmbFormatFont");
    m_cmbFont->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_cmbFont->setMinimumContentsLength(16);
    m_chkColor = new QCheckBox("C&ustom color", this);
    m_chkColor->setObjectName("chkFormatColor");
    const char* const swatchNames[] = {"lblFormatBackColor", "lblFormatTextColor"};
    const char* const swatchCaptions[] = {"Bac&k", "Te&xt"};
    const char* const boxNames[] = {"txtFormatBackColor", "txtFormatTextColor"};
    for (int i = 0; i < 2; ++i) {
        m_swatch[i] = new ColourSwatch(this);
        m_swatch[i]->setObjectName(swatchNames[i]);
        m_txtColour[i] = new QLineEdit(this);
        m_txtColour[i]->setObjectName(boxNames[i]);
        // Ten characters leave room for the hex name that showSwatchColour writes back.
        m_txtColour[i]->setMaxLength(10);
        m_txtColour[i]->setMaximumWidth(80);
        m_lblSwatch[i] = new QLabel(swatchCaptions[i], this);
        m_lblSwatch[i]->setBuddy(m_txtColour[i]);
        const bool text = i == 1;
        // The swatch click goes through m_context.run, as list choices and preview clicks do.
        m_swatch[i]->clicked = [this, text] { m_context.run([this, text] { clickSwatch(text); }); };
        // textEdited fires only on user typing, not on the setText in showSwatchColour, so writing
        // the hex name back cannot start a loop.
        connect(m_txtColour[i], &QLineEdit::textEdited, this,
                [this, text](const QString& typed) { typeHexColour(text, typed); });
    }
    m_cmbAlignment = new QComboBox(this);
    m_cmbAlignment->setObjectName("cmbFormatAlignment");
    for (std::string_view entry : kFormatAlignments) m_cmbAlignment->addItem(qt(entry));
    m_lblAlignment = new QLabel("&Alignment", this);
    m_lblAlignment->setBuddy(m_cmbAlignment);
    m_chkBorder = new QCheckBox("Show table bo&rder lines", this);
    m_chkBorder->setObjectName("chkFormatBorder");
    m_cmbGraphBackColor = new QComboBox(this);
    m_cmbGraphBackColor->setObjectName("cmbGraphBackColor");
    for (std::string_view entry : kGraphBackColors) m_cmbGraphBackColor->addItem(qt(entry));
    auto* graphLabel = new QLabel("&Graph back color", this);
    graphLabel->setBuddy(m_cmbGraphBackColor);

    auto* itemLabel = new QLabel("I&tem", this);
    itemLabel->setBuddy(m_cmbFormat);
    auto* controls = new QGridLayout;
    int row = 0;
    controls->addWidget(itemLabel, row, 0);
    controls->addWidget(m_cmbFormat, row++, 1, 1, 3);
    controls->addWidget(m_chkBold, row, 0, 1, 2);
    controls->addWidget(m_chkItalic, row++, 2, 1, 2);
    auto* sizeLabel = new QLabel("&Size", this);
    sizeLabel->setBuddy(m_cmbSize);
    controls->addWidget(sizeLabel, row, 0);
    controls->addWidget(m_cmbSize, row++, 1, 1, 3);
    auto* fontLabel = new QLabel("&Font", this);
    fontLabel->setBuddy(m_cmbFont);
    controls->addWidget(fontLabel, row, 0);
    controls->addWidget(m_cmbFont, row++, 1, 1, 3);
    controls->addWidget(m_chkColor, row++, 0, 1, 4);
    for (int i = 0; i < 2; ++i) {
        controls->addWidget(m_lblSwatch[i], row, 0);
        controls->addWidget(m_swatch[i], row, 1);
        controls->addWidget(m_txtColour[i], row++, 2, 1, 2);
    }
    controls->addWidget(m_lblAlignment, row, 0);
    controls->addWidget(m_cmbAlignment, row++, 1, 1, 3);
    controls->setRowStretch(row, 1);
    controls->setColumnStretch(3, 1);

    auto* left = new QVBoxLayout;
    left->addWidget(previewArea);
    left->addWidget(m_chkBorder);
    auto* graph = new QHBoxLayout;
    graph->addWidget(graphLabel);
    graph->addWidget(m_cmbGraphBackColor);
    graph->addStretch();
    left->addLayout(graph);
    left->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(18);
    layout->addLayout(left);
    layout->addLayout(controls, 1);

    std::vector<std::string> screen;
    for (const QString& family : QFontDatabase::families()) screen.push_back(family.toStdString());
    // Before any report is loaded the font list is built from the screen families alone, with no
    // stored fonts.
    m_fonts = fontListEntries(screen, {});
    for (const std::string& font : m_fonts) m_cmbFont->addItem(QString::fromStdString(font));
    m_cmbFont->setCurrentIndex(0);
    // Size entry 2 is the default until an item's stored size replaces it.
    m_cmbSize->setCurrentIndex(2);
    m_cmbAlignment->setCurrentIndex(0);
    for (int i = 0; i < 2; ++i) showSwatchColour(i == 1, i == 1 ? kButtonText : kButtonFace);

    // activated fires only on user choice; chooseItem itself sets the current index, and that must
    // not choose again.
    connect(m_cmbFormat, &QComboBox::activated, this, [this](int entry) { m_context.run([=, this] { chooseItem(entry); }); });
    // toggled and currentIndexChanged also fire on programmatic changes, so loading an item
    // redraws the preview as each control is set.
    for (QCheckBox* box : {m_chkBold, m_chkItalic}) connect(box, &QCheckBox::toggled, this, &FormatPage::SetFormatTable);
    for (QComboBox* box : {m_cmbSize, m_cmbFont, m_cmbAlignment})
        connect(box, &QComboBox::currentIndexChanged, this, &FormatPage::SetFormatTable);
    // clicked, unlike toggled, fires only for the user, so setChecked in LoadFormatItem does not
    // reset the swatches through setCustomColour.
    connect(m_chkColor, &QCheckBox::clicked, this, &FormatPage::setCustomColour);
    connect(m_chkBorder, &QCheckBox::clicked, this, &FormatPage::setTableBorders);
}

FormatPage::~FormatPage() = default;

void FormatPage::buildPreview(QWidget* area) {
    m_page = new QFrame(area);
    m_page->setObjectName("lblFormatPage");
    m_page->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_page->setAutoFillBackground(true);
    m_page->setGeometry(4, 4, 304, 204);
    // Filtering the page and each label turns a press anywhere on the preview into an item choice.
    m_page->installEventFilter(this);
    const struct {
        FormatItem item;
        const char* text;
        QRect place;
    } labels[] = {
        {FormatItem::Section, "Section", {10, 10, 282, 22}},
        {FormatItem::NormalText, "Normal Text", {10, 40, 282, 18}},
        {FormatItem::Title, "Title", {32, 68, 240, 20}},
        {FormatItem::Description, "Description", {32, 88, 240, 18}},
        {FormatItem::LabelTop, "Label Top", {32, 106, 120, 18}},
        {FormatItem::ValueTop, "Value Top", {152, 106, 120, 18}},
        {FormatItem::Label, " Label \n  Label \n  Label ", {32, 124, 120, 54}},
        {FormatItem::Value, " Value \n  Value \n  Value ", {152, 124, 120, 54}},
    };
    for (const auto& l : labels) {
        auto* label = new QLabel(l.text, m_page);
        label->setObjectName(kLabelNames[static_cast<int>(l.item)]);
        label->setGeometry(l.place);
        label->setAlignment(Qt::AlignCenter);
        // The "back" property holds each label's back colour in raw form; SetFormatTable reads the
        // Section label's value to decide whether the section lines show.
        label->setProperty("back", kButtonFace);
        label->installEventFilter(this);
        m_preview[static_cast<int>(l.item)] = label;
    }
    for (int i = 0; i < 2; ++i) {
        m_lineSection[i] = new QFrame(m_page);
        m_lineSection[i]->setObjectName(QString("lineSection_%1").arg(i));
        m_lineSection[i]->setFrameStyle(QFrame::HLine | QFrame::Plain);
        // One line at y 8 and one at y 32 frame the Section label, which spans y 10 to 32.
        m_lineSection[i]->setGeometry(10, i == 0 ? 8 : 32, 282, 2);
    }
    // The selector is a child of the area, not the page, so it can also surround the whole page
    // when Normal Text is chosen.
    m_selector = new QFrame(area);
    m_selector->setObjectName("Selector");
    m_selector->setStyleSheet("QFrame#Selector { border: 2px solid red; background: transparent; }");
    // Clicks pass through the selector to the label under it.
    m_selector->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_selector->hide();
}

QLabel* FormatPage::previewLabel(FormatItem item) const { return m_preview[static_cast<int>(item)]; }

std::int32_t FormatPage::swatchColour(bool text) const { return m_swatch[text ? 1 : 0]->colour(); }

// Before any choice m_currentEntry is -1; clamping to 0 makes the result entry 0's item.
FormatItem FormatPage::current() const { return formatItemOfEntry(std::max(0, m_currentEntry)); }

bool FormatPage::eventFilter(QObject* watched, QEvent* event) {
    // A press on a label picks its entry; a press on the page or an unmatched object keeps entry
    // 0. The press is consumed, so labels see no further handling of it.
    if (event->type() == QEvent::MouseButtonPress) {
        int entry = 0;  // the page and the normal text choose "Normal Text"
        for (int i = 0; i < kFormatItemCount; ++i)
            if (watched == m_preview[i]) entry = entryOf(static_cast<FormatItem>(i));
        m_context.run([this, entry] { chooseItem(entry); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Items --------------------------------------------------------------------------------

void FormatPage::load(const std::string& report, const ReportSettings& settings) {
    // The report name set here lets LoadFormatItem and SaveFormatItem read and write.
    m_report = report;
    std::vector<std::string> stored;
    for (const FormatSettings& format : settings.Format) stored.push_back(format.Font);
    std::vector<std::string> screen;
    for (const QString& family : QFontDatabase::families()) screen.push_back(family.toStdString());
    // The font list joins screen families with the fonts stored in this report's formats before
    // any item selects one by name.
    m_fonts = fontListEntries(screen, stored);
    m_cmbFont->clear();
    for (const std::string& font : m_fonts) m_cmbFont->addItem(QString::fromStdString(font));
    m_cmbFont->setCurrentIndex(0);
    setGraphBackColor(settings.GraphBackColor);
    m_currentItem.clear();
    // Walking from the last entry down to 0 loads every item into the preview and records each
    // text colour. Entry 0, Normal Text, comes last, so its colour spread reaches every item
    // without a colour of its own, and it remains the chosen item. Columns an item lacks keep what
    // the controls held from the item before.
    for (int entry = kFormatListCount - 1; entry >= 0; --entry) {
        m_currentItem.clear();  // shown, not saved: the items are as the row holds them
        m_currentEntry = -1;
        chooseItem(entry);
    }
    ShowPreviewBorders(m_chkBorder->isChecked());
}

void FormatPage::chooseItem(int entry) {
    // The list already shows the new entry when it reports a choice: the item shown until now
    // is the one this page remembers.
    if (!m_currentItem.empty()) SaveFormatItem(current());
    // Needed when the choice came from a preview click; for list choices the index is already set.
    m_cmbFormat->setCurrentIndex(entry);
    m_currentEntry = entry;
    // The entry must lie in 0 to kFormatListCount − 1, since it indexes the entry names directly.
    m_currentItem = std::string(kFormatListEntries[entry]);
    const FormatItem item = formatItemOfEntry(entry);
    moveSelector(item);
    // The controls' change signals fire while loading, and each redraws the new item with partly
    // loaded values; the final SetFormatTable then applies the full state.
    LoadFormatItem(item);
    // The loaded text colour is recorded before redrawing, so a Normal Text redraw spreads its
    // colour correctly.
    rememberTextColour();
    SetFormatTable();
}

void FormatPage::save() {
    // Writes pending control values for the shown item; nothing is written before an item has been
    // chosen.
    if (!m_currentItem.empty()) SaveFormatItem(current());
}

void FormatPage::moveSelector(FormatItem item) {
    QRect around;
    if (item == FormatItem::NormalText) {
        const QRect page = m_page->geometry();
        around = QRect(page.left() - 1 + 1, page.top() - 1, page.width() + 2, page.height() + 2);
    } else {
        const QLabel* label = previewLabel(item);
        // Label geometry is relative to the page, so it is mapped into the area's coordinates. For
        // Title at (32,68,240,20) on the page at (4,4), this gives (35,71) with size 242×22, and
        // after the adjustment below (34,70,244,24); the 2-pixel red border then sits just outside
        // the label.
        around = QRect(m_page->mapToParent(label->geometry().topLeft()) - QPoint(1, 1),
                       label->size() + QSize(2, 2));
    }
    m_selector->setGeometry(around.adjusted(-1, -1, 1, 1));
    m_selector->show();
    // Raising keeps the selector above the page and labels it surrounds.
    m_selector->raise();
}

void FormatPage::LoadFormatItem(FormatItem item) {
    if (m_report.empty()) return;
    // Returns nothing when the report has no row for this item; then the controls keep their
    // values.
    const std::optional<FormatColumns> columns = designer::LoadFormatItem(m_context.reports, m_report, item);
    if (!columns) return;
    // Each column is applied only when present, and index columns only when inside the combo's
    // range; anything else leaves the control as it was.
    if (columns->alignment && *columns->alignment >= 0 && *columns->alignment < m_cmbAlignment->count())
        m_cmbAlignment->setCurrentIndex(*columns->alignment);
    // Stored colours are in the opposite byte order to the swatches, so they are swapped before
    // display.
    if (columns->backColor) showSwatchColour(false, SwapRedBlue(*columns->backColor));
    if (columns->textColor) showSwatchColour(true, SwapRedBlue(*columns->textColor));
    // Custom colour counts as on when either swatch differs from the system default pair of button
    // face and button text.
    m_chkColor->setChecked(!(swatchColour(false) == kButtonFace && swatchColour(true) == kButtonText));
    if (columns->bold) m_chkBold->setChecked(*columns->bold);
    if (columns->italic) m_chkItalic->setChecked(*columns->italic);
    if (columns->font) {
        const int index = findFontIndex(m_fonts, *columns->font);
        // A stored font not in the list leaves the current font entry selected.
        if (index >= 0) m_cmbFont->setCurrentIndex(index);
    }
    if (columns->size && *columns->size >= 0 && *columns->size < m_cmbSize->count())
        m_cmbSize->setCurrentIndex(*columns->size);
    if (columns->tableBorder) {
        m_chkBorder->setChecked(*columns->tableBorder != 0);
        // setChecked does not emit clicked, so the preview borders are updated here directly.
        ShowPreviewBorders(m_chkBorder->isChecked());
    }
}

void FormatPage::SaveFormatItem(FormatItem item) {
    if (m_report.empty()) return;
    FormatSettings format;
    // max(0, …) turns an empty selection (-1) into entry 0 before it is stored.
    format.Alignment = static_cast<std::int16_t>(std::max(0, m_cmbAlignment->currentIndex()));
    format.BackColor = SwapRedBlue(swatchColour(false));
    format.TextColor = SwapRedBlue(swatchColour(true));
    format.Font = m_cmbFont->currentText().toStdString();
    format.Size = std::max(0, m_cmbSize->currentIndex());
    format.Bold = m_chkBold->isChecked();
    format.Italic = m_chkItalic->isChecked();
    // The border flag is passed separately as 1 or 0; the shared checkbox's current state goes
    // with whichever item is saved.
    designer::SaveFormatItem(m_context.reports, m_report, item, format, m_chkBorder->isChecked() ? 1 : 0);
}

// ---- Colours ------------------------------------------------------------------------------

QColor FormatPage::textColourOf(std::int32_t colour) const {
    // The two system defaults map to the button palette roles, and other system colours map to
    // window text. A plain value holds red in the low byte, green next and blue in the third byte,
    // so 0x00336699 shows as red 0x99, green 0x66, blue 0x33.
    if (colour == kButtonFace) return palette().color(QPalette::Button);
    if (colour == kButtonText) return palette().color(QPalette::ButtonText);
    if (isSystemColour(colour)) return palette().color(QPalette::WindowText);
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

void FormatPage::showSwatchColour(bool text, std::int32_t colour) {
    const int i = text ? 1 : 0;
    m_swatch[i]->setColour(colour, textColourOf(colour));
    // The box shows the resolved colour as an upper-case #RRGGBB name, so a system colour shows
    // the palette's current value.
    m_txtColour[i]->setText(textColourOf(colour).name(QColor::HexRgb).toUpper());
}

// With no entry chosen (-1) the colour goes to entry 0's slot.
void FormatPage::rememberTextColour() { m_textColours[std::max(0, m_currentEntry)] = swatchColour(true); }

void FormatPage::setCustomColour(bool on) {
    m_chkColor->setChecked(on);
    // Turning custom colour off resets both swatches to the system pair and records that the item
    // has no text colour of its own; turning it on keeps the swatches, which SetFormatTable then
    // enables.
    if (!on) {
        showSwatchColour(false, kButtonFace);
        showSwatchColour(true, kButtonText);
        rememberTextColour();
    }
    SetFormatTable();
}

void FormatPage::typeHexColour(bool text, const QString& typed) {
    // A valid parse updates only the swatch, so the user's text stays as typed; an invalid string
    // leaves the swatch unchanged, but the preview is still redrawn.
    const std::optional<std::int32_t> value = parseHexColour(typed.toStdString());
    if (value) {
        const int i = text ? 1 : 0;
        m_swatch[i]->setColour(SwapRedBlue(*value), textColourOf(SwapRedBlue(*value)));
        if (text) rememberTextColour();
    }
    SetFormatTable();
}

void FormatPage::clickSwatch(bool text) {
    const std::int32_t colour = swatchColour(text);
    const QColor shown = textColourOf(colour);
    // The dialog's starting colour is the resolved colour packed with red in the low byte, so a
    // system colour opens as its current palette value.
    const std::int32_t initial = shown.red() | (shown.green() << 8) | (shown.blue() << 16);
    std::optional<std::int32_t> chosen;
    {
        // The ToolboxAside object lives only while the colour dialog is open.
        ToolboxAside aside(m_context);
        chosen = ShowColorDialog(m_context.prompts(), initial);
    }
    // A cancelled dialog leaves the swatch and preview unchanged.
    if (!chosen) return;
    showSwatchColour(text, *chosen);
    if (text) rememberTextColour();
    SetFormatTable();
}

void FormatPage::setTableBorders(bool on) {
    // The border choice reaches the report only through the next SaveFormatItem.
    m_chkBorder->setChecked(on);
    ShowPreviewBorders(on);
}

// ---- The preview --------------------------------------------------------------------------

void FormatPage::SetFormatTable() {
    // Control signals fire during construction and loading before any item is chosen; the redraw
    // waits until one is.
    if (m_currentItem.empty()) return;
    const FormatItem item = current();
    QLabel* label = previewLabel(item);
    QLabel* normal = previewLabel(FormatItem::NormalText);
    ShowPreviewBorders(m_chkBorder->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(m_cmbAlignment), static_cast<QWidget*>(m_lblAlignment),
                       static_cast<QWidget*>(m_chkColor), static_cast<QWidget*>(m_chkBold),
                       static_cast<QWidget*>(m_chkItalic)})
        w->setEnabled(true);

    // The shown alignment comes from previewAlignment, which depends on both the item and the
    // chosen alignment entry.
    switch (previewAlignment(item, m_cmbAlignment->currentIndex())) {
        case Alignment::Left: label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter); break;
        case Alignment::Right: label->setAlignment(Qt::AlignRight | Qt::AlignVCenter); break;
        case Alignment::Center: label->setAlignment(Qt::AlignCenter); break;
    }

    const bool custom = m_chkColor->isChecked();
    for (int i = 0; i < 2; ++i) {
        m_swatch[i]->setEnabled(custom);
        m_lblSwatch[i]->setEnabled(custom);
        m_txtColour[i]->setEnabled(custom);
    }
    QPalette colours = label->palette();
    const QColor normalText = normal->palette().color(QPalette::WindowText);
    // With custom colour off, the label's back colour is the system default, whatever the swatch
    // holds.
    const std::int32_t back = custom ? swatchColour(false) : kButtonFace;
    label->setProperty("back", back);
    // A label with the default back colour does not fill its background, so the page colour shows
    // through it.
    label->setAutoFillBackground(back != kButtonFace);
    colours.setColor(QPalette::Window, textColourOf(back));
    // Without a text colour of its own an item takes the normal text's; the normal text then
    // takes the window's.
    const QColor inherited = item == FormatItem::NormalText ? palette().color(QPalette::ButtonText) : normalText;
    const std::int32_t text = swatchColour(true);
    colours.setColor(QPalette::WindowText, custom && text != kButtonText ? textColourOf(text) : inherited);
    label->setPalette(colours);

    // The Normal Text colour goes to every item that has no text colour of its own.
    if (item == FormatItem::NormalText) {
        const QColor spread = colours.color(QPalette::WindowText);
        for (int entry = 0; entry < kFormatListCount; ++entry) {
            // Entry 0 is skipped, and so is any entry with a remembered colour of its own; only
            // items still at kButtonText take the spread colour.
            if (entry == 0 || m_textColours[entry] != kButtonText) continue;
            QLabel* other = previewLabel(formatItemOfEntry(entry));
            QPalette p = other->palette();
            p.setColor(QPalette::WindowText, spread);
            other->setPalette(p);
        }
    }

    // The section lines show only while the Section label has no back colour of its own.
    const bool plainSection = previewLabel(FormatItem::Section)->property("back").toInt() == kButtonFace;
    for (QFrame* line : m_lineSection) line->setVisible(plainSection);

    QFont font = m_page->font();
    // Entry 0 of the font list leaves the page font's family in place.
    if (m_cmbFont->currentIndex() > 0) font.setFamily(m_cmbFont->currentText());
    font.setBold(m_chkBold->isChecked());
    font.setItalic(m_chkItalic->isChecked());
    // The size index is clamped to 0–4 before indexing the point sizes, so -1 reads the first
    // size.
    font.setPointSize(kFormatSizePoints[std::clamp(m_cmbSize->currentIndex(), 0, 4)]);
    label->setFont(font);

    QPalette page = m_page->palette();
    // The whole page takes Normal Text's back colour when that label fills its own background;
    // otherwise it takes the button colour.
    page.setColor(QPalette::Window, normal->autoFillBackground() ? normal->palette().color(QPalette::Window)
                                                                 : palette().color(QPalette::Button));
    m_page->setPalette(page);
}

void FormatPage::ShowPreviewBorders(bool on) {
    QLabel* title = previewLabel(FormatItem::Title);
    // Title's frame shape tells whether the borders are on, so geometry changes only when the
    // state actually changes and repeated calls do not make the labels drift.
    const bool shown = title->frameShape() != QFrame::NoFrame;
    if (shown != on) {
        const int step = on ? 1 : -1;
        for (FormatItem item : kTableItems) {
            QLabel* label = previewLabel(item);
            // Turning borders on grows each table label by 1 pixel on every side, so Title at
            // (32,68,240,20) becomes (31,67,242,22); turning them off shrinks it back.
            label->setGeometry(label->geometry().adjusted(-step, -step, step, step));
        }
    }
    for (FormatItem item : kTableItems) previewLabel(item)->setFrameStyle(on ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
}

// ---- The graph's back colour --------------------------------------------------------------

int FormatPage::graphBackColor() const { return m_cmbGraphBackColor->currentIndex(); }

void FormatPage::setGraphBackColor(std::int32_t index) {
    // An index outside the combo's range leaves the current graph colour selected.
    if (index >= 0 && index < m_cmbGraphBackColor->count()) m_cmbGraphBackColor->setCurrentIndex(index);
}

}  // namespace sestral::designer
