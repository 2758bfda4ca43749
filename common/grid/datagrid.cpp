/*
 * A widget that joins a DatasetModel, a GridView with its FilterHeader, selection model and
 * delegate, a group-by box, a footer and a navigator around one Dataset. Signals from the header,
 * group box and navigator become model or dataset calls. syncViewToDataset, requestRowChange and
 * onViewCurrentChanged keep the view's current row on the dataset's, and syncing_ keeps a move by
 * one side from echoing back. After the first fill with rows the grid sizes its columns, takes
 * that state as the default layout and applies the layout kept in QSettings under the user and
 * widget names. It saves the layout again when the user has changed it. updateParts refreshes the
 * navigator buttons, the record text and the footer's visibility.
 */
#include "common/grid/datagrid.h"

#include "common/db/dataset.h"
#include "common/error.h"
#include "common/grid/gridexport.h"
#include "common/grid/gridlayout.h"
#include "common/grid/gridparts.h"
#include "common/grid/gridview.h"
#include "common/ui/interaction.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace jov::grid {

using jov::db::Dataset;
using RowKind = DatasetModel::RowKind;

// --- ColumnRef ---------------------------------------------------------------------------------

ColumnRef& ColumnRef::caption(const QString& text) {
    // Each ColumnRef setter edits the column's definition through updateColumn and returns the
    // reference, so calls chain. Setters that change what the grid lays out also refresh it.
    grid_->model_->updateColumn(col_, [&](ColumnDef& s) { s.caption = text; });
    return *this;
}

ColumnRef& ColumnRef::format(const QString& displayFormat) {
    grid_->model_->updateColumn(col_, [&](ColumnDef& s) { s.format = displayFormat; });
    return *this;
}

ColumnRef& ColumnRef::footerSum(const QString& format) {
    grid_->model_->updateColumn(col_, [&](ColumnDef& s) {
        s.footerSum = true;
        s.footerFormat = format;
    });
    // Unless forced, the footer is shown exactly when model_->hasFooter() is true, and updateParts
    // applies that.
    grid_->updateParts();
    return *this;
}

ColumnRef& ColumnRef::groupFooterSum(const QString& format) {
    grid_->model_->updateColumn(col_, [&](ColumnDef& s) {
        s.groupFooterSum = true;
        s.groupFooterFormat = format;
    });
    return *this;
}

ColumnRef& ColumnRef::visible(bool on) {
    grid_->model_->updateColumn(col_, [&](ColumnDef& s) { s.visible = on; });
    // Hides or shows the column in the view at once.
    grid_->applyColumnLayout();
    return *this;
}

ColumnRef& ColumnRef::readOnly(bool on) {
    grid_->model_->updateColumn(col_, [&](ColumnDef& s) { s.readOnly = on; });
    return *this;
}

ColumnRef& ColumnRef::alignment(Qt::Alignment align) {
    grid_->model_->updateColumn(col_, [&](ColumnDef& s) { s.alignment = align; });
    return *this;
}

ColumnRef& ColumnRef::width(int pixels) {
    grid_->model_->updateColumn(col_, [&](ColumnDef& s) { s.width = pixels; });
    // Before the remembered layout is loaded, applyColumnLayout sets widths itself; afterwards it
    // sets none, so the view is given the width here.
    if (grid_->layoutLoaded_ && pixels > 0) // past the first fill the grid sizes nothing itself
        grid_->view_->setColumnWidth(col_, pixels);
    grid_->applyColumnLayout();
    return *this;
}

ColumnRef& ColumnRef::editor(Editor kind, std::function<void()> buttonHandler) {
    grid_->model_->updateColumn(col_, [&](ColumnDef& s) {
        s.editor = kind;
        s.buttonHandler = std::move(buttonHandler);
    });
    return *this;
}

// --- DataGrid ----------------------------------------------------------------------------------

QString DataGrid::defaultStyleSheet() {
    return QStringLiteral(
        "QTableView { background: #ffffff; alternate-background-color: #f3f6fa;"
        " gridline-color: #d5dbe3; selection-background-color: #3d7cc9;"
        " selection-color: #ffffff; }"
        "QTableView:!active { selection-background-color: #c9d8ec; selection-color: #000000; }"
        "QHeaderView::section { background: #e8edf3; color: #1f2d3d; padding: 3px;"
        " border: 0px; border-right: 1px solid #d5dbe3; border-bottom: 1px solid #c2cad4;"
        " font-weight: bold; }"
        "QLineEdit[gridFilter=\"true\"] { background: #fffbe6; border: 1px solid #e0d49a; }"
        "QLabel[gridFooter=\"true\"] { background: #eef2f7; font-weight: bold; }"
        "QFrame[gridGroupBox=\"true\"] { background: #f7f9fb; border: 1px dashed #b5c0cc; }");
}

