// "Repeta comanda" of the orders screen: the current order made again as a new one.

#include "common/db/dataset.h"
#include "common/db/textarray.h"
#include "common/db/transaction.h"
#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/grid/datasetmodel.h"
#include "common/ui/interaction.h"
#include "orders/frmcomenzi.h"
#include "session/dmcon.h"

using jov::db::Dataset;
using jov::db::FieldType;

namespace {

// The cells of some rows of a column as a server array: the one-statement insert takes its
// lines so.
QByteArray arrayOfRows(const Dataset& ds, int field, const QList<int>& rows) {
    jov::db::TextArray array(rows.size());
    for (const int r : rows) {
        if (ds.isNull(r, field))
            array.addNull();
        else
            array.add(ds.rawText(r, field));
    }
    return array.take();
}

// A statement of the transaction goes only to the session that began it: a connection that
// dropped and would open anew would write outside it, part of the order without the rest.
void requireTransaction(const jov::db::Transaction& tx) {
    if (!tx.isActive())
        throw jov::db::DbError(
            QStringLiteral("Legatura cu serverul s-a pierdut; comanda nu a fost facuta"));
}

// Each line tried alone inside the transaction that tries them all.
const char* const kLineSavepointSql = R"SQL(savepoint repeta_poz)SQL";
const char* const kBackToLineSavepointSql = R"SQL(rollback to savepoint repeta_poz)SQL";

QVariant raw(const QByteArray& text) {
    return QVariant::fromValue(jov::db::RawText{text});
}

} // namespace

// The current order again, as a new order of the partner with the same articles and
// quantities: the order and its lines are written in one transaction (the lines by the
// import's one statement), so either all of it is made or nothing. Lines the database no
// longer takes are named; the order is made without them only if the user agrees.
void TfrmComenzi::repeatOrder() {
    requireCurrentOrder();
    requireEditableLines();
    Dataset lines(dsCmd->connection());
    lines.setSql(QString::fromUtf8(kRepetaPozSql));
    lines.addField({.name = "articol", .type = FieldType::String, .size = 200});
    lines.addField({.name = "cant", .type = FieldType::Double});
    lines.setParam(
        QStringLiteral("data_crono"),
        raw(dsCmd->rawText(dsCmd->currentRow(), dsCmd->fieldIndex(QStringLiteral("data_crono")))));
    lines.open();
    if (lines.isEmpty())
        throw jov::Error(QStringLiteral("Comanda nu are pozitii de repetat"));
    QList<int> rows;
    for (int r = 0; r < lines.rowCount(); ++r)
        rows << r;

    QByteArray key;
    try {
        key = insertRepeatedOrder(lines, rows);
    } catch (const jov::db::DbError& e) {
        const QList<std::pair<int, QString>> refused = refusedRepeatedLines(lines);
        if (refused.isEmpty()) // not a line's fault: the database's message alone
            throw jov::Error(e.message());
        QString named;
        for (const auto& [row, message] : refused)
            named += QLatin1Char('\n') +
                     lines.value(row, lines.fieldIndex(QStringLiteral("articol"))).toString() +
                     QStringLiteral(": ") + message;
        if (refused.size() == rows.size())
            throw jov::Error(
                QStringLiteral("Comanda nu a fost repetata: nici un articol al ei nu mai poate fi "
                               "comandat") +
                named);
        if (!jov::ui::Interaction::instance().question(
                QStringLiteral("Articole care nu mai pot fi comandate:") + named +
                QStringLiteral("\nSe face comanda fara ele?")))
            return;
        for (const auto& r : refused)
            rows.removeOne(r.first);
        try {
            key = insertRepeatedOrder(lines, rows);
        } catch (const jov::db::DbError& again) {
            throw jov::Error(again.message());
        }
    }
    showNewOrder(key);
}

QByteArray TfrmComenzi::insertRepeatedOrder(const Dataset& lines, const QList<int>& rows) {
    jov::db::PgConnection* con = dsCmd->connection();
    jov::db::Transaction tx(*con);
    requireTransaction(tx);
    const jov::db::PgResult order = con->exec(jov::db::SqlText(QString::fromUtf8(kRepetaCmdSql)),
                                              {{QStringLiteral("partener"), dmCon->glPartener},
                                               {QStringLiteral("user_ext"), dmCon->glUserExt}});
    const QByteArray key(order.value(0, 0), order.length(0, 0));
    requireTransaction(tx);
    con->exec(jov::db::SqlText(QString::fromUtf8(kImportPozSql)),
              {{QStringLiteral("data_crono"), raw(key)},
               {QStringLiteral("articole"),
                raw(arrayOfRows(lines, lines.fieldIndex(QStringLiteral("articol")), rows))},
               {QStringLiteral("cantitati"),
                raw(arrayOfRows(lines, lines.fieldIndex(QStringLiteral("cant")), rows))}});
    tx.commit();
    return key;
}

// The lines the database refuses, each with its message: they are written one by one to a new
// order inside a transaction that is always rolled back. Empty when the search itself fails
// (the order is refused, the connection drops).
QList<std::pair<int, QString>> TfrmComenzi::refusedRepeatedLines(const Dataset& lines) {
    jov::db::PgConnection* con = dsCmd->connection();
    const int articol = lines.fieldIndex(QStringLiteral("articol"));
    const int cant = lines.fieldIndex(QStringLiteral("cant"));
    const jov::db::SqlText line(QString::fromUtf8(kImportPozLineSql));
    QList<std::pair<int, QString>> refused;
    try {
        // Never committed: rolled back when it leaves this scope, whatever was tried in it.
        jov::db::Transaction tx(*con);
        requireTransaction(tx);
        const jov::db::PgResult order =
            con->exec(jov::db::SqlText(QString::fromUtf8(kRepetaCmdSql)),
                      {{QStringLiteral("partener"), dmCon->glPartener},
                       {QStringLiteral("user_ext"), dmCon->glUserExt}});
        const QByteArray key(order.value(0, 0), order.length(0, 0));
        for (int r = 0; r < lines.rowCount(); ++r) {
            requireTransaction(tx);
            con->execute(QString::fromUtf8(kLineSavepointSql));
            try {
                con->exec(line, {{QStringLiteral("data_crono"), raw(key)},
                                 {QStringLiteral("articol"), raw(lines.rawText(r, articol))},
                                 {QStringLiteral("cant"), raw(lines.rawText(r, cant))}});
            } catch (const jov::db::DbError& e) {
                refused.append({r, e.message()});
            }
            con->execute(QString::fromUtf8(kBackToLineSavepointSql));
        }
    } catch (const jov::db::DbError&) {
        refused.clear();
    }
    return refused;
}

// The new order is selected, in sight of the filter row, and its lines are shown.
void TfrmComenzi::showNewOrder(const QByteArray& key) {
    dsCmd->refresh();
    const int field = dsCmd->fieldIndex(QStringLiteral("data_crono"));
    for (int r = 0; r < dsCmd->rowCount(); ++r) {
        if (dsCmd->rawText(r, field) != key)
            continue;
        if (cxGrid1->model()->recordNumber(r) == 0)
            cxGrid1->clearFilter();
        dsCmd->setCurrentRow(r);
        break;
    }
    if (!link_->inStep())
        dsCmdPoz->refresh();
    dsCmdPoz->first();
}
