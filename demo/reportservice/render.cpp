/*
 * Renders two PDF reports from database rows: an invoice, and a client balance with its unallotted
 * advances. Each renderer queries through Db, builds an HTML string from kStyle, the company block
 * and HTML-escaped cell text, and hands it to toPdf, which lays it out on A4 with QTextDocument
 * and QPdfWriter. Numbers use the Romanian locale and dates dd.MM.yyyy. Cells are read by their
 * position in each SELECT list, so a change to a query's columns must be matched in the indexes
 * below it.
 */
#include "render.h"

#include "soap.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QLocale>
#include <QMap>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <cmath>

namespace reportservice {

namespace {

const QLocale kRo(QLocale::Romanian, QLocale::Romania);

QString esc(const QString& s) {
    return s.toHtmlEscaped();
}

// Two decimals with a decimal comma and '.' grouping, so 1234.5 gives "1.234,50"; anything within
// half a cent of zero, such as -0.004, gives 0,00.
QString money(double v) {
    // -0.00 reads badly on a balance
    if (std::fabs(v) < 0.005)
        v = 0;
    return kRo.toString(v, 'f', 2);
}

QString qty(double v) {
    return kRo.toString(v, 'f', 3);
}

QString day(const QDate& d) {
    // An invalid date, such as one parsed from an empty column, prints as an empty string.
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString sqlDate(const QDate& d) {
    // ISO yyyy-MM-dd, which the queries cast with $n::date.
    return d.toString(Qt::ISODate);
}

const char* kStyle = "<style>"
                     "body { font-family: 'DejaVu Sans'; font-size: 9pt; }"
                     "h1 { font-size: 16pt; margin: 0; }"
                     "h2 { font-size: 11pt; margin-top: 12px; }"
                     "table.grid { border-collapse: collapse; }"
                     "table.grid th { background-color: #dde4ee; }"
                     "td.n, th.n { text-align: right; }"
                     "</style>";

QByteArray toPdf(const QString& html, const QString& title) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer and the document are destroyed at the end of this block, before the buffer is
        // closed, so nothing still writes into it afterwards.
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("jov_report_service"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
        // At 300 dpi the paint rect below is measured in 300ths of an inch, and the document is
        // paginated to exactly the area inside the margins.
        writer.setResolution(300);
        QTextDocument doc;
        // Laid out in the writer's own units, so that the page is used to its full width
        // whatever the screen's resolution (there is none when running headless).
        doc.documentLayout()->setPaintDevice(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(9);
        doc.setDefaultFont(font);
        doc.setHtml(html);
        doc.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
        doc.print(&writer);
    }
    buffer.close();
    return out;
}

// The company's own header block.
QString companyBlock(Db& db) {
    // Only the first row of eu is used; with no row the block is empty rather than an error.
    const Rows eu = db.query("select den_eu, cod_fiscal, reg_com, adresa, localitate, judet, "
                             "banca, cont_banca from eu limit 1");
    if (eu.count() == 0)
        return {};
    QStringList lines;
    lines << QStringLiteral("<b>%1</b>").arg(esc(eu.text(0, 0)));
    if (!eu.isNull(0, 1))
        lines
            << QStringLiteral("CIF: %1, Reg. Com.: %2").arg(esc(eu.text(0, 1)), esc(eu.text(0, 2)));
    // Address, town and county are joined even when some of them are empty.
    lines << esc(
        QStringList{eu.text(0, 3), eu.text(0, 4), eu.text(0, 5)}.join(QStringLiteral(", ")));
    if (!eu.isNull(0, 6))
        lines << QStringLiteral("%1, %2").arg(esc(eu.text(0, 6)), esc(eu.text(0, 7)));
    return lines.join(QStringLiteral("<br/>"));
}

} // namespace

QByteArray renderInvoice(Db& db, const QDate& dataDoc, const QString& tipDoc, const QString& nrDoc,
                         const QString& templateCode) {
    // The same three values identify the document in both queries: $1 date, $2 type, $3 number.
    const QStringList key{sqlDate(dataDoc), tipDoc, nrDoc};
    const Rows doc =
        db.query("select d.partener, d.moneda, d.curs, d.data_scadenta, d.data_anulare, d.obs, "
                 "       coalesce(t.den_tip_doc, d.tip_doc), d.nr_doc_ref, d.data_doc_ref "
                 "from doc d left join tip_doc t on t.tip_doc = d.tip_doc "
                 "where d.data_doc = $1::date and d.tip_doc = $2 and d.nr_doc = $3",
                 key);
    if (doc.count() == 0)
        throw Fault(QStringLiteral("Documentul %1 nr. %2 din %3 nu exista")
                        .arg(tipDoc, nrDoc, day(dataDoc)));
    const QString currency = doc.text(0, 1);

    // coalesce keeps quantity, price and rate from being NULL, so number() reads a real value for
    // each; lines come in scv order.
    const Rows lines =
        db.query("select p.scv, p.articol, a.den_articol, p.detaliu_articol, p.um, "
                 "       coalesce(p.cant, 0), coalesce(p.pret, 0), coalesce(p.proc_tva, 0), "
                 "       p.tip_tratare_tva "
                 "from doc_poz p left join articol a on a.articol = p.articol "
                 "where p.data_doc = $1::date and p.tip_doc = $2 and p.nr_doc = $3 "
                 "order by p.scv",
                 key);

    QString rows;
    double totalNet = 0, totalVat = 0;
    // QMap keeps rates in ascending order, so the VAT summary lists the lowest rate first; each
    // entry sums the rounded line values of that rate.
    QMap<double, QPair<double, double>> byRate; // rate -> net, vat
    for (int i = 0; i < lines.count(); ++i) {
        const double cant = lines.number(i, 5), pret = lines.number(i, 6),
                     rate = lines.number(i, 7);
        // Each line is rounded to cents before it is added, so the totals equal the sum of the
        // printed lines. Example: 2 × 10.125 gives 2025 cents, net 20.25; at 19%, 20.25 × 19 =
        // 384.75 rounds to 385, VAT 3.85.
        const double net = std::round(cant * pret * 100) / 100;
        const double vat = std::round(net * rate) / 100;
        totalNet += net;
        totalVat += vat;
        byRate[rate].first += net;
        byRate[rate].second += vat;
        // The article's name when the join found one, else its code; a detail that is non-empty
        // and differs from the name is added under it in italics.
        QString name = esc(lines.isNull(i, 2) ? lines.text(i, 1) : lines.text(i, 2));
        if (!lines.isNull(i, 3) && !lines.text(i, 3).isEmpty() &&
            lines.text(i, 3) != lines.text(i, 2))
            name += QStringLiteral("<br/><i>%1</i>").arg(esc(lines.text(i, 3)));
        rows += QStringLiteral("<tr><td class='n'>%1</td><td>%2</td><td>%3</td><td>%4</td>"
                               "<td class='n'>%5</td><td class='n'>%6</td><td class='n'>%7</td>"
                               "<td class='n'>%8</td><td class='n'>%9</td></tr>")
                    .arg(esc(lines.text(i, 0)), esc(lines.text(i, 1)), name, esc(lines.text(i, 4)),
                         qty(cant), money(pret), money(net),
                         kRo.toString(rate, 'f', 0) + QLatin1Char('%'), money(vat));
    }
    // A document without lines still renders, with one row spanning all nine columns.
    if (rows.isEmpty())
        rows = QStringLiteral("<tr><td colspan='9'>Documentul nu are pozitii.</td></tr>");

    QString vatRows;
    for (auto it = byRate.cbegin(); it != byRate.cend(); ++it)
        vatRows += QStringLiteral("<tr><td>TVA %1%</td><td class='n'>%2</td><td class='n'>%3</td>"
                                  "</tr>")
                       .arg(kRo.toString(it.key(), 'f', 0), money(it.value().first),
                            money(it.value().second));

    QString notes;
    // Column 4 is data_anulare, so any value marks the document cancelled; column 7 names the
    // document this one reverses, dated from column 8.
    if (!doc.isNull(0, 4))
        notes += QStringLiteral("<p><b>DOCUMENT ANULAT</b></p>");
    if (!doc.isNull(0, 7))
        notes += QStringLiteral("<p>Storneaza documentul nr. %1 din %2</p>")
                     .arg(esc(doc.text(0, 7)), day(QDate::fromString(doc.text(0, 8), Qt::ISODate)));
    if (!doc.isNull(0, 5) && !doc.text(0, 5).isEmpty())
        notes += QStringLiteral("<p>Observatii: %1</p>").arg(esc(doc.text(0, 5)));

    // Goes into the PDF's metadata, not into the HTML, so it is not escaped.
    const QString title =
        QStringLiteral("%1 nr. %2 din %3").arg(doc.text(0, 6), nrDoc, day(dataDoc));
    // Each arg call with several values fills all its placeholders in one pass, so a '%2' inside
    // escaped database text is not substituted again; rows and vatRows are concatenated and never
    // pass through arg.
    const QString html =
        QStringLiteral("<html><head>") + QLatin1String(kStyle) +
        QStringLiteral("</head><body>"
                       "<table width='100%'><tr><td width='55%'>%1</td>"
                       "<td><b>Cumparator</b><br/>Cod partener: %2</td></tr></table>"
                       "<h1>FACTURA</h1>"
                       "<p>%3<br/>Numar: <b>%4</b> &nbsp; Data: <b>%5</b> &nbsp; Tip: %6<br/>"
                       "Moneda: %7 &nbsp; Curs: %8 &nbsp; Scadenta: %9</p>")
            .arg(companyBlock(db), esc(doc.text(0, 0)), esc(doc.text(0, 6)), esc(nrDoc),
                 day(dataDoc), esc(tipDoc), esc(currency), kRo.toString(doc.number(0, 2), 'f', 4),
                 day(QDate::fromString(doc.text(0, 3), Qt::ISODate))) +
        QStringLiteral("<table class='grid' width='100%' border='1' cellspacing='0' "
                       "cellpadding='3'><tr><th width='5%'>Nr.</th><th width='14%'>Articol</th>"
                       "<th width='26%'>Denumire</th><th width='6%'>UM</th>"
                       "<th class='n' width='11%'>Cantitate</th>"
                       "<th class='n' width='11%'>Pret fara TVA</th>"
                       "<th class='n' width='12%'>Valoare fara TVA</th>"
                       "<th class='n' width='7%'>Cota</th><th class='n' width='8%'>TVA</th></tr>") +
        rows +
        QStringLiteral("</table><h2>Totaluri (%1)</h2>"
                       "<table class='grid' border='1' cellspacing='0' cellpadding='3'>"
                       "<tr><th>Cota</th><th class='n'>Baza</th><th class='n'>TVA</th></tr>")
            .arg(esc(currency)) +
        vatRows +
        QStringLiteral("</table><p>Total fara TVA: <b>%1</b><br/>Total TVA: <b>%2</b><br/>"
                       "Total de plata: <b>%3 %4</b></p>%5"
                       "<p><small>Formular %6</small></p></body></html>")
            .arg(money(totalNet), money(totalVat), money(totalNet + totalVat), esc(currency), notes,
                 esc(templateCode));
    return toPdf(html, title);
}

QByteArray renderBalance(Db& db, const BalanceRequest& r) {
    // A non-positive reporting rate falls back to 1, which also keeps the divisions below from
    // dividing by zero.
    const double rate = r.rate > 0 ? r.rate : 1.0;
    // Column 4 is the value in the base currency (val_mon × curs) and column 5 tells a payment
    // from a receivable; cancelled documents are left out, and ordering by date, then insertion
    // time, makes the running balance follow entry order.
    const Rows docs =
        db.query("select d.data_doc, d.tip_doc, d.nr_doc, coalesce(t.den_tip_doc, d.tip_doc), "
                 "       d.val_mon * d.curs, t.da_nu_financiar, d.moneda, d.val_mon "
                 "from doc d join tip_doc t on t.tip_doc = d.tip_doc "
                 "where d.partener = $1 and d.data_doc <= $2::date and d.data_anulare is null "
                 "  and (t.urm_incasare or t.da_nu_financiar) "
                 "order by d.data_doc, d.data_ins, d.tip_doc, d.nr_doc",
                 {r.partener, sqlDate(r.to)});

    double opening = 0, debit = 0, credit = 0;
    QString rows;
    for (int i = 0; i < docs.count(); ++i) {
        const QDate date = QDate::fromString(docs.text(i, 0), Qt::ISODate);
        // PostgreSQL sends a true boolean as "t" in text form.
        const bool payment = docs.text(i, 5) == QLatin1String("t");
        const double value = docs.number(i, 4) / rate;
        // Documents before the period only move the opening balance: receivables add to it,
        // payments subtract.
        if (date < r.from) {
            opening += payment ? -value : value;
            continue;
        }
        (payment ? credit : debit) += value;
        // Example: from an opening of 100, an invoice of 50 and then a payment of 30 show balances
        // of 150 and 120.
        const double running = opening + debit - credit;
        rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td>"
                               "<td class='n'>%5</td><td class='n'>%6</td><td class='n'>%7</td>"
                               "</tr>")
                    .arg(day(date), esc(docs.text(i, 1)), esc(docs.text(i, 2)),
                         esc(docs.text(i, 3)), payment ? QString() : money(value),
                         payment ? money(value) : QString(), money(running));
    }
    if (rows.isEmpty())
        rows = QStringLiteral("<tr><td colspan='7'>Nu exista documente in perioada.</td></tr>");
    // Same formula as the last running value, so the final balance matches the table's last row,
    // or the opening balance when the period is empty.
    const double closing = opening + debit - credit;