DataGrid::DataGrid(QWidget* parent) : QWidget(parent) {
    setStyleSheet(defaultStyleSheet()); // every grid of the program looks the same
    model_ = new DatasetModel(this);
    view_ = new GridView(this);
    header_ = new FilterHeader(view_);
    view_->setHorizontalHeader(header_);
    view_->setModel(model_);
    // The stock selection model is swapped for GridSelectionModel. Qt's setSelectionModel does not
    // delete the old one, so it is deleted here after the swap.
    QItemSelectionModel* stock = view_->selectionModel();
    auto* selection = new GridSelectionModel(this, model_);
    view_->setSelectionModel(selection);
    delete stock;
    delegate_ = new GridDelegate(this, model_);
    view_->setItemDelegate(delegate_);

    groupBox_ = new GroupByBox(model_, this);
    groupBox_->hide();
    footer_ = new FooterBar(view_, model_, this);
    navigator_ = new Navigator(this);

    // Every grid offers the export of the "Export Excel" buttons from its context menu.
    exportAction_ = new QAction(QStringLiteral("Export Excel"), view_);
    exportAction_->setObjectName(QStringLiteral("actExportExcel"));
    view_->addAction(exportAction_);
    // With ActionsContextMenu, the view's context menu lists the actions added to it: export and
    // reset.
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The action runs through jov::ui::runHandler, as the dataset calls do through guarded.
    connect(exportAction_, &QAction::triggered, this,
            [this] { jov::ui::runHandler([this] { exportFromMenu(); }); });
    resetLayoutAction_ = new QAction(QStringLiteral("Reseteaza aspectul"), view_);
    resetLayoutAction_->setObjectName(QStringLiteral("actResetLayout"));
    view_->addAction(resetLayoutAction_);
    connect(resetLayoutAction_, &QAction::triggered, this,
            [this] { jov::ui::runHandler([this] { resetLayout(); }); });
    connect(header_, &QWidget::customContextMenuRequested, this, &DataGrid::showHeaderMenu);
    connect(header_, &FilterHeader::layoutEdited, this, &DataGrid::markLayoutEdited);
    // A window still open when the program ends keeps its layout too.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (layoutEdited_)
            saveLayout();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(groupBox_);
    layout->addWidget(view_, 1);
    layout->addWidget(footer_);
    layout->addWidget(navigator_);

    // The columns are redone only when their fields changed, or when rows arrive for the first
    // time since binding so that the first fill sizes them. The view then follows the dataset's
    // row.
    connect(model_, &DatasetModel::rowsRebuilt, this, [this] {
        QStringList signature;
        for (int c = 0; c < model_->columnCount(); ++c)
            signature << model_->columnDef(c).field;
        if (signature != columnSignature_ || (!sized_ && model_->rowCount() > 0))
            columnsChanged();
        syncViewToDataset();
    });
    // A change of sums touches only the footer's texts, not its cells.
    connect(model_, &DatasetModel::sumsChanged, this, [this] { footer_->refreshTexts(); });
    connect(model_, &DatasetModel::groupingChanged, this, [this] {
        groupBox_->refresh();
        // Grouped columns are hidden from the header, so a new grouping changes which columns
        // show.
        applyColumnLayout();
    });
    // A change to the row headers can change the counts the navigator shows.
    connect(model_, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation o) {
        if (o == Qt::Vertical)
            updateParts();
    });
    connect(selection, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { onViewCurrentChanged(current); });
    // Text typed in a header filter editor goes straight to the model.
    connect(header_, &FilterHeader::filterEdited, this,
            [this](int column, const QString& text) { model_->setFilterText(column, text); });
    connect(header_, &QHeaderView::sortIndicatorChanged, this, &DataGrid::onSortIndicator);
    // A group dropped back on the header leaves the grouping; an out-of-range level is ignored.
    connect(header_, &FilterHeader::ungroupDropped, this, [this](int level) {
        markLayoutEdited();
        QList<int> cols = model_->groupColumns();
        if (level >= 0 && level < cols.size()) {
            cols.removeAt(level);
            model_->setGroupColumns(cols);
        }
    });
    connect(groupBox_, &GroupByBox::groupAdded, this, [this](int column, int level) {
        markLayoutEdited();
        QList<int> cols = model_->groupColumns();
        cols.removeAll(column);
        // The column is taken out first so it is never grouped twice, then inserted at a clamped
        // level. With groups 2, 5, adding 5 at level 0 gives 5, 2.
        cols.insert(qBound(0, level, int(cols.size())), column);
        model_->setGroupColumns(cols);
    });
    connect(groupBox_, &GroupByBox::groupRemoved, this, [this](int level) {
        markLayoutEdited();
        QList<int> cols = model_->groupColumns();
        if (level >= 0 && level < cols.size()) {
            cols.removeAt(level);
            model_->setGroupColumns(cols);
        }
    });
    connect(groupBox_, &GroupByBox::groupMoved, this, [this](int from, int to) {
        markLayoutEdited();
        QList<int> cols = model_->groupColumns();
        if (from < 0 || from >= cols.size())
            return;
        const int c = cols.takeAt(from);
        // After takeAt, every later level moves up one place, so a target past the source is
        // reduced by one. Moving level 0 to 2 in a, b, c gives b, a, c.
        cols.insert(qBound(0, to > from ? to - 1 : to, int(cols.size())), c);
        model_->setGroupColumns(cols);
    });
    connect(groupBox_, &GroupByBox::groupOrderToggled, this, [this](int level) {
        markLayoutEdited();
        const QList<int> cols = model_->groupColumns();
        if (level < cols.size()) {
            // Sorting on a grouped column sets that level's order, so the opposite of the current
            // order is requested.
            model_->sort(cols[level], model_->groupOrder(level) == Qt::AscendingOrder
                                          ? Qt::DescendingOrder
                                          : Qt::AscendingOrder);
            groupBox_->refresh();
        }
    });
    connect(navigator_, &Navigator::clicked, this, [this](int b) {
        switch (b) {
        case Navigator::First:
            first();
            break;
        case Navigator::Prior:
            prior();
            break;
        case Navigator::Next:
            next();
            break;
        case Navigator::Last:
            last();
            break;
        case Navigator::Insert:
            insertRecord();
            break;
        case Navigator::Append:
            appendRecord();
            break;
        case Navigator::Delete:
            deleteRecord();
            break;
        case Navigator::Edit:
            editRecord();
            break;
        case Navigator::Post:
            post();
            break;
        case Navigator::Cancel:
            cancel();
            break;
        case Navigator::Refresh:
            refresh();
            break;
        }
    });
    // With no columns yet the signature is empty, which columnsChanged treats as a change, so the
    // header editors, footer and group box are built here once.
    columnsChanged();
    updateParts();
}

