/*
 * Exercises the workbook reader on .xlsx, .ods and .csv input: the text each cell is shown as in a
 * locale, the first row's cell count, which sheet is read, and the messages that damaged,
 * oversized or misplaced input ends in. Committed fixtures are found under JOV_WORKBOOKS_DIR,
 * while many cases build a package in memory with libzip through package(), wrapped by xlsxOf()
 * and odsOf() so a case writes only its rows. Refusals are checked through the jov::Error message,
 * mostly by how it starts, as readError() returns it. The two-million-row files are made once by a
 * python3 script into large_, and a ReadControl shared with a second thread follows and stops a
 * read.
 */
#include "common/error.h"
#include "common/xlsx/celltext.h"
#include "common/xlsx/reader.h"
#include "common/xlsx/writer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

#include <thread>

using jov::xlsx::readWorkbook;
using jov::xlsx::Sheet;
using jov::xlsx::Workbook;

namespace {

// Joins a fixture name to the workbooks folder; the names passed are plain ASCII, read as Latin-1.
QString workbook(const char* name) {
    return QStringLiteral(JOV_WORKBOOKS_DIR "/") + QLatin1String(name);
}

// The hostile subfolder holds the damaged, oversized and unusual files read by the refusal and
// unusual-file tests.
QString hostile(const QString& name) {
    return QStringLiteral(JOV_WORKBOOKS_DIR "/hostile/") + name;
}

// The message of the error that reading `path` throws; a null string when it reads.
QString readError(const QString& path) {
    // Read in ro_RO, as the callers' expected cell texts assume; an exception other than
    // jov::Error is not caught here and reaches the test framework.
    try {
        readWorkbook(path, QLocale(QStringLiteral("ro_RO")));
        return {};
    } catch (const jov::Error& e) {
        return e.message();
    }
}

// The sheet as rows of cells, "<>" for an empty cell, trailing empty cells left out.
QStringList rowsOf(const Sheet& s) {
    // Example: a row whose first cell is empty and whose second holds 3 gives "<>|3"; a row with
    // no cells gives "", so blank rows stay in place in the list.
    QStringList rows;
    for (int r = 0; r < s.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < s.rowCellCount(r); ++c)
            cells << (s.isEmpty(r, c) ? QStringLiteral("<>") : s.cell(r, c));
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// A zip package of the given parts (name, content), deflated as spreadsheet programs do.
QByteArray package(const QList<std::pair<const char*, QByteArray>>& parts) {
    // The archive is written into a growable in-memory source; ZIP_TRUNCATE starts it empty.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    // zip_close frees the source it was opened on; this extra reference keeps the finished archive
    // readable after it, and zip_source_free below drops the reference.
    zip_source_keep(out);
    for (const auto& [name, data] : parts) {
        // With freep 0 libzip neither copies nor frees the data, so the source points into the
        // caller's QByteArray.
        zip_source_t* s = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        zip_file_add(z, name, s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(z); // the parts' buffers must live until here
    QByteArray bytes;
    zip_stat_t st;
    // After zip_close the source holds the whole archive: its size comes from stat, and reading it
    // from the start copies it out. If stat or open fails the result stays empty, which the
    // callers catch by checking for empty bytes.
    if (zip_source_stat(out, &st) == 0 && zip_source_open(out) == 0) {
        bytes.resize(qsizetype(st.size));
        // A negative read result is clamped to 0 so the array ends empty, and a short read shrinks
        // it to the bytes actually read.
        bytes.resize(qsizetype(std::max<zip_int64_t>(
            0, zip_source_read(out, bytes.data(), zip_uint64_t(bytes.size())))));
        zip_source_close(out);
    }
    zip_source_free(out);
    zip_error_fini(&error);
    return bytes;
}

// One part of a package.
QByteArray extractPart(const QByteArray& bytes, const char* name) {
    // The buffer source is made over the caller's bytes without copying them; they outlive the
    // archive handle, which is closed before returning.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src =
        zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
    QByteArray data;
    zip_stat_t st;
    // A package that does not open, or has no part of that name, gives an empty array.
    if (z && zip_stat(z, name, 0, &st) == 0) {
        data.resize(qsizetype(st.size));
        zip_file_t* f = zip_fopen(z, name, 0);
        // As in package(), an error result is clamped to 0 and a short read shrinks the array.
        data.resize(qsizetype(std::max<zip_int64_t>(0, zip_fread(f, data.data(), st.size))));
        zip_fclose(f);
    }
    // zip_discard frees the archive and the source it took over; only when opening failed does the
    // source still belong to this function and need freeing.
    if (z)
        zip_discard(z);
    else
        zip_source_free(src);
    zip_error_fini(&error);
    return data;
}

// An .xlsx of one sheet, "Foaie1", whose <sheetData> holds `rows`, with shared strings "a"
// and "b".
QByteArray xlsxOf(const QByteArray& rows) {
    // The package holds just the parts the reader follows: the root relationship to the workbook,
    // its one sheet as rId1, and the workbook relationships naming the sheet and the shared
    // strings. Shared string 0 is "a" and 1 is "b", so a t="s" cell may cite 0 or 1, and 2 or -1
    // cite a string that does not exist.
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    return package(
        {{"_rels/.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"" +
              rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
         {"xl/workbook.xml", "<workbook " + ns + " xmlns:r=\"" + rel +
                                 "\"><sheets><sheet name=\"Foaie1\" sheetId=\"1\" "
                                 "r:id=\"rId1\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"" +
              rel +
              "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
              "Type=\"" +
              rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
         {"xl/sharedStrings.xml", "<sst " + ns + "><si><t>a</t></si><si><t>b</t></si></sst>"},
         {"xl/worksheets/sheet1.xml",
          "<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet>"}});
}

// An .ods whose one table, "Foaie1", holds `rows`.
QByteArray odsOf(const QByteArray& rows) {
    // Only the mimetype entry and content.xml are written, with no styles, so these cases test
    // where cells land rather than how they are formatted; `rows` goes into the table as it is, so
    // it may hold cells outside any row.
    return package(
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
         {"content.xml",
          "<office:document-content "
          "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
          "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
          "<office:spreadsheet><table:table table:name=\"Foaie1\">" +
              rows +
              "</table:table></office:spreadsheet></office:body></office:document-content>"}});
}

// A float cell of value 1 with extra attributes; odsCell("table:number-columns-repeated=\"2\"")
// stands for two such cells in a row. With empty attrs the tag gets two blanks, which XML allows.
QByteArray odsCell(const char* attrs) {
    return QByteArray("<table:table-cell ") + attrs +
           " office:value-type=\"float\" office:value=\"1\"/>";
}

} // namespace

// Each slot with a _data partner runs once per row that the partner adds, fetching its columns
// with QFETCH.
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
    void damagedOrHostileFileRefused_data();
    void damagedOrHostileFileRefused();
    void unusualFileRead_data();
    void unusualFileRead();
    void sheetPastTheRowLimitRefused_data();
    void sheetPastTheRowLimitRefused();
    void ourExportReadsBack();
    void fuzzFindingReadOrRefused_data();
    void fuzzFindingReadOrRefused();
    void placeOutsideTheSheetRefused_data();
    void placeOutsideTheSheetRefused();
    void placeFromTheRowBefore_data();
    void placeFromTheRowBefore();
    void csvPastItsLimitsRefusedBeforeDecoding_data();
    void csvPastItsLimitsRefusedBeforeDecoding();
    void denseGenuineFileRead();
    void denseZipPartRefused_data();
    void denseZipPartRefused();
    void readFollowedAndStopped_data();
    void readFollowedAndStopped();
    void cellReadAsTheSpreadsheetShowsIt_data();
    void cellReadAsTheSpreadsheetShowsIt();
    void xlsxEscapesDecoded_data();
    void xlsxEscapesDecoded();
    void elapsedTimeFormats_data();
    void elapsedTimeFormats();
    void ourExportKeepsEveryText();

private:
    // Holds the generated two-million-row files; as a member it lives across the whole run, so the
    // files are made once and removed when the test object is destroyed.
    QTemporaryDir large_;
};

// The same two files are read in two locales, and only numbers and the date change between them.
// "0594000000001|2,5" keeps the comma in C too, so that row's cells are text in the file; the
// fifth row is blank and shows as "".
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
    // The C locale's short date is produced by Qt rather than written out, so the row follows Qt's
    // own form of that date.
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

// lastRow() is the index of the last filled row: 8 is the ninth, "<>|3"; isBlankRow(4, 2) checks
// that the fifth row is empty in its first two columns.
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

// The .xlsx is the reference each other format is compared with.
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

// In a CSV every cell stays text, so "2.5" is not rewritten as 2,5 in ro_RO; the last row has
// three cells, but only the header's two count for firstRowCellCount().
void TestReader::csvKeepsTextAsWritten() {
    // ',' between cells, a quoted delimiter, a doubled quote, blanks, a padded header
    const Workbook wb = readWorkbook(workbook("comma.csv"), QLocale(QStringLiteral("ro_RO")));
    QCOMPARE(rowsOf(wb.sheet),
             (QStringList{"cod_bare|cantitate", "5940000000017|2.5", "a,b|x\"y", " 7 |<>|c"}));
    QCOMPARE(wb.firstRowCellCount(), 2);
}

// An empty cell between filled ones in the header still counts: the count runs to the last filled
// cell, so the gap file gives 3.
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

// An absolute path, as JOV_MODEL_WORKBOOK is, is used as given; other names are looked up among
// the fixtures. The model workbook's empty text-formatted rows must leave lastRow() at 0, the
// header.
void TestReader::firstRowCellCount() {
    QFETCH(QString, file);
    QFETCH(int, count);
    const QString path = QFileInfo(file).isAbsolute() ? file : workbook(file.toUtf8().constData());
    const Workbook wb = readWorkbook(path);
    QCOMPARE(wb.firstRowCellCount(), count);
    if (file == QLatin1String(JOV_MODEL_WORKBOOK))
        QCOMPARE(wb.sheet.lastRow(), 0);
}

// Both files hold two sheets and name no active sheet other than the first.
void TestReader::firstSheetWhenTheFileNamesNoOther_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("xlsx") << "two_sheets.xlsx";
    QTest::newRow("ods") << "two_sheets.ods";
}

// All sheet names are listed, yet only the active one, index 0, is read into wb.sheet.
void TestReader::firstSheetWhenTheFileNamesNoOther() {
    QFETCH(QString, file);
    const Workbook wb = readWorkbook(workbook(file.toUtf8().constData()));
    QCOMPARE(wb.sheetNames, (QStringList{"Foaie1", "Foaie2"}));
    QCOMPARE(wb.activeSheet, 0);
    QCOMPARE(wb.sheet.name, QStringLiteral("Foaie1"));
    QCOMPARE(rowsOf(wb.sheet), QStringList{"alta foaie"});
}

// Content under a workbook extension that is not a workbook, a zip without a sheet, and a file
// with another extension all end in the same message, which names the file but not its folder.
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

// Unlike the refusal tests, the message is compared whole; a read that succeeds fails the row.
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

// Each row gives the value, its ro_RO text and its C text: no exponent (1e20 keeps all 21 digits,
// 1e-7 its leading zeros), no group separator, and -0.0 shown as "0" without a sign.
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

// numberText() is called directly, without a file; the last check parses the ro_RO text back and
// requires the value it came from.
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

// Each expected message is the start only: after the reason the reader may add a line, a column or
// details, which vary with the file.
void TestReader::damagedOrHostileFileRefused_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message"); // how the message starts
    // Every row begins with the file name in quotes and the common cannot-be-read phrase, then the
    // reason given here.
    const auto row = [](const char* file, const QString& reason) {
        QTest::newRow(file) << QString::fromLatin1(file)
                            << QStringLiteral("Fisierul \"%1\" nu poate fi citit: %2")
                                   .arg(QLatin1String(file), reason);
    };
    // The reasons of XML parts begin by naming the part, the sheet or the shared strings.
    const QString sheet = QStringLiteral("partea xl/worksheets/sheet1.xml ");
    const QString strings = QStringLiteral("partea xl/sharedStrings.xml ");
    row("truncated_part.xlsx", sheet + "se termina inainte de sfarsitul documentului XML (linia");
    row("entity_at_end.xlsx", strings + "se termina inainte de sfarsitul documentului XML");
    row("char_above_unicode.xlsx", strings + "nu este XML valid (linia 2, coloana");
    row("dtd_entities.xlsx", strings + "contine o declaratie DTD");
    row("shared_string_missing.xlsx",
        "celula A3 a foii \"Foaie1\" trimite la textul partajat \"9999\", care nu exista.");
    row("shared_string_not_a_number.xlsx",
        "celula A3 a foii \"Foaie1\" trimite la textul partajat \"x\", care nu exista.");
    row("column_past_xfd.xlsx", "foaia \"Foaie1\" are mai mult de 16384 coloane.");
    row("row_past_limit.xlsx", "foaia \"Foaie1\" are mai mult de 1048576 randuri.");
    row("part_claims_4gb.xlsx", sheet + "ar ocupa 4096 MB despachetata, peste limita de 512 MB.");
    row("part_larger_than_declared.xlsx", sheet);
    row("zip_cut.xlsx", "arhiva este deteriorata.\nDetalii: ");
    row("repeat_1e9.ods", "foaia \"Foaie1\" are mai mult de 16384 coloane.");
    row("rows_repeat_1e9.ods", "foaia \"Foaie1\" are mai mult de 1048576 randuri.");
    row("spaces_1e9.ods", "contine un text mai lung de 32767 de caractere");
    row("nul_byte.csv", "linia 2 contine caracterul NUL, care nu apare intr-un text CSV.");
#ifndef Q_OS_WIN // on Windows such bytes are the system's code page (tst_platform_windows)
    row("invalid_utf8.csv", "linia 5 contine octeti care nu sunt text UTF-8.");
#endif
    row("unterminated_quote.csv", "ghilimelele deschise pe linia 3 nu se mai inchid.");
}

// Whatever the bytes, a message that names the file and says what is wrong, in bounded
// time and memory (bench/import_hostile measures both).
void TestReader::damagedOrHostileFileRefused() {
    // The full message is printed when it does not start as expected.
    QFETCH(QString, file);
    QFETCH(QString, message);
    const QString error = readError(hostile(file));
    QVERIFY2(error.startsWith(message), qPrintable(error));
}

// An empty rows list means rowsOf is not compared, only the counts and the checks below.
void TestReader::unusualFileRead_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<int>("columnCount");
    const QStringList csv{"cod_bare|cantitate", "5940000000017|2,5", "Șurub|1"};
    QTest::newRow("utf-16 le") << "utf16le.csv" << csv << 3 << 2;
    QTest::newRow("utf-16 be") << "utf16be.csv" << csv << 3 << 2;
    QTest::newRow("utf-8 with bom") << "utf8_bom.csv" << csv << 3 << 2;
    QTest::newRow("quoted line break")
        << "quoted_line_break.csv"
        << QStringList{"cod_bare|cantitate", "59400\n00017|2,5", "a\"b|1"} << 3 << 2;
    // inline strings with runs (the phonetic run left out), a formula's cached text, a
    // boolean, an error value and an ISO date
    QTest::newRow("inline strings") << "inline_strings.xlsx"
                                    << QStringList{"cod_bare|cantitate", "5940000000017|2,5",
                                                   "5940000000024|TRUE", "#N/A|05.03.2024", "abc|1"}
                                    << 5 << 2;
    // one cell in the last column on 10,000 rows: each row keeps one more cell, not 16,382
    QTest::newRow("last column on many rows")
        << "column_xfd_rows.xlsx" << QStringList() << 10001 << 16384;
    // The last row of the sheet, 1048576, is read rather than refused.
    QTest::newRow("last row") << "last_row.xlsx" << QStringList() << 1048576 << 2;
    // empty cells and rows repeated 10^9 times take nothing
    QTest::newRow("empty repeats")
        << "empty_repeat_1e9.ods" << QStringList{"cod_bare|cantitate", "5940000000017|2"} << 2 << 2;
    // a row repeated up to the last row is kept once
    QTest::newRow("repeated rows") << "rows_repeated.ods" << QStringList() << 1048576 << 2;
}

