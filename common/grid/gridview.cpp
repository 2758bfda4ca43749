/*
 * Supplies DataGrid's table view and the pieces it edits through: a selection model that asks the
 * grid before the current row changes, a delegate that builds one editor per column kind and
 * writes its value back, and two composite editors (a line edit with a button, and a date edit
 * that can hold no date). The delegate tracks the single open editor and whether its last write
 * was refused. GridView uses that state in commitOpenEditor, cancelOpenEditor and closeEditor to
 * keep a refused editor open with the typed text. The view also maps keys to grid commands, opens
 * and closes group rows, and paints group header rows across the full width over what QTableView
 * drew.
 */
#include "common/grid/gridview.h"

#include "common/db/dataset.h"
#include "common/grid/datagrid.h"
#include "common/grid/datasetmodel.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace jov::grid {

using jov::db::Dataset;
using RowKind = DatasetModel::RowKind;

// --- GridSelectionModel ------------------------------------------------------------------------

GridSelectionModel::GridSelectionModel(DataGrid* grid, QAbstractItemModel* model)
    : QItemSelectionModel(model, grid), grid_(grid) {}

// Moves to another row only after the grid agrees: requestRowChange returns the row to go to,
// which may differ from the one asked for, or a negative value to stay. Example: with row 3
// current, a click on row 7 stays on row 3 if requestRowChange(7) gives -1, or makes row 5 current
// in the clicked column if it gives 5.
void GridSelectionModel::setCurrentIndex(const QModelIndex& index,
                                         QItemSelectionModel::SelectionFlags command) {
    // The bypass flag, an invalid index, or a move within the current row (a column change) needs
    // no permission.
    if (bypass || !index.isValid() ||
        (currentIndex().isValid() && index.row() == currentIndex().row())) {
        // Cleared on every accepted move, so only the selections that come between a refusal and
        // the next accepted move are dropped.
        refused_ = false;
        QItemSelectionModel::setCurrentIndex(index, command);
        return;
    }
    const int row = grid_->requestRowChange(index.row());
    if (row < 0) {
        refused_ = true; // the click's selection that follows is dropped too
        return;
    }
    refused_ = false;
    // The column asked for is kept; only the row is the grid's choice.
    QItemSelectionModel::setCurrentIndex(model()->index(row, index.column()), command);
}

// Pairs with setCurrentIndex: after a refused move, the select call the view makes for the same
// click is swallowed, so the selection stays on the old row.
void GridSelectionModel::select(const QItemSelection& selection,
                                QItemSelectionModel::SelectionFlags command) {
    if (refused_ && !bypass)
        return;
    QItemSelectionModel::select(selection, command);
}

// --- ButtonEdit --------------------------------------------------------------------------------

ButtonEdit::ButtonEdit(bool readOnly, QWidget* parent) : QWidget(parent) {
    // No margins or spacing, so the line edit and button fill the cell rectangle given by
    // updateEditorGeometry.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    edit_->setReadOnly(readOnly);
    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("cellButton"));
    button_->setText(QStringLiteral("\u2026"));
    // Keeps keyboard focus in the line edit when the button is clicked.
    button_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);
    // Focus given to the composite widget goes to the line edit, so focusing the editor lands in
    // the text.
    setFocusProxy(edit_);
    // Paints an opaque background so the cell's own text doesn't show through the editor.
    setAutoFillBackground(true);
    connect(button_, &QToolButton::clicked, this, &ButtonEdit::buttonClicked);
}

// --- NullableDateEdit --------------------------------------------------------------------------

NullableDateEdit::NullableDateEdit(bool withTime, QWidget* parent)
    : QDateTimeEdit(parent), withTime_(withTime) {
    // The lowest date stands for "empty" and shows as a blank.
    setMinimumDateTime(QDateTime(QDate(100, 1, 1), QTime(0, 0)));
    // Qt shows the special value text when the value equals the minimum, so the empty state
    // appears as a single space.
    setSpecialValueText(QStringLiteral(" "));
    setDisplayFormat(
        defaultDatePattern(withTime ? jov::db::FieldType::DateTime : jov::db::FieldType::Date));
    setCalendarPopup(true);
    setFrame(false);
}

// The empty state gives an invalid QVariant; otherwise a QDateTime for date-time columns or a
// QDate for date columns.
QVariant NullableDateEdit::nullableValue() const {
    if (isEmpty())
        return {};
    return withTime_ ? QVariant(dateTime()) : QVariant(date());
}

