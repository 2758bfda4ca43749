#pragma once

// What a grid shows of its layout, taken as a whole so that two states compare at once, and
// the mouse gestures on its header that a user makes.

#include "common/grid/datagrid.h"

#include <QHeaderView>
#include <QTableView>
#include <QTest>

namespace layoutprobe {

struct Shown {
    QStringList order;   // fields left to right, hidden ones included
    QStringList visible; // fields shown, left to right
    QList<int> widths;   // of the shown fields
    QString sort;        // "field asc|desc", or empty
    QStringList groups;  // "field asc|desc", outermost first
    QStringList rows;    // what the view rows show in rowField, and the group titles

    bool operator==(const Shown& o) const {
        return order == o.order && visible == o.visible && widths == o.widths && sort == o.sort &&
               groups == o.groups && rows == o.rows;
    }
};

inline char* toString(const Shown& s) {
    QStringList w;
    for (int x : s.widths)
        w << QString::number(x);
    const QString text = QStringLiteral("order %1; visible %2; widths %3; sort %4; groups %5; "
                                        "rows %6")
                             .arg(s.order.join(','), s.visible.join(','), w.join(','), s.sort,
                                  s.groups.join(','), s.rows.join(','));
    return qstrdup(text.toUtf8().constData());
}

inline QString orderText(Qt::SortOrder o) {
    return o == Qt::AscendingOrder ? QStringLiteral("asc") : QStringLiteral("desc");
}

inline Shown shown(const jov::grid::DataGrid* grid, const QString& rowField) {
    using RowKind = jov::grid::DatasetModel::RowKind;
    Shown s;
    const jov::grid::DatasetModel* m = grid->model();
    const QHeaderView* header = grid->view()->horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        const QString field = m->columnDef(c).field;
        s.order << field;
        if (!grid->view()->isColumnHidden(c)) {
            s.visible << field;
            s.widths << header->sectionSize(c);
        }
    }
    if (m->sortColumn() >= 0)
        s.sort = m->columnDef(m->sortColumn()).field + ' ' + orderText(m->sortOrder());
    const QList<int> groups = m->groupColumns();
    for (int level = 0; level < groups.size(); ++level)
        s.groups << m->columnDef(groups[level]).field + ' ' + orderText(m->groupOrder(level));
    const int rowColumn = m->columnOf(rowField);
    for (int r = 0; r < m->rowCount(); ++r)
        s.rows << (m->rowKind(r) == RowKind::Data ? m->displayText(r, rowColumn)
                                                  : m->groupHeaderText(r));
    return s;
}

inline QPoint captionCentre(const jov::grid::DataGrid* grid, const QString& field) {
    const QHeaderView* header = grid->view()->horizontalHeader();
    const int c = grid->model()->columnOf(field);
    return {header->sectionViewportPosition(c) + header->sectionSize(c) / 2, 5};
}

// The divider at the right of a column's caption.
inline QPoint divider(const jov::grid::DataGrid* grid, const QString& field) {
    const QHeaderView* header = grid->view()->horizontalHeader();
    const int c = grid->model()->columnOf(field);
    return {header->sectionViewportPosition(c) + header->sectionSize(c) - 1, 5};
}

// A press, a move in steps as a hand makes it (the first step past the drag distance decides
// what the gesture is), and the release.
inline void dragHeader(const jov::grid::DataGrid* grid, QPoint from, QPoint to) {
    QWidget* vp = grid->view()->horizontalHeader()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
    const int steps = 6;
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(vp, from + (to - from) * i / steps);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to);
}

inline void clickCaption(const jov::grid::DataGrid* grid, const QString& field) {
    QTest::mouseClick(grid->view()->horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      captionCentre(grid, field));
}

} // namespace layoutprobe