// Every file here has a two-cell header and a filled first cell in its last row, so lastRow() must
// land on a written row and not on repeated empties.
void TestReader::unusualFileRead() {
    QFETCH(QString, file);
    QFETCH(QStringList, rows);
    QFETCH(int, rowCount);
    QFETCH(int, columnCount);
    const Workbook wb = readWorkbook(hostile(file), QLocale(QStringLiteral("ro_RO")));
    if (!rows.isEmpty())
        QCOMPARE(rowsOf(wb.sheet), rows);
    QCOMPARE(wb.sheet.rowCount(), rowCount);
    QCOMPARE(wb.sheet.columnCount(), columnCount);
    QCOMPARE(wb.firstRowCellCount(), 2);
    const int last = wb.sheet.lastRow();
    QVERIFY(!wb.sheet.isEmpty(last, 0));
    // Row index 10000 is the 10001st row and column 16383 is XFD, the last; the column before it
    // stays empty, as each row keeps only its one extra cell.
    if (file == QLatin1String("column_xfd_rows.xlsx")) {
        QCOMPARE(wb.sheet.cell(10000, 0), QStringLiteral("5940000010001"));
        QCOMPARE(wb.sheet.cell(10000, 16383), QStringLiteral("x"));
        QVERIFY(wb.sheet.isEmpty(10000, 16382));
        QVERIFY(!wb.sheet.isBlankRow(10000, 2));
    }
}

