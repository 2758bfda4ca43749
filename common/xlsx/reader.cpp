/*
 * Reads a spreadsheet file into a Workbook with its Sheet of cell entries, and turns those entries
 * back into shown text. readWorkbook reads the file in 1 MiB slices within a size limit, checking
 * CSV text as it arrives. readData then tells zip packages (.xlsx or .ods) from CSV by content and
 * name and hands them to the format readers, which fill the sheet through SheetBuilder.
 * SheetBuilder checks each place and limit as entries come and keeps texts in shared chunks, and
 * its finish() sorts and indexes the entries by row, which Sheet::find and cell() rely on. Read
 * problems are thrown as Failure and become one jov::Error message in readData and readWorkbook.
 */
#include "common/xlsx/reader.h"

#include "common/error.h"
#include "common/xlsx/celltext.h"
#include "common/xlsx/reader_p.h"
#include "common/xlsx/zipfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

namespace jov::xlsx {

using detail::Failure;

// --- Sheet -------------------------------------------------------------------------------

const Sheet::Entry* Sheet::find(int row, int col) const {
    // Relies on finish() having built rows_. Within a row the entries are sorted by column, so
    // upper_bound finds the last entry starting at or before col, and that entry covers col only
    // if col is below its start plus span: an entry at column 2 with span 3 answers columns 2, 3
    // and 4.
    if (row < 0 || row >= rowCount() || col < 0)
        return nullptr;
    const Row& r = rows_[size_t(row)];
    const auto begin = entries_.begin() + r.first;
    const auto end = begin + r.count;
    auto it = std::upper_bound(begin, end, col, [](int c, const Entry& e) { return c < e.col; });
    if (it == begin)
        return nullptr;
    --it;
    return col < it->col + it->span ? &*it : nullptr;
}

QString Sheet::textOf(const Entry& e) const {
    switch (e.kind) {
    case Entry::Text: {
        // Texts live in the sheet's chunks as UTF-16 units; the ref gives chunk, offset and
        // length, and they are copied into a new QString.
        const auto& chunk = text_[e.v.text.chunk];
        return QString(reinterpret_cast<const QChar*>(chunk.data() + e.v.text.offset),
                       qsizetype(e.v.text.length));
    }
    case Entry::Number:
        return numberText(e.v.number, locale_);
    case Entry::Date:
    // Date and Time entries keep the serial number; only a Date shows its date part, and a time of
    // midnight is left out.
    case Entry::Time: {
        const QDateTime dt = detail::serialDateTime(e.v.number);
        return detail::dateText(dt, {e.kind == Entry::Date, dt.time() != QTime(0, 0)}, locale_);
    }
    // Boolean cells read TRUE and FALSE in every locale.
    case Entry::True:
        return QStringLiteral("TRUE");
    case Entry::False:
        return QStringLiteral("FALSE");
    }
    return {};
}

QString Sheet::cell(int row, int col) const {
    const Entry* e = find(row, col);
    return e ? textOf(*e) : QString();
}

// Gives the row's width as its last entry's column plus its span: a last entry at column 4 with
// span 2 gives 6. Empty or missing rows give 0.
int Sheet::rowCellCount(int row) const {
    if (row < 0 || row >= rowCount() || rows_[size_t(row)].count == 0)
        return 0;
    const Row& r = rows_[size_t(row)];
    const Entry& last = entries_[r.first + r.count - 1];
    return last.col + last.span;
}

// A row is blank within the first columns when it has no entries or its lowest entry starts at or
// beyond columns.
bool Sheet::isBlankRow(int row, int columns) const {
    if (row < 0 || row >= rowCount() || rows_[size_t(row)].count == 0)
        return true;
    return entries_[rows_[size_t(row)].first].col >= columns;
}

// --- number and date texts -----------------------------------------------------------------

QString numberText(double value, const QLocale& locale) {
    // -0 == 0 is true, so this assignment replaces a negative zero with a positive one.
    if (value == 0)
        value = 0; // no "-0"
    // Works on a copy, so the caller's locale keeps its own number options.
    QLocale l = locale;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    // 'f' with the shortest round-trip precision: all digits, never an exponent.
    return l.toString(value, 'f', QLocale::FloatingPointShortest);
}

namespace detail {

// Never returns, so a read stops at the first problem it finds.
void fail(const QString& reason, const QString& detail) {
    throw Failure{reason, detail};
}

// Throws with an empty reason and the not-a-workbook flag set, which messageFor turns into its own
// sentence.
void notAWorkbook() {
    throw Failure{{}, {}, true};
}

void ReadGuard::tooManyElements() const {
    fail(QStringLiteral("contine mai mult de %1 de elemente XML").arg(kMaxElements));
}

// Shifting by 20 turns the byte limit into whole MiB for the message.
void ReadGuard::tooManyBytes() const {
    fail(QStringLiteral("s-ar despacheta in mai mult de %1 MB").arg(kMaxUnpackedBytes >> 20));
}

// Applies to each single text; the total over a sheet is checked in checkKeptText.
void checkTextLength(qsizetype length) {
    if (length > kMaxCellText)
        fail(QStringLiteral("contine un text mai lung de %1 de caractere, cat incape intr-o "
                            "celula")
                 .arg(kMaxCellText));
}

// Serial day numbers count from 1899-12-30; the fraction is the time of day. UTC, so that
// no daylight saving change moves a time.
QDateTime serialDateTime(double serial) {
    // floor keeps negative serials right: -0.25 is day -1 at 18:00. The fraction is rounded to
    // whole milliseconds, so a value just under the next whole day can become that day's midnight.
    const double days = std::floor(serial);
    const qint64 ms = std::llround((serial - days) * 86400000.0);
    return QDateTime(kSerialOrigin.addDays(qint64(days)), QTime(0, 0), Qt::UTC).addMSecs(ms);
}

// Whole days from the origin plus the time of day as a fraction: 12:00 adds 0.5.
double serialOf(const QDateTime& dt) {
    return double(kSerialOrigin.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

// A time-only kind shows just the time; otherwise a time of midnight is left out.
QString dateText(const QDateTime& dt, FormatKind kind, const QLocale& locale) {
    if (!kind.date && kind.time)
        return locale.toString(dt.time(), QLocale::ShortFormat);
    if (dt.time() == QTime(0, 0))
        return locale.toString(dt.date(), QLocale::ShortFormat);
    return locale.toString(dt, QLocale::ShortFormat);
}

// Accepts an optional $ before the letters and before the digits, ASCII letters in either case,
// and nothing after the digits: "$b$3" gives row 2, column 1. Both numbers are clamped at 2^40
// while they accumulate, so a long reference cannot overflow, and row 0, as in "A0", is refused.
bool parseCellReference(QStringView ref, qint64* row, qint64* col) {
    qsizetype i = 0;
    qint64 c = 0, r = 0;
    if (i < ref.size() && ref[i] == u'$')
        ++i;
    const qsizetype colStart = i;
    for (; i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128; ++i)
        c = std::min<qint64>(c * 26 + (ref[i].toUpper().unicode() - 'A' + 1), 1LL << 40);
    if (i == colStart)
        return false;
    if (i < ref.size() && ref[i] == u'$')
        ++i;
    const qsizetype rowStart = i;
    for (; i < ref.size() && ref[i] >= u'0' && ref[i] <= u'9'; ++i)
        r = std::min<qint64>(r * 10 + (ref[i].unicode() - '0'), 1LL << 40);
    if (i == rowStart || i != ref.size() || r == 0)
        return false;
    *row = r - 1;
    *col = c - 1;
    return true;
}

// Columns are numbered in bijective base 26: 0 is A, 25 is Z, 26 is AA. At most 12 letters are
// written.
QString cellName(qint64 row, qint64 col) {
    QString letters;
    for (qint64 c = col + 1; c > 0 && letters.size() < 12; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + int((c - 1) % 26)));
    return letters + QString::number(row + 1);
}

// --- SheetBuilder ----------------------------------------------------------------------------

namespace {
constexpr size_t kTextChunk = 1 << 20; // characters
}

// The locale is set on the sheet at once, because number() writes elapsed texts with it.
SheetBuilder::SheetBuilder(Sheet& sheet, const QLocale& locale, ReadGuard* guard)
    : sheet_(sheet), guard_(guard) {
    sheet_.locale_ = locale;
}

Sheet::TextRef SheetBuilder::keep(QStringView text) {
    checkTextLength(text.size());
    const size_t n = size_t(text.size());
    if (n == 0)
        return {0, 0, 0};
    checkKeptText(qint64(n));
    auto& chunks = sheet_.text_;
    // A chunk never grows past its reserved capacity; a new chunk is started instead. The first
    // holds 4096 units, each later one doubles the last capacity up to kTextChunk, or is n itself
    // when the text is larger: after 4096 comes 8192.
    if (chunks.empty() || chunks.back().capacity() - chunks.back().size() < n) {
        // Chunks grow from small to kTextChunk: a small sheet stays small.
        const size_t size =
            chunks.empty() ? 4096 : std::min(kTextChunk, 2 * chunks.back().capacity());
        chunks.emplace_back();
        chunks.back().reserve(std::max(size, n));
    }
    auto& chunk = chunks.back();
    // The ref is taken before the insert, so its offset is where this text starts in the chunk.
    const Sheet::TextRef ref{quint32(chunks.size() - 1), quint32(chunk.size()), quint32(n)};
    chunk.insert(chunk.end(), text.utf16(), text.utf16() + n);
    return ref;
}

// The readers count rows and columns from 0; a place before the first is a damaged file
// (a reader that lost its count), never an index.
void SheetBuilder::checkRow(qint64 row) const {
    if (row < 0)
        fail(QStringLiteral("foaia \"%1\" are o celula in afara oricarui rand").arg(sheet_.name));
    if (row >= kMaxRows)
        fail(QStringLiteral("foaia \"%1\" are mai mult de %2 randuri")
                 .arg(sheet_.name, QString::number(kMaxRows)));
}

void SheetBuilder::checkColumn(qint64 col) const {
    if (col < 0)
        fail(
            QStringLiteral("foaia \"%1\" are o celula in afara oricarei coloane").arg(sheet_.name));
    if (col >= kMaxColumns)
        fail(QStringLiteral("foaia \"%1\" are mai mult de %2 coloane")
                 .arg(sheet_.name, QString::number(kMaxColumns)));
}

// Keeps a running total over every text this builder keeps; it is checked after adding, so the
// text that crosses the limit is the one that fails.
void SheetBuilder::checkKeptText(qint64 chars) {
    textChars_ += chars;
    if (textChars_ > kMaxTextChars)
        fail(QStringLiteral("foaia \"%1\" are texte de peste %2 de caractere in total")
                 .arg(sheet_.name, QString::number(kMaxTextChars)));
}

// Both the first and the last column of the span are checked, so a span running past kMaxColumns
// fails; the sum is done in qint64 so that col plus span cannot overflow an int.
void SheetBuilder::add(Sheet::Entry e) {
    checkRow(e.row);
    checkColumn(e.col);
    if (e.span < 1)
        fail(QStringLiteral("foaia \"%1\" are o celula repetata de %2 ori")
                 .arg(sheet_.name, QString::number(e.span)));
    checkColumn(qint64(e.col) + e.span - 1);
    // An entry that is not after the previous one, by row and then by the last column of its span,
    // marks the builder unsorted, and finish() then sorts the entries.
    if (e.row < lastRow_ || (e.row == lastRow_ && e.col <= lastCol_))
        sorted_ = false;
    lastRow_ = e.row;
    lastCol_ = e.col + e.span - 1;
    // The count is checked before the push, so at most kMaxCells entries are ever stored.
    if (qint64(sheet_.entries_.size()) >= kMaxCells)
        fail(QStringLiteral("foaia \"%1\" are mai mult de %2 de celule")
                 .arg(sheet_.name, QString::number(kMaxCells)));
    sheet_.entries_.push_back(e);
}

void SheetBuilder::text(int row, int col, Sheet::TextRef text, int span) {
    if (text.length == 0)
        return;
    Sheet::Entry e{row, col, span, Sheet::Entry::Text, {}};
    e.v.text = text;
    add(e);
}

void SheetBuilder::text(int row, int col, QStringView t, int span) {
    if (!t.isEmpty()) {
        // add() checks the row again, together with the column.
        checkRow(row); // before the text takes memory
        text(row, col, keep(t), span);
    }
}

// A boolean or elapsed format makes the cell a boolean or a Text entry, not a Number; a non-finite
// value skips the elapsed text and stays a number.
void SheetBuilder::number(int row, int col, double value, FormatKind kind, int span) {
    // A boolean format shows TRUE or FALSE; an elapsed time its hours past a day.
    if (kind.boolean)
        return boolean(row, col, value != 0, span);
    if (kind.elapsed.unit && std::isfinite(value))
        return text(row, col, elapsedText(value, kind.elapsed, sheet_.locale_), span);
    Sheet::Entry e{row, col, span, Sheet::Entry::Number, {}};
    e.v.number = value;
    // A date format shows a day count as a date, within the years a date can have.
    if ((kind.date || kind.time) && std::isfinite(value) && value > -1e7 && value < 1e7)
        e.kind = kind.date ? Sheet::Entry::Date : Sheet::Entry::Time;
    add(e);
}

void SheetBuilder::boolean(int row, int col, bool value, int span) {
    Sheet::Entry e{row, col, span, value ? Sheet::Entry::True : Sheet::Entry::False, {}};
    e.v.number = 0;
    add(e);
}

// Only repeats of two or more rows are kept, and both the first and the last repeated row must be
// in range; the copies are made in finish().
void SheetBuilder::repeatRow(int row, int times) {
    if (times > 1) {
        checkRow(row);
        checkRow(qint64(row) + times - 1);
        repeats_.push_back({row, times});
    }
}

void SheetBuilder::finish() {
    auto& entries = sheet_.entries_;
    if (!sorted_) {
        sortEntries();
        repeats_.clear(); // only packages with rows in order repeat rows
    }
    // The rows run to the last entry's row, which is the highest because the entries are sorted,
    // or to the end of a repeat, whichever is later: a repeat of 3 at row 10 needs 13 rows.
    int rows = entries.empty() ? 0 : entries.back().row + 1;
    for (const Repeat& r : repeats_)
        rows = std::max(rows, r.row + r.times);
    sheet_.rows_.assign(size_t(rows), {});
    // Each run of equal rows becomes a first index and a count; rows without entries keep the
    // empty Row.
    for (size_t i = 0; i < entries.size();) {
        const int row = entries[i].row;
        size_t j = i;
        while (j < entries.size() && entries[j].row == row)
            ++j;
        sheet_.rows_[size_t(row)] = {quint32(i), quint32(j - i)};
        i = j;
    }
    // Each repeated row points at the same entries as its first row, so no cells are copied.
    for (const Repeat& r : repeats_)
        for (int k = 1; k < r.times; ++k)
            sheet_.rows_[size_t(r.row + k)] = sheet_.rows_[size_t(r.row)];
    // The sheet's column count is the widest row, measured by rowCellCount.
    sheet_.columns_ = 0;
    for (int r = 0; r < sheet_.rowCount(); ++r)
        sheet_.columns_ = std::max(sheet_.columns_, sheet_.rowCellCount(r));
}

// Sorts the cells by place, the later of two at one place kept, in place: the order is
// found on 4-byte indices and the cells are moved along its cycles, so that a sheet that
// arrives out of order takes no second copy of its cells.
void SheetBuilder::sortEntries() {
    auto& entries = sheet_.entries_;
    const size_t n = entries.size();
    std::vector<quint32> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = quint32(i);
    // stable_sort keeps the arrival order among entries at the same place, which the deduplication
    // below relies on.
    std::stable_sort(order.begin(), order.end(), [&entries](quint32 a, quint32 b) {
        const Sheet::Entry &x = entries[a], &y = entries[b];
        return x.row != y.row ? x.row < y.row : x.col < y.col;
    });
    // entries[i] takes what was at order[i]; a done place is marked with its own index.
    constexpr quint32 kDone = 0xFFFFFFFFu;
    // Follows each cycle once, writing every place a single time. With order = [2,0,1], start 0
    // saves entries[0], then entries[0] takes entries[2], entries[2] takes entries[1], and since
    // order[1] is 0, entries[1] takes the saved one.
    for (size_t start = 0; start < n; ++start) {
        if (order[start] == kDone || order[start] == start) {
            order[start] = kDone;
            continue;
        }
        const Sheet::Entry first = entries[start];
        size_t at = start;
        while (order[at] != start) {
            const size_t from = order[at];
            entries[at] = entries[from];
            order[at] = kDone;
            at = from;
        }
        entries[at] = first;
        order[at] = kDone;
    }
    order = {};
    // Of two cells at one place the later wins (the sort kept their order).
    size_t kept = 0;
    // Compacts in place: kept never passes i, so no entry is overwritten before it is read.
    for (size_t i = 0; i < n; ++i)
        if (i + 1 == n || entries[i + 1].row != entries[i].row ||
            entries[i + 1].col != entries[i].col)
            entries[kept++] = entries[i];
    entries.resize(kept);
    entries.shrink_to_fit();
}

} // namespace detail

// --- entry points ------------------------------------------------------------------------------

namespace {

QString fileLabel(const QString& path) {
    return QFileInfo(path).fileName();
}

// A not-a-workbook failure gets its own sentence; any other names the reason and adds a detail
// line when there is one. Only the file name appears, not the full path.
QString messageFor(const Failure& f, const QString& path) {
    if (f.notAWorkbook)
        return QStringLiteral("Fisierul \"%1\" nu este un registru de calcul (.xlsx, .ods sau "
                              ".csv).")
            .arg(fileLabel(path));
    QString message =
        QStringLiteral("Fisierul \"%1\" nu poate fi citit: %2.").arg(fileLabel(path), f.reason);
    if (!f.detail.isEmpty())
        message += QStringLiteral("\nDetalii: ") + f.detail;
    return message;
}

bool isCsvName(const QString& path) {
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
}

// Zip packages are told by their leading bytes alone, whatever the file name.
bool isZip(QByteArrayView bytes) {
    return bytes.startsWith("PK\x03\x04");
}

// A CSV text is followed by a CsvScanner as its bytes come in, a slice at a time, so that
// the limits apply before the rest is read and a stop is seen between slices.
constexpr qsizetype kSlice = 1 << 20;

// Feeds slices of at most kSlice bytes: a 2.5 MiB text goes in as 1, 1 and 0.5 MiB.
void scanCsv(detail::CsvScanner& scanner, QByteArrayView bytes) {
    for (qsizetype at = 0; at < bytes.size(); at += kSlice)
        scanner.feed(bytes.sliced(at, std::min(kSlice, bytes.size() - at)));
}

// Content decides first: a zip is read as .xlsx or .ods or refused, and a non-zip is read as CSV
// only with a .csv name. csvScanned means readWorkbook already fed the bytes to a scanner, so the
// CSV limits are not checked twice.
Workbook readData(const QByteArray& bytes, const QString& path, const QLocale& locale,
                  detail::ReadGuard& guard, bool csvScanned) {
    guard.poll();
    Workbook wb;
    wb.path = path;
    try {
        if (isZip(bytes)) {
            detail::ZipFile zip(bytes, guard);
            if (detail::isXlsx(zip)) {
                // Each format's part ratio is set before any of its parts is read.
                zip.setPartRatio(kMaxXlsxPartRatio);
                wb.format = QStringLiteral("xlsx");
                detail::readXlsx(zip, locale, wb);
            } else if (detail::isOds(zip)) {
                zip.setPartRatio(kMaxOdsPartRatio);
                wb.format = QStringLiteral("ods");
                detail::readOds(zip, locale, wb);
            } else {
                detail::notAWorkbook();
            }
        } else if (isCsvName(path)) {
            wb.format = QStringLiteral("csv");
            if (!csvScanned) {
                detail::CsvScanner scanner(QFileInfo(path).completeBaseName(), guard);
                scanCsv(scanner, bytes);
                scanner.finish();
            }
            detail::readCsv(bytes, locale, wb, guard);
        } else {
            detail::notAWorkbook();
        }
    } catch (const Failure& f) {
        // Failures and running out of memory both leave as a jov::Error naming the file; any other
        // exception passes through unchanged.
        throw jov::Error(messageFor(f, path));
    } catch (const std::bad_alloc&) {
        throw jov::Error(messageFor(
            {QStringLiteral("nu este destula memorie pentru continutul lui"), {}}, path));
    }
    // The row count reaches the guard only after a successful read.
    guard.poll();
    guard.rowsRead(wb.sheet.rowCount());
    return wb;
}

} // namespace

// The bytes are already in memory, so the CSV scan happens inside readData.
Workbook readWorkbookData(const QByteArray& bytes, const QString& path, const QLocale& locale,
                          ReadControl* control) {
    detail::ReadGuard guard(control);
    return readData(bytes, path, locale, guard, false);
}

Workbook readWorkbook(const QString& path, const QLocale& locale, ReadControl* control) {
    detail::ReadGuard guard(control);
    guard.poll();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw jov::Error(QStringLiteral("Fisierul \"%1\" nu poate fi deschis.\nDetalii: %2")
                             .arg(path, file.errorString()));
    // A file whose reported size is already over the limit is refused before any byte is read.
    if (file.size() > kMaxFileBytes)
        throw jov::Error(messageFor(
            {QStringLiteral("are %1 MB, peste limita de %2 MB")
                 .arg(QString::number(file.size() >> 20), QString::number(kMaxFileBytes >> 20)),
             {}},
            path));
    // Read a slice at a time, at most one byte past the limit: a file that grows while it is
    // read is refused too. A CSV text is checked as it comes, so that one past its limits
    // is refused without reading (or holding) the rest of it.
    QByteArray bytes;
    std::optional<detail::CsvScanner> scanner;
    try {
        // Reserves the expected size plus one, capped at the limit plus one, which is the most the
        // loop can hold.
        bytes.reserve(qsizetype(std::min<qint64>(file.size(), kMaxFileBytes) + 1));
        while (bytes.size() <= kMaxFileBytes) {
            const qsizetype before = bytes.size();
            // Each step grows the buffer by a slice, never past kMaxFileBytes + 1, then shrinks it
            // back to what read() gave; a result of 0 or -1 ends the loop.
            bytes.resize(before + std::min<qsizetype>(kSlice, kMaxFileBytes + 1 - before));
            const qint64 n = file.read(bytes.data() + before, bytes.size() - before);
            bytes.resize(before + std::max<qint64>(n, 0));
            if (n <= 0)
                break;
            // The scanner starts with the first slice, once isZip can see the leading bytes, and
            // only for a .csv name; after that it is fed each new slice.
            if (before == 0 && !isZip(bytes) && isCsvName(path))
                scanner.emplace(QFileInfo(path).completeBaseName(), guard);
            if (scanner)
                scanner->feed(QByteArrayView(bytes).sliced(before));
            guard.poll();
        }
        // finish() runs only after a read with no error and within the limit; an error or an
        // oversize file is reported below instead.
        if (scanner && file.error() == QFileDevice::NoError && bytes.size() <= kMaxFileBytes)
            scanner->finish();
    } catch (const Failure& f) {
        throw jov::Error(messageFor(f, path));
    } catch (const std::bad_alloc&) {
        throw jov::Error(messageFor(
            {QStringLiteral("nu este destula memorie pentru continutul lui"), {}}, path));
    }
    if (file.error() != QFileDevice::NoError)
        throw jov::Error(QStringLiteral("Fisierul \"%1\" nu poate fi citit.\nDetalii: %2")
                             .arg(path, file.errorString()));
    if (bytes.size() > kMaxFileBytes)
        throw jov::Error(messageFor(
            {QStringLiteral("are peste %1 MB").arg(QString::number(kMaxFileBytes >> 20)), {}},
            path));
    file.close();
    // The file is closed before parsing, because readData needs only the bytes.
    return readData(bytes, path, locale, guard, scanner.has_value());
}

} // namespace jov::xlsx
