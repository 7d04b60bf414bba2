// The tree of the design window's outline and of the toolbox: its nodes can be dragged
// from one to the other (the tree decides nothing about a drop; its owner does), a node's
// text can be typed in place (the owner decides what becomes of it: the item's own text is
// never changed by the edit), and it tells of the Delete key and of the right mouse button.
#pragma once

#include <QTreeWidget>
#include <functional>

namespace sestral::designer {

class ElementTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit ElementTree(QWidget* parent = nullptr);

    // The data role of the kind a node shows (1 for a section, 2 to 5 for the others): the
    // same in both trees, so a node dragged from one keeps its kind in the other.
    static constexpr int kPictureRole = Qt::UserRole + 2;

    // Whether the item may be dragged; every item when unset.
    std::function<bool(QTreeWidgetItem*)> canDrag;
    // Whether a drag that started in `source` may be dropped here; none when unset.
    std::function<bool(QObject* source)> acceptsFrom;

    // Starts typing the item's text in place.
    void editLabel(QTreeWidgetItem* item);

signals:
    void dropped(QObject* source, const QPoint& position);
    // The text typed, on Enter or when the editor loses the focus.
    void labelEdited(const QString& text);
    // Every end of an edit, after labelEdited when there was one.
    void labelEditEnded();
    void deletePressed();
    void rightButtonReleased(const QPoint& globalPosition);

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace sestral::designer
