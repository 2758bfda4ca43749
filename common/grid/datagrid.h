#pragma once

// DataGrid: the one grid of the program, bound to a jov::db::Dataset.
//
// How a screen declares one:
//
//   grid = new jov::grid::DataGrid(this);
//   grid->setObjectName("cxGrid2");
//   grid->addColumn("articol", "articol");                 // field, caption
//   grid->addColumn("cant");                                // caption = field name
//   grid->addColumn("val_fara_tva").footerSum();           // sum in the footer, "#,##0.00"
//   grid->addColumn("val_mon_p", "val_mon")
//       .footerSum("#,##0.00").groupFooterSum("#,##.00");   // footer and group footer
//   grid->addColumn("data_ins").format("dd.MM.yyyy hh:mm:ss").readOnly();
//   grid->addColumn("data_doc").visible(false);             // bound, not shown nor exported
//   grid->setEditable(true);                                // cells editable (default: not)
//   grid->setInsertVisible(true);  grid->setAppendVisible(true);   // navigator buttons
//   grid->setEnterMovesToNextCell(true);
//   grid->setCaseSensitiveSort(true);                       // texts sort and group by case
//   grid->setGroupByBoxVisible(true);  grid->setGroupFootersAlways(true);
//   grid->setColumnEditor("articol", Editor::Ellipsis, [this] { chooseArticle(); });
//   grid->setColumnEditor("scop_achizitie", Editor::Combo);
//   grid->setComboItems("scop_achizitie", purposes);        // at run time, typed text accepted
//   grid->setColumnEditor("este_pers_juridica", Editor::Check);   // Boolean fields: default
//   grid->setColumnEditor("data_doc", Editor::Date);               // Date fields: default
//   grid->setColumnEditor("continut_doc", Editor::Blob, [this] { loadDocument(); });
//   grid->setDataset(dsCmdPoz);                             // columns resolve by field name
//
// Without any addColumn() every field of the dataset is shown with its name as caption.
// Handlers of ellipsis and blob buttons run through jov::ui::runHandler: an error they raise
// reaches the standard error box. A grid without the usual parts (a picker):
//   grid->setFilterRowVisible(false); grid->setNavigatorVisible(false);
//   grid->setIndicatorVisible(false); grid->setFooterVisible(false);
//
// The navigator's insert, append, delete, edit, post and cancel buttons (and the keys Insert
// and Ctrl+Delete) are there when the dataset names an update table, whether or not the cells
// are editable: a screen may create and delete rows through the navigator only. Leaving a row
// posts it (untouched new rows go away); a refused post shows its error and the row stays in
// editing, current, with what was typed. A column dragged into the group-by box leaves the
// header (and the export) while the rows are grouped by it; its group rows show its values.
//
// The export flow of the "Export Excel" buttons (see gridexport.h):
//
//   jov::ui::onClicked(cxButton2, [this] {
//       jov::grid::exportToWorkbook(this, cxGrid1, StatusBar1, "RestDePlata.xlsx");
//   });
//
// proposes <common application-data folder><separator>RestDePlata.xlsx; a failure raised in
// it reaches the standard error box through onClicked.
//
// Every grid's context menu offers "Export Excel" (the action "actExportExcel"): the same flow
// and workbook, proposing the window's title as the name ("frmComenzi.xlsx") and using the
// window's status bar, when it has one.
//
// Remembered layouts: what the user makes of a named grid (widths, order and shown state of
// the columns from the header and its context menu, the grouping, the sort) is saved when the
// grid hides (its window closes) in the user's own settings (gridlayout.h), under the user and
// the object names from the window down to the grid ("frmComenzi/cxGrid1"), and applied the
// next time the grid is first filled with data, matched by field name: a column gone is
// skipped, a new one keeps its place and is shown. "Reseteaza aspectul" ("actResetLayout", in
// the context menus of the grid and of its header) goes back to the layout the screen made
// and forgets the saved one. A grid without an object name remembers nothing.
//
// Keys: arrows, Page Up/Down, Ctrl+Home/End, Insert (new row), Ctrl+Delete (delete after
// "Delete record?"), F2 (edit the cell), Esc (cancel the cell edit, then the row's),
// Ctrl+F (the filter row of the current column; Esc or Down goes back), F5 (refresh),
// Enter (next cell where asked), Ctrl+Enter (the cell's button).
//
// Object names, for tests and style sheets: the table "gridView", the filter editors
// "filter_<field>" (property gridFilter=true), the footer "gridFooter" with one label per
// column "footer_<field>" (property gridFooter=true), the group-by box "groupByBox" (property
// gridGroupBox=true), the navigator "gridNavigator" with the buttons "navFirst", "navPrior",
// "navNext", "navLast", "navInsert", "navAppend", "navDelete", "navEdit", "navPost",
// "navCancel", "navRefresh" and the information label "navInfo" ("Record N of M").