DataGrid::~DataGrid() {
    // A screen destroyed while shown (the program ending) keeps what the user made of it.
    if (layoutEdited_)
        saveLayout();
}

bool DataGrid::guarded(const std::function<void()>& action) {
    return jov::ui::runHandler(action);
}

// --- binding -----------------------------------------------------------------------------------

void DataGrid::setDataset(Dataset* dataset) {
    // Drops every connection from the previous dataset to this grid, so its row and state signals
    // stop arriving.
    if (model_->dataset())
        disconnect(model_->dataset(), nullptr, this, nullptr);
    // A new dataset has its columns sized again on its first rows.
    sized_ = false;
    model_->setDataset(dataset);
    if (dataset) {
        // The dataset moved (a screen, a link, the navigator): its row is opened up and shown.
        connect(dataset, &Dataset::currentRowChanged, this, [this] { syncViewToDataset(true); });
        // A change of state between browse, edit and insert changes which navigator buttons are
        // enabled.
        connect(dataset, &Dataset::stateChanged, this, [this] { updateParts(); });
    }
    columnsChanged();
    syncViewToDataset();
}

Dataset* DataGrid::dataset() const {
    return model_->dataset();
}

// The returned ColumnRef holds the model's column index, which later setters use.
ColumnRef DataGrid::addColumn(const QString& field, const QString& caption) {
    ColumnDef s;
    s.field = field;
    s.caption = caption;
    const int col = model_->addColumn(s);
    columnsChanged();
    return ColumnRef(this, col);
}

ColumnRef DataGrid::column(const QString& field) {
    const int col = columnOf(field);
    // An unknown field here is an error thrown to the caller, while columnOf only returns a
    // negative index.
    if (col < 0)
        throw jov::Error(QStringLiteral("The grid has no column '%1'").arg(field));
    return ColumnRef(this, col);
}

int DataGrid::columnOf(const QString& field) const {
    return model_->columnOf(field);
}

int DataGrid::columnCount() const {
    return model_->columnCount();
}

QString DataGrid::columnField(int column) const {
    return model_->columnDef(column).field;
}

// Header editors, footer cells and the group box are rebuilt only when the list of fields changed
// or is empty. Widths, hidden columns and the navigator are refreshed on every call.
void DataGrid::columnsChanged() {
    QStringList signature;
    for (int c = 0; c < model_->columnCount(); ++c)
        signature << model_->columnDef(c).field;
    if (signature != columnSignature_ || signature.isEmpty()) {
        columnSignature_ = signature;
        header_->rebuildEditors();
        footer_->rebuild();
        groupBox_->refresh();
    }
    applyColumnLayout();
    updateParts();
}

void DataGrid::applyColumnLayout() {
    // fill is true only the first time rows exist while the columns are unsized; setDataset clears
    // sized_ to allow it again.
    const bool fill = !sized_ && model_->rowCount() > 0;
    // Until the remembered layout is applied the widths are the grid's own; after it, the user's.
    const bool own = !layoutLoaded_;
    const QList<int> grouped = model_->groupColumns();
    for (int c = 0; c < model_->columnCount(); ++c) {
        const ColumnDef& s = model_->columnDef(c);
        // A grouped column lives in the group-by box; its group rows show its values.
        view_->setColumnHidden(c,
                               !s.visible || grouped.contains(c) || userHidden_.contains(s.field));
        if (!own)
            continue;
        // An automatic width is the content width plus 8, kept within 48..320: content 20 gives
        // 48, 150 gives 158 and 500 gives 320.
        if (s.width > 0)
            view_->setColumnWidth(c, s.width);
        else if (fill && s.visible)
            view_->setColumnWidth(c, qBound(48, view_->contentWidth(c) + 8, 320));
        // A column with no set width is never narrower than its caption.
        if (s.width == 0 && s.visible)
            view_->setColumnWidth(c, qMax(view_->columnWidth(c), header_->captionWidth(c)));
    }
    if (fill)
        sized_ = true;
    header_->adjustPositions();
    footer_->adjustPositions();
    // The remembered layout is loaded once, right after the first fill, so the auto-sized state
    // becomes the default that a reset returns to.
    if (fill && !layoutLoaded_)
        loadLayout();
}

// --- remembered layout -------------------------------------------------------------------------

namespace {

QString& layoutUserName() {
    // One user name shared by every grid in the program, set through setLayoutUser.
    static QString user;
    return user;
}

QString keyPart(const QString& name) {
    // Percent-encoding keeps a slash in a name from adding a level to the key; an empty name
    // becomes "_".
    return name.isEmpty() ? QStringLiteral("_")
                          : QString::fromLatin1(QUrl::toPercentEncoding(name));
}

} // namespace

