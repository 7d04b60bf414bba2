/*
 * Chooses a folder from a file system model that shows directories only. Beside the tree is a list
 * of places: root, home and each ready mounted volume, without duplicates. Choosing a place roots
 * the tree there. setFolder picks the place that holds a folder, then selects, scrolls to and
 * expands the folder. OK stores the current folder as the tag and Cancel clears it; choose runs
 * the picker modally and returns that tag.
 */
#include "dialogs/folder_picker.h"

#include <QDir>
#include <QFileSystemModel>
#include <QStorageInfo>

#include "ui_folder_picker.h"

namespace sestral::designer {

FolderPicker::FolderPicker(QWidget* parent)
    : SmallDialog(parent), m_ui(std::make_unique<Ui::FolderPicker>()), m_model(new QFileSystemModel(this)) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_model->setRootPath("/");
    m_ui->dirCtrl->setModel(m_model);
    // Only the name column stays; the model's other columns are hidden.
    for (int column = 1; column < m_model->columnCount(); ++column) m_ui->dirCtrl->hideColumn(column);
    m_ui->dirCtrl->setSortingEnabled(true);
    m_ui->dirCtrl->sortByColumn(0, Qt::AscendingOrder);

    // Root comes first, so it is the place shown at the start and the one that holds any absolute
    // path no other place holds.
    QStringList places{QDir::rootPath(), QDir::homePath()};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady() && !places.contains(volume.rootPath()))
            places << volume.rootPath();
    m_ui->drvCtrl->addItems(places);
    // Connected after addItems, so filling the list does not call showPlace; the first place is
    // shown by the explicit call below.
    connect(m_ui->drvCtrl, &QComboBox::currentTextChanged, this, &FolderPicker::showPlace);
    showPlace(places.front());

    connect(m_ui->cmdOK, &QPushButton::clicked, this, [this] {
        m_tag = folder();
        accept();
    });
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, [this] {
        m_tag.clear();
        reject();
    });
}

FolderPicker::~FolderPicker() = default;

std::string FolderPicker::choose(QWidget* parent, const std::string& folder) {
    FolderPicker picker(parent);
    picker.setFolder(folder);
    picker.exec();
    return picker.tag();
}

void FolderPicker::showPlace(const QString& root) {
    if (!QDir(root).exists()) return;  // a place that cannot be read keeps the tree as it is
    m_ui->dirCtrl->setRootIndex(m_model->index(root));
    m_ui->dirCtrl->setCurrentIndex(m_model->index(root));
}

void FolderPicker::setFolder(const std::string& folder) {
    const QString path = QDir::cleanPath(QString::fromStdString(folder));
    if (path.isEmpty() || !QDir(path).exists()) return;
    // The place that holds the folder: the longest one that is a beginning of its path.
    int best = -1;
    for (int i = 0; i < m_ui->drvCtrl->count(); ++i) {
        const QString place = m_ui->drvCtrl->itemText(i);
        // Example: for "/mnt/data/x" with places "/" and "/mnt/data", both match and the longer
        // "/mnt/data" wins. The added '/' keeps "/mnt/data" from holding "/mnt/database".
        const bool holds = path == place || path.startsWith(place.endsWith('/') ? place : place + '/');
        if (holds && (best < 0 || place.size() > m_ui->drvCtrl->itemText(best).size())) best = i;
    }
    // Changing the place emits the text change, so showPlace re-roots the tree before the folder
    // is selected inside it.
    if (best >= 0) m_ui->drvCtrl->setCurrentIndex(best);
    const QModelIndex index = m_model->index(path);
    m_ui->dirCtrl->setCurrentIndex(index);
    m_ui->dirCtrl->scrollTo(index);
    m_ui->dirCtrl->expand(index);
}

std::string FolderPicker::folder() const {
    const QModelIndex current = m_ui->dirCtrl->currentIndex();
    // With no current index the result is "", the same as Cancel's tag.
    return current.isValid() ? m_model->filePath(current).toStdString() : "";
}

}  // namespace sestral::designer
