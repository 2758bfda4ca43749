/*
 * Builds an .xlsx workbook from a grid's model and view. Columns follow the header's visual order
 * with hidden ones skipped, and each column gets a cell kind from its field type plus workbook
 * formats for plain cells and sums. A bold caption row goes on sheet row 0 and is frozen. The
 * model's visitExpanded walk then supplies group headers, group footers and data rows, one sheet
 * row each, carrying their outline level, and the footer sums follow on the next row.
 * exportToWorkbook wraps exportGrid in the save dialog, the status bar and a wait cursor.
 */
#include "common/grid/gridexport.h"

#include "common/db/dataset.h"
#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/platform/platform.h"
#include "common/ui/interaction.h"
#include "common/xlsx/writer.h"

#include <QDir>
#include <QHeaderView>
#include <QStatusBar>
#include <QTableView>
#include <cmath>

namespace jov::grid {

using jov::db::FieldType;
using jov::xlsx::WorkbookWriter;
using RowKind = DatasetModel::RowKind;

namespace {

// None marks a column without a dataset field (fieldIndex below 0): it still gets a caption, a
// width and a format, but its data cells stay empty.
enum class CellKind { None, Text, Number, Date, Boolean, Binary };

// One sheet column: column is the model column, field the dataset field. groupSum and footerSum
// stay null when the column has no such sum, and the sum loops test exactly that.
struct OutColumn {
    int column;
    int field;
    CellKind kind;
    WorkbookWriter::Format cell = nullptr;
    WorkbookWriter::Format groupSum = nullptr;
    WorkbookWriter::Format footerSum = nullptr;
};

// Date keys are microseconds since 1970, so a key of 86400e6 (one day) gives 86400e6 / 86400e6 +
// 25569 = 25570. Serials from firstSerial up to, but not including, lastSerial are written as
// dates.
constexpr double microsPerDay = 86400e6;
constexpr double epochSerial = 25569;  // 1 January 1970
constexpr double firstSerial = 61;     // 1 March 1900: earlier serials are not real dates
constexpr double lastSerial = 2958466; // 1 January 10000

} // namespace

void exportGrid(DataGrid* grid, const QString& path) {
    DatasetModel* m = grid->model();
    const jov::db::Dataset* ds = m->dataset();
    QTableView* view = grid->view();
    QHeaderView* header = view->horizontalHeader();

    // Every format is taken from the writer before any cell is written, and the cell calls reuse
    // them.
    WorkbookWriter w(path);
    const WorkbookWriter::Format bold = w.format(QString(), true);

    std::vector<OutColumn> cols;
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (view->isColumnHidden(c))
            continue;
        const ColumnDef& s = m->columnDef(c);
        OutColumn o{c, s.fieldIndex, CellKind::None};
        if (s.fieldIndex >= 0) {
            switch (s.type) {
            case FieldType::String:
            case FieldType::Memo:
                o.kind = CellKind::Text;
                break;
            case FieldType::Integer:
            case FieldType::BigInt:
            case FieldType::Double:
                o.kind = CellKind::Number;
                break;
            case FieldType::Date:
            case FieldType::DateTime:
                o.kind = CellKind::Date;
                break;
            case FieldType::Boolean:
                o.kind = CellKind::Boolean;
                break;
            case FieldType::Blob:
                o.kind = CellKind::Binary;
                break;
            }
        }
        // Each column gets a cell format, even one with no field; an empty excelFormat stands for
        // General.
        o.cell = w.format(s.display.excelFormat());
        if (s.groupFooterSum)
            o.groupSum = w.format(excelNumberFormat(s.groupFooterFormat), true);
        if (s.footerSum)
            o.footerSum = w.format(excelNumberFormat(s.footerFormat), true);
        // The sheet width is the view's pixel width divided by 7, held between 8 and 80: 140
        // pixels give 20, 30 pixels give 8.
        w.setColumnWidth(int(cols.size()), qBound(8.0, view->columnWidth(c) / 7.0, 80.0));
        cols.push_back(o);
    }
    // This runs after the columns are set up but before any cell is written, so too many shown
    // columns fail with no data written.
    if (int(cols.size()) > WorkbookWriter::maxColumns)
        throw jov::Error(QStringLiteral("Cannot write the workbook '%1': a sheet holds at most "
                                        "%2 columns")
                             .arg(QDir::toNativeSeparators(path))
                             .arg(WorkbookWriter::maxColumns));

    for (size_t i = 0; i < cols.size(); ++i)
        w.writeString(0, int(i), m->columnDef(cols[i].column).title(), bold);
    // Freezing row 0 keeps the captions in view while the rows below scroll.
    w.freezeRows(1);

