#pragma once

// The parts around the grid's table: the header with its filter row, the footer, the
// group-by box and the record navigator. Internal to DataGrid.

#include <QFrame>
#include <QHeaderView>
#include <QPointer>
#include <QVector>

class QHBoxLayout;
class QMimeData;
class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;

namespace jov::grid {

class DatasetModel;

// Drag-and-drop payloads between the header and the group-by box of one grid.
extern const char* const columnMime; // a header dragged to be grouped
extern const char* const groupMime;  // a grouping dragged back out of the box
// The data a drag of a header (columnMime) or of a grouping (groupMime) carries.
QMimeData* dragData(const DatasetModel* model, const char* type, int value);

// A horizontal header with one filter editor per column under the captions (the filter row).
// Captions are clicked to sort, dragged sideways to move the column, and dragged up or down
// to the group-by box (when the grid has one).
class FilterHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit FilterHeader(QTableView* table);

    void setFilterRowVisible(bool on);
    bool isFilterRowVisible() const { return filterVisible_; }
    void setGroupDragEnabled(bool on) { groupDrag_ = on; }
    bool isGroupDragEnabled() const { return groupDrag_; }
    void rebuildEditors(); // after the columns changed
    QLineEdit* editor(int column) const;
    void setEditorText(int column, const QString& text); // without a filter signal
    void focusEditor(int column);
    void adjustPositions();
    int captionWidth(int column) const { return sectionSizeFromContents(column).width(); }

signals:
    void filterEdited(int column, const QString& text);
    void ungroupDropped(int level);
    // The user resized, moved or sorted a column with the mouse (not the program).
    void layoutEdited();

protected:
    QSize sizeHint() const override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    int filterHeight() const;
    QTableView* table_;
    QVector<QLineEdit*> editors_;
    bool filterVisible_ = true;
    bool groupDrag_ = false;
    int pressSection_ = -1;
    QPoint pressPos_;
    bool updating_ = false;
    bool gesture_ = false; // a mouse button is down on the header
};

// The footer under the table: one label per column, aligned with the header's sections,
// showing the column's sum where it has one.
class FooterBar : public QWidget {
    Q_OBJECT
public:
    FooterBar(QTableView* table, DatasetModel* model, QWidget* parent = nullptr);
    void rebuild();         // after the columns changed
    void refreshTexts();    // after the sums changed
    void adjustPositions(); // after sections moved, resized or scrolled
    QLabel* label(int column) const;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QTableView* table_;
    DatasetModel* model_;
    QVector<QLabel*> labels_;
};

// The box above the table that holds the columns the rows are grouped by. A header dropped
// on it adds a grouping; a grouping dragged out of it (onto the header) is removed; clicking
// one reverses its order.
class GroupByBox : public QFrame {
    Q_OBJECT
public:
    explicit GroupByBox(DatasetModel* model, QWidget* parent = nullptr);
    void refresh(); // after the grouping changed

signals:
    void groupAdded(int column, int level);
    void groupRemoved(int level);
    void groupMoved(int from, int to);
    void groupOrderToggled(int level);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool acceptsDrag(QDropEvent* e) const;
    int levelAt(const QPoint& pos) const;
    DatasetModel* model_;
    QHBoxLayout* layout_;
    QLabel* hint_;
    QVector<QWidget*> chips_;
    QPoint pressPos_;
    int pressLevel_ = -1;
};

// The record navigator: first, prior, next, last, insert, append, delete, edit, post, cancel,
// refresh, and the information panel "Record N of M".
class Navigator : public QWidget {
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last, Insert, Append, Delete, Edit, Post, Cancel, Refresh };
    explicit Navigator(QWidget* parent = nullptr);
    QToolButton* button(Button b) const { return buttons_[b]; }
    QLabel* info() const { return info_; }
    void setButtonVisible(Button b, bool on);

signals:
    void clicked(int button);

private:
    QVector<QToolButton*> buttons_;
    QLabel* info_;
};

} // namespace jov::grid
