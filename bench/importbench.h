#pragma once

// What the import benchmarks (bench/import, bench/paste) share: output kept to the figures,
// the session on the benchmark server, the barcodes of its articles and the workbook made of
// them.

#include "bench/workbook.h"
#include "common/db/pgconnection.h"
#include "common/ui/scriptedinteraction.h"
#include "orders/frmimportcmdcpoz.h"
#include "session/dmcon.h"
#include "session/settings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstdio>

namespace bench {

// Only failures reach the output: the figures stay readable.
inline void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Before the application is made: a Romanian desktop (quantities are written and read with a
// decimal comma), no display needed, only failures on the output.
inline void setUpProcess() {
    qInstallMessageHandler(quietMessages);
    qputenv("LC_ALL", "ro_RO.UTF-8");
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The work folder named on the command line, made when missing.
inline QDir workFolder(const char* arg) {
    const QDir work(QString::fromLocal8Bit(arg));
    QDir().mkpath(work.path());
    return work;
}

// The data module's settings for the benchmark server, from libpq's environment (PGHOST,
// PGPORT, PGDATABASE, PGUSER, PGPASSWORD).
inline jov::session::Settings settingsFromEnvironment() {
    const auto env = [](const char* name, const char* fallback = "") {
        const QString v = qEnvironmentVariable(name);
        return v.isEmpty() ? QString::fromLatin1(fallback) : v;
    };
    jov::session::Settings s;
    s.erp.host = env("PGHOST", "127.0.0.1");
    s.erp.port = env("PGPORT", "5432").toInt();
    s.erp.database = env("PGDATABASE", "jov1");
    s.erp.user = s.directory.user = env("PGUSER", "jov");
    s.erp.password = s.directory.password = env("PGPASSWORD");
    return s;
}

// `rows` barcodes of the database's articles, and a few that no article has.
inline QStringList barcodes(jov::db::PgConnection& con, int rows) {
    const jov::db::PgResult r =
        con.exec(QStringLiteral("select cod_bare from (select distinct cod_bare from articol where "
                                "cod_bare is not null) b "
                                "order by md5(cod_bare) limit :n"),
                 {{QStringLiteral("n"), rows}});
    QStringList codes;
    for (int i = 0; i < r.rows(); ++i)
        if (i % 100 != 99) // one in a hundred has no article
            codes << QString::fromUtf8(r.value(i, 0));
    for (int i = 0; codes.size() < rows; ++i)
        codes << QStringLiteral("999%1").arg(i, 10, 10, QLatin1Char('0'));
    return codes;
}

// The workbook of `codes` at `xlsx`, made again only when the barcodes it should hold change
// (their digest is kept in `keyPath`).
inline void keepWorkbook(const QStringList& codes, const QString& xlsx, const QString& keyPath) {
    const QByteArray key =
        QCryptographicHash::hash(codes.join('\n').toUtf8(), QCryptographicHash::Sha256).toHex();
    QFile keyFile(keyPath);
    const bool current =
        QFile::exists(xlsx) && keyFile.open(QIODevice::ReadOnly) && keyFile.readAll() == key;
    keyFile.close();
    if (!current) {
        makeWorkbook(codes, xlsx);
        if (keyFile.open(QIODevice::WriteOnly))
            keyFile.write(key);
    }
}

// The data module on the benchmark server and, once opened, the import window as the orders
// screen shows it, its dialogs answered by `ui`; all of it gone with the object.
class ImportSession {
public:
    ImportSession() { dmCon = new TdmCon(settingsFromEnvironment()); }
    ~ImportSession() {
        delete frmImportCmdcPoz;
        frmImportCmdcPoz = nullptr;
        jov::ui::Interaction::setInstance(nullptr);
        delete dmCon;
        dmCon = nullptr;
    }
    ImportSession(const ImportSession&) = delete;
    ImportSession& operator=(const ImportSession&) = delete;

    void openWindow() {
        jov::ui::Interaction::setInstance(&ui);
        frmImportCmdcPoz = new TfrmImportCmdcPoz;
        frmImportCmdcPoz->show();
        QCoreApplication::processEvents();
    }

    jov::ui::ScriptedInteraction ui;
};

} // namespace bench
