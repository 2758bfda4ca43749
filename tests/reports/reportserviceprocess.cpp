/*
 * Starts the report service binary on a free loopback port with the test database's connection
 * settings, and learns its address from the first line the service prints on standard output.
 */
#include "tests/reports/reportserviceprocess.h"

#include "tests/support/testdb.h"

#include <QDebug>
#include <QProcessEnvironment>

QString startReportService(QProcess& service, const QString& binary, const QStringList& extraArgs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password is passed through the environment, while host, port and user are passed as
    // arguments.
    env.insert(QStringLiteral("JOV_REPORT_DB_PASSWORD"), testdb::env().password);
    service.setProcessEnvironment(env);
    // Service errors show up in the test's own stderr, while standard output stays readable for
    // the line below.
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(binary,
                  QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                              QStringLiteral("--db-host"), testdb::env().host,
                              QStringLiteral("--db-port"), QString::number(testdb::env().port),
                              QStringLiteral("--db-user"), testdb::env().user} +
                      extraArgs);
    if (!service.waitForStarted()) {
        qWarning() << "report service did not start:" << service.errorString();
        return {};
    }
    QByteArray line;
    // Output may arrive in pieces, so chunks accumulate until a newline appears or 30 s pass with
    // nothing new.
    while (!line.contains('\n') && service.waitForReadyRead(30000))
        line += service.readAllStandardOutput();
    if (!line.startsWith("listening on 127.0.0.1:")) {
        qWarning() << "report service said:" << line;
        return {};
    }
    return QString::fromLatin1(line.trimmed().mid(line.indexOf("127.0.0.1:")));
}
