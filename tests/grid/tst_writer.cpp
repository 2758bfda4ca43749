// The workbook writer: the target is replaced only when the workbook is complete, nothing is
// left behind by a failure, and a text longer than a cell holds is cut to what it holds.

#include "common/error.h"
#include "common/xlsx/writer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using jov::xlsx::WorkbookWriter;

class TestWriter : public QObject {
    Q_OBJECT
private slots:
    void replacesOnlyWhenClosed();
    void abandonedLeavesNothing();
    void failureNamesTheFile();
    void cellsReadBack();

private:
    static QJsonArray rows(const QString& path) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {qEnvironmentVariable("JOV_SOURCE_DIR") +
                                                         QStringLiteral("/tests/grid/read_xlsx.py"),
                                                     path});
        p.waitForFinished(60000);
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("rows").toArray();
    }
    static QStringList files(const QTemporaryDir& dir) {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    }
};

void TestWriter::replacesOnlyWhenClosed() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("older file");
    old.close();
    WorkbookWriter w(path);
    w.writeString(0, 0, QStringLiteral("new"));
    QFile check(path);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("older file"));
    check.close();
    w.close();
    QCOMPARE(files(dir), QStringList{QStringLiteral("book.xlsx")});
    QCOMPARE(rows(path).at(0).toArray().at(0).toObject().value("v").toString(),
             QStringLiteral("new"));
    // Readable like any new file of its owner's (not only by the owner).
    QVERIFY(QFile::permissions(path) & QFileDevice::ReadGroup);
}

void TestWriter::abandonedLeavesNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    {
        WorkbookWriter w(path);
        w.writeNumber(0, 0, 1);
    } // a failure elsewhere: never closed
    QCOMPARE(files(dir), QStringList());
}

void TestWriter::failureNamesTheFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no/such/folder/book.xlsx"));
    try {
        WorkbookWriter w(path);
        QFAIL("no error");
    } catch (const jov::Error& e) {
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(path)), qPrintable(e.message()));
    }
    // A row written after a later one (rows go out in order), or past the last row a sheet
    // holds, is refused rather than lost silently.
    WorkbookWriter w(dir.filePath(QStringLiteral("b.xlsx")));
    w.writeNumber(5, 0, 1);
    QVERIFY_THROWS_EXCEPTION(jov::Error, w.writeNumber(2, 0, 1));
    QVERIFY_THROWS_EXCEPTION(jov::Error, w.writeNumber(WorkbookWriter::maxRows, 0, 1));
}

void TestWriter::cellsReadBack() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cells.xlsx"));
    WorkbookWriter w(path);
    w.writeString(0, 0, QString(40000, QLatin1Char('x')));
    w.writeString(0, 1, QStringLiteral("\u0218tefan \u0103\u00ee"));
    w.writeNumber(1, 0, WorkbookWriter::serial(QDate(2025, 4, 9)),
                  w.format(QStringLiteral("dd.mm.yyyy")));
    w.writeNumber(1, 1, WorkbookWriter::serial(QDateTime(QDate(2025, 4, 9), QTime(18, 30))),
                  w.format(QStringLiteral("dd.mm.yyyy hh:mm")));
    w.writeBoolean(1, 2, true);
    w.close();
    const QJsonArray r = rows(path);
    auto at = [&](int row, int col) { return r.at(row).toArray().at(col).toObject(); };
    QCOMPARE(at(0, 0).value("v").toString().size(), 32767); // what a cell holds
    QCOMPARE(at(0, 1).value("v").toString(), QStringLiteral("\u0218tefan \u0103\u00ee"));
    QCOMPARE(at(1, 0).value("v").toString(), QStringLiteral("2025-04-09T00:00:00"));
    QCOMPARE(at(1, 1).value("v").toString(), QStringLiteral("2025-04-09T18:30:00"));
    QCOMPARE(at(1, 2).value("t").toString(), QStringLiteral("bool"));
    QVERIFY(!WorkbookWriter::representable(QDate(1900, 2, 28)));
    QVERIFY(WorkbookWriter::representable(QDate(1900, 3, 1)));
}

QTEST_GUILESS_MAIN(TestWriter)
#include "tst_writer.moc"
