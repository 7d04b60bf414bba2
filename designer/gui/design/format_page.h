// The Format tab of the design window: the look of the eight kinds of report text (normal
// text, section, title, description, the labels and values of tables and their tops), each
// with alignment, back colour, text colour, font, size, bold and italic, shown live in a
// small preview of a report page; and the graph's back colour.
//
// Each item is written into the report's row by itself when another item is chosen, and the
// current one when the design window's OK saves (save()). The items are shown one after the
// other when the report is loaded, so that every preview label shows its own look.
#pragma once

#include <QWidget>
#include <array>
#include <string>
#include <vector>

#include "reportdb/report_records.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;

namespace sestral::designer {

struct DesignContext;
class ColourSwatch;

class FormatPage : public QWidget {
    Q_OBJECT
public:
    FormatPage(DesignContext& context, QWidget* parent = nullptr);
    ~FormatPage() override;

    // Shows the report's items, from the last ("Value") to the first ("Normal Text"), which
    // stays chosen; the font list also offers the fonts the items name. Nothing is written.
    void load(const std::string& report, const ReportSettings& settings);
    // Chooses an item of the list (0 "Normal Text" .. 7 "Value"): the item shown before is
    // saved first.
    void chooseItem(int entry);
    // Saves the item shown (the design window's OK).
    void save();
    const std::string& currentItem() const { return m_currentItem; }

    int graphBackColor() const;
    void setGraphBackColor(std::int32_t index);

    // The controls as the user works them.
    void setCustomColour(bool on);       // "Custom color" clicked
    void typeHexColour(bool text, const QString& typed);
    void clickSwatch(bool text);         // opens the colour dialog
    void setTableBorders(bool on);       // "Show table border lines" clicked

    // What the preview shows (for its tests and pictures).
    QLabel* previewLabel(FormatItem item) const;
    std::int32_t swatchColour(bool text) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPreview(QWidget* page);
    void LoadFormatItem(FormatItem item);
    void SaveFormatItem(FormatItem item);
    void SetFormatTable();
    void ShowPreviewBorders(bool on);
    void moveSelector(FormatItem item);
    void rememberTextColour();
    void showSwatchColour(bool text, std::int32_t windowsColour);
    FormatItem current() const;
    QColor textColourOf(std::int32_t windowsColour) const;

    DesignContext& m_context;
    std::string m_report;
    std::string m_currentItem;
    int m_currentEntry = -1;  // the list entry of m_currentItem
    std::array<std::int32_t, 8> m_textColours{};  // by list entry, Windows order
    std::vector<std::string> m_fonts;

    QComboBox* m_cmbFormat;
    QFrame* m_page;
    std::array<QLabel*, kFormatItemCount> m_preview{};  // by FormatItem
    QFrame* m_lineSection[2];
    QFrame* m_selector;
    QCheckBox* m_chkBold;
    QCheckBox* m_chkItalic;
    QComboBox* m_cmbSize;
    QComboBox* m_cmbFont;
    QCheckBox* m_chkColor;
    ColourSwatch* m_swatch[2];  // back, text
    QLabel* m_lblSwatch[2];
    QLineEdit* m_txtColour[2];
    QLabel* m_lblAlignment;
    QComboBox* m_cmbAlignment;
    QCheckBox* m_chkBorder;
    QComboBox* m_cmbGraphBackColor;
};

}  // namespace sestral::designer
