#pragma once

#include "common/db/field.h"

#include <QLocale>
#include <QString>
#include <QVariant>
#include <vector>

namespace jov::grid {

// A number pattern: '0' a digit always shown, '#' a digit shown when significant, ',' in the
// integer part groups thousands, '.' the decimal point. Up to three sections separated by ';'
// (positive; negative, shown without its own minus; zero). Text in quotes and any other
// character outside the digits is copied as it stands. Examples: "#,##0.00" gives 1,234.50;
// "#,##.00" gives .50 for a half; "#,##0.##" gives 12 and 12.5; "#,###.######" gives nothing
// for zero. Rounding is half away from zero on the value's 15 significant digits, the way
// people round money. The locale gives the group and decimal separators.
class NumberFormat {
public:
    NumberFormat() = default;
    explicit NumberFormat(const QString& pattern);

    bool isEmpty() const { return pattern_.isEmpty(); }
    const QString& pattern() const { return pattern_; }
    QString format(double value, const QLocale& locale = QLocale()) const;

private:
    struct Section {
        QString prefix, suffix;
        int minInt = 0;
        int minDec = 0;
        int maxDec = 0;
        bool grouping = false;
    };
    static Section parseSection(const QString& text);
    static QString apply(const Section& s, double magnitude, bool negative, const QLocale& loc);

    QString pattern_;
    Section sections_[3];
    int count_ = 0;
};

// How a column shows its values: a number pattern for numbers, a date pattern for dates
// ("dd.MM.yyyy hh:mm:ss"; dates default to the user's short date format), plain text for the
// rest. Null shows empty.
class DisplayFormat {
public:
    DisplayFormat() = default;
    DisplayFormat(jov::db::FieldType type, const QString& pattern);

    jov::db::FieldType type() const { return type_; }
    const QString& pattern() const { return pattern_; }
    bool isNumber() const;
    bool isDate() const;
    QString datePattern() const; // dates: the pattern in force

    QString text(const QVariant& value, const QLocale& locale = QLocale()) const;
    // The same text made from the server's text form of the value (null: empty), without a
    // QVariant, QDateTime or number conversion where the server's text already says it:
    // whole numbers as written, decimals of up to 15 digits with the locale's separator,
    // dates and timestamps through the pattern compiled once. Anything else converts.
    QString text(const char* serverText, int length, bool null,
                 const QLocale& locale = QLocale()) const;
    QString number(double value, const QLocale& locale = QLocale()) const;
    // The number format a workbook cell gets; empty for General.
    QString excelFormat() const;

private:
    // One piece of a date pattern: a literal, or a field of the date or time with its width.
    struct DatePiece {
        char field = 0; // 0: literal; 'd', 'M', 'N' (month name), 'y', 'H', 'm', 's'
        int width = 0;
        QString literal;
    };
    // The pattern in force, compiled for the locale it was made with; false when it holds
    // something the fast path does not write (names, 12-hour clock, fractions of a second).
    bool compileDate(const QLocale& locale) const;
    bool fastDate(const char* s, int length, QString* out) const;
    bool fastDecimal(const char* s, int length, const QLocale& locale, QString* out) const;
    bool fastRounded(const char* s, int length, const QLocale& locale, QString* out) const;

    jov::db::FieldType type_ = jov::db::FieldType::String;
    QString pattern_; // as given
    NumberFormat number_;

    mutable bool compiled_ = false;
    mutable bool datePiecesOk_ = false;
    mutable QLocale compiledFor_;
    mutable std::vector<DatePiece> datePieces_;
    mutable std::vector<QString> monthNames_; // short names, then long ones
    mutable char16_t decimalPoint_ = u'.';
    mutable char16_t minusSign_ = u'-';
    mutable bool asciiDigits_ = true;
};

// The default date pattern of a Date or DateTime field (the user's short date format, and
// hh:mm:ss for date-times).
QString defaultDatePattern(jov::db::FieldType type);

// A number pattern as a workbook number format ("#,##0.00" stays; quotes become "").
QString excelNumberFormat(const QString& pattern);
// A date pattern ("dd.MM.yyyy hh:mm:ss") as a workbook date format ("dd.mm.yyyy hh:mm:ss").
QString excelDateFormat(const QString& pattern);

// The file an export writes for the name the user chose: its extension replaced by ".xlsx",
// or ".xlsx" added when it has none. A leading dot of a file name is not an extension.
QString workbookFileName(const QString& chosen);

// Case folding used by the filter row and text sorting: UTF-8 in, folded UTF-8 appended.
// ASCII runs are lowered byte by byte; other text goes through QString::toCaseFolded.
void appendFolded(std::string& out, const char* utf8, size_t length);
std::string folded(const QString& text);

} // namespace jov::grid
