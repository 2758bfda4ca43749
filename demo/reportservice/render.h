#pragma once

#include "pg.h"

#include <QByteArray>
#include <QDate>
#include <QString>

// The reports the demo service renders, as PDF bytes (QTextDocument laid out on QPdfWriter).
// Every value comes from the database through parameters; every text is escaped into the page.
namespace reportservice {

// The client invoice with its lines, totals and VAT; throws Fault when the document is not
// there.
QByteArray renderInvoice(Db& db, const QDate& dataDoc, const QString& tipDoc, const QString& nrDoc,
                         const QString& templateCode);

struct BalanceRequest {
    QString partener;
    QDate from, to;
    QString currency = QStringLiteral("Lei"); // reporting currency
    double rate = 1.0;                        // lei for one unit of it
    QString title;
};
// The partner's balance for the period: opening balance, invoices and payments of the period
// with the running balance, the closing balance, and the payments not yet allotted to
// invoices (advances) at the end of the period.
QByteArray renderBalance(Db& db, const BalanceRequest& request);

} // namespace reportservice