#include "common/grid/datasetmodel.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QTableView;

namespace jov::db {
class Dataset;
}

namespace jov::grid {

class GridView;
class FilterHeader;
class FooterBar;
class GroupByBox;
class Navigator;
class GridDelegate;
struct GridLayout;

class DataGrid;

// Chainable settings of one column, returned by DataGrid::addColumn() and column().
class ColumnRef {
public:
    ColumnRef(DataGrid* grid, int column) : grid_(grid), col_(column) {}
    ColumnRef& caption(const QString& text);
    ColumnRef& format(const QString& displayFormat); // "#,##0.00", "dd.MM.yyyy hh:mm:ss", ...
    ColumnRef& footerSum(const QString& format = QStringLiteral("#,##0.00"));
    ColumnRef& groupFooterSum(const QString& format = QStringLiteral("#,##0.00"));
    ColumnRef& visible(bool on = true);
    ColumnRef& readOnly(bool on = true);
    ColumnRef& alignment(Qt::Alignment align); // default: numbers right, the rest left
    ColumnRef& width(int pixels);
    ColumnRef& editor(Editor kind, std::function<void()> buttonHandler = {});
    int index() const { return col_; }

private:
    DataGrid* grid_;
    int col_;
};

class DataGrid : public QWidget {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    // --- binding -------------------------------------------------------------------------------
    void setDataset(jov::db::Dataset* dataset);
    jov::db::Dataset* dataset() const;

    ColumnRef addColumn(const QString& field, const QString& caption = {});
    ColumnRef column(const QString& field); // throws jov::Error when no such column
    int columnCount() const;
    QString columnField(int column) const;

    // --- behaviour -----------------------------------------------------------------------------
    void setEditable(bool on);
    bool isEditable() const;
    void setCaseSensitiveSort(bool on); // sorting and grouping of texts; the filter never is
    void setEnterMovesToNextCell(bool on);
    void setColumnEditor(const QString& field, Editor kind,
                         std::function<void()> buttonHandler = {});
    void setComboItems(const QString& field, const QStringList& items);
    QStringList comboItems(const QString& field) const;

    // --- parts shown ---------------------------------------------------------------------------
    void setNavigatorVisible(bool on);   // default: shown
    void setInsertVisible(bool on);      // default: shown
    void setAppendVisible(bool on);      // default: hidden
    void setFilterRowVisible(bool on);   // default: shown
    void setIndicatorVisible(bool on);   // default: shown
    void setFooterVisible(bool on);      // default: shown when a column has a footer sum
    void setGroupByBoxVisible(bool on);  // default: hidden
    void setGroupFootersAlways(bool on); // group footers also under collapsed groups
    // Replaces the program's grid style (defaultStyleSheet(), which every grid starts with).
    void setGridStyleSheet(const QString& styleSheet);
    static QString defaultStyleSheet();

    // --- filter, sort, grouping (what the user does with the mouse and keys) -------------------
    void setFilterText(const QString& field, const QString& text);
    QString filterText(const QString& field) const;
    void clearFilter();
    void sortBy(const QString& field, Qt::SortOrder order = Qt::AscendingOrder);
    void groupBy(const QStringList& fields); // empty: no grouping
    QStringList groupedBy() const;
    void expandAll();
    void collapseAll();