// An invalid or null variant sets the minimum, which is the empty state; a plain date is stored at
// midnight.
void NullableDateEdit::setNullableValue(const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
        setDateTime(minimumDateTime());
        return;
    }
    if (v.typeId() == QMetaType::QDateTime)
        setDateTime(v.toDateTime());
    else
        setDateTime(QDateTime(v.toDate(), QTime(0, 0)));
}

// Delete or Backspace clears the whole value, instead of one section, when all the text is
// selected or the box is already empty.
void NullableDateEdit::keyPressEvent(QKeyEvent* e) {
    const bool all = lineEdit()->selectedText() == lineEdit()->text();
    if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) && (all || isEmpty())) {
        setDateTime(minimumDateTime());
        lineEdit()->selectAll();
        return;
    }
    if (isEmpty() && !e->text().isEmpty() && e->text().at(0).isDigit()) {
        // Typing into an empty box starts from today.
        setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
        // Section 0 becomes current so the typed digit goes into the first section of the display
        // pattern.
        setCurrentSectionIndex(0);
    }
    QDateTimeEdit::keyPressEvent(e);
}

// --- GridDelegate ------------------------------------------------------------------------------

GridDelegate::GridDelegate(DataGrid* grid, DatasetModel* model)
    : QStyledItemDelegate(grid), grid_(grid), model_(model) {}

// Builds the editor for the column's editor kind and records it with its index as the one open
// editor. Check columns return nullptr, so no editor opens for them.
QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    Q_UNUSED(option);
    const ColumnDef& s = model_->columnDef(index.column());
    const int column = index.column();
    // installEventFilter needs a non-const filter object; the delegate filters the button editor's
    // inner line edit.
    auto* self = const_cast<GridDelegate*>(this);
    QWidget* editor = nullptr;
    QLineEdit* typing = nullptr;
    switch (s.editorKind()) {
    case Editor::Check:
        return nullptr;
    case Editor::Date: {
        auto* e = new NullableDateEdit(s.type == jov::db::FieldType::DateTime, parent);
        e->setObjectName(QStringLiteral("dateEditor"));
        editor = e;
        break;
    }
    case Editor::Combo: {
        auto* e = new QComboBox(parent);
        e->setObjectName(QStringLiteral("comboEditor"));
        e->setEditable(true);
        // NoInsert stops typed text from being added to the item list.
        e->setInsertPolicy(QComboBox::NoInsert);
        e->addItems(s.comboItems);
        typing = e->lineEdit();
        editor = e;
        break;
    }
    case Editor::Ellipsis:
    case Editor::Blob: {
        const bool blob = s.editorKind() == Editor::Blob;
        auto* e = new ButtonEdit(blob, parent);
        e->setObjectName(blob ? QStringLiteral("blobEditor") : QStringLiteral("ellipsisEditor"));
        DataGrid* grid = grid_;
        // Queued, so runCellButton runs from the event loop after the button's click has been
        // handled, not inside its signal.
        connect(
            e, &ButtonEdit::buttonClicked, grid, [grid, column] { grid->runCellButton(column); },
            Qt::QueuedConnection);
        // Filtering the inner line edit lets Ctrl+Enter there run the cell button. It also lets
        // eventFilter treat that line edit's keys and focus as the editor's own.
        e->lineEdit()->installEventFilter(self);
        // A blob's line edit is read-only, so only the ellipsis editor starts the row edit by
        // typing.
        if (!blob)
            typing = e->lineEdit();
        editor = e;
        break;
    }
    case Editor::Default:
    case Editor::Text: {
        auto* e = new QLineEdit(parent);
        e->setObjectName(QStringLiteral("textEditor"));
        e->setFrame(false);
        const auto* ds = model_->dataset();
        // A length limit only for string fields with a positive declared size, e.g. size 30 allows
        // 30 characters; other columns keep QLineEdit's default limit.
        if (ds && s.fieldIndex >= 0 && s.type == jov::db::FieldType::String &&
            ds->fields()[s.fieldIndex].size > 0)
            e->setMaxLength(ds->fields()[s.fieldIndex].size);
        typing = e;
        editor = e;
        break;
    }
    }
    if (typing) {
        // The row goes into editing at the first character, as the indicator shows.
        DataGrid* grid = grid_;
        // textEdited fires only for user edits, not for the setText in setEditorData, so loading
        // the value doesn't start a row edit.
        connect(typing, &QLineEdit::textEdited, grid, [grid] { grid->startRowEdit(); });
    }
    // Only one editor is tracked; a newly created one replaces the previous record.
    editor_ = editor;
    editorIndex_ = index;
    return editor;
}

