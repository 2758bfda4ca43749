// The reader against independent readers: workbooks written by LibreOffice, openpyxl,
// libxlsxwriter and gnumeric (tests/data/workbooks/make-differential.py) are read by our
// reader and by an oracle run here (differential-oracle.py: LibreOffice's CSV conversion of
// the cells as shown, and openpyxl's values), and compared cell by cell.
//
// The workbooks' formats (dd.mm.yyyy, dd.mm.yyyy hh:mm, hh:mm, [h]:mm:ss, [h]:mm) write
// what the Romanian locale's short formats write, so the reader's text in that locale is
// compared as text, with two narrow exceptions, each by the row's label ("kind:name" in
// column A):
// - number: LibreOffice shows the number in the file's language (2.5), the reader in the
//   user's (2,5): their values are compared.
// - date1900 in .xlsx: LibreOffice counts the serials of the 1900 date system from
//   1899-12-30 and so shows serials 1 to 59 a day early; the format counts 29 February 1900
//   as serial 60, as the spreadsheet program that defined it shows it. These compare with
//   openpyxl's date, which counts the same way, and serial 60, a day neither oracle can
//   hold, with "29.02.1900".
// - text: LibreOffice keeps no carriage return in a cell, it makes each (and each CR LF) a
//   line feed; the
//   reader keeps it (our own export writes it as _x000D_ and must read back the same), so a
//   text of the reader's with CR compares after each CR is made LF.
// - Where LibreOffice misreads what a program wrote, the cell compares with what the writing
//   program shows, listed in kOracleFaults with the reason.

#include "common/error.h"
#include "common/xlsx/reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using jov::xlsx::readWorkbook;
using jov::xlsx::Workbook;

namespace {

const QString kDir = QStringLiteral(JOV_WORKBOOKS_DIR "/differential/");

struct OracleFault {
    const char* file;
    const char* label;
    const char* shown; // by the program that wrote the file
    const char* why;
};

const OracleFault kOracleFaults[] = {
    {"gnumeric.ods", "text:line break", "rând 1\nrând 2",
     "LibreOffice 7.4 drops <text:line-break/> inside a paragraph"},
    {"gnumeric.ods", "text:tab", "a\tb", "LibreOffice 7.4 drops <text:tab/> inside a paragraph"},
    {"gnumeric.ods", "text:carriage return", "CR LF \nend",
     "gnumeric writes CR as it is inside a paragraph, where ODF reads it as white space, a "
     "blank; LibreOffice 7.4 makes it a line break"},
    {"gnumeric.ods", "date1900:serial 60", "",
     "gnumeric writes 29 February 1900 as an empty date without text, which LibreOffice "
     "reads as day 0"},
};

QStringList workbooks() {
    return {QStringLiteral("libreoffice.xlsx"),  QStringLiteral("libreoffice.ods"),
            QStringLiteral("openpyxl.xlsx"),     QStringLiteral("libxlsxwriter.xlsx"),
            QStringLiteral("gnumeric.xlsx"),     QStringLiteral("gnumeric.ods"),
            QStringLiteral("boolean-floats.ods")};
}

// Control characters as C escapes, for the message.
QString visible(const QString& text) {
    QString out;
    for (const QChar ch : text) {
        if (ch == u'\n')
            out += QStringLiteral("\\n");
        else if (ch == u'\r')
            out += QStringLiteral("\\r");
        else if (ch == u'\t')
            out += QStringLiteral("\\t");
        else if (ch.unicode() < 0x20)
            out += QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    return out;
}

QString at(const QJsonArray& rows, int r, int c) {
    const QJsonArray row = rows.at(r).toArray();
    return c < row.size() ? row.at(c).toString() : QString();
}

} // namespace

class TestDifferential : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readsWhatOtherProgramsRead_data();
    void readsWhatOtherProgramsRead();

private:
    QJsonObject oracle_;
};

void TestDifferential::initTestCase() {
    QStringList args{QStringLiteral(JOV_WORKBOOKS_DIR "/differential-oracle.py")};
    for (const QString& name : workbooks())
        args << kDir + name;
    QProcess oracle;
    oracle.start(QStringLiteral("/usr/bin/python3"), args);
    QVERIFY(oracle.waitForFinished(300000));
    QVERIFY2(oracle.exitStatus() == QProcess::NormalExit && oracle.exitCode() == 0,
             oracle.readAllStandardError().constData());
    QJsonParseError error;
    oracle_ = QJsonDocument::fromJson(oracle.readAllStandardOutput(), &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
}

void TestDifferential::readsWhatOtherProgramsRead_data() {
    QTest::addColumn<QString>("file");
    for (const QString& name : workbooks())
        QTest::newRow(qPrintable(name)) << name;
}

void TestDifferential::readsWhatOtherProgramsRead() {
    QFETCH(QString, file);
    const QLocale ro(QStringLiteral("ro_RO"));
    const Workbook wb = readWorkbook(kDir + file, ro);
    const QJsonObject oracle = oracle_.value(kDir + file).toObject();
    const QJsonArray shown = oracle.value(QStringLiteral("shown")).toArray();
    const QJsonArray values = oracle.value(QStringLiteral("values")).toArray();
    const bool xlsx = file.endsWith(QLatin1String(".xlsx"));
    QVERIFY(shown.size() >= 8);

    QStringList differences;
    const int rows = std::max<int>(wb.sheet.rowCount(), int(shown.size()));
    for (int r = 0; r < rows; ++r) {
        const QString label = at(shown, r, 0);
        const QString kind = label.section(u':', 0, 0);
        const int columns =
            std::max<int>(wb.sheet.rowCellCount(r), int(shown.at(r).toArray().size()));
        for (int c = 0; c < columns; ++c) {
            const QString ours = wb.sheet.cell(r, c);
            QString expected = at(shown, r, c);
            bool same = ours == expected;
            const auto fault = std::find_if(
                std::begin(kOracleFaults), std::end(kOracleFaults), [&](const OracleFault& f) {
                    return file == QLatin1String(f.file) && label == QLatin1String(f.label);
                });
            if (c == 1 && fault != std::end(kOracleFaults)) {
                expected = QString::fromUtf8(fault->shown);
                same = ours == expected;
            } else if (c == 1 && kind == u"text" && ours.contains(u'\r')) {
                same = QString(ours)
                           .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                           .replace(u'\r', u'\n') == expected;
            } else if (c == 1 && kind == u"number") {
                bool ok1 = false, ok2 = false;
                same =
                    ro.toDouble(ours, &ok1) == QLocale::c().toDouble(expected, &ok2) && ok1 && ok2;
            } else if (c == 1 && kind == u"date1900" && xlsx) {
                expected =
                    label == u"date1900:serial 60"
                        ? QStringLiteral("29.02.1900")
                        : ro.toString(QDateTime::fromString(at(values, r, c), Qt::ISODate).date(),
                                      QLocale::ShortFormat);
                same = ours == expected;
            }
            if (!same)
                differences << QStringLiteral(
                                   "%1 row %2 (%3) column %4: reader \"%5\", oracle \"%6\"")
                                   .arg(file, QString::number(r + 1), label, QString::number(c + 1),
                                        visible(ours), visible(expected));
        }
    }
    QVERIFY2(differences.isEmpty(), differences.join(u'\n').toUtf8().constData());
}

QTEST_GUILESS_MAIN(TestDifferential)
#include "tst_differential.moc"