// QSKIP in a data function skips the whole test; the script runs only when rows_2m.xlsx is
// missing, and one run of it with --large is expected to make both files.
void TestReader::sheetPastTheRowLimitRefused_data() {
    QTest::addColumn<QString>("file");
    if (!large_.isValid())
        QSKIP("no temporary folder");
#ifdef Q_OS_WIN
    QSKIP("the files are made by python3, a Linux program (run on Linux)");
#endif
    if (!QFile::exists(large_.filePath(QStringLiteral("rows_2m.xlsx")))) {
        QProcess make;
        make.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(JOV_WORKBOOKS_DIR "/make-hostile.py"), QStringLiteral("--large"),
                    large_.path()});
        // The script may take up to 300000 ms, five minutes; a non-zero exit code fails the data
        // function.
        QVERIFY(make.waitForFinished(300000));
        QCOMPARE(make.exitCode(), 0);
    }
    QTest::newRow("xlsx") << large_.filePath(QStringLiteral("rows_2m.xlsx"));
    QTest::newRow("csv") << large_.filePath(QStringLiteral("rows_2m.csv"));
}

// 2 million rows: refused as a whole, never cut at the limit.
void TestReader::sheetPastTheRowLimitRefused() {
    // The message is compared whole; a CSV has no sheet name, so the file's base name, rows_2m,
    // stands in its message where the .xlsx names Foaie1.
    QFETCH(QString, file);
    QCOMPARE(readError(file),
             QStringLiteral("Fisierul \"%1\" nu poate fi citit: foaia \"%2\" are "
                            "mai mult de 1048576 randuri.")
                 .arg(QFileInfo(file).fileName(), file.endsWith(QLatin1String(".csv"))
                                                      ? QStringLiteral("rows_2m")
                                                      : QStringLiteral("Foaie1")));
}