    // --- what the grid shows -------------------------------------------------------------------
    QString footerText(const QString& field) const; // the footer cell, formatted
    int recordCount() const;                        // data rows that pass the filter
    // The dataset is open and its current row is one the user sees: false before a read,
    // after an empty one, or when the filter row hides every row.
    bool hasCurrentRecord() const;
    QString infoText() const; // "Record N of M"

    // --- navigator commands --------------------------------------------------------------------
    // Each shows its failure in the standard error box and returns false.
    bool first();
    bool prior();
    bool next();
    bool last();
    bool insertRecord();
    bool appendRecord();
    bool deleteRecord(); // asks "Delete record?"; Cancel does nothing
    bool editRecord();
    bool post();
    bool cancel();
    bool refresh();

    // --- parts, for screens that need more and for tests ---------------------------------------
    QTableView* view() const;
    DatasetModel* model() const { return model_; }
    QLineEdit* filterEditor(const QString& field) const;
    QWidget* navigator() const;
    QWidget* footer() const;
    QWidget* groupByBox() const;
    QAction* exportAction() const { return exportAction_; }           // the context menu's export
    QAction* resetLayoutAction() const { return resetLayoutAction_; } // "Reseteaza aspectul"

    // --- remembered layout ---------------------------------------------------------------------
    // The user whose layouts are read and written: the logged-in user once there is one, the
    // operating system's user before.
    static void setLayoutUser(const QString& user);
    // The key of this grid's layout in the settings; empty when the grid has no object name.
    QString layoutKey() const;
    void saveLayout();  // what the grid shows now, whether or not the user changed it
    void resetLayout(); // the screen's own layout again; the saved one is forgotten
    // The user's choice of shown columns (the header's context menu). A column the screen
    // hides stays hidden; the last shown column cannot be hidden.
    void setColumnShown(const QString& field, bool on);
    bool isColumnShown(const QString& field) const;

    // Runs the button handler of a cell (ellipsis, binary) of the current row, after the text
    // typed into it is taken.
    void runCellButton(int column);
    void focusFilter(int column);

protected:
    void hideEvent(QHideEvent* e) override;

private:
    friend class ColumnRef;
    friend class GridView;
    friend class GridDelegate;
    friend class GridSelectionModel;
    int columnOf(const QString& field) const; // -1 when none
    void columnsChanged();
    void applyColumnLayout();
    void syncViewToDataset(bool expand = false);
    void updateParts();
    int requestRowChange(int toViewRow); // the row the view may go to, -1 when refused
    bool goToRecord(int index);
    void startRowEdit();
    void cellEditReverted();
    void onViewCurrentChanged(const QModelIndex& current);
    void onSortIndicator(int column, Qt::SortOrder order);
    bool isWritable() const;
    bool guarded(const std::function<void()>& action);
    void exportFromMenu();
    int firstShownColumn() const; // the leftmost column shown, -1 when none
    void markLayoutEdited();
    void loadLayout();
    void applyLayout(const GridLayout& layout);
    GridLayout currentLayout() const;
    void showHeaderMenu(const QPoint& pos);

    DatasetModel* model_ = nullptr;
    GridView* view_ = nullptr;
    FilterHeader* header_ = nullptr;
    FooterBar* footer_ = nullptr;
    GroupByBox* groupBox_ = nullptr;
    Navigator* navigator_ = nullptr;
    GridDelegate* delegate_ = nullptr;
    QAction* exportAction_ = nullptr;
    QAction* resetLayoutAction_ = nullptr;
    QMetaObject::Connection dsCurrent_, dsState_;
    bool footerForced_ = false;
    bool footerVisible_ = true;
    bool enterMovesToNextCell_ = false;
    bool insertVisible_ = true;
    bool appendVisible_ = false;
    bool navigatorVisible_ = true;
    bool syncing_ = false;
    bool sorting_ = false;
    bool sized_ = false;
    QStringList columnSignature_;
    // Remembered layout: loaded once, at the first fill; saved at a hide when edited since.
    bool layoutLoaded_ = false;
    bool layoutEdited_ = false;
    bool applyingLayout_ = false;
    QStringList userHidden_;                    // fields the user hid
    std::unique_ptr<GridLayout> defaultLayout_; // the screen's own, taken at the first fill
};

} // namespace jov::grid