    // Payments not (yet) allotted to invoices at the end of the period: advances received.
    const Rows advances =
        db.query("select f.data_doc, f.tip_doc, f.nr_doc, f.moneda, f.curs, "
                 "       f.val_mon - coalesce((select sum(c.val_incasata) "
                 "                             from view_doc_fin_dimin_comp c "
                 "                             where c.data_doc_fin = f.data_doc "
                 "                               and c.tip_doc_fin = f.tip_doc "
                 "                               and c.nr_doc_fin = f.nr_doc "
                 "                               and c.data_repartizare <= $2::date), 0) "
                 "from doc f join tip_doc t on t.tip_doc = f.tip_doc and t.da_nu_financiar "
                 "where f.partener = $1 and f.data_doc <= $2::date and f.data_anulare is null "
                 "order by f.data_doc, f.tip_doc, f.nr_doc",
                 {r.partener, sqlDate(r.to)});
    QString advanceRows;
    double advanceTotal = 0;
    for (int i = 0; i < advances.count(); ++i) {
        // The payment's amount in its own currency minus what had been allotted to invoices by the
        // period's end.
        const double rest = advances.number(i, 5);
        // Rests under half a cent, negative ones included, count as fully allotted and are not
        // listed.
        if (rest < 0.005)
            continue;
        // Converted with the payment's own rate, then into the reporting currency: a rest of 200
        // at curs 4.97 with rate 1 gives 994.00.
        const double inReport = rest * advances.number(i, 4) / rate;
        advanceTotal += inReport;
        advanceRows +=
            QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td class='n'>%4 %5</td>"
                           "<td class='n'>%6</td></tr>")
                .arg(day(QDate::fromString(advances.text(i, 0), Qt::ISODate)),
                     esc(advances.text(i, 1)), esc(advances.text(i, 2)), money(rest),
                     esc(advances.text(i, 3)), money(inReport));
    }
    if (advanceRows.isEmpty())
        advanceRows = QStringLiteral("<tr><td colspan='5'>Nu exista avansuri nealocate.</td></tr>");

