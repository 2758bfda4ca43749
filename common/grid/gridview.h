#pragma once

// The table of DataGrid, its row-change guard and its cell editors. Internal to DataGrid.

#include <QDateTimeEdit>
#include <QItemSelectionModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

class QLineEdit;
class QToolButton;

namespace jov::grid {

class DataGrid;
class DatasetModel;

// Moving the current index to another row first leaves the row the dataset is on (posting
// it); when that fails the move does not happen.
class GridSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    GridSelectionModel(DataGrid* grid, QAbstractItemModel* model);
    void setCurrentIndex(const QModelIndex& index,
                         QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection& selection,
                QItemSelectionModel::SelectionFlags command) override;
    using QItemSelectionModel::select;
    bool bypass = false; // the grid itself follows the dataset

private:
    DataGrid* grid_;
    bool refused_ = false;
};

// A text box with a button at its right: the ellipsis cell (typing allowed) and the binary
// cell (read-only text).
class ButtonEdit : public QWidget {
    Q_OBJECT
public:
    ButtonEdit(bool readOnly, QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return edit_; }
    QToolButton* button() const { return button_; }

signals:
    void buttonClicked();

private:
    QLineEdit* edit_;
    QToolButton* button_;
};

// A date (or date-time) box that can be empty: Delete or Backspace over the whole text empties
// it, and typing a date fills it again.
class NullableDateEdit : public QDateTimeEdit {
    Q_OBJECT
public:
    NullableDateEdit(bool withTime, QWidget* parent = nullptr);
    QVariant nullableValue() const; // invalid when empty
    void setNullableValue(const QVariant& v);
    bool isEmpty() const { return dateTime() == minimumDateTime(); }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool withTime_;
};

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    GridDelegate(DataGrid* grid, DatasetModel* model);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

    QWidget* openEditor() const { return editor_; }
    QModelIndex openIndex() const { return editorIndex_; }
    bool isCommitting() const { return committing_; }
    bool commitFailed() const { return failed_ != nullptr; }
    void clearFailure() { failed_ = nullptr; }
    void detachParts(QWidget* editor);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    DataGrid* grid_;
    DatasetModel* model_;
    mutable QPointer<QWidget> editor_;
    mutable QPersistentModelIndex editorIndex_;
    mutable bool committing_ = false;
    mutable QPointer<QWidget> failed_; // the editor whose value was refused
};

class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(DataGrid* grid);
    bool commitOpenEditor(); // false when the typed value was refused
    void cancelOpenEditor();
    void moveToNextCell();
    void toggleGroup(int row);
    int contentWidth(int column) const { return sizeHintForColumn(column); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    DataGrid* grid_;
};

} // namespace jov::grid