    // row is the next sheet row to fill; row 0 already holds the captions.
    int row = 1;
    const auto tooMany = [&] {
        return jov::Error(QStringLiteral("Cannot write the workbook '%1': a sheet holds at most "
                                         "%2 rows")
                              .arg(QDir::toNativeSeparators(path))
                              .arg(WorkbookWriter::maxRows));
    };
    m->visitExpanded([&](const DatasetModel::Visit& v) {
        // The test comes before the write, so the last row used is maxRows - 1 and a further row
        // throws.
        if (row >= WorkbookWriter::maxRows)
            throw tooMany();
        switch (v.kind) {
        case RowKind::GroupHeader:
            w.setRowLevel(row, v.level);
            // The group's title goes only in the first sheet column, and is left out when no
            // column is shown.
            if (!cols.empty())
                w.writeString(row, 0, m->groupTitle(v.group), bold);
            break;
        case RowKind::GroupFooter:
            w.setRowLevel(row, v.level);
            for (size_t i = 0; i < cols.size(); ++i)
                if (cols[i].groupSum)
                    w.writeNumber(row, int(i), m->groupSum(v.group, cols[i].column),
                                  cols[i].groupSum);
            break;
        case RowKind::Data: {
            w.setRowLevel(row, v.level);
            const int r = v.datasetRow;
            for (size_t i = 0; i < cols.size(); ++i) {
                const OutColumn& o = cols[i];
                // A null value, or a column without a field, leaves its cell empty rather than
                // writing zero or empty text.
                if (o.kind == CellKind::None || ds->isNull(r, o.field))
                    continue;
                switch (o.kind) {
                case CellKind::Text: {
                    const char* text = ds->rawData(r, o.field);
                    // An empty string writes no cell at all.
                    if (*text)
                        w.writeString(row, int(i), text, o.cell);
                    break;
                }
                case CellKind::Number: {
                    const double d = m->numberKey(r, o.column);
                    // A key that is not finite has no numeric cell, so the server's raw text is
                    // written instead, without the column's format.
                    if (std::isfinite(d))
                        w.writeNumber(row, int(i), d, o.cell);
                    else
                        w.writeString(row, int(i), ds->rawData(r, o.field));
                    break;
                }
                case CellKind::Date: {
                    // The date's key becomes a serial day number, which the workbook shows through
                    // the column's date format.
                    const double serial = m->numberKey(r, o.column) / microsPerDay + epochSerial;
                    if (serial >= firstSerial && serial < lastSerial)
                        w.writeNumber(row, int(i), serial, o.cell);
                    else // outside what a spreadsheet dates: the text the grid shows
                        w.writeString(row, int(i),
                                      m->columnDef(o.column).display.text(ds->value(r, o.field)));
                    break;
                }
                case CellKind::Boolean:
                    // Any key other than 0 is written as true.
                    w.writeBoolean(row, int(i), m->numberKey(r, o.column) != 0);
                    break;
                case CellKind::Binary:
                    w.writeString(row, int(i), "(binary)");
                    break;
                case CellKind::None:
                    break;
                }
            }
            break;
        }
        }
        // Every visited row uses one sheet row, including a group header with no columns to write
        // into.
        ++row;
    });
    // The footer sums go on the row just after the last visited row, and need the same row-limit
    // check.
    if (m->hasFooter()) {
        if (row >= WorkbookWriter::maxRows)
            throw tooMany();
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i].footerSum)
                w.writeNumber(row, int(i), m->footerSum(cols[i].column), cols[i].footerSum);
    }
    w.close();
}

bool exportToWorkbook(QWidget* screen, DataGrid* grid, QStatusBar* statusBar,
                      const QString& proposedName) {
    using jov::ui::Interaction;
    const QString folder = jov::platform::Platform::instance().commonAppDataFolder();
    // The dialog opens on proposedName inside the common application-data folder, with native
    // separators.
    const QString proposed = QDir::toNativeSeparators(folder) + QDir::separator() + proposedName;
    const QString chosen =
        Interaction::instance().saveFile(screen, QStringLiteral("*.xlsx"), proposed);
    // An empty result means the user cancelled: the status bar is left as it was.
    if (chosen.isEmpty())
        return false;
    if (statusBar)
        statusBar->clearMessage();
    {
        // The wait cursor lasts only for this block, so it is gone before the status message and
        // the "ok" message appear.
        jov::ui::WaitCursor wait;
        exportGrid(grid, workbookFileName(chosen));
    }
    if (statusBar)
        statusBar->showMessage(chosen);
    Interaction::instance().message(QStringLiteral("ok"));
    return true;
}

} // namespace jov::grid