void GridDelegate::detachParts(QWidget* editor) {
    // The parts of an editor that closes say nothing more (their focus leaves as it hides).
    for (QWidget* part : editor->findChildren<QWidget*>())
        part->removeEventFilter(this);
}

void GridDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    // The record is cleared only when the tracked editor itself is destroyed, so a late
    // destruction of an older editor leaves the current one tracked.
    if (editor == editor_) {
        editor_ = nullptr;
        editorIndex_ = QPersistentModelIndex();
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QVariant v = index.data(Qt::EditRole);
    if (auto* d = qobject_cast<NullableDateEdit*>(editor)) {
        d->setNullableValue(v);
    } else if (auto* c = qobject_cast<QComboBox*>(editor)) {
        c->setEditText(v.toString());
    } else if (auto* b = qobject_cast<ButtonEdit*>(editor)) {
        // A read-only (blob) button editor shows the display text; the others show the edit value.
        b->lineEdit()->setText(b->lineEdit()->isReadOnly() ? index.data().toString()
                                                           : v.toString());
    } else if (auto* l = qobject_cast<QLineEdit*>(editor)) {
        l->setText(v.toString());
    } else {
        QStyledItemDelegate::setEditorData(editor, index);
    }
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                const QModelIndex& index) const {
    // Guards against re-entry: a nested commit while setData is running, such as one from a focus
    // change while a refusal is shown, writes nothing.
    if (committing_)
        return;
    QVariant v;
    if (auto* d = qobject_cast<NullableDateEdit*>(editor)) {
        v = d->nullableValue();
    } else if (auto* c = qobject_cast<QComboBox*>(editor)) {
        v = c->currentText();
    } else if (auto* b = qobject_cast<ButtonEdit*>(editor)) {
        if (b->lineEdit()->isReadOnly())
            return; // a binary cell changes only through its button
        v = b->lineEdit()->text();
    } else if (auto* l = qobject_cast<QLineEdit*>(editor)) {
        v = l->text();
    } else {
        // Other editor types fall back to the base write, without failure tracking.
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    committing_ = true;
    const bool ok = model->setData(index, v, Qt::EditRole);
    committing_ = false;
    // Holds the editor whose value setData refused, or null after an accepted write.
    failed_ = ok ? nullptr : editor;
}

void GridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    Q_UNUSED(index);
    // The editor covers exactly the cell rectangle, ignoring style margins.
    editor->setGeometry(option.rect);
}

void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Group footer rows draw in bold.
    if (index.data(DatasetModel::RowKindRole).toInt() == int(RowKind::GroupFooter))
        option->font.setBold(true);
}

// Ctrl+Enter while a button editor is open runs that cell's button, whichever watched object got
// the key, and consumes the key.
bool GridDelegate::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (enter && (k->modifiers() & Qt::ControlModifier) && editor_ &&
            qobject_cast<ButtonEdit*>(editor_)) {
            grid_->runCellButton(editorIndex_.column());
            return true;
        }
    }
    // With no editor open, or for the editor itself, the base filter handles Tab, Enter, Escape
    // and focus-out as usual.
    if (!editor_ || o == editor_)
        return QStyledItemDelegate::eventFilter(o, e);
    // Keys and focus of a part of a composite editor count as the editor's own; the parts of
    // an editor already closed say nothing.
    if (editor_->isAncestorOf(qobject_cast<QWidget*>(o)))
        return QStyledItemDelegate::eventFilter(editor_, e);
    // Events from parts of an editor that is no longer open pass on untouched.
    return false;
}

// --- GridView ----------------------------------------------------------------------------------

GridView::GridView(DataGrid* grid) : QTableView(grid), grid_(grid) {
    setObjectName(QStringLiteral("gridView"));
    // Whole rows, one at a time, are selected, matching a single current record.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed opens the editor at the first typed key.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTabKeyNavigation(true);
    QHeaderView* v = verticalHeader();
    v->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed row height: the font's line height plus 8 pixels.
    v->setDefaultSectionSize(fontMetrics().height() + 8);
    // The row indicator column is one glyph wide plus 10 pixels; its sections don't react to
    // clicks.
    v->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("\u270E")) + 10);
    v->setDefaultAlignment(Qt::AlignCenter);
    v->setSectionsClickable(false);
}