void DataGrid::setLayoutUser(const QString& user) {
    layoutUserName() = user;
}

QString DataGrid::layoutKey() const {
    // An unnamed grid has no key, so its layout is neither loaded nor saved.
    if (objectName().isEmpty())
        return {};
    QStringList path;
    // Takes the named widgets from the grid up to its window, outermost first, skipping unnamed
    // ones. With the user from setLayoutUser or else USER, USERNAME or LOGNAME, grid "lines" in
    // window "orders" for user "op" gets "layouts/op/orders/lines".
    for (const QWidget* w = this; w; w = w->parentWidget()) {
        if (!w->objectName().isEmpty())
            path.prepend(keyPart(w->objectName()));
        if (w->isWindow())
            break;
    }
    QString user = layoutUserName();
    for (const char* name : {"USER", "USERNAME", "LOGNAME"})
        if (user.isEmpty())
            user = qEnvironmentVariable(name);
    return QStringLiteral("layouts/") + keyPart(user) + QLatin1Char('/') +
           path.join(QLatin1Char('/'));
}

void DataGrid::markLayoutEdited() {
    // Changes made while applyLayout runs come from the stored layout, so they are not edits to
    // save.
    if (!applyingLayout_)
        layoutEdited_ = true;
}

void DataGrid::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // Hiding the screen saves an edited layout, even though the widget itself lives on.
    if (layoutEdited_)
        saveLayout();
}

GridLayout DataGrid::currentLayout() const {
    GridLayout l;
    // Columns are listed in visual order. A hidden column records width 0, which applyLayout
    // skips, and hidden marks only the columns the user unchecked.
    for (int v = 0; v < header_->count(); ++v) {
        const int c = header_->logicalIndex(v);
        if (c < 0 || c >= model_->columnCount())
            continue;
        ColumnLayout col;
        col.field = model_->columnDef(c).field;
        col.width = view_->isColumnHidden(c) ? 0 : header_->sectionSize(c);
        col.hidden = userHidden_.contains(col.field);
        l.columns << col;
    }
    // The sort is recorded only when the model's sort column is a real column.
    if (const int s = model_->sortColumn(); s >= 0 && s < model_->columnCount()) {
        l.sortField = model_->columnDef(s).field;
        l.sortOrder = model_->sortOrder();
    }
    const QList<int> groups = model_->groupColumns();
    for (int level = 0; level < groups.size(); ++level)
        l.groups << GroupLayout{model_->columnDef(groups[level]).field, model_->groupOrder(level)};
    return l;
}

void DataGrid::saveLayout() {
    if (!layoutLoaded_ || model_->columnCount() == 0)
        return; // never filled, or nothing to show: what was saved before still stands
    const QString key = layoutKey();
    const QString path = layoutSettingsPath();
    if (key.isEmpty() || path.isEmpty())
        return;
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(key, QString::fromUtf8(currentLayout().toJson()));
    settings.sync();
    // The flag is cleared only after a write, so an edit stays pending when the save is skipped.
    layoutEdited_ = false;
}

void DataGrid::loadLayout() {
    // Set first so that no later fill loads again. The current state is taken as the default
    // before the saved layout changes it.
    layoutLoaded_ = true;
    defaultLayout_ = std::make_unique<GridLayout>(currentLayout());
    const QString key = layoutKey();
    const QString path = layoutSettingsPath();
    if (key.isEmpty() || path.isEmpty())
        return;
    const QSettings settings(path, QSettings::IniFormat);
    // A value that is not one text (a list, a number) was not written by the grid.
    const QVariant saved = settings.value(key);
    if (saved.typeId() != QMetaType::QString && saved.typeId() != QMetaType::QByteArray)
        return;
    const GridLayout layout = GridLayout::fromJson(saved.toString().toUtf8());
    // An empty layout changes nothing.
    if (!layout.isEmpty())
        applyLayout(layout);
}

