#include "common/error.h"
#include "common/xlsx/reader.h"

#include <QTemporaryDir>
#include <QtTest>

using jov::xlsx::readWorkbook;
using jov::xlsx::Sheet;
using jov::xlsx::Workbook;

namespace {

QString workbook(const char* name) {
    return QStringLiteral(JOV_WORKBOOKS_DIR "/") + QLatin1String(name);
}

// The sheet as rows of cells, "<>" for an empty cell, trailing empty cells left out.
QStringList rowsOf(const Sheet& s) {
    QStringList rows;
    for (int r = 0; r < s.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < s.rowCellCount(r); ++c)
            cells << (s.isEmpty(r, c) ? QStringLiteral("<>") : s.cell(r, c));
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

class TestReader : public QObject {
    Q_OBJECT
private slots:
    void cellsAsTheLocaleWritesThem_data();
    void cellsAsTheLocaleWritesThem();
    void everyFormatReadsTheSameRows_data();
    void everyFormatReadsTheSameRows();
    void csvKeepsTextAsWritten();
    void firstRowCellCount_data();
    void firstRowCellCount();
    void firstSheetWhenTheFileNamesNoOther_data();
    void firstSheetWhenTheFileNamesNoOther();
    void notAWorkbook_data();
    void notAWorkbook();
    void numberText_data();
    void numberText();
};

void TestReader::cellsAsTheLocaleWritesThem_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("rows");
    // Numbers: no exponent, no group separator, every digit that reads back the same value;
    // text keeps its blanks; a date in the locale's short form; a formula shows its result.
    const QStringList ro{"cod_bare|cant",
                         "5941234567890|2,5",
                         "0594000000001|2,5",
                         " 59400 |-0,125",
                         "",
                         "1234567,125|0,000001",
                         "05.03.2024|TRUE",
                         "2|ab",
                         "<>|3"};
    const QStringList c{"cod_bare|cant",
                        "5941234567890|2.5",
                        "0594000000001|2,5",
                        " 59400 |-0.125",
                        "",
                        "1234567.125|0.000001",
                        QLocale::c().toString(QDate(2024, 3, 5), QLocale::ShortFormat) + "|TRUE",
                        "2|ab",
                        "<>|3"};
    for (const char* file : {"cells.xlsx", "cells.ods"}) {
        QTest::addRow("%s ro_RO", file) << file << "ro_RO" << ro;
        QTest::addRow("%s C", file) << file << "C" << c;
    }
}

void TestReader::cellsAsTheLocaleWritesThem() {
    QFETCH(QString, file);
    QFETCH(QString, locale);
    QFETCH(QStringList, rows);
    const Workbook wb = readWorkbook(workbook(file.toUtf8().constData()), QLocale(locale));
    QCOMPARE(wb.format, QFileInfo(file).suffix());
    QCOMPARE(rowsOf(wb.sheet), rows);
    QCOMPARE(wb.sheet.lastRow(), 8);
    QVERIFY(wb.sheet.isBlankRow(4, 2));
}

void TestReader::everyFormatReadsTheSameRows_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("ods") << "mixed.ods";
    QTest::newRow("csv") << "mixed.csv";
}

// The same sheet saved as .xlsx, .ods and CSV (';', Romanian numbers) reads the same.
void TestReader::everyFormatReadsTheSameRows() {
    QFETCH(QString, file);
    const QLocale ro(QStringLiteral("ro_RO"));
    const Workbook xlsx = readWorkbook(workbook("mixed.xlsx"), ro);
    const Workbook other = readWorkbook(workbook(file.toUtf8().constData()), ro);
    QCOMPARE(other.format, QFileInfo(file).suffix());
    QCOMPARE(rowsOf(other.sheet), rowsOf(xlsx.sheet));
    QCOMPARE(xlsx.sheet.cell(1, 0), QStringLiteral("5941234567890"));
    QCOMPARE(xlsx.sheet.rowCount(), 18);
}

void TestReader::csvKeepsTextAsWritten() {
    // ',' between cells, a quoted delimiter, a doubled quote, blanks, a padded header
    const Workbook wb = readWorkbook(workbook("comma.csv"), QLocale(QStringLiteral("ro_RO")));
    QCOMPARE(rowsOf(wb.sheet),
             (QStringList{"cod_bare|cantitate", "5940000000017|2.5", "a,b|x\"y", " 7 |<>|c"}));
    QCOMPARE(wb.firstRowCellCount(), 2);
}