// Writes the open editor's value and closes it. It returns true when nothing is open or the write
// was accepted. On refusal the failure is cleared, the editor keeps its text and regains focus,
// and false is returned.
bool GridView::commitOpenEditor() {
    auto* d = grid_->delegate_;
    QWidget* editor = d->openEditor();
    if (!editor)
        return true;
    commitData(editor);
    if (d->commitFailed()) {
        d->clearFailure();
        editor->setFocus();
        return false;
    }
    // Parts are detached before closing, so a hiding part's focus-out isn't taken as the editor's.
    d->detachParts(editor);
    // Calls the base closeEditor directly, skipping GridView::closeEditor's refusal and next-cell
    // handling.
    QAbstractItemView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

// Closes the open editor without writing its value.
void GridView::cancelOpenEditor() {
    if (QWidget* editor = grid_->delegate_->openEditor()) {
        grid_->delegate_->clearFailure();
        grid_->delegate_->detachParts(editor);
        QAbstractItemView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// Reached when the delegate ends an edit. With enterMovesToNextCell_ set, Enter's SubmitModelCache
// is passed on as NoHint, which skips the model submit QAbstractItemView does for that hint;
// moveToNextCell then does the move.
void GridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    auto* d = grid_->delegate_;
    if (d->isCommitting())
        return; // a focus change while the refusal is shown
    if (hint != QAbstractItemDelegate::RevertModelCache && d->commitFailed()) {
        // The typed value was refused: the editor stays with what was typed.
        d->clearFailure();
        editor->setFocus();
        return;
    }
    d->clearFailure();
    d->detachParts(editor);
    const bool next =
        hint == QAbstractItemDelegate::SubmitModelCache && grid_->enterMovesToNextCell_;
    QTableView::closeEditor(editor, next ? QAbstractItemDelegate::NoHint : hint);
    // After a revert, such as Escape in the editor, the grid is told the cell edit was abandoned.
    if (hint == QAbstractItemDelegate::RevertModelCache)
        grid_->cellEditReverted();
    if (next)
        moveToNextCell();
}

bool GridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    return QTableView::edit(index, trigger, event);
}

// Walks columns in visual order, skipping hidden ones. Past the last shown column it wraps to the
// first shown column of the next row, and on the last row it stays put. Example: visual order A, B
// (hidden), C; from A it goes to C, from C on row 4 to A on row 5.
void GridView::moveToNextCell() {
    const QModelIndex cur = currentIndex();
    if (!cur.isValid())
        return;
    QHeaderView* h = horizontalHeader();
    for (int v = h->visualIndex(cur.column()) + 1; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!isColumnHidden(logical)) {
            setCurrentIndex(model()->index(cur.row(), logical));
            return;
        }
    }
    if (cur.row() + 1 >= model()->rowCount())
        return;
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!isColumnHidden(logical)) {
            setCurrentIndex(model()->index(cur.row() + 1, logical));
            return;
        }
    }
}

// Checks bounds and row kind, so any row number may be passed.
void GridView::toggleGroup(int row) {
    auto* m = grid_->model_;
    if (row >= 0 && row < m->rowCount() && m->rowKind(row) == RowKind::GroupHeader)
        m->setExpanded(row, !m->isExpanded(row));
}

