// .xlsx: the package's relationships lead from the workbook to its sheets, shared strings
// and styles; each part is read as XML while it is unpacked. Elements are matched by their
// local names, so that both the transitional and the strict namespaces read.

#include "common/xlsx/celltext.h"
#include "common/xlsx/reader_p.h"
#include "common/xlsx/zipfile.h"

#include <QHash>

#include <optional>

namespace jov::xlsx::detail {

namespace {

using Token = QXmlStreamReader::TokenType;

bool isTrue(QStringView v) {
    return v == u"1" || v == u"true";
}

std::optional<qint64> integer(QStringView v) {
    bool ok = false;
    const qint64 n = v.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// A part's name from a relationship's target: relative to the folder of the part that
// refers to it, or from the package's root when it starts with '/'.
QString resolve(const QString& from, QStringView target) {
    QStringList parts;
    if (!target.startsWith(u'/')) {
        parts = from.split(u'/');
        parts.removeLast(); // the referring part's own name
    }
    for (const auto piece : target.split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (piece != u".") {
            parts << piece.toString();
        }
    }
    return parts.join(u'/');
}

QString relsOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

struct Relationship {
    QString type; // the last segment of the type's URI: "officeDocument", "worksheet", ..
    QString target;
};

// The relationships of `part` by id; none when the package has no such list.
QHash<QString, Relationship> relationships(const ZipFile& zip, const QString& part) {
    QHash<QString, Relationship> rels;
    const QString name = relsOf(part);
    if (!zip.contains(name))
        return rels;
    XmlPart xml(zip, name);
    for (Token t = xml.next(); t != Token::EndDocument; t = xml.next()) {
        if (t != Token::StartElement || xml.xml().name() != u"Relationship")
            continue;
        if (xml.attr(QLatin1StringView("TargetMode")) == u"External")
            continue;
        const QStringView type = xml.attr(QLatin1StringView("Type"));
        rels.insert(xml.attr(QLatin1StringView("Id")).toString(),
                    {type.mid(type.lastIndexOf(u'/') + 1).toString(),
                     resolve(part, xml.attr(QLatin1StringView("Target")))});
    }
    return rels;
}

QString mainPart(const ZipFile& zip) {
    for (const auto& r : relationships(zip, QString()))
        if (r.type == u"officeDocument" && zip.contains(r.target))
            return r.target;
    return {};
}

QStringView attrAnyNs(const QXmlStreamAttributes& attrs, QLatin1StringView name) {
    for (const auto& a : attrs)
        if (a.name() == name && !a.namespaceUri().isEmpty())
            return a.value();
    return {};
}

struct WorkbookPart {
    struct SheetRef {
        QString name, rid;
    };
    QList<SheetRef> sheets;
    qint64 activeTab = 0;
    bool date1904 = false;
};

WorkbookPart readWorkbookPart(const ZipFile& zip, const QString& name) {
    WorkbookPart wb;
    XmlPart xml(zip, name);
    bool root = true;
    for (Token t = xml.next(); t != Token::EndDocument; t = xml.next()) {
        if (t != Token::StartElement)
            continue;
        const QStringView el = xml.xml().name();
        if (root && el != u"workbook")
            notAWorkbook(); // another kind of office document
        root = false;
        if (el == u"sheet") {
            if (wb.sheets.size() >= 100000)
                xml.fail(QStringLiteral("are prea multe foi"));
            wb.sheets.append(
                {xml.attr(QLatin1StringView("name")).toString(),
                 attrAnyNs(xml.xml().attributes(), QLatin1StringView("id")).toString()});
        } else if (el == u"workbookView") {
            wb.activeTab = integer(xml.attr(QLatin1StringView("activeTab"))).value_or(0);
        } else if (el == u"workbookPr") {
            wb.date1904 = isTrue(xml.attr(QLatin1StringView("date1904")));
        }
    }
    return wb;
}

// The kind of value each cell format shows, by the format's index.
std::vector<FormatKind> readStyles(const ZipFile& zip, const QString& name) {
    std::vector<FormatKind> xfs;
    QHash<qint64, FormatKind> codes; // the workbook's own number formats, by id
    XmlPart xml(zip, name);
    int cellXfs = 0; // depth inside <cellXfs>
    for (Token t = xml.next(); t != Token::EndDocument; t = xml.next()) {
        const QStringView el = xml.xml().name();
        if (t == Token::EndElement && el == u"cellXfs")
            --cellXfs;
        if (t != Token::StartElement)
            continue;
        if (el == u"numFmt") {
            if (const auto id = integer(xml.attr(QLatin1StringView("numFmtId"))))
                codes.insert(*id, xlsxFormatKind(xml.attr(QLatin1StringView("formatCode"))));
        } else if (el == u"cellXfs") {
            ++cellXfs;
        } else if (el == u"xf" && cellXfs > 0) {
            const qint64 id = integer(xml.attr(QLatin1StringView("numFmtId"))).value_or(0);
            const auto code = codes.constFind(id);
            xfs.push_back(code != codes.constEnd() ? *code : xlsxBuiltinKind(id));
        }
    }
    return xfs;
}

// Text of <si> and <is>: the <t> of the item and of its runs, without phonetic runs.
class RichText {
public:
    void start(QStringView el) {
        if (el == u"rPh")
            ++phonetic_;
        else if (el == u"t" && phonetic_ == 0)
            inText_ = true;
    }
    void end(QStringView el) {
        if (el == u"rPh")
            --phonetic_;
        else if (el == u"t")
            inText_ = false;
    }
    void characters(QStringView s) {
        if (inText_) {
            text.append(s);
            checkTextLength(text.size());
        }
    }
    QString text;

private:
    int phonetic_ = 0;
    bool inText_ = false;
};

// The texts of the workbook's cells are kept once each, so their number is bounded like
// the sheet's cells (their characters are counted where the sheet keeps them).
void checkSharedStringCount(const XmlPart& xml, size_t count) {
    if (qint64(count) >= kMaxSharedStrings)
        xml.fail(QStringLiteral("are mai mult de %1 de texte").arg(kMaxSharedStrings));
}

std::vector<Sheet::TextRef> readSharedStrings(const ZipFile& zip, const QString& name,
                                              SheetBuilder& builder) {
    std::vector<Sheet::TextRef> strings;
    XmlPart xml(zip, name);
    std::optional<RichText> item;
    for (Token t = xml.next(); t != Token::EndDocument; t = xml.next()) {
        const QStringView el = xml.xml().name();
        if (t == Token::StartElement) {
            if (el == u"si")
                checkSharedStringCount(xml, strings.size());
            if (el == u"si")
                item.emplace();
            else if (item)
                item->start(el);
        } else if (t == Token::EndElement && item) {
            if (el == u"si") {
                strings.push_back(builder.keep(decodeXlsxEscapes(std::move(item->text))));
                item.reset();
            } else {
                item->end(el);
            }
        } else if (t == Token::Characters && item) {
            item->characters(xml.xml().text());
        }
    }
    return strings;
}

class SheetReader {
public:
    SheetReader(XmlPart& xml, SheetBuilder& builder, const std::vector<Sheet::TextRef>& strings,
                const std::vector<FormatKind>& xfs, double serialShift, const QString& sheet)
        : xml_(xml), builder_(builder), strings_(strings), xfs_(xfs), shift_(serialShift),
          sheet_(sheet) {}

    void read() {
        for (Token t = xml_.next(); t != Token::EndDocument; t = xml_.next()) {
            const QStringView el = xml_.xml().name();
            if (t == Token::StartElement)
                start(el);
            else if (t == Token::EndElement)
                end(el);
            else if (t == Token::Characters && inCell_)
                characters();
        }
    }

private:
    void start(QStringView el) {
        if (el == u"dimension") {
            // What the sheet says it spans refuses an oversized sheet before reading it.
            const QStringView ref = xml_.attr(QLatin1StringView("ref"));
            qint64 row = 0, col = 0;
            if (parseCellReference(ref.mid(ref.indexOf(u':') + 1), &row, &col)) {
                builder_.checkRow(row);
                builder_.checkColumn(col);
            }
        } else if (el == u"sheetData") {
            inSheetData_ = true;
        } else if (el == u"row" && inSheetData_) {
            startRow();
            const QStringView r = xml_.attr(QLatin1StringView("r"));
            const auto n = integer(r);
            if (!r.isEmpty() && (!n || *n < 1))
                xml_.fail(QStringLiteral("are un rand cu numarul eronat \"%1\"")
                              .arg(r.left(20).toString()));
            row_ = n ? *n - 1 : row_ + 1;
            builder_.checkRow(row_);
            col_ = -1;
        } else if (el == u"c" && inSheetData_) {
            startCell();
            const QStringView r = xml_.attr(QLatin1StringView("r"));
            if (r.isEmpty()) {
                ++col_;
            } else {
                qint64 row = 0;
                if (!parseCellReference(r, &row, &col_))
                    xml_.fail(QStringLiteral("are o celula cu adresa eronata \"%1\"")
                                  .arg(r.left(20).toString()));
                row_ = row;
            }
            builder_.checkRow(row_);
            builder_.checkColumn(col_);
            type_ = xml_.attr(QLatin1StringView("t")).toString();
            const auto s = integer(xml_.attr(QLatin1StringView("s")));
            kind_ = s && *s >= 0 && size_t(*s) < xfs_.size() ? xfs_[size_t(*s)] : FormatKind{};
            inCell_ = true;
            inValue_ = false;
            value_.reset();
            inline_.reset();
        } else if (inCell_) {
            if (el == u"v") {
                value_.emplace();
                inValue_ = true;
            } else if (el == u"is")
                inline_.emplace();
            else if (inline_)
                inline_->start(el);
        }
    }

    // A row's cells are placed from its number, or from the row before's; a cell is placed
    // in its row. Where that is not so the file is damaged: a cell outside any row would
    // have no row to be counted from, and one inside another cell has no place of its own.
    void startRow() {
        if (inRow_ || inCell_)
            xml_.fail(QStringLiteral("are un rand in interiorul altui rand"));
        inRow_ = true;
        if ((++rowsSeen_ & 0x3FF) == 0)
            builder_.rowsRead(row_ + 1);
    }

    void startCell() {
        if (!inRow_ || inCell_)
            xml_.fail(QStringLiteral("are o celula in afara unui rand"));
    }

    void end(QStringView el) {
        if (el == u"row")
            inRow_ = false;
        else if (el == u"sheetData")
            inSheetData_ = false;
        if (el == u"c" && inCell_) {
            inCell_ = false;
            cell();
        } else if (el == u"v") {
            inValue_ = false;
        } else if (inline_) {
            inline_->end(el);
        }
    }

    void characters() {
        const QStringView s = xml_.xml().text();
        if (inline_)
            inline_->characters(s);
        else if (inValue_) {
            value_->append(s);
            checkTextLength(value_->size());
        }
    }

    [[noreturn]] void failCell(const QString& what) const {
        fail(QStringLiteral("celula %1 a foii \"%2\" %3").arg(cellName(row_, col_), sheet_, what));
    }

    void cell() {
        const int row = int(row_), col = int(col_);
        if (type_ == u"inlineStr") {
            if (inline_)
                builder_.text(row, col, decodeXlsxEscapes(std::move(inline_->text)));
            else if (value_)
                builder_.text(row, col, decodeXlsxEscapes(*value_));
            return;
        }
        if (!value_)
            return; // no value: an empty cell, whatever its type
        const QString& v = *value_;
        if (type_ == u"s") {
            const auto index = integer(v);
            if (!index || *index < 0 || size_t(*index) >= strings_.size())
                failCell(QStringLiteral("trimite la textul partajat \"%1\", care nu exista")
                             .arg(v.left(20)));
            builder_.text(row, col, strings_[size_t(*index)]);
        } else if (type_ == u"str") {
            builder_.text(row, col, decodeXlsxEscapes(v));
        } else if (type_ == u"e") {
            builder_.text(row, col, v);
        } else if (type_ == u"b") {
            builder_.boolean(row, col, isTrue(v.trimmed()));
        } else if (type_ == u"d") {
            const QDateTime dt = QDateTime::fromString(v.trimmed(), Qt::ISODateWithMs);
            if (dt.isValid())
                builder_.number(row, col, serialOf(dt), {true, dt.time() != QTime(0, 0)});
            else
                builder_.text(row, col, v); // as written, like a value of no known type
        } else if (type_.isEmpty() || type_ == u"n") {
            if (v.trimmed().isEmpty())
                return;
            bool ok = false;
            const double number = QStringView(v).trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(number))
                return builder_.text(row, col, v);
            if (!kind_.date)
                return builder_.number(row, col, number, kind_);
            if (shift_ == 0 && isLeapDay1900(number))
                return builder_.text(row, col, leapDay1900Text(number, builder_.locale()));
            builder_.number(row, col, shift_ == 0 ? daysOfSerial1900(number) : number + shift_,
                            kind_);
        } else {
            // A value of a type no spreadsheet program writes is kept as the text it is.
            builder_.text(row, col, v);
        }
    }

    XmlPart& xml_;
    SheetBuilder& builder_;
    const std::vector<Sheet::TextRef>& strings_;
    const std::vector<FormatKind>& xfs_;
    const double shift_;
    const QString& sheet_;
    qint64 row_ = -1, col_ = -1;
    qint64 rowsSeen_ = 0;
    bool inSheetData_ = false, inRow_ = false;
    bool inCell_ = false;
    bool inValue_ = false;
    QString type_;
    FormatKind kind_;
    std::optional<QString> value_;
    std::optional<RichText> inline_;
};

} // namespace

bool isXlsx(const ZipFile& zip) {
    return !mainPart(zip).isEmpty();
}

void readXlsx(const ZipFile& zip, const QLocale& locale, Workbook& wb) {
    const QString main = mainPart(zip);
    const WorkbookPart book = readWorkbookPart(zip, main);
    if (book.sheets.isEmpty())
        fail(QStringLiteral("nu contine nici o foaie"));
    const auto rels = relationships(zip, main);
    for (const auto& s : book.sheets)
        wb.sheetNames << s.name;
    wb.activeSheet =
        book.activeTab >= 0 && book.activeTab < book.sheets.size() ? int(book.activeTab) : 0;
    wb.sheet.name = book.sheets[wb.activeSheet].name;
    SheetBuilder builder(wb.sheet, locale, &zip.guard());

    QString sheetPart, stringsPart, stylesPart;
    const auto sheetRel = rels.constFind(book.sheets[wb.activeSheet].rid);
    if (sheetRel != rels.constEnd())
        sheetPart = sheetRel->target;
    for (const auto& r : rels) {
        if (r.type == u"sharedStrings")
            stringsPart = r.target;
        else if (r.type == u"styles")
            stylesPart = r.target;
    }
    if (sheetPart.isEmpty())
        fail(QStringLiteral("foaia \"%1\" nu se gaseste in fisier").arg(wb.sheet.name));
    const std::vector<Sheet::TextRef> strings = stringsPart.isEmpty() || !zip.contains(stringsPart)
                                                    ? std::vector<Sheet::TextRef>()
                                                    : readSharedStrings(zip, stringsPart, builder);
    const std::vector<FormatKind> xfs = stylesPart.isEmpty() || !zip.contains(stylesPart)
                                            ? std::vector<FormatKind>()
                                            : readStyles(zip, stylesPart);
    // Day counts of a workbook that counts from 1904 move to the usual origin.
    const double shift = book.date1904 ? 1462 : 0;
    // A sheet with more rows than a sheet can have is refused before it is parsed.
    if (countStartTags(zip, sheetPart, "row", kMaxRows) > kMaxRows)
        builder.checkRow(kMaxRows);
    XmlPart xml(zip, sheetPart);
    SheetReader(xml, builder, strings, xfs, shift, wb.sheet.name).read();
    builder.finish();
}

} // namespace jov::xlsx::detail
