#pragma once

// Workbooks of barcodes and quantities for the import benchmarks, made by LibreOffice the way
// a dealer's spreadsheet program would make them, and the same rows as CSV for psql's \copy.

#include "common/error.h"
#include "common/xlsx/reader.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace bench {

// Quantities as a dealer types them: whole numbers, every fifth with a half.
inline QByteArray quantity(int i) {
    return i % 5 == 0 ? QByteArray::number(1 + i % 9) + ".5" : QByteArray::number(1 + i % 40);
}

// The workbook: a header row, then one row per barcode (text) with its quantity (number).
inline void makeWorkbook(const QStringList& codes, const QString& xlsx) {
    QTemporaryDir tmp;
    const QString fods = tmp.filePath(QStringLiteral("import.fods"));
    QFile f(fods);
    if (!f.open(QIODevice::WriteOnly))
        throw jov::Error(QStringLiteral("cannot write %1").arg(fods));
    QByteArray out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" office:version=\"1.3\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
        "<office:body><office:spreadsheet><table:table table:name=\"Foaie1\">\n"
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>cod_bare</text:p>"
        "</table:table-cell><table:table-cell office:value-type=\"string\"><text:p>cantitate"
        "</text:p></table:table-cell></table:table-row>\n";
    for (int i = 0; i < codes.size(); ++i) {
        const QByteArray q = quantity(i);
        out += "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" +
               codes[i].toUtf8() +
               "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" "
               "office:value=\"" +
               q + "\"><text:p>" + q + "</text:p></table:table-cell></table:table-row>\n";
    }
    out += "</table:table></office:spreadsheet></office:body></office:document>\n";
    f.write(out);
    f.close();

    QProcess soffice;
    soffice.start(QStringLiteral("soffice"),
                  {QStringLiteral("--headless"),
                   QStringLiteral("-env:UserInstallation=file://") + tmp.filePath("profile"),
                   QStringLiteral("--convert-to"), QStringLiteral("xlsx"),
                   QStringLiteral("--outdir"), tmp.path(), fods});
    if (!soffice.waitForFinished(300000) || soffice.exitCode() != 0)
        throw jov::Error(QStringLiteral("LibreOffice could not make the workbook"));
    QFile::remove(xlsx);
    if (!QFile::copy(tmp.filePath(QStringLiteral("import.xlsx")), xlsx))
        throw jov::Error(QStringLiteral("cannot keep %1").arg(xlsx));
}

// The rows of a workbook (header left out) as CSV with a header line "cod_bare,q".
inline void writeCsv(const QString& xlsx, const QString& csv) {
    const jov::xlsx::Workbook wb = jov::xlsx::readWorkbook(xlsx);
    QFile f(csv);
    if (!f.open(QIODevice::WriteOnly))
        throw jov::Error(QStringLiteral("cannot write %1").arg(csv));
    QByteArray out = "cod_bare,q\n";
    auto field = [](const QString& s) {
        QByteArray b = s.toUtf8();
        b.replace('"', "\"\"");
        return '"' + b + '"';
    };
    for (int r = 1; r <= wb.sheet.lastRow(); ++r)
        out += field(wb.sheet.cell(r, 0)) + ',' + field(wb.sheet.cell(r, 1)) + '\n';
    f.write(out);
}

} // namespace bench