// What our own export writes (inline strings, constant-memory mode) reads back.
void TestReader::ourExportReadsBack() {
    // The writer is scoped so that it is closed and destroyed before the file is read.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("export.xlsx"));
    {
        jov::xlsx::WorkbookWriter w(path, QStringLiteral("Comenzi"));
        w.writeString(0, 0, QStringLiteral("cod_bare"));
        w.writeString(0, 1, QStringLiteral("cantitate"));
        w.writeString(1, 0, QStringLiteral("5940000000017"));
        w.writeNumber(1, 1, 2.5);
        w.writeNumber(2, 0, 5941234567890.0);
        w.writeBoolean(2, 1, true);
        w.writeString(3, 0, QStringLiteral(" Șurub <&> "));
        // The date is written as its serial number under the dd.mm.yyyy format, and is read back
        // through that format as a date; the number 5941234567890.0 reads back with no exponent
        // and the text keeps its blanks and the characters XML escapes.
        w.writeNumber(3, 1, jov::xlsx::WorkbookWriter::serial(QDate(2024, 3, 5)),
                      w.format(QStringLiteral("dd.mm.yyyy")));
        w.close();
    }
    const Workbook wb = readWorkbook(path, QLocale(QStringLiteral("ro_RO")));
    QCOMPARE(wb.sheetNames, QStringList{"Comenzi"});
    QCOMPARE(rowsOf(wb.sheet), (QStringList{"cod_bare|cantitate", "5940000000017|2,5",
                                            "5941234567890|TRUE", " Șurub <&> |05.03.2024"}));
    QCOMPARE(wb.firstRowCellCount(), 2);
}

// One row per file in hostile/fuzz, named after the file.
void TestReader::fuzzFindingReadOrRefused_data() {
    QTest::addColumn<QString>("file");
    const QDir dir(QStringLiteral(JOV_WORKBOOKS_DIR "/hostile/fuzz"));
    for (const QString& name : dir.entryList(QDir::Files))
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
}

// Inputs that once crashed or hung the fuzzer (tests/fuzz): its first byte names the format
// as the harness does, the rest is the file. Each reads or ends in a message naming the file.
void TestReader::fuzzFindingReadOrRefused() {
    // The first byte modulo 3 picks the format: byte 0x04 gives 4 % 3 = 1, fuzz.ods; casting to
    // unsigned char keeps bytes above 0x7F positive, so 0xFF gives 255 % 3 = 0, fuzz.xlsx. Either
    // outcome passes: a sheet within kMaxRows, or a message that names the file.
    QFETCH(QString, file);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray input = f.readAll();
    // Needed because input[0] is read for the format.
    QVERIFY(!input.isEmpty());
    const char* const names[] = {"fuzz.xlsx", "fuzz.ods", "fuzz.csv"};
    const QString name = QLatin1String(names[static_cast<unsigned char>(input[0]) % 3]);
    try {
        const Workbook wb = jov::xlsx::readWorkbookData(input.mid(1), name);
        QVERIFY(wb.sheet.rowCount() <= jov::xlsx::kMaxRows);
    } catch (const jov::Error& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Fisierul \"%1\" ").arg(name)),
                 qPrintable(e.message()));
    }
}

