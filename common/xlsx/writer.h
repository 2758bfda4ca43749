#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace jov::xlsx {

// Writes one .xlsx workbook of one sheet with libxlsxwriter in its constant-memory mode: rows
// are written in order, each row's cells left to right, and only the current row is held in
// memory. The workbook goes to a temporary file next to the target; close() renames it over
// the target, so a failure never leaves half a file in place of an older one. Every failure
// throws jov::Error with a message the user can read.
class WorkbookWriter {
public:
    using Format = lxw_format*; // null = the default cell format

    explicit WorkbookWriter(const QString& path,
                            const QString& sheetName = QStringLiteral("Sheet1"));
    ~WorkbookWriter(); // without close() the temporary file is removed and the target untouched
    WorkbookWriter(const WorkbookWriter&) = delete;
    WorkbookWriter& operator=(const WorkbookWriter&) = delete;

    const QString& path() const { return path_; }

    // A cell format with a number format code ("#,##0.00", "dd.mm.yyyy hh:mm:ss"; empty for
    // General), bold or not. Made once per combination.
    Format format(const QString& numberFormat, bool bold = false);

    void setColumnWidth(int col, double width); // in characters; before the first row
    void freezeRows(int rows);
    // Outline level of a row (1..7: inside that many groups); before the row's cells.
    void setRowLevel(int row, int level);

    void writeString(int row, int col, const QString& text, Format f = nullptr);
    // UTF-8, zero-terminated.
    void writeString(int row, int col, const char* utf8, Format f = nullptr);
    void writeNumber(int row, int col, double value, Format f = nullptr);
    void writeBoolean(int row, int col, bool value, Format f = nullptr);

    void close();

    static constexpr int maxRows = 1048576;
    static constexpr int maxColumns = 16384;

    // Spreadsheet serial numbers (days since 30 December 1899); dates from 1 March 1900 on.
    static double serial(const QDate& date);
    static double serial(const QDateTime& dateTime); // wall-clock time as shown
    static bool representable(const QDate& date);

private:
    void check(int error, int row, int col);
    void discard();

    QString path_;
    QString tempPath_;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    QHash<QString, Format> formats_;
    bool closed_ = false;
};

} // namespace jov::xlsx
