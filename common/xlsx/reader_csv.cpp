// CSV: the encoding is found once for the whole file (UTF-8 with or without a byte order
// mark, UTF-16 with one, else the user's code page), then the file is decoded a line at a
// time, so that a byte that is not text is reported with its line and the text never takes
// more memory than its cells.

#include "common/xlsx/reader_p.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <optional>

namespace jov::xlsx::detail {

namespace {

// The offset of the first byte that does not belong to valid UTF-8 text; -1 for none.
qsizetype invalidUtf8(const QByteArray& bytes, qsizetype from) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = from; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        unsigned min = 0, cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
            min = 0x10000;
        } else {
            return i;
        }
        if (i + more >= n)
            return i;
        for (int k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += more + 1;
    }
    return -1;
}

struct Encoding {
    QStringConverter::Encoding encoding;
    QString name;   // for the user
    qsizetype skip; // the byte order mark
    int unit;       // bytes of one code unit
    bool bigEndian;
};

// The line (from 1) of `offset`, counting line feeds of code units of `unit` bytes.
int lineOf(const QByteArray& bytes, qsizetype from, qsizetype offset, int unit, bool bigEndian) {
    int line = 1;
    for (qsizetype i = from; i + unit <= offset; i += unit) {
        const bool lf = unit == 1   ? bytes[i] == '\n'
                        : bigEndian ? bytes[i] == 0 && bytes[i + 1] == '\n'
                                    : bytes[i] == '\n' && bytes[i + 1] == 0;
        line += lf ? 1 : 0;
    }
    return line;
}

[[noreturn]] void failBytes(const Encoding& enc, int line) {
    fail(QStringLiteral("linia %1 contine octeti care nu sunt text %2").arg(line).arg(enc.name));
}

Encoding encodingOf(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {QStringConverter::Utf8, QStringLiteral("UTF-8"), 3, 1, false};
    if (bytes.startsWith("\xFF\xFE"))
        return {QStringConverter::Utf16LE, QStringLiteral("UTF-16"), 2, 2, false};
    if (bytes.startsWith("\xFE\xFF"))
        return {QStringConverter::Utf16BE, QStringLiteral("UTF-16"), 2, 2, true};
    const Encoding utf8{QStringConverter::Utf8, QStringLiteral("UTF-8"), 0, 1, false};
    const qsizetype bad = invalidUtf8(bytes, 0);
    if (bad < 0)
        return utf8;
        // Not UTF-8: the user's code page, which is UTF-8 itself outside Windows.
#ifdef Q_OS_WIN
    return {QStringConverter::System, QStringLiteral("in codul de pagina al sistemului"), 0, 1,
            false};
#else
    failBytes(utf8, lineOf(bytes, 0, bad, 1, false));
#endif
}

// The line of text of `bytes` from `pos` up to its end of line (LF, CR LF or CR), which is
// left out; pos moves past it. The last line may have no end.
QByteArrayView nextLine(const QByteArray& bytes, qsizetype& pos, const Encoding& enc) {
    const qsizetype start = pos;
    const qsizetype n = bytes.size();
    const int u = enc.unit;
    auto unitAt = [&](qsizetype i) -> unsigned {
        if (u == 1)
            return static_cast<unsigned char>(bytes[i]);
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return enc.bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (qsizetype i = start; i + u <= n; i += u) {
        const unsigned c = unitAt(i);
        if (c == '\n' || c == '\r') {
            pos = i + u;
            if (c == '\r' && pos + u <= n && unitAt(pos) == '\n')
                pos += u;
            return QByteArrayView(bytes).sliced(start, i - start);
        }
    }
    pos = n;
    return QByteArrayView(bytes).sliced(start, n - start);
}

// The delimiter that the header line uses most: ';' (the list separator where the comma is
// the decimal separator), tab or ','.
QChar sniffDelimiter(QStringView header) {
    int semicolons = 0, tabs = 0, commas = 0;
    bool quoted = false;
    for (const QChar c : header) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u';')
            ++semicolons;
        else if (!quoted && c == u'\t')
            ++tabs;
        else if (!quoted && c == u',')
            ++commas;
    }
    if (semicolons >= tabs && semicolons >= commas && semicolons > 0)
        return u';';
    if (tabs >= commas && tabs > 0)
        return u'\t';
    return u',';
}