// Each reason is matched as a prefix after the common cannot-be-read phrase with x.xlsx or x.ods.
void TestReader::placeOutsideTheSheetRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason"); // how the reason starts
    const QString sheet = QStringLiteral("partea xl/worksheets/sheet1.xml ");
    const QString outside = sheet + "are o celula in afara unui rand";
    const QString rows = QStringLiteral("foaia \"Foaie1\" are mai mult de 1048576 randuri.");
    const QString cols = QStringLiteral("foaia \"Foaie1\" are mai mult de 16384 coloane.");
    const auto xlsx = [](const char* tag, const char* rows, const QString& reason) {
        QTest::newRow(tag) << xlsxOf(rows) << "x.xlsx" << reason;
    };
    // a cell before any row had row -1, and was written before the sheet's row table
    xlsx("cell before any row", "<c><v>1</v></c><row><c><v>2</v></c></row>", outside);
    xlsx("inline string before any row", "<c t=\"inlineStr\"><is><t>x</t></is></c>", outside);
    xlsx("shared string before any row", "<c t=\"s\"><v>0</v></c>", outside);
    xlsx("addressed cell before any row", "<c r=\"A1\"><v>1</v></c>", outside);
    xlsx("cell after the last row", "<row><c><v>1</v></c></row><c><v>2</v></c>", outside);
    xlsx("row inside a row", "<row><c><v>1</v></c><row/></row>",
         sheet + "are un rand in interiorul altui rand");
    xlsx("row 0", "<row r=\"0\"><c><v>1</v></c></row>",
         sheet + "are un rand cu numarul eronat \"0\"");
    xlsx("row -1", "<row r=\"-1\"><c><v>1</v></c></row>",
         sheet + "are un rand cu numarul eronat \"-1\"");
    // A row number too large for 64 bits is reported as a wrong row number and not wrapped into
    // another row.
    xlsx("row past 64 bits", "<row r=\"99999999999999999999\"><c><v>1</v></c></row>",
         sheet + "are un rand cu numarul eronat");
    xlsx("row past the limit", "<row r=\"1048577\"><c><v>1</v></c></row>", rows);
    // A row without r follows the one before it, so after row 1048576 it would be row 1048577,
    // past the limit.
    xlsx("row without r after the last row",
         "<row r=\"1048576\"><c><v>1</v></c></row><row><c><v>2</v></c></row>", rows);
    xlsx("cell in row 0", "<row><c r=\"A0\"><v>1</v></c></row>",
         sheet + "are o celula cu adresa eronata \"A0\"");
    xlsx("cell with a negative row", "<row><c r=\"A-1\"><v>1</v></c></row>",
         sheet + "are o celula cu adresa eronata \"A-1\"");
    xlsx("cell without a column", "<row><c r=\"12\"><v>1</v></c></row>",
         sheet + "are o celula cu adresa eronata \"12\"");
    // A column letter alone, as in "12", or a row of 0 or below makes the address wrong; a row
    // past 1048576 is a sheet past its rows.
    xlsx("cell past the last row", "<row><c r=\"B1048577\"><v>1</v></c></row>", rows);
    xlsx("cell past the last column", "<row><c r=\"XFE1\"><v>1</v></c></row>", cols);
    // A cell without r follows XFD1, so it would be XFE, the 16385th column.
    xlsx("cell without r past the last column",
         "<row><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c></row>", cols);
    // Fifteen letters are far past 16384 columns and must be refused as such, not overflow into a
    // small column.
    xlsx("huge column", "<row><c r=\"ZZZZZZZZZZZZZZZ1\"><v>1</v></c></row>", cols);
    xlsx("shared string -1", "<row><c t=\"s\"><v>-1</v></c></row>",
         "celula A1 a foii \"Foaie1\" trimite la textul partajat \"-1\", care nu exista.");
    xlsx("shared string past the last", "<row><c r=\"B2\" t=\"s\"><v>2</v></c></row>",
         "celula B2 a foii \"Foaie1\" trimite la textul partajat \"2\", care nu exista.");
    const auto ods = [](const char* tag, const QByteArray& rows, const QString& reason) {
        QTest::newRow(tag) << odsOf(rows) << "x.ods" << reason;
    };
    // 16384 repeated empty cells fill A to XFD, so the float cell after them would be the 16385th.
    ods("ods cell past the last column",
        "<table:table-row><table:table-cell table:number-columns-repeated=\"16384\"/>" +
            odsCell("") + "</table:table-row>",
        cols);
    // 16383 empty cells plus a float cell repeated twice reach 16385 columns.
    ods("ods repeat past the last column",
        "<table:table-row><table:table-cell table:number-columns-repeated=\"16383\"/>" +
            odsCell("table:number-columns-repeated=\"2\"") + "</table:table-row>",
        cols);
    // 4294967297 is 2^32 + 1, which cut to 32 bits would be 1; it must count as past the last
    // column.
    ods("ods repeat past 32 bits",
        "<table:table-row>" + odsCell("table:number-columns-repeated=\"4294967297\"") +
            "</table:table-row>",
        cols);
    // 1048576 empty rows fill the sheet, so the row after them, which has a cell, would be the
    // 1048577th.
    ods("ods rows past the last row",
        "<table:table-row table:number-rows-repeated=\"1048576\"/><table:table-row>" + odsCell("") +
            "</table:table-row>",
        rows);
    ods("ods row repeat past the last row",
        "<table:table-row table:number-rows-repeated=\"1048577\">" + odsCell("") +
            "</table:table-row>",
        rows);
}

// Whatever a package says of where a cell is, a place outside the sheet is a message that
// names the file, never an index (AddressSanitizer checks the reading of each).
void TestReader::placeOutsideTheSheetRefused() {
    // Any read that succeeds fails the row, reporting how many rows it read.
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    // An empty array would mean package() failed, and the row would test nothing.
    QVERIFY(!bytes.isEmpty());
    try {
        const Workbook wb = jov::xlsx::readWorkbookData(bytes, name, QLocale::c());
        QFAIL(qPrintable(QStringLiteral("read %1 rows").arg(wb.sheet.rowCount())));
    } catch (const jov::Error& e) {
        const QString start = QStringLiteral("Fisierul \"%1\" nu poate fi citit: ").arg(name);
        QVERIFY2(e.message().startsWith(start + reason), qPrintable(e.message()));
    }
}

// Expected rows are as rowsOf shows them, after reading in the C locale.
void TestReader::placeFromTheRowBefore_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("rows");
    // rows and cells without r follow the row and cell before them, as spreadsheet programs
    // read them
    QTest::newRow("rows without r")
        << xlsxOf("<row><c><v>1</v></c></row><row><c t=\"s\"><v>1</v></c><c><v>3</v></c></row>")
        << "x.xlsx" << QStringList{"1", "b|3"};
    // B3 is followed by C3, which holds "x"; the row without r after row 3 is row 4, and rows 1
    // and 2 show as "".
    QTest::newRow("cells without r across rows")
        << xlsxOf("<row r=\"3\"><c r=\"B3\"><v>1</v></c><c t=\"inlineStr\"><is><t>x</t></is>"
                  "</c></row><row><c><v>4</v></c></row>")
        << "x.xlsx" << QStringList{"", "", "<>|1|x", "4"};
    // XFC1048576 is followed by XFD1048576, the last cell of the sheet, which must read rather
    // than be refused.
    QTest::newRow("last row and column")
        << xlsxOf("<row r=\"1048576\"><c r=\"XFC1048576\"><v>1</v></c><c><v>2</v></c></row>")
        << "x.xlsx" << QStringList();
    // The cell before the first row is not kept: only the row's one cell is read.
    QTest::newRow("ods cell outside a row")
        << odsOf(odsCell("") + "<table:table-row>" + odsCell("") + "</table:table-row>") << "x.ods"
        << QStringList{"1"};
    // Repeat counts of 0 and below count once, so the row holds two cells and appears once.
    QTest::newRow("ods repeat 0 and negative")
        << odsOf("<table:table-row table:number-rows-repeated=\"-2\">" +
                 odsCell("table:number-columns-repeated=\"0\"") +
                 odsCell("table:number-columns-repeated=\"-5\"") + "</table:table-row>")
        << "x.ods" << QStringList{"1|1"};
}

void TestReader::placeFromTheRowBefore() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QStringList, rows);
    const Workbook wb = jov::xlsx::readWorkbookData(bytes, name, QLocale::c());
    // An empty list selects the corner case: both counts at their maxima and the last cell holding
    // 2.
    if (rows.isEmpty()) {
        QCOMPARE(wb.sheet.rowCount(), jov::xlsx::kMaxRows);
        QCOMPARE(wb.sheet.columnCount(), jov::xlsx::kMaxColumns);
        QCOMPARE(wb.sheet.cell(jov::xlsx::kMaxRows - 1, jov::xlsx::kMaxColumns - 1),
                 QStringLiteral("2"));
    } else {
        QCOMPARE(rowsOf(wb.sheet), rows);
    }
}

