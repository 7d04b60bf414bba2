// The folder picker: a tree of folders and a list of the places folders live on (the
// mounted file systems and the home folder), in the role of the drive list.
#pragma once

#include <memory>
#include <string>

#include "widgets/small_dialog.h"

class QFileSystemModel;

namespace Ui {
class FolderPicker;
}

namespace sestral::designer {

class FolderPicker : public SmallDialog {
    Q_OBJECT
public:
    explicit FolderPicker(QWidget* parent = nullptr);
    ~FolderPicker() override;

    // Shows the picker modally, starting at `folder` when it exists; the chosen folder or
    // "" on Cancel.
    static std::string choose(QWidget* parent, const std::string& folder);

    // Shows the place that holds the folder and the folder in the tree; a folder that does
    // not exist changes nothing.
    void setFolder(const std::string& folder);
    std::string folder() const;
    const std::string& tag() const { return m_tag; }

private:
    void showPlace(const QString& root);

    std::unique_ptr<Ui::FolderPicker> m_ui;
    QFileSystemModel* m_model;
    std::string m_tag;
};

}  // namespace sestral::designer
