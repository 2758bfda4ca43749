/*
 * Gives the statement screens shared date helpers: the period of the month before a given day,
 * date boxes that start empty, checks that raise jov::Error for empty boxes, and a Dataset over
 * data_list. The Dataset from newDataList carries the declared fields and key that writeDataList
 * needs to set named columns and post them. writeDataList opens and closes that Dataset itself.
 */
#include "statements/statementdates.h"

#include "common/db/dataset.h"
#include "common/error.h"
#include "common/grid/gridview.h"
#include "session/dmcon.h"

namespace jov::statements {

using jov::db::Dataset;
using jov::db::FieldType;
using jov::grid::NullableDateEdit;

Period previousMonth(const QDate& today) {
    // Stepping back from day 1 avoids day overflow. For 2024-03-31, 2024-03-01 minus a month is
    // 2024-02-01, and any January day gives 1 December of the year before.
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
    // The last day is the first day plus its month length minus one: 2024-02-01 with 29 days gives
    // 2024-02-29.
    return {first, first.addDays(first.daysInMonth() - 1)};
}

NullableDateEdit* newDateBox(const QString& objectName, QWidget* parent) {
    auto* box = new NullableDateEdit(false, parent);
    box->setObjectName(objectName);
    box->setFrame(true);
    box->setNullableValue(QVariant()); // empty until the user or the screen sets a date
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + 40);
    return box;
}

void requireDate(const NullableDateEdit* box) {
    if (box->isEmpty())
        throw jov::Error(QStringLiteral("Completati data!"));
}

void requirePeriod(const NullableDateEdit* start, const NullableDateEdit* end) {
    if (start->isEmpty() || end->isEmpty())
        throw jov::Error(QStringLiteral("Completati data inceput si data sfarsit!"));
}

Dataset* newDataList(QObject* owner) {
    auto* ds = new Dataset(dmCon->conJov, owner);
    ds->setObjectName(QStringLiteral("dsDataList"));
    ds->setSql(QStringLiteral("select * from data_list;"));
    ds->addField("data_incep", FieldType::Date, 0, true);
    ds->addField("data_sf", FieldType::Date);
    ds->addField("data_incep_f", FieldType::Date);
    ds->addField("data_sf_f", FieldType::Date);
    ds->addField("data_incep_bal", FieldType::Date);
    ds->addField("data_sf_bal", FieldType::Date);
    ds->addField("moneda_raportare", FieldType::String, 3);
    ds->addField("curs_raportare", FieldType::Double);
    // The row is written back by its key.
    ds->addField("id", FieldType::Integer, 0, false, true);
    ds->setUpdateTable(QStringLiteral("data_list"));
    ds->setKeyFields({QStringLiteral("id")});
    return ds;
}

void writeDataList(Dataset* dsDataList, const QVariantMap& dates) {
    dsDataList->open();
    try {
        dsDataList->edit();
        for (auto it = dates.begin(); it != dates.end(); ++it)
            dsDataList->setValue(it.key(), it.value());
        dsDataList->post();
    } catch (...) {
        // On any failure the edit is dropped and the query closed before the same exception is
        // rethrown, so the next call starts from a closed dataset.
        dsDataList->cancel();
        dsDataList->close();
        throw;
    }
    dsDataList->close();
}

} // namespace jov::statements