// Each row expects a reason that follows the cannot-be-read phrase for x.csv.
void TestReader::csvPastItsLimitsRefusedBeforeDecoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QByteArray header = "cod_bare;cantitate\n";
    const QString record =
        QStringLiteral("randul de pe linia %1 are peste 4 MB, mai mult decat incape intr-un rand "
                       "al foii.");
    const QString text = QStringLiteral("contine un text mai lung de 32767 de caractere");
    QTest::newRow("one long line") << QByteArray(5 << 20, 'a') << record.arg(1);
    QTest::newRow("long line after the header")
        << header + "1;1\n" + QByteArray(5 << 20, ';') << record.arg(3);
    QByteArray quoted = header;
    for (int i = 0; i < 1 << 20; ++i)
        quoted += "\"x\ny\";";
    QTest::newRow("quoted cells over many lines") << quoted << record.arg(2);
    // 100000 characters in one cell are over 32767, whether quoted or not.
    QTest::newRow("long cell") << header + QByteArray(100000, 'x') + ";1\n" << text;
    QTest::newRow("long quoted cell") << header + "1;\"" + QByteArray(100000, 'x') + "\"\n" << text;
    // After the FF FE mark each char16_t's two bytes are appended as it is stored in memory; the
    // literal's terminating zero is skipped by the test on c. 70000 units of 'x' then make a cell
    // of 70000 characters.
    QByteArray utf16 = "\xFF\xFE";
    for (const char16_t c : u"cod_bare;cantitate\n1;")
        if (c)
            utf16 += QByteArray::fromRawData(reinterpret_cast<const char*>(&c), 2);
    for (int i = 0; i < 70000; ++i)
        utf16 += QByteArray("x\0", 2);
    QTest::newRow("long utf-16 cell") << utf16 << text;
    // The header and 1048576 line breaks make 1048577 lines; blank rows count toward the limit,
    // and the sheet is named x after x.csv.
    QTest::newRow("blank rows past the last row")
        << header + QByteArray(jov::xlsx::kMaxRows, '\n')
        << QStringLiteral("foaia \"x\" are mai mult de 1048576 randuri.");
    // Each ';' becomes "1;\r\n", so 1048576 data rows follow the header.
    QTest::newRow("rows past the last row")
        << header + QByteArray(jov::xlsx::kMaxRows, ';').replace(";", "1;\r\n")
        << QStringLiteral("foaia \"x\" are mai mult de 1048576 randuri.");
}

// A CSV text is followed on its bytes as they are read: what passes a limit is refused,
// from a file and from memory alike, with the line where it starts.
void TestReader::csvPastItsLimitsRefusedBeforeDecoding() {
    // The bytes are written to x.csv, then read from the file and from memory; both reads must end
    // in the same message, with the file named by its file name though readWorkbookData is given
    // the full path.
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("x.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    const QString start = QStringLiteral("Fisierul \"x.csv\" nu poate fi citit: ");
    QString fromFile = readError(path);
    QVERIFY2(fromFile.startsWith(start + reason), qPrintable(fromFile));
    try {
        jov::xlsx::readWorkbookData(bytes, path);
        QFAIL("read");
    } catch (const jov::Error& e) {
        QCOMPARE(e.message(), fromFile);
    }
}

// LibreOffice's .ods of 40,000 consecutive barcodes with equal quantities: its content
// unpacks to 90 times its compressed size, the most that a genuine file was seen to.
void TestReader::denseGenuineFileRead() {
    // 40001 rows are the header and 40000 barcodes, the last being 5940000039999.
    const Workbook wb = readWorkbook(workbook("dense_rows.ods"), QLocale::c());
    QCOMPARE(wb.sheet.rowCount(), 40001);
    QCOMPARE(wb.sheet.cell(0, 0), QStringLiteral("cod_bare"));
    QCOMPARE(wb.sheet.cell(40000, 0), QStringLiteral("5940000039999"));
    QCOMPARE(wb.sheet.cell(40000, 1), QStringLiteral("1"));
}

// flood(n) fills the sheet with n / 4 empty <x/> elements of 4 bytes: 9 << 20 gives 2359296
// elements in 9437184 bytes, over the 8 MB floor; 5 << 20 gives 1310720 elements, over 1048576, in
// 5242880 bytes, under that floor, so the element limit is met first.
void TestReader::denseZipPartRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("limit");
    const auto flood = [](int bytes) {
        QByteArray empties;
        for (int i = 0; i < bytes / 4; ++i)
            empties += "<x/>";
        return xlsxOf(empties);
    };
    QTest::newRow("bytes") << flood(9 << 20) << "s-ar despacheta in peste 8 MB din"
                           << "de peste 40 de ori cat ocupa comprimata";
    QTest::newRow("elements") << flood(5 << 20) << "are peste 1048576 de elemente XML din"
                              << "de peste 4 ori cate incap intr-un registru de calcul";
    // 1200000 empty strings, over 1048576 elements, in the shared-strings part; the other parts
    // come from an empty xlsxOf package. The empty limit column passes, as every message contains
    // it.
    QByteArray strings;
    for (int i = 0; i < 1200000; ++i)
        strings += "<si/>";
    QTest::newRow("shared strings")
        << package(
               {{"_rels/.rels", extractPart(xlsxOf({}), "_rels/.rels")},
                {"xl/workbook.xml", extractPart(xlsxOf({}), "xl/workbook.xml")},
                {"xl/_rels/workbook.xml.rels",
                 extractPart(xlsxOf({}), "xl/_rels/workbook.xml.rels")},
                {"xl/worksheets/sheet1.xml", extractPart(xlsxOf({}), "xl/worksheets/sheet1.xml")},
                {"xl/sharedStrings.xml", "<sst>" + strings + "</sst>"}})
        << "are peste 1048576 de elemente XML din"
        << "";
}