void GridView::keyPressEvent(QKeyEvent* e) {
    // Only Ctrl, Shift and Alt count, so e.g. the keypad modifier on the keypad Enter doesn't
    // prevent a match.
    const auto mods = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const QModelIndex cur = currentIndex();
    auto* m = grid_->model_;
    // With no current index the row counts as data, so the group keys don't apply.
    const RowKind kind = cur.isValid() ? m->rowKind(cur.row()) : RowKind::Data;
    switch (e->key()) {
    case Qt::Key_Insert:
        if (mods == Qt::NoModifier) {
            grid_->insertRecord();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (mods == Qt::ControlModifier) {
            grid_->deleteRecord();
            return;
        }
        break;
    case Qt::Key_F5:
        grid_->refresh();
        return;
    case Qt::Key_F:
        if (mods == Qt::ControlModifier) {
            // Goes to the current column's filter editor, or the first shown column's when nothing
            // is current.
            grid_->focusFilter(cur.isValid() ? cur.column() : grid_->firstShownColumn());
            return;
        }
        break;
    case Qt::Key_Escape:
        // Escape cancels only while the dataset is editing or inserting; otherwise the base view
        // handles it.
        if (const auto* ds = m->dataset();
            ds && (ds->state() == Dataset::State::Edit || ds->state() == Dataset::State::Insert)) {
            grid_->cancel();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::ControlModifier && cur.isValid()) {
            grid_->runCellButton(cur.column());
            return;
        }
        if (kind == RowKind::GroupHeader) {
            toggleGroup(cur.row());
            return;
        }
        // Only outside an open editor; with an editor open, closeEditor does the move.
        if (grid_->enterMovesToNextCell_ && state() != EditingState) {
            moveToNextCell();
            return;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Minus:
        // Left or Minus collapses an expanded group header; otherwise the key acts as usual.
        if (kind == RowKind::GroupHeader && m->isExpanded(cur.row())) {
            m->setExpanded(cur.row(), false);
            return;
        }
        break;
    case Qt::Key_Right:
    case Qt::Key_Plus:
        if (kind == RowKind::GroupHeader && !m->isExpanded(cur.row())) {
            m->setExpanded(cur.row(), true);
            return;
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(e);
}

void GridView::mousePressEvent(QMouseEvent* e) {
    const QModelIndex idx = indexAt(e->position().toPoint());
    // The base runs first, so the click also moves the current row before a group toggles.
    QTableView::mousePressEvent(e);
    if (idx.isValid() && grid_->model_->rowKind(idx.row()) == RowKind::GroupHeader) {
        // The sign at the left of a group row opens and closes it.
        const int level = grid_->model_->groupLevel(idx.row());
        const int x = e->position().toPoint().x();
        // The click zone is 16 pixels per level, starting 2 pixels in; e.g. level 1 accepts x from
        // 18 to 33, around the sign painted at 20 to 30.
        const int signLeft = level * 16 + 2;
        if (x >= signLeft && x < signLeft + 16)
            toggleGroup(idx.row());
    }
}

void GridView::mouseDoubleClickEvent(QMouseEvent* e) {
    const QModelIndex idx = indexAt(e->position().toPoint());
    // A double click on a group row toggles it without opening an editor.
    if (idx.isValid() && grid_->model_->rowKind(idx.row()) == RowKind::GroupHeader) {
        toggleGroup(idx.row());
        return;
    }
    QTableView::mouseDoubleClickEvent(e);
}

void GridView::paintEvent(QPaintEvent* e) {
    // Painting comes after the base table, so group header rows cover the cells drawn under them.
    QTableView::paintEvent(e);
    auto* m = grid_->model_;
    if (m->groupColumns().isEmpty() || m->rowCount() == 0)
        return;
    // Group rows run across the whole width: the sign, the column's caption and the value.
    QPainter p(viewport());
    int first = rowAt(0);
    int last = rowAt(viewport()->height() - 1);
    // rowAt gives -1 past the last row; if the top is empty nothing is visible, and if the bottom
    // is, painting stops at the last row.
    if (first < 0)
        return;
    if (last < 0)
        last = m->rowCount() - 1;
    // The band is the alternate row color, slightly darker.
    const QColor band = palette().color(QPalette::AlternateBase).darker(106);
    const QColor line = palette().color(QPalette::Mid);
    QFont bold = font();
    bold.setBold(true);
    for (int r = first; r <= last; ++r) {
        if (m->rowKind(r) != RowKind::GroupHeader)
            continue;
        const QRect rect(0, rowViewportPosition(r), viewport()->width(), rowHeight(r));
        const bool current = currentIndex().row() == r;
        p.fillRect(rect, current ? palette().color(QPalette::Highlight) : band);
        p.setPen(line);
        p.drawLine(rect.bottomLeft(), rect.bottomRight());
        p.setPen(current ? palette().color(QPalette::HighlightedText)
                         : palette().color(QPalette::Text));
        const int indent = m->groupLevel(r) * 16;
        // A 10-pixel box, 4 pixels past the indent and centered vertically. The horizontal stroke
        // is always drawn, and the vertical one is added when collapsed, making a plus.
        const QRect sign(rect.left() + indent + 4, rect.center().y() - 5, 10, 10);
        p.drawRect(sign);
        p.drawLine(sign.left() + 2, sign.center().y(), sign.right() - 2, sign.center().y());
        if (!m->isExpanded(r))
            p.drawLine(sign.center().x(), sign.top() + 2, sign.center().x(), sign.bottom() - 2);
        p.setFont(bold);
        // The text starts 20 pixels past the indent; e.g. level 2 has indent 32, the sign at 36 to
        // 46, and the text from 52.
        p.drawText(rect.adjusted(indent + 20, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   m->groupHeaderText(r));
    }
}

} // namespace jov::grid