void DataGrid::applyLayout(const GridLayout& layout) {
    // While this is set, the changes below do not mark the layout as edited.
    applyingLayout_ = true;
    const int count = model_->columnCount();

    // Grouping first: the columns it takes out of the header count for what stays shown. A
    // grid that offers no group-by box keeps the grouping its screen gave it.
    if (header_->isGroupDragEnabled()) {
        QList<int> cols;
        QList<Qt::SortOrder> orders;
        for (const GroupLayout& g : layout.groups)
            if (const int c = columnOf(g.field); c >= 0) {
                cols << c;
                orders << g.order;
            }
        model_->setGroupColumns(cols);
        // Sorting a grouped column sets its level's order, so only levels whose order differs are
        // sorted.
        for (int level = 0; level < cols.size(); ++level)
            if (model_->groupOrder(level) != orders[level])
                model_->sort(cols[level], orders[level]);
        groupBox_->refresh();
    }

    // Shown columns: only among those the screen shows, and never none of them.
    userHidden_.clear();
    // A saved hidden flag counts only for a column the screen shows.
    for (const ColumnLayout& col : layout.columns)
        if (const int c = columnOf(col.field); col.hidden && c >= 0 && model_->columnDef(c).visible)
            userHidden_ << col.field;
    const QList<int> grouped = model_->groupColumns();
    bool anyShown = false;
    for (int c = 0; c < count && !anyShown; ++c) {
        const ColumnDef& s = model_->columnDef(c);
        anyShown = s.visible && !grouped.contains(c) && !userHidden_.contains(s.field);
    }
    // If the saved flags would leave no column shown, none stays hidden by the user.
    if (!anyShown)
        userHidden_.clear();

    // Order: the saved columns in the saved order, each new one at its own place.
    QStringList fields;
    for (int c = 0; c < count; ++c)
        fields << model_->columnDef(c).field;
    const QStringList order = fitOrder(fields, layout.fields());
    for (int v = 0; v < order.size(); ++v) {
        // Fields are placed from left to right, so each place already set stays fixed while later
        // ones move.
        const int from = header_->visualIndex(columnOf(order[v]));
        if (from != v)
            header_->moveSection(from, v);
    }

    // Width 0, recorded for hidden columns, leaves the current width.
    for (const ColumnLayout& col : layout.columns)
        if (const int c = columnOf(col.field); c >= 0 && col.width > 0)
            view_->setColumnWidth(c, col.width);

    // Sort: none when none was kept; one on a column gone leaves the screen's.
    const int sortCol = layout.sortField.isEmpty() ? -1 : columnOf(layout.sortField);
    // An empty sort field clears the sort with column -1, while a field gone from the grid leaves
    // the screen's sort. The indicator is set first, and the model is sorted directly only if its
    // sort still differs.
    if (layout.sortField.isEmpty() || sortCol >= 0) {
        header_->setSortIndicator(sortCol, layout.sortOrder);
        if (model_->sortColumn() != sortCol ||
            (sortCol >= 0 && model_->sortOrder() != layout.sortOrder))
            onSortIndicator(sortCol, layout.sortOrder);
    }

    // Applies the new user-hidden list and grouping to the view.
    applyColumnLayout();
    applyingLayout_ = false;
}

// Removes the stored layout and returns to the default taken at the first fill. The result counts
// as unedited, so nothing is saved until the user changes it again.
void DataGrid::resetLayout() {
    const QString key = layoutKey();
    const QString path = layoutSettingsPath();
    if (!key.isEmpty() && !path.isEmpty()) {
        QSettings settings(path, QSettings::IniFormat);
        settings.remove(key);
        settings.sync();
    }
    if (defaultLayout_)
        applyLayout(*defaultLayout_);
    else
        userHidden_.clear(); // never filled: only the shown columns can differ
    applyColumnLayout();
    layoutEdited_ = false;
}

void DataGrid::setColumnShown(const QString& field, bool on) {
    const int col = columnOf(field);
    // Columns the screen hides cannot be shown or hidden by the user.
    if (col < 0 || !model_->columnDef(col).visible)
        return;
    if (on) {
        userHidden_.removeAll(field);
    } else if (!userHidden_.contains(field)) {
        // A column is hidden only while some other column stays visible in the view.
        bool othersShown = false;
        for (int c = 0; c < model_->columnCount() && !othersShown; ++c)
            othersShown = c != col && !view_->isColumnHidden(c);
        if (!othersShown)
            return;
        userHidden_ << field;
    }
    applyColumnLayout();
}

bool DataGrid::isColumnShown(const QString& field) const {
    const int col = columnOf(field);
    return col >= 0 && !view_->isColumnHidden(col);
}

// The header's menu: a check per column the screen shows, then the reset.
void DataGrid::showHeaderMenu(const QPoint& pos) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("headerMenu"));
    const QList<int> grouped = model_->groupColumns();
    int shown = 0;
    // Grouped columns are hidden in the view, so this counts only what the header shows now, to
    // keep the last one from being unchecked.
    for (int c = 0; c < model_->columnCount(); ++c)
        shown += view_->isColumnHidden(c) ? 0 : 1;
    for (int v = 0; v < header_->count(); ++v) {
        const int c = header_->logicalIndex(v);
        const ColumnDef& s = model_->columnDef(c);
        if (!s.visible)
            continue;
        QAction* a = menu.addAction(s.title());
        a->setObjectName(QStringLiteral("actShow_") + s.field);
        a->setCheckable(true);
        const bool on = !userHidden_.contains(s.field);
        a->setChecked(on);
        // A grouped column shows in the box; the last column shown stays.
        a->setEnabled(!grouped.contains(c) && !(on && shown <= 1));
        const QString field = s.field;
        // Marks the layout edited, then hands the change to setColumnShown, which may refuse it.
        connect(a, &QAction::toggled, this, [this, field](bool checked) {
            markLayoutEdited();
            setColumnShown(field, checked);
        });
    }
    menu.addSeparator();
    menu.addAction(resetLayoutAction_);
    menu.exec(header_->viewport()->mapToGlobal(pos));
}

// --- behaviour ---------------------------------------------------------------------------------

void DataGrid::setEditable(bool on) {
    model_->setEditable(on);
    updateParts();
}

bool DataGrid::isEditable() const {
    return model_->isEditable();
}

void DataGrid::setCaseSensitiveSort(bool on) {
    model_->setCaseSensitive(on);
}

void DataGrid::setEnterMovesToNextCell(bool on) {
    enterMovesToNextCell_ = on;
}

void DataGrid::setColumnEditor(const QString& field, Editor kind,
                               std::function<void()> buttonHandler) {
    column(field).editor(kind, std::move(buttonHandler));
}

void DataGrid::setComboItems(const QString& field, const QStringList& items) {
    const int col = column(field).index();
    model_->updateColumn(col, [&](ColumnDef& s) { s.comboItems = items; });
}

QStringList DataGrid::comboItems(const QString& field) const {
    const int col = columnOf(field);
    return col < 0 ? QStringList() : model_->columnDef(col).comboItems;
}

