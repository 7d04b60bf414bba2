// The name-entry dialog: a new report's name, or a site name group or one of its members.
// The caller gives the kind of name ("Report", "Group", "URL"), the caption and the text
// to start with; the dialog checks the name on OK (shell/name_rules.h) and stays open after a
// message.
#pragma once

#include <memory>
#include <string>

#include "widgets/small_dialog.h"

namespace Ui {
class NameDialog;
}

namespace sestral::designer {

class Prompts;

class NameDialog : public SmallDialog {
    Q_OBJECT
public:
    NameDialog(Prompts& prompts, std::string kind, QWidget* parent = nullptr);
    ~NameDialog() override;

    // Shows the dialog modally; the accepted name, or "" on Cancel.
    static std::string ask(Prompts& prompts, QWidget* parent, const std::string& kind, const std::string& caption,
                           const std::string& text = "");

    void setText(const std::string& text);
    // The accepted name; "" until OK accepted one, and after Cancel.
    const std::string& tag() const { return m_tag; }

private:
    void ok();

    std::unique_ptr<Ui::NameDialog> m_ui;
    Prompts& m_prompts;
    std::string m_kind;
    std::string m_tag;
};

}  // namespace sestral::designer
