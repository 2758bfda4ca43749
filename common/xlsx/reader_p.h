#pragma once
// Pieces shared by the readers of each workbook format (not part of the library's API).

#include "common/xlsx/reader.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <vector>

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

// What one read may take, beyond the sheet's own limits: the bytes unpacked and the XML
// elements of all parts, counted as they arrive. Also where a stop asked for through the
// ReadControl is seen and where the rows read so far are told.
class ReadGuard {
public:
    explicit ReadGuard(ReadControl* control = nullptr) : control_(control) {}

    // Throws ReadStopped once the read was asked to stop.
    void poll() const {
        if (control_ && control_->stop.load(std::memory_order_relaxed))
            throw ReadStopped();
    }
    void rowsRead(qint64 rows) const {
        if (control_)
            control_->rows.store(rows, std::memory_order_relaxed);
    }
    // One more XML start tag; a stop is looked at every few thousand.
    void element() {
        if (++elements_ > kMaxElements)
            tooManyElements();
        if ((elements_ & 0xFFF) == 0)
            poll();
    }
    // Bytes unpacked from any part.
    void unpacked(qint64 bytes) {
        unpacked_ += bytes;
        if (unpacked_ > kMaxUnpackedBytes)
            tooManyBytes();
        poll();
    }

private:
    [[noreturn]] void tooManyElements() const;
    [[noreturn]] void tooManyBytes() const;

    ReadControl* control_;
    qint64 elements_ = 0;
    qint64 unpacked_ = 0;
};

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
    SheetBuilder(Sheet& sheet, const QLocale& locale, ReadGuard* guard = nullptr);

    // Keeps a text once, for any number of cells. Empty texts are empty cells.
    Sheet::TextRef keep(QStringView text);
    void text(int row, int col, Sheet::TextRef text, int span = 1);
    void text(int row, int col, QStringView text, int span = 1);
    void number(int row, int col, double value, FormatKind kind = {}, int span = 1);
    void boolean(int row, int col, bool value, int span = 1);
    const QLocale& locale() const { return sheet_.locale_; }
    // Rows row + 1 .. row + times - 1 hold the same cells as row (whose cells came last).
    void repeatRow(int row, int times);
    // Refuses a row or a column outside the sheet's limits (before the first, past the last).
    void checkRow(qint64 row) const;
    void checkColumn(qint64 col) const;
    // Rows 0 .. row - 1 are read (for the one who follows the read).
    void rowsRead(qint64 rows) const {
        if (guard_)
            guard_->rowsRead(rows);
    }
    size_t cells() const { return sheet_.entries_.size(); }
    void finish();

private:
    void add(Sheet::Entry e);
    void checkKeptText(qint64 chars);
    void sortEntries();

    Sheet& sheet_;
    ReadGuard* guard_;
    qint64 textChars_ = 0; // kept by keep()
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
// The guard of a package's reads is the ZipFile's.
bool isXlsx(const ZipFile& zip);
void readXlsx(const ZipFile& zip, const QLocale& locale, Workbook& wb);
bool isOds(const ZipFile& zip);
void readOds(const ZipFile& zip, const QLocale& locale, Workbook& wb);
void readCsv(const QByteArray& bytes, const QLocale& locale, Workbook& wb, ReadGuard& guard);

// Follows the records of a CSV text on its raw bytes, before any of it is decoded, so that a
// record, a cell or a count of records past its limit is refused as soon as the bytes that
// pass it are seen. Fed the bytes in pieces as they are read from the file.
class CsvScanner {
public:
    CsvScanner(const QString& sheetName, ReadGuard& guard);
    void feed(QByteArrayView bytes); // continues the bytes fed before
    void finish();
    // The delimiter that the header line uses most (known once the first line ended).
    char delimiter() const { return delimiter_; }

private:
    void startEncoding(QByteArrayView head);
    void feedUnits(QByteArrayView bytes);
    void unit(unsigned c);
    void sniff();
    void scan(unsigned c);
    [[noreturn]] void recordTooLong() const;

    const QString sheet_;
    ReadGuard& guard_;
    QByteArray head_;   // the bytes before the encoding is known
    int unitBytes_ = 0; // 0 until the byte order mark (or its absence) is seen
    qsizetype skip_ = 0;
    bool bigEndian_ = false;
    int odd_ = -1;                    // the first byte of a code unit cut between two pieces
    std::vector<char16_t> firstLine_; // its code units, until the delimiter is known
    char delimiter_ = 0;
    qint64 maxFieldUnits_ = 0;
    qint64 records_ = 0, line_ = 1, recordLine_ = 1;
    qint64 recordUnits_ = 0, fieldUnits_ = 0;
    bool inRecord_ = false, quoted_ = false, quoteInQuoted_ = false, atStart_ = true,
         afterCr_ = false;
};

} // namespace jov::xlsx::detail
