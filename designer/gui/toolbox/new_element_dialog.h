// The New Report Element dialog of the toolbox: the new element's name and its type. OK
// checks the name against the toolbox and stays open after a refusal; Cancel and the close
// box give nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "widgets/small_dialog.h"

namespace Ui {
class NewElementDialog;
}

namespace sestral::designer {

struct DesignContext;

class NewElementDialog : public SmallDialog {
    Q_OBJECT
public:
    // `table` is where names must be new.
    NewElementDialog(DesignContext& context, std::string table, QWidget* parent = nullptr);
    ~NewElementDialog() override;

    // Chooses the type option (0 Section .. 4 Combined Table and Graph).
    void setType(int option);
    // The chosen option, 0..4.
    int type() const;
    // The accepted name; "" until OK accepted one, and after Cancel.
    const std::string& tag() const { return m_tag; }

private:
    void ok();

    std::unique_ptr<Ui::NewElementDialog> m_ui;
    DesignContext& m_context;
    std::string m_table;
    std::string m_tag;
};

}  // namespace sestral::designer