    const QString heading =
        r.title.isEmpty() ? QStringLiteral("Balanta client cu avansuri") : r.title;
    // %3 appears twice in the totals string, and arg fills both with the closing balance.
    const QString html =
        QStringLiteral("<html><head>") + QLatin1String(kStyle) +
        QStringLiteral("</head><body><p>%1</p><h1>%2</h1>"
                       "<p>Partener: <b>%3</b><br/>Perioada: %4 - %5<br/>"
                       "Moneda raportare: %6 (curs %7)</p>")
            .arg(companyBlock(db), esc(heading), esc(r.partener), day(r.from), day(r.to),
                 esc(r.currency), kRo.toString(rate, 'f', 4)) +
        QStringLiteral("<p>Sold initial: <b>%1</b></p>"
                       "<table class='grid' width='100%' border='1' cellspacing='0' "
                       "cellpadding='3'><tr><th>Data</th><th>Tip</th><th>Numar</th>"
                       "<th>Document</th><th class='n'>Debit</th><th class='n'>Credit</th>"
                       "<th class='n'>Sold</th></tr>")
            .arg(money(opening)) +
        rows +
        QStringLiteral("<tr><td colspan='4'><b>Total perioada</b></td><td class='n'><b>%1</b></td>"
                       "<td class='n'><b>%2</b></td><td class='n'><b>%3</b></td></tr></table>"
                       "<p>Sold final: <b>%3</b></p>"
                       "<h2>Avansuri nealocate la %4</h2>"
                       "<table class='grid' border='1' cellspacing='0' cellpadding='3'>"
                       "<tr><th>Data</th><th>Tip</th><th>Numar</th><th class='n'>Rest</th>"
                       "<th class='n'>Rest in moneda raportarii</th></tr>")
            .arg(money(debit), money(credit), money(closing), day(r.to)) +
        advanceRows +
        QStringLiteral("</table><p>Total avansuri: <b>%1</b></p></body></html>")
            .arg(money(advanceTotal));
    return toPdf(html, heading + QStringLiteral(" - ") + r.partener);
}

} // namespace reportservice
