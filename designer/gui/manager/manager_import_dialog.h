// The Database Manager's import dialog: which definitions to copy from the import database.
// Only the site-name groups can be chosen in this system; the other boxes stay disabled, and
// the dialog says why.
#pragma once

#include <memory>
#include <optional>

#include "manager/database_manager.h"
#include "widgets/small_dialog.h"

namespace Ui {
class ManagerImportDialog;
}

namespace sestral::designer {

class ManagerImportDialog : public SmallDialog {
    Q_OBJECT
public:
    explicit ManagerImportDialog(QWidget* parent = nullptr);
    ~ManagerImportDialog() override;

    // Shows the dialog modally: the boxes checked at OK, nothing on Cancel.
    static std::optional<ImportTables> ask(QWidget* parent);

    ImportTables checked() const;

private:
    void UpdateImportOkButton();

    std::unique_ptr<Ui::ManagerImportDialog> m_ui;
};

}  // namespace sestral::designer
