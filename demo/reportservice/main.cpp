// jov_report_service --listen 127.0.0.1:PORT --db-host H --db-port P --db-user U --web-root DIR
// The database password comes from the environment variable JOV_REPORT_DB_PASSWORD only.
// With port 0 a free port is chosen; the address is printed as "listening on HOST:PORT".
#include "reportservice.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QHostAddress>
#include <QTextStream>

int main(int argc, char** argv) {
    // Rendering needs fonts, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is picked when this object is built, so QT_QPA_PLATFORM has to be set
    // above it; a value already given in the environment is kept.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jov_report_service"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Demo report service and web host"));
    cli.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address to listen on"),
                                    QStringLiteral("host:port"), QStringLiteral("127.0.0.1:8080"));
    const QCommandLineOption dbHost(QStringLiteral("db-host"), QStringLiteral("Database host"),
                                    QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption dbPort(QStringLiteral("db-port"), QStringLiteral("Database port"),
                                    QStringLiteral("port"), QStringLiteral("5432"));
    const QCommandLineOption dbUser(QStringLiteral("db-user"), QStringLiteral("Database role"),
                                    QStringLiteral("user"), QStringLiteral("jov"));
    const QCommandLineOption webRoot(QStringLiteral("web-root"),
                                     QStringLiteral("Folder served read-only over GET"),
                                     QStringLiteral("dir"));
    cli.addOptions({listen, dbHost, dbPort, dbUser, webRoot});
    // Prints help or the error and exits the process for --help, unknown options and missing
    // option values, before any check below.
    cli.process(app);

    QTextStream err(stderr);
    const QString address = cli.value(listen);
    // Split at the last colon so an IPv6 host keeps its own colons: "::1:8080" gives host "::1"
    // and port 8080. No colon, a port outside 0..65535 or a host that is no IP address ends with
    // exit code 2.
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int port = address.mid(colon + 1).toInt(&portOk);
    const QHostAddress host(address.left(colon));
    if (colon < 0 || !portOk || port < 0 || port > 65535 || host.isNull()) {
        err << "invalid --listen address: " << address << Qt::endl;
        return 2;
    }

    reportservice::DbSettings db;
    db.host = cli.value(dbHost);
    db.port = cli.value(dbPort).toInt();
    db.user = cli.value(dbUser);
    // Taken from the environment rather than the command line; an unset variable gives an empty
    // password.
    db.password = qEnvironmentVariable("JOV_REPORT_DB_PASSWORD");

    reportservice::ReportService service(db, cli.value(webRoot));
    // Port 0 lets the system choose; the returned port is the one actually bound, and 0 means
    // listening failed, which ends with exit code 1.
    const quint16 bound = service.listen(host, quint16(port));
    if (bound == 0) {
        err << "cannot listen on " << address << Qt::endl;
        return 1;
    }
    QTextStream out(stdout);
    // With port 0 asked for, this line is how a caller learns the chosen port.
    out << "listening on " << host.toString() << ':' << bound << Qt::endl;
    return app.exec();
}