// A part that unpacks to far more than its compressed bytes, or to far more elements, is
// refused once it passes the floor, without being read to its end.
void TestReader::denseZipPartRefused() {
    // A package under 100000 bytes shows the refusal comes from what a part unpacks to, not from
    // the size of the file.
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(QString, limit);
    QVERIFY(bytes.size() < 100000);
    try {
        jov::xlsx::readWorkbookData(bytes, QStringLiteral("x.xlsx"));
        QFAIL("read");
    } catch (const jov::Error& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Fisierul \"x.xlsx\" nu poate fi citit: "
                                                       "partea xl/")),
                 qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        QVERIFY2(e.message().contains(limit), qPrintable(e.message()));
    }
}

// Enough rows that a read takes time to follow: the CSV's header and 499999 lines make 500000
// rows; each .xlsx row holds a number and shared string 0, "a".
void TestReader::readFollowedAndStopped_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows");
    QByteArray csv = "cod_bare;cantitate\n";
    QByteArray xlsx;
    for (int r = 2; r <= 500000; ++r)
        csv += QByteArray::number(5940000000000LL + r) + ";1\n";
    for (int r = 1; r <= 200000; ++r)
        xlsx += "<row><c><v>" + QByteArray::number(r) + "</v></c><c t=\"s\"><v>0</v></c></row>";
    QTest::newRow("csv") << csv << "x.csv" << 500000;
    QTest::newRow("xlsx") << xlsxOf(xlsx) << "x.xlsx" << 200000;
    QByteArray ods;
    for (int r = 1; r <= 200000; ++r)
        ods += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" +
               QByteArray::number(r) + "\"/></table:table-row>";
    QTest::newRow("ods") << odsOf(ods) << "x.ods" << 200000;
}

// Another thread sees the rows read so far and ends the read with ReadStopped.
void TestReader::readFollowedAndStopped() {
    // A full read with its own control must count every row in control.rows.
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(int, rows);
    jov::xlsx::ReadControl whole;
    QCOMPARE(jov::xlsx::readWorkbookData(bytes, name, QLocale::c(), &whole).sheet.rowCount(), rows);
    QCOMPARE(whole.rows.load(), qint64(rows));

    jov::xlsx::ReadControl control;
    qint64 seen = 0;
    // The watcher spins until rows is non-zero, keeps the count it saw and asks the read to stop;
    // the read must then throw ReadStopped.
    std::thread watcher([&control, &seen] {
        while ((seen = control.rows.load()) == 0)
            std::this_thread::yield();
        control.stop = true;
    });
    bool stopped = false;
    try {
        jov::xlsx::readWorkbookData(bytes, name, QLocale::c(), &control);
    } catch (const jov::xlsx::ReadStopped& e) {
        stopped = true;
        QCOMPARE(e.message(), QStringLiteral("Citirea fisierului a fost oprita."));
    }
    // Had the read ended first, stopped stays false and fails below; seen < rows shows the read
    // stopped before its end.
    control.rows = 1; // lets the watcher end, had the read ended first
    watcher.join();
    QVERIFY(stopped);
    QVERIFY(seen > 0 && seen < rows);
}

// Each row names a workbook of the differential folder, a label from column A and the text
// expected in column B in ro_RO.
void TestReader::cellReadAsTheSpreadsheetShowsIt_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* file, const char* label, const QString& text) {
        QTest::addRow("%s %s", file, label) << file << label << text;
    };
    // _x000D_ (libxlsxwriter), &#13; (openpyxl); _x005F_ keeps a text that looks like an
    // escape (LibreOffice's shared strings, libxlsxwriter as our export writes it)
    row("libxlsxwriter.xlsx", "text:carriage return", "CR\rLF\r\nend");
    row("openpyxl.xlsx", "text:carriage return", "CR\rLF\r\nend");
    row("libxlsxwriter.xlsx", "text:escape written", "_x0041_ and _x000D_ and _x005F_");
    row("libreoffice.xlsx", "text:escape written", "_x0041_ and _x000D_ and _x005F_");
    row("libreoffice.xlsx", "text:underscores", "cod_bare __x__ _x_ _xZZZZ_ x0041_");
    // an error's text, also where .ods leaves its string value empty
    row("libreoffice.ods", "error:n/a", "#N/A");
    row("libreoffice.ods", "error:div", "#DIV/0!");
    row("libreoffice.xlsx", "error:n/a", "#N/A");
    // a number shown with the boolean format "TRUE";"TRUE";"FALSE", and booleans
    row("libreoffice.xlsx", "bool:formula true", "TRUE");
    row("libreoffice.xlsx", "bool:formula false", "FALSE");
    row("libreoffice.ods", "bool:formula true", "TRUE");
    row("libreoffice.ods", "bool:false", "FALSE");
    row("libxlsxwriter.xlsx", "bool:true", "TRUE");
    // .ods numbers under a boolean style, the cell's own or its column's
    row("boolean-floats.ods", "bool:true", "TRUE");
    row("boolean-floats.ods", "bool:formula false", "FALSE");
    // elapsed times keep the days: [h]:mm:ss, [h]:mm, and ODF durations whose style keeps
    // the hours past a day; a time of day stays one
    for (const char* file : {"libreoffice.xlsx", "openpyxl.xlsx", "libreoffice.ods", "gnumeric.ods",
                             "gnumeric.xlsx"}) {
        // 1.5 days shown as 36:00:00, 2.25 days with [h]:mm as 54:00; a time of day under h:mm
        // keeps only the hours within a day.
        row(file, "elapsed:day and a half", "36:00:00");
        row(file, "elapsed:seconds", "12:00:30");
        row(file, "elapsed:hours and minutes", "54:00");
        row(file, "time:of day", "14:30");
    }
    // the 1900 date system counts 29 February 1900
    for (const char* file : {"openpyxl.xlsx", "libxlsxwriter.xlsx", "libreoffice.xlsx"}) {
        row(file, "date1900:serial 1", "01.01.1900");
        row(file, "date1900:serial 59", "28.02.1900");
        row(file, "date1900:serial 60", "29.02.1900");
        row(file, "date1900:serial 61", "01.03.1900");
        row(file, "date:with time", "05.03.2024 14:30");
    }
    // .ods keeps calendar dates: LibreOffice's own days before March 1900
    row("libreoffice.ods", "date1900:serial 1", "31.12.1899");
    row("libreoffice.ods", "date1900:serial 60", "28.02.1900");
    row("gnumeric.ods", "date1900:serial 1", "01.01.1900");
}

