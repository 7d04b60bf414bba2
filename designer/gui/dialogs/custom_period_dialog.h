// The custom time period dialog: a starting and an ending date, each a date (with an
// optional time of day) or a number of days from today, read by the rule the engine's custom
// periods use. OK is enabled while both boxes hold text and refuses a bound it cannot read.
#pragma once

#include <memory>
#include <string>

#include "orvasta/value.h"
#include "widgets/small_dialog.h"

namespace Ui {
class CustomPeriodDialog;
}

namespace sestral::designer {

class Prompts;

class CustomPeriodDialog : public SmallDialog {
    Q_OBJECT
public:
    // `today` is the day number bounds count from.
    CustomPeriodDialog(Prompts& prompts, orvasta::DateTime today, QWidget* parent = nullptr);
    ~CustomPeriodDialog() override;

    // Fills the boxes from the kept bounds (customPeriodBoxText).
    void setBounds(const orvasta::Value& from, const orvasta::Value& to);
    std::string from() const;
    std::string to() const;
    // "OK" after OK accepted both bounds; "" otherwise.
    const std::string& tag() const { return m_tag; }

private:
    void ok();

    std::unique_ptr<Ui::CustomPeriodDialog> m_ui;
    Prompts& m_prompts;
    orvasta::DateTime m_today;
    std::string m_tag;
};

}  // namespace sestral::designer
