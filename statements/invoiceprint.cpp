/*
 * Builds an invoice's file name and prints the invoice through frmProcedures, taking the report
 * name from the first row of the session's template dataset.
 */
#include "statements/invoiceprint.h"

#include "common/db/dataset.h"
#include "common/error.h"
#include "reports/frmprocedures.h"
#include "session/dmcon.h"

#include <QScopeGuard>

namespace jov::statements {

QString invoiceFileName(const QDate& dataDoc, const QString& tipDoc, const QString& nrDoc) {
    return tipDoc + QLatin1Char('_') + nrDoc + QLatin1Char('_') +
           dataDoc.toString(QStringLiteral("yy.MM.dd"));
}

void printInvoice(const QDate& dataDoc, const QString& tipDoc, const QString& nrDoc) {
    jov::db::Dataset* templates = dmCon->dsRaportTipizate;
    if (templates->isOpen())
        templates->close();
    templates->open();
    const auto closeAfter = qScopeGuard([templates] { templates->close(); });

    if (templates->isEmpty())
        throw jov::Error(QStringLiteral("trebuie sa existe raportul tipizat FactCIM"));
    // Only the first row is read when the query returns several.
    templates->first();
    const QString report = templates->asString(QStringLiteral("r_java_service"));
    frmProcedures->printDocNume(dataDoc, tipDoc, nrDoc, false, report,
                                invoiceFileName(dataDoc, tipDoc, nrDoc), QStringLiteral("Open"), 1);
}

} // namespace jov::statements
