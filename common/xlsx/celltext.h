#pragma once
// How a cell's stored value becomes the text the spreadsheet program shows: the escapes of
// .xlsx strings, what number formats and ODF data styles say about a value, and the text
// of durations and of the 1900 date system's first days.

#include "common/xlsx/reader_p.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <QXmlStreamReader>

#include <optional>

namespace jov::xlsx::detail {

// An .xlsx string with its escapes _xHHHH_ decoded: _x000D_ is a carriage return, _x005F_
// the underscore that keeps a following _xHHHH_ as it is written. Code units of a
// surrogate pair decode to their character; a lone one, which no text can hold, becomes
// U+FFFD, and _x0000_ stays as written, for no text can hold NUL either.
QString decodeXlsxEscapes(QString text);

// The kind of value a number format code of .xlsx shows (its first section decides).
FormatKind xlsxFormatKind(QStringView code);
// The same for the built-in formats, by their id.
FormatKind xlsxBuiltinKind(qint64 id);

// Serial numbers of the 1900 date system count 29 February 1900, a day that never was, as
// serial 60: serials 1 to 59 are one day later than the days since 1899-12-30 that the
// reader keeps. Serials from 61 on, and those of the 1904 date system moved to 1900 by
// adding 1462, are already such day counts.
double daysOfSerial1900(double serial);
// Serial 60 of the 1900 date system (with its time of day): "29 February 1900" as the
// locale writes a date, which no calendar date can give.
bool isLeapDay1900(double serial);
QString leapDay1900Text(double serial, const QLocale& locale);

// A number of days as an elapsed-time format shows it: 1.5 as "36:00:00" for [h]:mm:ss.
// The value is rounded to the shown fraction of a second, then cut into units.
QString elapsedText(double days, ElapsedFormat format, const QLocale& locale);

// An ODF duration ("PT36H00M00S", "P1DT12H", "-PT1H30M") as days; nothing when it is not
// one.
std::optional<double> odfDurationDays(QStringView text);

// The data styles of an ODF spreadsheet (styles.xml, then content.xml's automatic styles)
// by cell style: which cell styles show numbers as booleans or durations as elapsed time.
class OdsStyles {
public:
    // Takes the style elements among the tokens of a part, outside its tables.
    void token(QXmlStreamReader& xml, QXmlStreamReader::TokenType t);
    // True when some cell style shows a boolean or an elapsed time: only then do cell styles
    // change what a cell reads.
    bool any() const { return any_; }
    FormatKind kindOf(const QString& cellStyle) const;

private:
    struct CellStyle {
        QString parent, data;
    };
    QHash<QString, CellStyle> cells_;
    QHash<QString, FormatKind> data_; // booleans and elapsed times only
    mutable QHash<QString, FormatKind> resolved_;
    QString dataName_; // the time style being read
    FormatKind dataKind_;
    bool inTimeStyle_ = false;
    bool any_ = false;
};

} // namespace jov::xlsx::detail
