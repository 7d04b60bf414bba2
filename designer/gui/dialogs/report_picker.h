// The report picker: one report (the base of a new report) or, in its multiple form,
// several (the reports of a scheduled event). The choice is a list of names, so a name
// holding any character comes back whole.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "widgets/small_dialog.h"

namespace Ui {
class ReportPicker;
}

namespace sestral::designer {

class ReportPicker : public SmallDialog {
    Q_OBJECT
public:
    ReportPicker(const std::vector<std::string>& reports, bool multiple, QWidget* parent = nullptr);
    ~ReportPicker() override;

    // Shows the picker modally and gives the chosen names; none on Cancel.
    static std::vector<std::string> pick(const std::vector<std::string>& reports, bool multiple, QWidget* parent);

    // The choice after OK: the current name, or every selected name in list order.
    const std::vector<std::string>& chosen() const { return m_chosen; }

private:
    void ok();

    std::unique_ptr<Ui::ReportPicker> m_ui;
    bool m_multiple;
    std::vector<std::string> m_chosen;
};

}  // namespace sestral::designer
