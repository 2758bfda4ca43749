#pragma once

#include "common/error.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace jov::xlsx {

namespace detail {
class SheetBuilder;
}

// What a workbook may hold before it is refused: the sheet size of the common spreadsheet
// programs, and bounds on what a file makes us read or unpack, so that no file can take
// more time or memory than a sheet of that size does.
inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;
inline constexpr qint64 kMaxFileBytes = 256LL << 20; // the file as chosen
// One unpacked part of a package: a full sheet of two columns as the most verbose writer
// saves it (about 310 MB as .ods, 215 MB as .xlsx), with room to spare.
inline constexpr qint64 kMaxPartBytes = 512LL << 20;
// All parts unpacked for one read (the sheet of an .xlsx is unpacked twice).
inline constexpr qint64 kMaxUnpackedBytes = 1024LL << 20;
// A part is refused once it unpacks to more times its compressed size than its format's
// ratio (past kPartRatioFloor), or holds more than kMaxElementDensity XML elements per
// compressed byte (past kElementDensityFloor). Spreadsheet programs' .xlsx parts compress
// up to about 20 times; their .ods content, which has no row numbers and writes each value
// twice, up to 90 times (consecutive barcodes, equal quantities); either holds at most
// about 1.5 elements per compressed byte. A repetition made to take memory or time
// compresses up to 1000 times, with hundreds of elements per byte.
inline constexpr qint64 kMaxXlsxPartRatio = 40;
inline constexpr qint64 kMaxOdsPartRatio = 200;
inline constexpr qint64 kPartRatioFloor = 8LL << 20;
inline constexpr qint64 kMaxElementDensity = 4;
inline constexpr qint64 kElementDensityFloor = 1LL << 20;
// XML elements of all parts: a full sheet of two columns takes about 7 million.
inline constexpr qint64 kMaxElements = 24LL << 20;
// Filled cells kept (runs of repeated cells count once): three full columns.
inline constexpr qint64 kMaxCells = 3LL * kMaxRows;
// Shared strings of a package, and the characters of all texts the sheet keeps (64 MB): two
// full columns of distinct texts of 16 characters.
inline constexpr qint64 kMaxSharedStrings = kMaxCells;
inline constexpr qint64 kMaxTextChars = 32LL << 20;
// One CSV record (a line, or several when a quoted cell spans them), as bytes before they
// are decoded: room for a hundred cells of the longest text.
inline constexpr qint64 kMaxCsvRecordBytes = 4LL << 20;

// One sheet of a workbook as the user reads it: every cell is either empty (a null QString)
// or the text that the user's regional number format writes for it. Rows run from the first
// sheet row (index 0) to the last row that holds a non-empty cell. Only filled cells take
// memory, and numbers are written out when they are asked for.
class Sheet {
public:
    QString name;

    int rowCount() const { return int(rows_.size()); }
    int lastRow() const { return rowCount() - 1; } // -1 for a sheet without any cell
    int columnCount() const { return columns_; }   // widest row, up to its last non-empty cell

    // Null when the cell is empty (also outside the used range).
    QString cell(int row, int col) const;
    bool isEmpty(int row, int col) const { return find(row, col) == nullptr; }
    // The cells of a row counted up to its last non-empty cell (0 for a blank row).
    int rowCellCount(int row) const;
    // True when none of the columns [0, columns) of the row holds a value.
    bool isBlankRow(int row, int columns) const;

    // A text kept by the reader, for any number of cells.
    struct TextRef {
        quint32 chunk, offset, length;
    };

private:
    friend class detail::SheetBuilder;
    // A run of `span` equal cells from column `col` of row `row`.
    struct Entry {
        enum Kind : quint8 { Text, Number, Date, Time, True, False };
        qint32 row, col, span;
        Kind kind;
        union {
            double number; // Number; Date, Time: days since 1899-12-30, the time as fraction
            TextRef text;
        } v;
    };
    struct Row {
        quint32 first = 0, count = 0; // the row's entries, by column
    };
    const Entry* find(int row, int col) const;
    QString textOf(const Entry& e) const;

    QLocale locale_;
    std::deque<Entry> entries_;
    std::vector<Row> rows_;                   // rows repeated in the file share entries
    std::vector<std::vector<char16_t>> text_; // the cells' text, in chunks
    int columns_ = 0;
};

// A workbook read from a file: the sheet the reader works on and the names of all sheets.
struct Workbook {
    QString path;
    QString format;         // "xlsx", "ods" or "csv"
    QStringList sheetNames; // in the workbook's order
    int activeSheet = 0;    // index into sheetNames of `sheet`
    Sheet sheet;

    // The number of cells of the sheet's first row, counted up to its last non-empty cell.
    int firstRowCellCount() const { return sheet.rowCellCount(0); }
};

// Lets another thread follow a read and end it: the reader looks at `stop` often enough that
// a read ends within milliseconds of it being set, throwing ReadStopped; `rows` counts the
// sheet rows read so far (for the wait display).
struct ReadControl {
    std::atomic<bool> stop{false};
    std::atomic<qint64> rows{0};
};

// A read ended through its ReadControl; the message is what the user reads.
class ReadStopped : public jov::Error {
public:
    ReadStopped() : jov::Error(QStringLiteral("Citirea fisierului a fost oprita.")) {}
};

// Reads the workbook's active sheet (the one selected when the workbook was saved; the
// first sheet when the file does not say). The format is told by content: a zip package is
// read as .xlsx or .ods by what it holds; anything else is read as CSV text only when its
// name ends in ".csv". Numbers are written as `locale` writes them: no exponent, no group
// separator, the shortest digits that read back to the same value (5941234567890 stays
// "5941234567890"; 2.5 is "2,5" in a Romanian locale). Dates take the locale's short date
// format (with the short time when they carry one), as the spreadsheet counts days (the 1900
// date system's serial 60 is 29 February 1900); elapsed times ([h]:mm:ss, ODF durations kept
// past a day) keep their hours: 1.5 days is "36:00:00"; booleans, also numbers under a
// boolean format, are "TRUE" and "FALSE"; an error is its text ("#N/A"). A CSV
// cell keeps its text exactly as written; its encoding is UTF-8 (with or without a byte
// order mark), UTF-16 with a byte order mark, or else the user's code page.
// Whatever the bytes, reading ends in bounded time and memory: a file that is damaged,
// larger than the limits above or not a workbook throws jov::Error with a message for the
// user that names the file (the underlying library's text, if any, only as its detail).
// `control`, when given, lets another thread follow and stop the read (see ReadControl).
Workbook readWorkbook(const QString& path, const QLocale& locale = QLocale::system(),
                      ReadControl* control = nullptr);

// The same for bytes already in memory; `path` names the file in messages and tells CSV.
Workbook readWorkbookData(const QByteArray& bytes, const QString& path,
                          const QLocale& locale = QLocale::system(),
                          ReadControl* control = nullptr);

// The text of a number as the reader writes it (see readWorkbook).
QString numberText(double value, const QLocale& locale);

} // namespace jov::xlsx