void DataGrid::setNavigatorVisible(bool on) {
    navigatorVisible_ = on;
    navigator_->setVisible(on);
}

void DataGrid::setInsertVisible(bool on) {
    insertVisible_ = on;
    updateParts();
}

void DataGrid::setAppendVisible(bool on) {
    appendVisible_ = on;
    updateParts();
}

void DataGrid::setFilterRowVisible(bool on) {
    header_->setFilterRowVisible(on);
}

void DataGrid::setIndicatorVisible(bool on) {
    view_->verticalHeader()->setVisible(on);
}

void DataGrid::setFooterVisible(bool on) {
    // Once forced, the footer no longer follows whether any column has a footer sum.
    footerForced_ = true;
    footerVisible_ = on;
    updateParts();
}

void DataGrid::setGroupByBoxVisible(bool on) {
    groupBox_->setVisible(on);
    // The box and dragging headers into it go on and off together, and applyLayout restores
    // grouping only while dragging is on.
    header_->setGroupDragEnabled(on);
}

void DataGrid::setGroupFootersAlways(bool on) {
    model_->setGroupFootersAlways(on);
}

void DataGrid::setGridStyleSheet(const QString& styleSheet) {
    setStyleSheet(styleSheet);
}

// --- filter, sort, grouping --------------------------------------------------------------------

void DataGrid::setFilterText(const QString& field, const QString& text) {
    const int col = column(field).index();
    if (QLineEdit* e = header_->editor(col))
        e->setText(text); // the editor's signal applies it
    model_->setFilterText(col, text);
}

QString DataGrid::filterText(const QString& field) const {
    return model_->filterText(columnOf(field));
}

void DataGrid::clearFilter() {
    // Empties every header editor, then clears the model's filters in one call.
    for (int c = 0; c < model_->columnCount(); ++c)
        header_->setEditorText(c, QString());
    model_->clearFilters();
}

void DataGrid::sortBy(const QString& field, Qt::SortOrder order) {
    const int col = column(field).index();
    header_->setSortIndicator(col, order); // the indicator's signal sorts
    if (model_->sortColumn() != col || model_->sortOrder() != order)
        onSortIndicator(col, order);
}

void DataGrid::onSortIndicator(int column, Qt::SortOrder order) {
    // A nested call made while a sort runs returns at once.
    if (sorting_)
        return;
    sorting_ = true;
    // The open editor is committed before the rows move, so its value goes to the row it was
    // opened on.
    view_->commitOpenEditor();
    model_->sort(column, order);
    groupBox_->refresh();
    sorting_ = false;
}

void DataGrid::groupBy(const QStringList& fields) {
    QList<int> cols;
    for (const QString& f : fields)
        cols << column(f).index();
    model_->setGroupColumns(cols);
}

QStringList DataGrid::groupedBy() const {
    QStringList out;
    for (int c : model_->groupColumns())
        out << model_->columnDef(c).field;
    return out;
}

void DataGrid::expandAll() {
    model_->setAllExpanded(true);
}

void DataGrid::collapseAll() {
    model_->setAllExpanded(false);
}

// --- what the grid shows -----------------------------------------------------------------------

QString DataGrid::footerText(const QString& field) const {
    return model_->footerText(columnOf(field));
}

int DataGrid::recordCount() const {
    return model_->recordCount();
}

bool DataGrid::hasCurrentRecord() const {
    const Dataset* ds = dataset();
    // A record number of 0 counts as no current record shown.
    return ds && ds->isOpen() && ds->currentRow() >= 0 &&
           model_->recordNumber(ds->currentRow()) != 0;
}

QString DataGrid::infoText() const {
    const Dataset* ds = dataset();
    const int count = model_->recordCount();
    // Record numbers are 1-based; 0 when there is no dataset.
    const int current = ds ? model_->recordNumber(ds->currentRow()) : 0;
    return QStringLiteral("Record %1 of %2").arg(current).arg(count);
}

QTableView* DataGrid::view() const {
    return view_;
}

QLineEdit* DataGrid::filterEditor(const QString& field) const {
    return header_->editor(columnOf(field));
}

QWidget* DataGrid::navigator() const {
    return navigator_;
}

QWidget* DataGrid::footer() const {
    return footer_;
}

QWidget* DataGrid::groupByBox() const {
    return groupBox_;
}

int DataGrid::firstShownColumn() const {
    // Returns the first column in visual order that is not hidden, and falls back to the model's
    // choice only when every column is hidden.
    for (int v = 0; v < header_->count(); ++v)
        if (const int c = header_->logicalIndex(v); !view_->isColumnHidden(c))
            return c;
    return model_->firstVisibleColumn();
}

void DataGrid::focusFilter(int column) {
    header_->focusEditor(column);
}

// --- keeping the view and the dataset on one row -----------------------------------------------

bool DataGrid::isWritable() const {
    const Dataset* ds = dataset();
    // The grid changes a dataset only when it is open and names an update table.
    return ds && ds->isOpen() && !ds->updateTable().isEmpty();
}