// Cells between delimiters; a cell that starts with a quote runs to its closing quote, over
// line ends, with "" for a quote inside.
class CsvParser {
public:
    CsvParser(SheetBuilder& builder, QChar delimiter) : builder_(builder), delimiter_(delimiter) {}

    void line(QStringView text, int lineNo) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (quoted_) {
                if (c != u'"') {
                    field_ += c;
                } else if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field_ += u'"';
                    ++i;
                } else {
                    quoted_ = false;
                }
            } else if (c == delimiter_) {
                endField();
            } else if (c == u'"' && atStart_) {
                quoted_ = true;
                atStart_ = false;
                quoteLine_ = lineNo;
            } else {
                field_ += c;
                atStart_ = false;
            }
            if (field_.size() > kMaxCellText)
                checkTextLength(field_.size());
        }
        if (quoted_) {
            field_ += u'\n';
            return;
        }
        endField();
        col_ = 0;
        ++row_;
    }

    qint64 rows() const { return row_; }

    void finish() {
        if (quoted_)
            fail(QStringLiteral("ghilimelele deschise pe linia %1 nu se mai inchid")
                     .arg(quoteLine_));
    }

private:
    void endField() {
        builder_.checkColumn(col_);
        builder_.text(int(row_), int(col_), field_);
        field_.clear();
        ++col_;
        atStart_ = true;
    }

    SheetBuilder& builder_;
    const QChar delimiter_;
    QString field_;
    qint64 row_ = 0, col_ = 0;
    bool quoted_ = false;
    bool atStart_ = true;
    int quoteLine_ = 0;
};

} // namespace

// --- CsvScanner --------------------------------------------------------------------------

CsvScanner::CsvScanner(const QString& sheetName, ReadGuard& guard)
    : sheet_(sheetName), guard_(guard) {}

void CsvScanner::feed(QByteArrayView bytes) {
    guard_.poll();
    if (unitBytes_ == 0) {
        // The byte order mark tells the code unit; the first 3 bytes show it.
        head_.append(bytes);
        if (head_.size() < 3)
            return;
        const QByteArray head = std::exchange(head_, {});
        startEncoding(head);
        bytes = QByteArrayView(head).sliced(std::min<qsizetype>(skip_, head.size()));
        return feedUnits(bytes);
    }
    feedUnits(bytes);
}

void CsvScanner::startEncoding(QByteArrayView head) {
    unitBytes_ = 1;
    if (head.startsWith("\xEF\xBB\xBF")) {
        skip_ = 3;
    } else if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
        skip_ = 2;
        unitBytes_ = 2;
        bigEndian_ = head.startsWith("\xFE\xFF");
    }
    // A cell's text counts UTF-16 code units: one takes at most 3 bytes of UTF-8 (or of a
    // code page), 2 of UTF-16, and a doubled quote or a CR LF 2 units for 1. Past these many
    // units, quotes included, a cell surely holds more than kMaxCellText.
    maxFieldUnits_ = (unitBytes_ == 1 ? 3 : 2) * qint64(kMaxCellText) + 2;
}

void CsvScanner::feedUnits(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    if (unitBytes_ == 1) {
        for (; i < n; ++i)
            unit(p[i]);
        return;
    }
    if (odd_ >= 0 && n > 0) {
        unit(bigEndian_ ? unsigned(odd_) << 8 | p[0] : unsigned(p[0]) << 8 | unsigned(odd_));
        odd_ = -1;
        i = 1;
    }
    for (; i + 1 < n; i += 2)
        unit(bigEndian_ ? unsigned(p[i]) << 8 | p[i + 1] : unsigned(p[i + 1]) << 8 | p[i]);
    if (i < n)
        odd_ = p[i];
}

void CsvScanner::finish() {
    if (unitBytes_ == 0) {
        const QByteArray head = std::exchange(head_, {});
        startEncoding(head);
        feedUnits(QByteArrayView(head).sliced(std::min<qsizetype>(skip_, head.size())));
    }
    if (delimiter_ == 0)
        sniff();
}

