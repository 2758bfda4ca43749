// .ods: content.xml holds every sheet with its cells' own values (numbers, dates, booleans,
// cached formula results) and their text, whose blanks ODF writes as <text:s/>, which
// barcodes must keep; settings.xml names the active sheet. Repeated rows and cells are kept
// once: a repeat takes memory only for what it repeats, and one past the sheet's limits is
// refused.

#include "common/xlsx/celltext.h"
#include "common/xlsx/reader_p.h"
#include "common/xlsx/zipfile.h"

namespace jov::xlsx::detail {

namespace {

using Token = QXmlStreamReader::TokenType;

// Elements and attributes are matched by local name and namespace URI together, so a file that
// binds these namespaces to other prefixes still reads.
constexpr QLatin1StringView kNsOffice("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
constexpr QLatin1StringView kNsTable("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
constexpr QLatin1StringView kNsText("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
constexpr QLatin1StringView kNsConfig("urn:oasis:names:tc:opendocument:xmlns:config:1.0");
constexpr QLatin1StringView
    kNsCalcExt("urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0");

// A repeat count: 1 when missing or not a positive number, huge ones kept huge for the
// limits to refuse.
qint64 repeatCount(QStringView text) {
    // Examples: "3" gives 3; "0", "-2", "x" or a missing attribute give 1; "5000000000000" is held
    // at 2^40, which any sheet limit refuses, and which is small enough that adding it to a row or
    // column position cannot overflow qint64.
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return !ok || n < 1 ? 1 : std::min<qint64>(n, qint64(1) << 40);
}

// The result is null when settings.xml or its ActiveTable item is missing, and empty but not null
// when the item has no text. ContentReader treats either one as "take the first sheet".
QString activeTable(const ZipFile& zip) {
    QString active;
    if (!zip.contains(QStringLiteral("settings.xml")))
        return active;
    XmlPart xml(zip, QStringLiteral("settings.xml"));
    bool reading = false;
    for (Token t = xml.next(); t != Token::EndDocument; t = xml.next()) {
        if (t == Token::StartElement) {
            // This is set again at every start element, so only text directly inside the item is
            // gathered. Once a value is found, `active` is no longer null and later ActiveTable
            // items are ignored.
            reading = active.isNull() && xml.xml().namespaceUri() == kNsConfig &&
                      xml.xml().name() == u"config-item" &&
                      xml.attr(kNsConfig, QLatin1StringView("name")) == u"ActiveTable";
        } else if (t == Token::EndElement) {
            // An item with no characters still ends up non-null here, so a later item cannot
            // replace it.
            if (reading && active.isNull())
                active = QStringLiteral(""); // named, and empty
            reading = false;
        } else if (t == Token::Characters && reading) {
            // The value stops growing once it passes 1000 characters, which bounds the memory a
            // long name can take; the last text token appended may run past that.
            if (active.size() < 1000)
                active += xml.xml().text();
        }
    }
    return active;
}

// The styles of styles.xml. They only refine what cells show: a damaged styles.xml leaves
// them out and the cells read as their value types say.
OdsStyles sharedStyles(const ZipFile& zip) {
    // If the styles cannot be read, the result is empty and any() is false. Every style lookup is
    // then skipped and cells keep the kinds their value types give.
    OdsStyles styles;
    if (!zip.contains(QStringLiteral("styles.xml")))
        return styles;
    try {
        XmlPart xml(zip, QStringLiteral("styles.xml"));
        for (auto t = xml.next(); t != Token::EndDocument; t = xml.next())
            styles.token(xml.xml(), t);
    } catch (const Failure&) {
        return {};
    }
    return styles;
}

// Streams content.xml once and sends each token to start, end or characters. tableDepth_ counts
// nested table elements, and only rows at depth 1 of the kept table are read. Row and column
// positions are qint64 because repeat counts can exceed int before the limits refuse them.
class ContentReader {
public:
    ContentReader(XmlPart& xml, const QString& wanted, const QLocale& locale, Workbook& wb,
                  ReadGuard& guard, const OdsStyles& styles)
        : xml_(xml), wanted_(wanted), builder_(wb.sheet, locale, &guard), wb_(wb), styles_(styles) {
    }

    // True when the wanted sheet was found and read.
    bool read() {
        for (Token t = xml_.next(); t != Token::EndDocument; t = xml_.next()) {
            if (t == Token::StartElement)
                start();
            else if (t == Token::EndElement)
                end();
            else if (t == Token::Characters)
                characters(xml_.xml().text());
        }
        // finish runs even when no table matched. readOds then reads the part again for the first
        // sheet.
        builder_.finish();
        return kept_;
    }

private:
    bool is(QLatin1StringView ns, QStringView name) const {
        return xml_.xml().name() == name && xml_.xml().namespaceUri() == ns;
    }

    void start() {
        // Outside any table, tokens go to this reader's own copy of the styles, so the automatic
        // styles of content.xml are added to those of styles.xml.
        if (tableDepth_ == 0)
            styles_.token(xml_.xml(), QXmlStreamReader::StartElement);
        if (is(kNsTable, u"table")) {
            // Only an outermost table is a sheet. A table nested inside a cell raises the depth to
            // 2, so it adds no name and its rows are skipped.
            if (++tableDepth_ == 1) {
                const QString name = xml_.attr(kNsTable, QLatin1StringView("name")).toString();
                wb_.sheetNames << name;
                // kept_ makes sure only one table is read, even when two tables have the wanted
                // name.
                keep_ = !kept_ && (wanted_.isEmpty() || name == wanted_);
                if (keep_) {
                    kept_ = true;
                    wb_.activeSheet = int(wb_.sheetNames.size()) - 1;
                    wb_.sheet.name = name;
                }
                row_ = 0;
                columnStyles_.clear();
            }
            return;
        }
        if (tableDepth_ != 1 || !keep_)
            return;
        if (is(kNsTable, u"table-column")) {
            addColumnStyle();
        } else if (is(kNsTable, u"table-row")) {
            // The repeat count is applied when the row ends, to every cell the row collected.
            rowRepeat_ =
                repeatCount(xml_.attr(kNsTable, QLatin1StringView("number-rows-repeated")));
            rowStyle_ =
                styles_.any()
                    ? xml_.attr(kNsTable, QLatin1StringView("default-cell-style-name")).toString()
                    : QString();
            rowHasCells_ = false;
            col_ = 0;
        } else if (is(kNsTable, u"table-cell") || is(kNsTable, u"covered-table-cell")) {
            // Cells hidden under a merge are read the same way as ordinary cells.
            inCell_ = true;
            cellAttrs_ = xml_.xml().attributes();
            text_.clear();
            paragraphs_ = 0;
        } else if (inCell_ && annotation_ == 0 && xml_.xml().namespaceUri() == kNsText) {
            const QStringView el = xml_.xml().name();
            if (el == u"p" || el == u"h") {
                // Each paragraph after the first starts a new line, so two paragraphs "a" and "b"
                // give "a\nb".
                if (paragraphs_++ > 0)
                    text_ += u'\n';
                inParagraph_ = true;
                collapse_ = true; // blanks at the start of a paragraph do not count
            } else if (el == u"s") {
                // <text:s text:c="3"/> adds three blanks. The count is capped at kMaxCellText + 1,
                // so checkTextLength refuses a huge count before it can allocate that many blanks.
                const qint64 n = repeatCount(xml_.attr(kNsText, QLatin1StringView("c")));
                text_.append(QString(int(std::min<qint64>(n, kMaxCellText + 1)), u' '));
                checkTextLength(text_.size());
                collapse_ = false;
            } else if (el == u"tab") {
                text_ += u'\t';
                collapse_ = false;
            } else if (el == u"line-break") {
                text_ += u'\n';
                collapse_ = true;
            }
        } else if (inCell_ && is(kNsOffice, u"annotation")) {
            // Annotations can nest; while any is open, its paragraphs and text stay out of the
            // cell.
            ++annotation_;
        }
    }

    void end() {
        if (tableDepth_ == 0)
            styles_.token(xml_.xml(), QXmlStreamReader::EndElement);
        if (is(kNsTable, u"table")) {
            if (--tableDepth_ == 0)
                keep_ = false;
            return;
        }
        if (tableDepth_ != 1 || !keep_)
            return;
        if (is(kNsTable, u"table-row")) {
            endRow();
        } else if (is(kNsTable, u"table-cell") || is(kNsTable, u"covered-table-cell")) {
            if (inCell_)
                endCell();
        } else if (inCell_ && annotation_ == 0 && (is(kNsText, u"p") || is(kNsText, u"h"))) {
            inParagraph_ = false;
        } else if (inCell_ && is(kNsOffice, u"annotation")) {
            --annotation_;
        }
    }

    // White space in paragraph text collapses to one blank; <text:s/> keeps its blanks.
    void characters(QStringView v) {
        if (!inCell_ || !inParagraph_ || annotation_ > 0 || tableDepth_ != 1 || !keep_)
            return;
        // Example: "  a  b " at the start of a paragraph becomes "a b ". Leading blanks are
        // dropped, and each run of blanks inside or at the end becomes one blank.
        for (const QChar ch : v) {
            if (ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r') {
                if (!collapse_)
                    text_ += u' ';
                collapse_ = true;
            } else {
                text_ += ch;
                collapse_ = false;
            }
        }
        checkTextLength(text_.size());
    }

    QStringView cellAttr(QLatin1StringView ns, QLatin1StringView name) const {
        return cellAttrs_.value(ns, name);
    }

    // Adds the cell's value at [col_, col_ + repeat) of the current row.
    void addCell(int repeat) {
        // Both casts fit in int because endCell checks the row and the run's last column before
        // calling this.
        const int row = int(row_), col = int(col_);
        const QStringView type = cellAttr(kNsOffice, QLatin1StringView("value-type"));
        // A value that is missing, does not parse or is not finite falls through to the cell's
        // paragraph text below.
        if (type == u"float" || type == u"percentage" || type == u"currency") {
            bool ok = false;
            const double v = cellAttr(kNsOffice, QLatin1StringView("value")).toDouble(&ok);
            if (ok && std::isfinite(v)) {
                // A boolean or elapsed-time data style shows the number as such.
                const FormatKind style = cellStyleKind();
                return builder_.number(row, col, v, {false, false, style.boolean, style.elapsed},
                                       repeat);
            }
        } else if (type == u"date") {
            const QStringView iso = cellAttr(kNsOffice, QLatin1StringView("date-value"));
            // A date-value with a time part is parsed with milliseconds. A plain date is taken at
            // midnight, and an invalid one falls through to the paragraph text.
            const QDateTime dt =
                iso.contains(u'T')
                    ? QDateTime::fromString(iso.toString(), Qt::ISODateWithMs)
                    : QDateTime(QDate::fromString(iso.toString(), Qt::ISODate), QTime(0, 0));
            if (dt.isValid())
                return builder_.number(row, col, serialOf(dt), {true, false}, repeat);
        } else if (type == u"time") {
            if (const auto t =
                    odfDurationDays(cellAttr(kNsOffice, QLatin1StringView("time-value")))) {
                // A duration shows as a time of day unless its style keeps the hours past a
                // day.
                const FormatKind style = cellStyleKind();
                if (style.elapsed.unit)
                    return builder_.number(row, col, *t, {false, false, false, style.elapsed},
                                           repeat);
                // Without an elapsed style, whole days are dropped: 1.25 days becomes 0.25, which
                // is 06:00.
                return builder_.number(row, col, *t - std::floor(*t), {false, true}, repeat);
            }
        } else if (type == u"boolean") {
            const QStringView v = cellAttr(kNsOffice, QLatin1StringView("boolean-value"));
            return builder_.boolean(row, col, v == u"true" || v == u"1", repeat);
        } else if (type == u"string" &&
                   cellAttrs_.hasAttribute(kNsOffice, QLatin1StringView("string-value")) &&
                   cellAttr(kNsCalcExt, QLatin1StringView("value-type")) != u"error") {
            // An error value's string value is empty: its text (#N/A) is the cell's.
            return builder_.text(row, col, cellAttr(kNsOffice, QLatin1StringView("string-value")),
                                 repeat);
        }
        builder_.text(row, col, text_, repeat);
    }

    void endCell() {
        inCell_ = false;
        // col_ is still the first column of the run here; it moves past the run only after
        // addCell, which cellStyleKind relies on.
        const qint64 repeat =
            repeatCount(cellAttr(kNsTable, QLatin1StringView("number-columns-repeated")));
        // A cell with neither text nor a value type is empty. It takes no memory, but its repeat
        // still moves the column forward.
        const bool empty =
            text_.isEmpty() && cellAttr(kNsOffice, QLatin1StringView("value-type")).isEmpty();
        if (!empty) {
            // A filled cell, however often repeated, must fit the sheet.
            builder_.checkRow(row_);
            // The last column of the run must fit: a cell at column 16000 repeated 1000 times is
            // refused.
            builder_.checkColumn(col_ + repeat - 1);
            const size_t before = builder_.cells();
            addCell(int(repeat));
            // The cell count is compared before and after, so a cell the builder did not store
            // does not mark the row as filled.
            rowHasCells_ = rowHasCells_ || builder_.cells() > before;
        }
        col_ = std::min<qint64>(col_ + repeat, qint64(1) << 40);
        cellAttrs_.clear();
        text_.clear();
    }

    void endRow() {
        // Rows without cells are neither repeated nor checked. A trailing run of a million blank
        // rows therefore costs nothing and is not refused.
        if (rowHasCells_) {
            builder_.checkRow(row_ + rowRepeat_ - 1);
            builder_.repeatRow(int(row_), int(rowRepeat_));
        }
        row_ = std::min<qint64>(row_ + rowRepeat_, qint64(1) << 40);
        rowHasCells_ = false;
        // Progress is reported every 1024 row elements, held at kMaxRows.
        if ((++rowsSeen_ & 0x3FF) == 0)
            builder_.rowsRead(std::min<qint64>(row_, kMaxRows));
    }

    // The default cell style of the columns [first, first + count).
    void addColumnStyle() {
        const qint64 count =
            repeatCount(xml_.attr(kNsTable, QLatin1StringView("number-columns-repeated")));
        // Column elements follow one another. Runs of 3 and then 2 columns cover [0, 3) and [3,
        // 5).
        const qint64 first =
            columnStyles_.empty() ? 0 : columnStyles_.back().first + columnStyles_.back().count;
        // Columns past the sheet's width hold no cell that reads.
        if (!styles_.any() || first >= kMaxColumns)
            return;
        columnStyles_.push_back(
            {first, count,
             xml_.attr(kNsTable, QLatin1StringView("default-cell-style-name")).toString()});
    }

    // What the cell's style shows: its own, else its row's or its column's default.
    FormatKind cellStyleKind() const {
        // The cell's own style is tried first, then the row's default, then the default of the
        // column run that holds col_.
        if (!styles_.any())
            return {};
        const QStringView own = cellAttr(kNsTable, QLatin1StringView("style-name"));
        if (!own.isEmpty())
            return styles_.kindOf(own.toString());
        if (!rowStyle_.isEmpty())
            return styles_.kindOf(rowStyle_);
        // upper_bound finds the first run that starts after col_, and the run before it holds col_
        // only if col_ is below its end. With runs [0, 3) and [3, 5), column 4 takes the second
        // run's style, and column 7 takes no style.
        const auto it =
            std::upper_bound(columnStyles_.begin(), columnStyles_.end(), col_,
                             [](qint64 c, const ColumnStyle& s) { return c < s.first; });
        if (it == columnStyles_.begin() || col_ >= std::prev(it)->first + std::prev(it)->count)
            return {};
        return styles_.kindOf(std::prev(it)->style);
    }

    XmlPart& xml_;
    const QString wanted_;
    SheetBuilder builder_;
    Workbook& wb_;
    OdsStyles styles_;
    struct ColumnStyle {
        qint64 first, count;
        QString style;
    };
    std::vector<ColumnStyle> columnStyles_;
    QString rowStyle_;
    int tableDepth_ = 0;
    bool keep_ = false;
    bool kept_ = false;
    qint64 row_ = 0;
    qint64 rowsSeen_ = 0;
    qint64 rowRepeat_ = 1;
    qint64 col_ = 0;
    bool rowHasCells_ = false;
    bool inCell_ = false;
    QXmlStreamAttributes cellAttrs_;
    bool inParagraph_ = false;
    bool collapse_ = true;
    int paragraphs_ = 0;
    int annotation_ = 0;
    QString text_;
};

} // namespace

// A zip package is taken as .ods when it holds content.xml.
bool isOds(const ZipFile& zip) {
    return zip.contains(QStringLiteral("content.xml"));
}

void readOds(const ZipFile& zip, const QLocale& locale, Workbook& wb) {
    // The active sheet's name and the shared styles each come from their own part, before
    // content.xml is read.
    const QString wanted = activeTable(zip);
    const OdsStyles styles = sharedStyles(zip);
    {
        // This XmlPart is scoped to the block, so it is gone before content.xml is opened a second
        // time.
        XmlPart xml(zip, QStringLiteral("content.xml"));
        if (ContentReader(xml, wanted, locale, wb, zip.guard(), styles).read())
            return;
    }
    // The first pass recorded every table name; if there are none, the part holds no sheet.
    if (wb.sheetNames.isEmpty())
        fail(QStringLiteral("nu contine nici o foaie"));
    // The named active sheet is not there: the first one.
    wb = Workbook{wb.path, wb.format, {}, 0, {}};
    XmlPart xml(zip, QStringLiteral("content.xml"));
    // An empty name keeps the first table.
    ContentReader(xml, QString(), locale, wb, zip.guard(), styles).read();
}

} // namespace jov::xlsx::detail
