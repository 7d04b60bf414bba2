// The element Properties dialog: an element's name, caption and description, and for tables
// and graphs what it reports (one of the report kinds or a crosstab of two fields), how it
// is shown, what it calculates, how it groups, sorts and limits its rows and how it
// consolidates time. A section or text element gets the General tab alone.
//
// The dialog edits a copy of the element record; what it does not show (the element's own
// filter, the ad categories, the substitution of group names) is carried through unchanged.
// Which controls are enabled and what OK refuses are the rules of design/element_rules.h.
#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "design/element_rules.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace sestral::designer {

struct DesignContext;

class PropertiesDialog : public QDialog {
    Q_OBJECT
public:
    // Names are checked against `table` when they change.
    PropertiesDialog(DesignContext& context, std::string table, QWidget* parent = nullptr);
    ~PropertiesDialog() override;

    void FillPropertiesForm(const ElementSettings& element);
    // The element as the controls show it, on top of the one the dialog was filled from.
    ElementSettings ReadPropertiesForm() const;

    void SetTab(int tab);  // 1 General, 2 Definition, 3 Options
    int currentTab() const;
    // The controls' state as the rules read it; the rules applied to the controls.
    PropertiesState state() const;
    void EnableOK();
    int NumCalcs() const { return designer::NumCalcs(state()); }
    // Presses (or releases, with 0) a graph style button as a click would.
    void pressGraphStyle(int style);
    int selectedGraphStyle() const { return m_selectedGraphStyle; }

    // "OK" after OK's checks; "" otherwise.
    const std::string& tag() const { return m_tag; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildGeneral(QWidget* page);
    void buildDefinition(QWidget* page);
    void buildOptions(QWidget* page);
    // Only the General tab: a section or a text element.
    void keepGeneralOnly();
    void ok();

    DesignContext& m_context;
    std::string m_table;
    std::string m_originalName;
    ElementSettings m_element;
    bool m_sectionOrText = false;
    int m_selectedGraphStyle = 0;
    std::string m_tag;

    QTabWidget* m_tabs;
    QLineEdit* m_txtName;
    QLineEdit* m_txtDisplayAs;
    QPlainTextEdit* m_txtDescription;
    QRadioButton* m_optType[2];
    QComboBox* m_cmbShow;
    QCheckBox* m_chkUseDomainNotURL;
    QComboBox* m_cmbCrosstabDown;
    QLabel* m_lblBy;
    QComboBox* m_cmbCrosstabAcross;
    QCheckBox* m_chkText;
    QCheckBox* m_chkAlwaysShowAsTable;
    QCheckBox* m_chkGraph;
    QWidget* m_tlbGraphStyle;
    std::array<QToolButton*, 10> m_styleButtons{};
    std::array<QCheckBox*, kCalculationCount> m_chkCalculate{};
    QLabel* m_lblGrouping;
    QComboBox* m_cmbGrouping;
    QLabel* m_lblSorting;
    QComboBox* m_cmbSorting;
    QLabel* m_lblLimit;
    QComboBox* m_cmbTopBottom;
    QLineEdit* m_txtNumItems;
    QComboBox* m_cmbItemsOrPercent;
    QLineEdit* m_txtMinHits;
    QLabel* m_lblIgnoreThisDomain;
    QLineEdit* m_txtIgnoreThisDomain;
    QComboBox* m_cmbConsolidation;
    QPushButton* m_cmdOK;
    QPushButton* m_cmdCancel;
    QPushButton* m_cmdHelp;
};

// Opens the dialog on the element `name` of `table`, or on the record the context holds
// when the table has no such row (a new toolbox element). An editable dialog's OK writes the
// element back under the name it had when the dialog opened, so a new name renames it; a
// read-only one saves nothing. True when the element was written; `name` is the element's
// name after the dialog.
bool EditElementProperties(DesignContext& context, const std::string& table, std::string& name, bool editable,
                           QWidget* parent);

}  // namespace sestral::designer