// Moves are enabled unless already at that end, so with 5 records and record 5 current, Next and
// Last are off. Insert, Append, Delete, Edit, Post and Cancel show only for a dataset with an
// update table, and Post and Cancel are enabled only while editing or inserting.
void DataGrid::updateParts() {
    const Dataset* ds = dataset();
    const bool open = ds && ds->isOpen();
    const bool editing =
        open && (ds->state() == Dataset::State::Edit || ds->state() == Dataset::State::Insert);
    const bool writable = ds && !ds->updateTable().isEmpty();
    const int count = model_->recordCount();
    const int current = open ? model_->recordNumber(ds->currentRow()) : 0;
    auto set = [&](Navigator::Button b, bool visible, bool enabled) {
        navigator_->setButtonVisible(b, visible);
        navigator_->button(b)->setEnabled(enabled);
    };
    set(Navigator::First, true, open && count > 0 && current != 1);
    set(Navigator::Prior, true, open && count > 0 && current != 1);
    set(Navigator::Next, true, open && count > 0 && current != count);
    set(Navigator::Last, true, open && count > 0 && current != count);
    set(Navigator::Insert, writable && insertVisible_, open);
    set(Navigator::Append, writable && appendVisible_, open);
    set(Navigator::Delete, writable, open && (count > 0 || editing));
    set(Navigator::Edit, writable, open && !editing && count > 0);
    set(Navigator::Post, writable, editing);
    set(Navigator::Cancel, writable, editing);
    set(Navigator::Refresh, true, open);
    navigator_->info()->setText(infoText());
    footer_->setVisible(footerForced_ ? footerVisible_ : model_->hasFooter());
}

