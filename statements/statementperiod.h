#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

class QObject;
class QWidget;

namespace jov::db {
class Dataset;
}
namespace jov::grid {
class NullableDateEdit;
}

// What the statement screens share about their periods and the session's date settings.
namespace jov::statements {

struct Period {
    QDateTime start; // the first day, at midnight
    QDateTime end;   // the last day, at its very end
};

// The month before the one of `today`: from its first day to the end of its last day.
Period previousMonth(const QDate& today);

// A date box that starts empty (an empty box is what the screens check before searching).
jov::grid::NullableDateEdit* makeDateBox(QWidget* parent, const QString& objectName);

// Fills an empty start box (and the end box with it) with the previous month; boxes that
// already hold a start date keep what the user left in them. True when it filled them.
bool defaultToPreviousMonth(jov::grid::NullableDateEdit* start, jov::grid::NullableDateEdit* end,
                            const QDate& today = QDate::currentDate());

// The session's date-settings row, as the statements read and write it.
inline constexpr char kDataListSql[] = R"SQL(select * from data_list;)SQL";

// A query of kDataListSql named dsDataList, owned by `owner`, with its fields declared.
jov::db::Dataset* makeDataList(QObject* owner);

// Writes date columns into the session's date-settings row: the query ("select * from
// data_list;") is opened, its first row edited (a new row started when it returns none), the
// values set and saved, and the query closed. A refused save cancels the row, closes the query
// and raises the database's message.
void writeDataList(jov::db::Dataset* dsDataList, const QVariantMap& values);

// Declares the fields of the date-settings row on a query of "select * from data_list;".
void addDataListFields(jov::db::Dataset* dsDataList);

// A text as an SQL string literal: in single quotes, each quote inside doubled.
QString sqlLiteral(const QString& text);

} // namespace jov::statements