void TestReader::firstRowCellCount_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("count");
    QTest::newRow("three cells") << "header_3.xlsx" << 3;
    QTest::newRow("one cell") << "header_1.xlsx" << 1;
    QTest::newRow("a gap counts up to the last cell") << "header_gap.xlsx" << 3;
    QTest::newRow("header only") << "header_only.xlsx" << 2;
    QTest::newRow("ods") << "mixed.ods" << 2;
    QTest::newRow("csv") << "mixed.csv" << 2;
    // the model offered to the users: a header of two cells and text-formatted empty rows
    QTest::newRow("model workbook") << JOV_MODEL_WORKBOOK << 2;
}

void TestReader::firstRowCellCount() {
    QFETCH(QString, file);
    QFETCH(int, count);
    const QString path = QFileInfo(file).isAbsolute() ? file : workbook(file.toUtf8().constData());
    const Workbook wb = readWorkbook(path);
    QCOMPARE(wb.firstRowCellCount(), count);
    if (file == QLatin1String(JOV_MODEL_WORKBOOK))
        QCOMPARE(wb.sheet.lastRow(), 0);
}

void TestReader::firstSheetWhenTheFileNamesNoOther_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("xlsx") << "two_sheets.xlsx";
    QTest::newRow("ods") << "two_sheets.ods";
}

void TestReader::firstSheetWhenTheFileNamesNoOther() {
    QFETCH(QString, file);
    const Workbook wb = readWorkbook(workbook(file.toUtf8().constData()));
    QCOMPARE(wb.sheetNames, (QStringList{"Foaie1", "Foaie2"}));
    QCOMPARE(wb.activeSheet, 0);
    QCOMPARE(wb.sheet.name, QStringLiteral("Foaie1"));
    QCOMPARE(rowsOf(wb.sheet), QStringList{"alta foaie"});
}

void TestReader::notAWorkbook_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("text named .xlsx")
        << workbook("not_a_workbook.xlsx")
        << "Fisierul \"not_a_workbook.xlsx\" nu este un registru de calcul (.xlsx, .ods sau .csv).";
    QTest::newRow("zip without a sheet")
        << workbook("not_a_workbook.ods")
        << "Fisierul \"not_a_workbook.ods\" nu este un registru de calcul (.xlsx, .ods sau .csv).";
    QTest::newRow("some other text file")
        << workbook("make-workbooks.py")
        << "Fisierul \"make-workbooks.py\" nu este un registru de calcul (.xlsx, .ods sau .csv).";
}

void TestReader::notAWorkbook() {
    QFETCH(QString, path);
    QFETCH(QString, message);
    try {
        readWorkbook(path);
        QFAIL("no error");
    } catch (const jov::Error& e) {
        QCOMPARE(e.message(), message);
    }
}

void TestReader::numberText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("ro");
    QTest::addColumn<QString>("c");
    QTest::newRow("barcode") << 5941234567890.0 << "5941234567890"
                             << "5941234567890";
    QTest::newRow("decimal") << 2.5 << "2,5"
                             << "2.5";
    QTest::newRow("no group separator") << 1234567.125 << "1234567,125"
                                        << "1234567.125";
    QTest::newRow("tenth") << 0.1 << "0,1"
                           << "0.1";
    QTest::newRow("small, no exponent") << 1e-7 << "0,0000001"
                                        << "0.0000001";
    QTest::newRow("large, no exponent") << 1e20 << "100000000000000000000"
                                        << "100000000000000000000";
    QTest::newRow("negative") << -4.0 << "-4"
                              << "-4";
    QTest::newRow("negative zero") << -0.0 << "0"
                                   << "0";
}

void TestReader::numberText() {
    QFETCH(double, value);
    QFETCH(QString, ro);
    QFETCH(QString, c);
    const QLocale roLocale(QStringLiteral("ro_RO"));
    QCOMPARE(jov::xlsx::numberText(value, roLocale), ro);
    QCOMPARE(jov::xlsx::numberText(value, QLocale::c()), c);
    // what is written reads back to the same value
    QCOMPARE(roLocale.toDouble(ro), value);
}

QTEST_GUILESS_MAIN(TestReader)
#include "tst_reader.moc"
