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

// The number of rows up to the last one that holds a cell, counted on the bytes (quotes
// followed, "" inside them included): a text past the sheet's limit is refused before it
// is parsed.
qint64 rowsOf(const QByteArray& bytes, const Encoding& enc, QChar delimiter) {
    const qsizetype n = bytes.size();
    const int u = enc.unit;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    qint64 rows = 0, filled = 0;
    bool quoted = false, content = false;
    for (qsizetype i = enc.skip; i + u <= n; i += u) {
        const unsigned c = u == 1          ? p[i]
                           : enc.bigEndian ? (p[i] << 8 | p[i + 1])
                                           : (p[i + 1] << 8 | p[i]);
        if (c == '"') {
            quoted = !quoted;
            content = true;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            if (c == '\r' && i + 2 * u <= n &&
                (u == 1          ? p[i + 1]
                 : enc.bigEndian ? p[i + 3]
                                 : p[i + 2]) == '\n' &&
                (u == 1 || (enc.bigEndian ? p[i + 2] : p[i + 3]) == 0))
                i += u;
            ++rows;
            if (content)
                filled = rows;
            content = false;
        } else if (c != delimiter.unicode()) {
            content = true;
        }
    }
    return content ? rows + 1 : filled;
}

} // namespace

void readCsv(const QByteArray& bytes, const QLocale& locale, Workbook& wb) {
    wb.sheet.name = QFileInfo(wb.path).completeBaseName();
    wb.sheetNames = {wb.sheet.name};
    const Encoding enc = encodingOf(bytes);
    if ((bytes.size() - enc.skip) % enc.unit != 0)
        failBytes(enc, lineOf(bytes, enc.skip, bytes.size(), enc.unit, enc.bigEndian));
    SheetBuilder builder(wb.sheet, locale);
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
        if (!parser) {
            const QChar delimiter = sniffDelimiter(text);
            if (rowsOf(bytes, enc, delimiter) > kMaxRows)
                builder.checkRow(kMaxRows);
            parser.emplace(builder, delimiter);
        }
        parser->line(text, lineNo);
    }
    if (parser)
        parser->finish();
    builder.finish();
}

} // namespace jov::xlsx::detail
