// The design window: one report's outline and settings on seven tabs (Outline, Format,
// Filter, Output, Options, Log File, Database), with OK, Cancel and Help. The design visit
// (main/design_report.h) gives it the report's name in its tag, keeps the visit's transaction and
// waits until OK or Cancel ends the visit: OK writes the settings, the current format item
// and the outline order once more and leaves the tag as it is (the visit commits); Cancel
// empties the tag (the visit rolls back). The close box asks first; the window itself never
// closes: the visit unloads it.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "toolbox/design_context.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace sestral::designer {

class FormatPage;
class OutlinePage;
class SettingsPages;
class ToolboxWindow;

class DesignWindow : public QDialog {
    Q_OBJECT
public:
    // Prepares every page with its defaults. The context must outlive the window.
    explicit DesignWindow(DesignContext& context, QWidget* parent = nullptr);
    ~DesignWindow() override;

    void SetTab(int tab);  // 1..7
    int currentTab() const { return m_currentTab; }
    void SetWait(bool on);

    void setTag(const std::string& report);
    const std::string& tag() const { return m_tag; }
    // True from the visit's start until OK or Cancel ends it.
    bool designOpen() const { return m_designOpen; }
    void setDesignOpen(bool open) { m_designOpen = open; }

    void LoadReportOutline(const std::string& report);
    void LoadReportForm(const std::string& report);
    void SaveReportForm(const std::string& report);
    // The report description as the Options tab shows it.
    std::string description() const;

    void ok();
    void cancel();
    // Loads the toolbox when it is not loaded and shows it beside this window.
    void showToolbox();
    ToolboxWindow* toolbox() const;
    // Closes the window for good (the visit's end): the toolbox goes with it.
    void unload();

    OutlinePage& outlinePage() const { return *m_outline; }
    FormatPage& formatPage() const { return *m_format; }
    SettingsPages& settingsPages() const { return *m_settings; }
    DesignContext& context() const { return m_context; }

signals:
    // OK or Cancel ended the visit.
    void designClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void setDefaultButtons(bool on);

    DesignContext& m_context;
    std::string m_tag;
    bool m_designOpen = false;
    bool m_unloading = false;
    int m_currentTab = -1;

    QLabel* m_lblInfo;
    QTabBar* m_tabs;
    QStackedWidget* m_pages;
    SettingsPages* m_settings;
    OutlinePage* m_outline;
    FormatPage* m_format;
    QPushButton* m_cmdOK;
    QPushButton* m_cmdCancel;
    QPushButton* m_cmdHelp;
};

}  // namespace sestral::designer
