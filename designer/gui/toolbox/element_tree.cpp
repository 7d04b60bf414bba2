/*
 * A QTreeWidget for dragging nodes between two trees and for typing a node's label in place, with
 * the owner deciding what either leads to. Drags are offered as copies. acceptsFrom vets every
 * drag stage, and an accepted drop is reported through dropped without changing the tree.
 * LabelDelegate sends the typed text out through labelEdited instead of writing it into the model.
 * The Delete key outside an edit and a right-button release become signals of their own.
 */
#include "toolbox/element_tree.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace sestral::designer {

namespace {

// Hands the typed text to the tree's owner instead of writing it into the item.
class LabelDelegate : public QStyledItemDelegate {
public:
    explicit LabelDelegate(ElementTree& tree) : QStyledItemDelegate(&tree), m_tree(tree) {
        connect(this, &QAbstractItemDelegate::closeEditor, &tree, &ElementTree::labelEditEnded);
    }

    // Emitting labelEdited instead of writing to the model is why the item's text stays as it was
    // after an edit. The closeEditor connection made in the constructor then raises
    // labelEditEnded, whether or not text was committed.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) emit m_tree.labelEdited(line->text());
    }

private:
    ElementTree& m_tree;
};

}  // namespace

ElementTree::ElementTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    // No click or key opens an editor by itself; editLabel marks one item editable and opens the
    // editor on request.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setItemDelegate(new LabelDelegate(*this));
}

void ElementTree::editLabel(QTreeWidgetItem* item) {
    if (!item) return;
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    editItem(item);
}

void ElementTree::startDrag(Qt::DropActions actions) {
    QTreeWidgetItem* item = currentItem();
    // An unset canDrag lets every item be dragged; a null current item never starts a drag.
    if (!item || (canDrag && !canDrag(item))) return;
    // When copy is among the allowed actions, only copy is offered, so a finished drag never
    // removes the source item as a move would.
    QTreeWidget::startDrag(actions & Qt::CopyAction ? Qt::CopyAction : actions);
}

void ElementTree::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptsFrom && acceptsFrom(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ElementTree::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptsFrom && acceptsFrom(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ElementTree::dropEvent(QDropEvent* event) {
    // The same acceptsFrom test as enter and move is made again here. With no acceptsFrom set,
    // every drop is ignored.
    if (!acceptsFrom || !acceptsFrom(event->source())) {
        event->ignore();
        return;
    }
    // The drop changes nothing in the tree itself; the owner rebuilds it.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit dropped(event->source(), event->position().toPoint());
}

void ElementTree::keyPressEvent(QKeyEvent* event) {
    // While an editor is open, Delete goes to the editor's text instead of becoming deletePressed.
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        emit deletePressed();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void ElementTree::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    // The base handling runs first. The position is sent in global screen coordinates, not in the
    // tree's own coordinates.
    if (event->button() == Qt::RightButton) emit rightButtonReleased(event->globalPosition().toPoint());
}

}  // namespace sestral::designer
