#pragma once

#include "common/db/dataset.h"
#include "common/grid/datagrid.h"
#include "common/grid/datasetmodel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QList>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QVariant>

// Drives a data grid as a user would (a click on a row, a navigator button, typing into a cell)
// and reads what it and its dataset hold, for the screen tests.
namespace testgrid {

using jov::db::Dataset;
using jov::grid::DataGrid;

// Puts the grid's cursor on a dataset row, in the cell of `field` (by default the first
// visible one), as a click on that cell does.
inline void clickRow(DataGrid* grid, int datasetRow, const QString& field = {}) {
    jov::grid::DatasetModel* m = grid->model();
    const int col = field.isEmpty() ? m->firstVisibleColumn() : m->columnOf(field);
    grid->view()->setCurrentIndex(m->index(m->viewRow(datasetRow), col));
}

// A button of the grid's navigator by its objectName ("navInsert", "navRefresh", ...).
inline QAbstractButton* navButton(DataGrid* grid, const char* name) {
    auto* b = grid->navigator()->findChild<QAbstractButton*>(QLatin1String(name));
    if (!b)
        qFatal("navigator button %s missing", name);
    return b;
}

// What a grid cell shows.
inline QString shown(DataGrid* grid, int datasetRow, const QString& field) {
    jov::grid::DatasetModel* m = grid->model();
    return m->data(m->index(m->viewRow(datasetRow), m->columnOf(field))).toString();
}

// Types into a cell of the current row through the cell's editor, over what it held; Enter
// takes the value.
inline void typeCell(DataGrid* grid, const QString& field, const QString& text) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // closed editors go
    QTableView* view = grid->view();
    const QModelIndex at =
        grid->model()->index(view->currentIndex().row(), grid->model()->columnOf(field));
    view->setCurrentIndex(at);
    view->edit(at);
    auto* editor = view->viewport()->findChild<QLineEdit*>(QStringLiteral("textEditor"));
    QVERIFY2(editor, "no text editor opened");
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// The column headings, every column's or only those not hidden.
inline QStringList captions(const DataGrid* grid, bool visibleOnly = false) {
    QStringList out;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!visibleOnly || !grid->view()->isColumnHidden(c))
            out << grid->model()->headerData(c, Qt::Horizontal).toString();
    return out;
}

// A value as the tests write it: "-" for null, a number in its shortest form.
inline QString shortText(const QVariant& v) {
    if (v.isNull())
        return QStringLiteral("-");
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble());
    return v.toString();
}

// One field of every row of a dataset, in its order: as text, as the tests write values, and
// as numbers.
inline QStringList texts(const Dataset* ds, const QString& field) {
    QStringList out;
    const int f = ds->fieldIndex(field);
    for (int r = 0; r < ds->rowCount(); ++r)
        out << ds->value(r, f).toString();
    return out;
}
inline QStringList shortTexts(const Dataset* ds, const QString& field) {
    QStringList out;
    const int f = ds->fieldIndex(field);
    for (int r = 0; r < ds->rowCount(); ++r)
        out << shortText(ds->value(r, f));
    return out;
}
inline QList<double> numbers(const Dataset* ds, const QString& field) {
    QList<double> out;
    const int f = ds->fieldIndex(field);
    for (int r = 0; r < ds->rowCount(); ++r)
        out << ds->value(r, f).toDouble();
    return out;
}

} // namespace testgrid
