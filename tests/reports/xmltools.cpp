/*
 * Runs the external xmllint tool over in-memory XML for the report tests. Each helper feeds the
 * document to xmllint's standard input through QProcess and reads back its output, exit code and
 * complaints. Formatting and schema checks share one private runner, and paths come from the
 * build-time test folder.
 */
#include "tests/reports/xmltools.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace xmltools {

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

// Aborts the whole test run if the program cannot be started, so a missing tool is never mistaken
// for a failed check.
Run xmllint(const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.start(QStringLiteral("xmllint"), args);
    if (!p.waitForStarted())
        qFatal("xmllint cannot start (package libxml2-utils)");
    p.write(input);
    // Closing stdin lets xmllint, reading "-", reach end of input; waitForFinished(-1) then waits
    // with no time limit.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

} // namespace

QString reportsTestDir() {
    return QStringLiteral(JOV_REPORTS_TEST_DIR);
}

QByteArray formatted(const QByteArray& xml) {
    const Run r = xmllint({QStringLiteral("--format"), QStringLiteral("-")}, xml);
    if (r.exitCode != 0)
        return "xmllint --format failed: " + r.err;
    return r.out;
}

QString schemaErrors(const QByteArray& xml) {
    const Run r =
        xmllint({QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
                 reportsTestDir() + QStringLiteral("/soap-envelope.xsd"), QStringLiteral("-")},
                xml);
    return r.exitCode == 0 ? QString() : QString::fromUtf8(r.err);
}

QByteArray golden(const QString& name) {
    QFile f(reportsTestDir() + QStringLiteral("/golden/") + name + QStringLiteral(".xml"));
    if (!f.open(QIODevice::ReadOnly))
        return "missing golden file " + f.fileName().toUtf8();
    return f.readAll();
}

} // namespace xmltools