void DataGrid::syncViewToDataset(bool expand) {
    Dataset* ds = dataset();
    // With syncing_ set, the call comes from the grid's own move of the dataset, so only the parts
    // are refreshed.
    if (syncing_ || !ds) {
        updateParts();
        return;
    }
    int r = ds->currentRow();
    int v = model_->viewRow(r, expand);
    // This happens only in Browse, so a row being edited or inserted is never left for a shown
    // one.
    if (v < 0 && model_->recordCount() > 0 && ds->state() == Dataset::State::Browse) {
        // The filter hid the dataset's row: the first row shown becomes current, so that the
        // screen's buttons act on a row the user sees.
        syncing_ = true;
        guarded([&] { ds->setCurrentRow(model_->recordAt(0)); });
        syncing_ = false;
        r = ds->currentRow();
        v = model_->viewRow(r, expand);
    }
    syncing_ = true;
    auto* sel = static_cast<GridSelectionModel*>(view_->selectionModel());
    // bypass is set on the selection model while the grid moves the view's current index itself,
    // and it is cleared before returning.
    sel->bypass = true;
    if (v >= 0) {
        int col =
            view_->currentIndex().isValid() ? view_->currentIndex().column() : firstShownColumn();
        // A remembered column that has since been hidden gives way to the first shown one.
        if (view_->isColumnHidden(col))
            col = firstShownColumn();
        const QModelIndex idx = model_->index(v, col);
        if (view_->currentIndex() != idx)
            sel->setCurrentIndex(idx,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view_->scrollTo(idx);
    } else if (view_->currentIndex().isValid() &&
               model_->rowKind(view_->currentIndex().row()) == RowKind::Data) {
        // The dataset's row is not shown, so a current data row is cleared; a current group row is
        // kept.
        sel->clearCurrentIndex();
        sel->clearSelection();
    }
    sel->bypass = false;
    syncing_ = false;
    updateParts();
}

// Returns the view row the view may move to, or -1 to stay. The open editor must commit first. For
// a data row the dataset moves, and the view row of the row it actually lands on is returned.
int DataGrid::requestRowChange(int toViewRow) {
    if (!view_->commitOpenEditor())
        return -1;
    Dataset* ds = dataset();
    if (!ds || !ds->isOpen() || toViewRow >= model_->rowCount())
        return toViewRow;
    if (model_->rowKind(toViewRow) == RowKind::Data) {
        const int r = model_->datasetRow(toViewRow);
        const int from = ds->currentRow();
        if (r == from)
            return toViewRow;
        syncing_ = true;
        const bool ok = guarded([&] { ds->setCurrentRow(r); });
        syncing_ = false;
        updateParts();
        // A failure after the move (its details could not follow) still moves the view: the
        // row marker shows the row the dataset is on.
        if (!ok && ds->currentRow() == from)
            return -1;
        return model_->viewRow(ds->currentRow());
    }
    // A group row: the dataset stays where it is, but the row it leaves is ended.
    if (ds->state() == Dataset::State::Edit || ds->state() == Dataset::State::Insert) {
        syncing_ = true;
        const bool ok = guarded([&] {
            // A changed row is posted and an unchanged one cancelled, so leaving for a group row
            // never leaves the dataset in edit or insert.
            if (ds->isModified())
                ds->post();
            else
                ds->cancel();
        });
        syncing_ = false;
        updateParts();
        if (!ok)
            return -1;
    }
    // Clamped to the last view row.
    return qMin(toViewRow, model_->rowCount() - 1);
}

// A current index set in the view moves the dataset; if the dataset refuses, the view is put back
// on the dataset's row.
void DataGrid::onViewCurrentChanged(const QModelIndex& current) {
    if (syncing_)
        return;
    Dataset* ds = dataset();
    if (ds && current.isValid() && model_->rowKind(current.row()) == RowKind::Data) {
        const int r = model_->datasetRow(current.row());
        if (r != ds->currentRow()) {
            syncing_ = true;
            const bool ok = guarded([&] { ds->setCurrentRow(r); });
            syncing_ = false;
            if (!ok)
                syncViewToDataset();
        }
    }
    updateParts();
}

void DataGrid::startRowEdit() {
    Dataset* ds = dataset();
    // Enters edit only from browse, and only on a real row.
    if (ds && ds->state() == Dataset::State::Browse && ds->currentRow() >= 0)
        guarded([&] { ds->edit(); });
}

void DataGrid::cellEditReverted() {
    // Esc in a cell: when nothing else of the row was changed, the row's edit ends too.
    Dataset* ds = dataset();
    if (ds && ds->state() == Dataset::State::Edit && !ds->isModified())
        guarded([&] { ds->cancel(); });
}

void DataGrid::runCellButton(int column) {
    // The button runs only for Ellipsis and Blob editors that have a handler, on an editable
    // current cell, and after the open editor commits.
    if (column < 0 || column >= model_->columnCount())
        return;
    const ColumnDef& s = model_->columnDef(column);
    const Editor kind = s.editorKind();
    if ((kind != Editor::Ellipsis && kind != Editor::Blob) || !s.buttonHandler)
        return;
    const QModelIndex cur = view_->currentIndex();
    if (!cur.isValid() || !model_->isCellEditable(cur.row(), column))
        return;
    if (!view_->commitOpenEditor())
        return;
    const std::function<void()> handler = s.buttonHandler; // the handler may change the columns
    jov::ui::runHandler(handler);
    updateParts();
}

// --- navigator commands ------------------------------------------------------------------------

bool DataGrid::goToRecord(int index) {
    // index is 0-based among the shown records and clamped, so -1 goes to the first and a value
    // past the end to the last. Setting the view's current index moves the dataset through
    // onViewCurrentChanged. Returns true when the dataset reached the row or is browsing.
    Dataset* ds = dataset();
    if (!ds || !ds->isOpen() || model_->recordCount() == 0)
        return false;
    index = qBound(0, index, model_->recordCount() - 1);
    const int r = model_->recordAt(index);
    const int v = model_->viewRow(r);
    if (v < 0)
        return false;
    int col = view_->currentIndex().isValid() ? view_->currentIndex().column() : firstShownColumn();
    view_->setCurrentIndex(model_->index(v, col));
    view_->scrollTo(model_->index(v, col));
    updateParts();
    return ds->currentRow() == r || ds->state() == Dataset::State::Browse;
}

bool DataGrid::first() {
    return goToRecord(0);
}

bool DataGrid::last() {
    return goToRecord(model_->recordCount() - 1);
}

bool DataGrid::next() {
    const Dataset* ds = dataset();
    if (!ds)
        return false;
    // Record 3 used as an index is 3, which is the fourth record.
    return goToRecord(model_->recordNumber(ds->currentRow())); // the number is 1-based
}

bool DataGrid::prior() {
    const Dataset* ds = dataset();
    if (!ds)
        return false;
    // Record 3 minus 2 is index 1, the second record. From the first record, -1 is clamped to 0.
    return goToRecord(model_->recordNumber(ds->currentRow()) - 2);
}

bool DataGrid::insertRecord() {
    Dataset* ds = dataset();
    // The open editor is committed first; if it fails, nothing is inserted.
    if (!isWritable() || !view_->commitOpenEditor())
        return false;
    const bool ok = guarded([&] { ds->insert(); });
    syncViewToDataset();
    return ok;
}

bool DataGrid::appendRecord() {
    Dataset* ds = dataset();
    if (!isWritable() || !view_->commitOpenEditor())
        return false;
    const bool ok = guarded([&] { ds->append(); });
    syncViewToDataset();
    return ok;
}

bool DataGrid::deleteRecord() {
    Dataset* ds = dataset();
    if (!isWritable() || ds->currentRow() < 0)
        return false;
    // The editor is discarded rather than committed because the row is about to go. Nothing is
    // deleted unless the user confirms.
    view_->cancelOpenEditor();
    if (!jov::ui::Interaction::instance().question(QStringLiteral("Delete record?")))
        return false;
    const bool ok = guarded([&] { ds->deleteRecord(); });
    syncViewToDataset();
    return ok;
}

bool DataGrid::editRecord() {
    Dataset* ds = dataset();
    if (!isWritable())
        return false;
    return guarded([&] { ds->edit(); });
}

bool DataGrid::post() {
    Dataset* ds = dataset();
    if (!ds || !view_->commitOpenEditor())
        return false;
    const bool ok = guarded([&] { ds->post(); });
    updateParts();
    return ok;
}

bool DataGrid::cancel() {
    Dataset* ds = dataset();
    if (!ds)
        return false;
    // The open editor's text is discarded before the dataset's own cancel.
    view_->cancelOpenEditor();
    const bool ok = guarded([&] { ds->cancel(); });
    syncViewToDataset();
    return ok;
}

bool DataGrid::refresh() {
    Dataset* ds = dataset();
    if (!ds || !ds->isOpen() || !view_->commitOpenEditor())
        return false;
    const bool ok = guarded([&] { ds->refresh(); });
    syncViewToDataset();
    return ok;
}

// The same flow and workbook as the screens' buttons, proposing the window's title as the file
// name and reporting in the window's status bar when it has one.
void DataGrid::exportFromMenu() {
    QWidget* screen = window();
    QString name = screen->windowTitle();
    if (name.isEmpty())
        name = objectName().isEmpty() ? QStringLiteral("Export") : objectName();
    exportToWorkbook(screen, this, screen->findChild<QStatusBar*>(),
                     name + QStringLiteral(".xlsx"));
}

} // namespace jov::grid
