#pragma once
// Pieces shared by the readers of each workbook format (not part of the library's API).

#include "common/xlsx/reader.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

namespace jov::xlsx::detail {

// Why a file cannot be read, in the user's words; the file's name is added by readWorkbook.
// `detail` carries a library's own text, shown only as a detail.
struct Failure {
    QString reason;
    QString detail;
    bool notAWorkbook = false;
};

[[noreturn]] void fail(const QString& reason, const QString& detail = {});
[[noreturn]] void notAWorkbook();

// The longest text a cell holds in the common spreadsheet programs; a longer one is refused
// as soon as it passes the limit, so that no cell text grows without bound.
inline constexpr qsizetype kMaxCellText = 32767;
void checkTextLength(qsizetype length);

// A format that shows a duration with its first unit not cut at a day or an hour:
// [h]:mm:ss shows 1.5 days as 36:00:00.
struct ElapsedFormat {
    char unit = 0;        // 'h', 'm' or 's': the first unit shown; 0: no such format
    quint8 width = 1;     // at least this many digits of the first unit
    bool minutes = false; // after hours
    bool seconds = false; // after hours or minutes
    quint8 decimals = 0;  // of the seconds
};

// What a number format says about the values it shows.
struct FormatKind {
    bool date = false;
    bool time = false;
    bool boolean = false; // shows zero as FALSE and any other number as TRUE
    ElapsedFormat elapsed{};
};

// Days since 1899-12-30 with the time of day as fraction, the count that .xlsx keeps.
inline const QDate kSerialOrigin(1899, 12, 30);
QDateTime serialDateTime(double serial);
double serialOf(const QDateTime& dt);
QString dateText(const QDateTime& dt, FormatKind kind, const QLocale& locale);

// Fills a Sheet in bounded memory: only filled cells are kept, each once, with the limits
// of a sheet enforced as the cells arrive. Cells normally arrive row by row, left to right;
// others are sorted when the sheet is finished (the later of two cells at one place wins).
class SheetBuilder {
public:
    SheetBuilder(Sheet& sheet, const QLocale& locale);

    // Keeps a text once, for any number of cells. Empty texts are empty cells.
    Sheet::TextRef keep(QStringView text);
    void text(int row, int col, Sheet::TextRef text, int span = 1);
    void text(int row, int col, QStringView text, int span = 1);
    void number(int row, int col, double value, FormatKind kind = {}, int span = 1);
    void boolean(int row, int col, bool value, int span = 1);
    const QLocale& locale() const { return sheet_.locale_; }
    // Rows row + 1 .. row + times - 1 hold the same cells as row (whose cells came last).
    void repeatRow(int row, int times);
    // Refuses a row or a column past the sheet's limits.
    void checkRow(qint64 row) const;
    void checkColumn(qint64 col) const;
    size_t cells() const { return sheet_.entries_.size(); }
    void finish();

private:
    void add(Sheet::Entry e);

    Sheet& sheet_;
    bool sorted_ = true;
    qint32 lastRow_ = -1, lastCol_ = -1;
    struct Repeat {
        int row, times;
    };
    std::vector<Repeat> repeats_;
};

// The cell reference "B12" as 0-based row and column (huge ones kept huge, for the limits
// to refuse); false when it is not one.
bool parseCellReference(QStringView ref, qint64* row, qint64* col);
QString cellName(qint64 row, qint64 col);

class ZipFile;

// The readers of each format: they fill the workbook's sheet names, active sheet and sheet,
// or throw Failure.
bool isXlsx(const ZipFile& zip);
void readXlsx(const ZipFile& zip, const QLocale& locale, Workbook& wb);
bool isOds(const ZipFile& zip);
void readOds(const ZipFile& zip, const QLocale& locale, Workbook& wb);
void readCsv(const QByteArray& bytes, const QLocale& locale, Workbook& wb);

} // namespace jov::xlsx::detail