// The delimiter is told by the first line (up to its first line end, quotes or not); until
// then its units are kept, then scanned as any other.
void CsvScanner::unit(unsigned c) {
    if (delimiter_ == 0) {
        if (c != '\n' && c != '\r') {
            firstLine_.push_back(char16_t(c));
            if (qint64(firstLine_.size()) * unitBytes_ > kMaxCsvRecordBytes)
                recordTooLong();
            return;
        }
        sniff();
    }
    scan(c);
}

void CsvScanner::sniff() {
    delimiter_ = char16_t(
        sniffDelimiter(QStringView(firstLine_.data(), qsizetype(firstLine_.size()))).unicode());
    const std::vector<char16_t> line = std::exchange(firstLine_, {});
    for (const char16_t c : line)
        scan(c);
}

// The records and cells as the parser finds them: a cell that starts with a quote runs to
// its closing quote, over line ends, "" inside it being a quote.
void CsvScanner::scan(unsigned c) {
    const bool lineEnd = c == '\n' || c == '\r';
    if (afterCr_) {
        afterCr_ = false;
        if (c == '\n') // the rest of a CR LF
            return;
    }
    if (lineEnd)
        ++line_;
    if (!inRecord_) { // an empty line too is a row
        if (++records_ > kMaxRows)
            fail(QStringLiteral("foaia \"%1\" are mai mult de %2 randuri")
                     .arg(sheet_, QString::number(kMaxRows)));
        inRecord_ = true;
        recordUnits_ = 0;
        recordLine_ = line_ - (lineEnd ? 1 : 0);
    }
    if (++recordUnits_ * unitBytes_ > kMaxCsvRecordBytes)
        recordTooLong();
    if (quoteInQuoted_) {
        quoteInQuoted_ = false;
        if (c == '"') { // "" inside quotes
            ++fieldUnits_;
            return;
        }
        quoted_ = false; // the closing quote
    }
    if (quoted_) {
        if (c == '"')
            quoteInQuoted_ = true;
        else if (++fieldUnits_ > maxFieldUnits_)
            checkTextLength(kMaxCellText + 1);
        if (c == '\r')
            afterCr_ = true;
        return;
    }
    if (lineEnd) {
        afterCr_ = c == '\r';
        inRecord_ = false;
        atStart_ = true;
        fieldUnits_ = 0;
    } else if (c == unsigned(delimiter_)) {
        atStart_ = true;
        fieldUnits_ = 0;
    } else if (c == '"' && atStart_) {
        quoted_ = true;
        atStart_ = false;
    } else {
        atStart_ = false;
        if (++fieldUnits_ > maxFieldUnits_)
            checkTextLength(kMaxCellText + 1);
    }
}

void CsvScanner::recordTooLong() const {
    fail(QStringLiteral("randul de pe linia %1 are peste %2 MB, mai mult decat incape intr-un "
                        "rand al foii")
             .arg(QString::number(recordLine_), QString::number(kMaxCsvRecordBytes >> 20)));
}

// --- reading -----------------------------------------------------------------------------

void readCsv(const QByteArray& bytes, const QLocale& locale, Workbook& wb, ReadGuard& guard) {
    wb.sheet.name = QFileInfo(wb.path).completeBaseName();
    wb.sheetNames = {wb.sheet.name};
    const Encoding enc = encodingOf(bytes);
    if ((bytes.size() - enc.skip) % enc.unit != 0)
        failBytes(enc, lineOf(bytes, enc.skip, bytes.size(), enc.unit, enc.bigEndian));
    SheetBuilder builder(wb.sheet, locale, &guard);
    std::optional<CsvParser> parser;
    qsizetype pos = enc.skip;
    for (int lineNo = 1; pos < bytes.size(); ++lineNo) {
        const QByteArrayView raw = nextLine(bytes, pos, enc);
        QStringDecoder decoder(enc.encoding, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(raw);
        if (decoder.hasError())
            failBytes(enc, lineNo);
        if (text.contains(QChar(0)))
            fail(QStringLiteral("linia %1 contine caracterul NUL, care nu apare intr-un text "
                                "CSV")
                     .arg(lineNo));
        if (!parser)
            parser.emplace(builder, sniffDelimiter(text));
        parser->line(text, lineNo);
        if ((lineNo & 0xFFF) == 0) {
            guard.poll();
            builder.rowsRead(parser->rows());
        }
    }
    if (parser)
        parser->finish();
    builder.finish();
}

} // namespace jov::xlsx::detail