// Column A of the differential workbooks names the case, column B holds its value.
void TestReader::cellReadAsTheSpreadsheetShowsIt() {
    // Looks down column A for the label; a label that is missing fails with the label printed.
    QFETCH(QString, file);
    QFETCH(QString, label);
    QFETCH(QString, text);
    const Workbook wb = readWorkbook(QStringLiteral(JOV_WORKBOOKS_DIR "/differential/") + file,
                                     QLocale(QStringLiteral("ro_RO")));
    int row = 0;
    while (row < wb.sheet.rowCount() && wb.sheet.cell(row, 0) != label)
        ++row;
    QVERIFY2(row < wb.sheet.rowCount(), qPrintable(label));
    QCOMPARE(wb.sheet.cell(row, 1), text);
}

// An escape is _x, exactly four hex digits of either case, and _; _x005F_ becomes an underscore
// and what follows it is not decoded again, so _x005F_x0041_ gives _x0041_, while in __x0041_ the
// first underscore stays and the second opens the escape.
void TestReader::xlsxEscapesDecoded_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("text");
    QTest::newRow("carriage return") << "a_x000D_b"
                                     << "a\rb";
    QTest::newRow("lower-case digits") << "a_x000d__x000a_b"
                                       << "a\r\nb";
    QTest::newRow("any character") << "_x0041__x0219_" << QStringLiteral("Aș");
    QTest::newRow("escaped underscore") << "_x005F_x0041_"
                                        << "_x0041_";
    QTest::newRow("underscore before an escape") << "__x0041_"
                                                 << "_A";
    QTest::newRow("not four digits") << "_x41_ _x00411_ _xZZZZ_ _x0041"
                                     << "_x41_ _x00411_ _xZZZZ_ _x0041";
    // The two halves of a surrogate pair join into one character; a lone high surrogate becomes
    // U+FFFD, and _x0000_ is kept as written.
    QTest::newRow("surrogate pair") << "_xD83D__xDE00_" << QStringLiteral("\U0001F600");
    QTest::newRow("lone surrogate") << "a_xD83D_b" << QStringLiteral("a\uFFFDb");
    QTest::newRow("NUL stays as written") << "a_x0000_b"
                                          << "a_x0000_b";
    QTest::newRow("no escape") << "cod_bare"
                               << "cod_bare";
}

// Calls the decoder directly, with no file.
void TestReader::xlsxEscapesDecoded() {
    QFETCH(QString, stored);
    QFETCH(QString, text);
    QCOMPARE(jov::xlsx::detail::decodeXlsxEscapes(stored), text);
}

// 1.5 days is 36 hours, 2160 minutes; 0.5 days is 43200 seconds; 0.25 days under [hh] shows 06:00.
// Hundredths round 0.505 s to ,51 with the Romanian decimal comma, and 0.4 s short of 36 hours
// rounds up to 36:00:00.
void TestReader::elapsedTimeFormats_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("text"); // empty: not an elapsed time
    QTest::newRow("[h]:mm:ss") << "[h]:mm:ss" << 1.5 << "36:00:00";
    QTest::newRow("[hh]:mm") << "[hh]:mm" << 0.25 << "06:00";
    QTest::newRow("[mm]:ss") << "[mm]:ss" << 1.5 << "2160:00";
    QTest::newRow("[ss]") << "[ss]" << 0.5 << "43200";
    QTest::newRow("hundredths") << "[h]:mm:ss.00" << 1.5 + 0.505 / 86400 << "36:00:00,51";
    QTest::newRow("rounded to the second") << "[h]:mm:ss" << 1.5 - 0.4 / 86400 << "36:00:00";
    QTest::newRow("negative") << "[h]:mm:ss" << -1.5 << "-36:00:00";
    QTest::newRow("colour and text") << "[Red][h]\" h \"mm" << 1.5 << "36:00";
    // Without brackets, with a day part, or with only a colour the code is not an elapsed time,
    // and its unit stays 0.
    QTest::newRow("time of day") << "h:mm:ss" << 1.5 << "";
    QTest::newRow("with a date") << "d [h]:mm" << 1.5 << "";
    QTest::newRow("colour only") << "[Red]0.00" << 1.5 << "";
}

void TestReader::elapsedTimeFormats() {
    QFETCH(QString, code);
    QFETCH(double, days);
    QFETCH(QString, text);
    // A non-zero unit must come exactly with an expected text; only then is elapsedText compared.
    const auto kind = jov::xlsx::detail::xlsxFormatKind(code);
    QCOMPARE(kind.elapsed.unit != 0, !text.isEmpty());
    if (!text.isEmpty())
        QCOMPARE(
            jov::xlsx::detail::elapsedText(days, kind.elapsed, QLocale(QStringLiteral("ro_RO"))),
            text);
}

// Texts read back from our export as they were written: libxlsxwriter writes a carriage
// return as _x000D_, and the export escapes the underscore of a text that looks like an
// escape.
void TestReader::ourExportKeepsEveryText() {
    // Each text has its own row in column A; x_x000D_y__x0041__ must come back as written, not as
    // a carriage return and an A, and CR LF, tab and Romanian letters must come back unchanged.
    const QStringList texts{QStringLiteral("a\rb"),      QStringLiteral("CR\r\nLF\nend"),
                            QStringLiteral("cod_bare"),  QStringLiteral("_x0041_"),
                            QStringLiteral("_x005F_"),   QStringLiteral("x_x000D_y__x0041__"),
                            QStringLiteral("_x00_ _x_"), QStringLiteral("Șurub\tăâîșț")};
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("export.xlsx"));
    {
        jov::xlsx::WorkbookWriter w(path, QStringLiteral("Comenzi"));
        for (int r = 0; r < texts.size(); ++r)
            w.writeString(r, 0, texts[r]);
        w.close();
    }
    const Workbook wb = readWorkbook(path, QLocale(QStringLiteral("ro_RO")));
    // Eight texts give eight rows, each compared with what was written.
    QCOMPARE(wb.sheet.rowCount(), int(texts.size()));
    for (int r = 0; r < texts.size(); ++r)
        QCOMPARE(wb.sheet.cell(r, 0), texts[r]);
}

// Creates a QCoreApplication, with no GUI, and runs the private slots of TestReader.
QTEST_GUILESS_MAIN(TestReader)
#include "tst_reader.moc"
