#pragma once

#include <QDate>
#include <QString>

// Printing a client invoice through the report service, as both invoice screens do it.
namespace jov::statements {

// "FactCI_123_25.04.09": type, number and the date as two-digit year, month and day.
QString invoiceFileName(const QDate& dataDoc, const QString& tipDoc, const QString& nrDoc);

// Reads the invoice template from the session's template query (opened afresh), asks the
// report service for the invoice under invoiceFileName() and opens the PDF. Without a template
// it fails with "trebuie sa existe raportul tipizat FactCIM". The template query is closed
// afterwards, whether or not the print succeeded.
void printInvoice(const QDate& dataDoc, const QString& tipDoc, const QString& nrDoc);

} // namespace jov::statements
