#include "statements/statementperiod.h"

#include "common/db/dataset.h"
#include "common/error.h"
#include "common/grid/gridview.h"
#include "session/dmcon.h"

namespace jov::statements {

using jov::db::Dataset;
using jov::db::FieldType;

Period previousMonth(const QDate& today) {
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
    const QDate last = first.addDays(first.daysInMonth() - 1);
    return {QDateTime(first, QTime(0, 0)), QDateTime(last, QTime(23, 59, 59, 999))};
}

jov::grid::NullableDateEdit* makeDateBox(QWidget* parent, const QString& objectName) {
    auto* box = new jov::grid::NullableDateEdit(false, parent);
    box->setObjectName(objectName);
    box->setFrame(true);
    box->setNullableValue(QVariant());
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + 40);
    return box;
}

bool defaultToPreviousMonth(jov::grid::NullableDateEdit* start, jov::grid::NullableDateEdit* end,
                            const QDate& today) {
    if (!start->isEmpty())
        return false;
    const Period p = previousMonth(today);
    start->setDateTime(p.start);
    end->setDateTime(p.end);
    return true;
}

Dataset* makeDataList(QObject* owner) {
    auto* ds = new Dataset(dmCon->conJov, owner);
    ds->setObjectName(QStringLiteral("dsDataList"));
    ds->setSql(QString::fromUtf8(kDataListSql));
    addDataListFields(ds);
    return ds;
}

void addDataListFields(Dataset* ds) {
    ds->addField({.name = "data_incep", .type = FieldType::Date, .required = true});
    ds->addField({.name = "data_sf", .type = FieldType::Date});
    ds->addField({.name = "data_incep_f", .type = FieldType::Date});
    ds->addField({.name = "data_sf_f", .type = FieldType::Date});
    ds->addField({.name = "data_incep_bal", .type = FieldType::Date});
    ds->addField({.name = "data_sf_bal", .type = FieldType::Date});
    ds->addField({.name = "moneda_raportare", .type = FieldType::String, .size = 3});
    ds->addField({.name = "curs_raportare", .type = FieldType::Double});
    // A company database chooses how it keys its date settings: the row is written by the
    // table's own key when it has one, by the content it was read with when it has none (a
    // plain table of one row), and by `id` when data_list is a view that writes itself.
    ds->setUpdateTable(QStringLiteral("data_list"));
    ds->setKeylessRowsByContent(true);
    ds->setKeyFields({QStringLiteral("id")});
}

void writeDataList(Dataset* ds, const QVariantMap& values) {
    if (ds->isOpen())
        ds->close();
    ds->open();
    try {
        ds->first();
        ds->edit(); // on an empty table this starts a new row
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ds->setValue(it.key(), it.value());
        ds->post();
    } catch (const jov::Error& e) {
        if (ds->state() != Dataset::State::Browse && ds->isOpen())
            ds->cancel();
        ds->close();
        throw jov::Error(e.message());
    }
    ds->close();
}

QString sqlLiteral(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace jov::statements
