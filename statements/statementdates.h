#pragma once

// What the statement screens share: the previous-month period they start out with, the check
// of their date boxes, the date-settings row of data_list that hands a reference date to the
// server's views and reports, and their date boxes.
//
//   dsDataList = jov::statements::newDataList(this);             // "select * from data_list;"
//   jov::statements::requireDate(cxDateEdit1);                    // "Completati data!"
//   jov::statements::writeDataList(dsDataList, {{"data_sf", d}, {"data_sf_f", d}});
//
//   const auto month = jov::statements::previousMonth(QDate::currentDate());
//   cxDateEdit1->setNullableValue(month.first);  cxDateEdit2->setNullableValue(month.last);

#include <QDate>
#include <QVariantMap>

class QObject;
class QWidget;

namespace jov::db {
class Dataset;
}
namespace jov::grid {
class NullableDateEdit;
}

namespace jov::statements {

struct Period {
    QDate first;
    QDate last;
};

// The calendar month before the one `today` falls in, first and last day.
Period previousMonth(const QDate& today);

// A date box that starts empty (a blank) and can be emptied again with Delete.
jov::grid::NullableDateEdit* newDateBox(const QString& objectName, QWidget* parent);

// "Completati data!" when the box is empty.
void requireDate(const jov::grid::NullableDateEdit* box);
// "Completati data inceput si data sfarsit!" when either box is empty.
void requirePeriod(const jov::grid::NullableDateEdit* start,
                   const jov::grid::NullableDateEdit* end);

// The date settings, editable and written back to data_list (by its key `id`).
jov::db::Dataset* newDataList(QObject* owner);

// Opens the date settings, puts the first row into editing (a new row when the table has
// none), sets the given columns, saves and closes. A refused save cancels the edit, closes
// the query and raises the database's message.
void writeDataList(jov::db::Dataset* dsDataList, const QVariantMap& dates);

} // namespace jov::statements
