// The article search's "Toate" tab: from the press of "Cauta" until its rows are ready (the
// query opened through the Dataset, the grid's model reset, pending events handled), against
// psql running the same statement, with the partner written in, over the same kind of
// connection (TCP, TLS).
//
//   bench_search PARTNER [RUNS]
//
// The server comes from PGHOST, PGPORT, PGUSER, PGPASSWORD and PGDATABASE (a company database
// with at least 200,000 priced articles for the partner); psql inherits them, with PGSSLMODE.
// Prints each run of both sides, then the ratio of the medians.

#include "common/db/dataset.h"
#include "common/db/pgconnection.h"
#include "common/error.h"
#include "common/grid/datagrid.h"
#include "orders/frmcautaarticolb2b.h"
#include "session/dmcon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <vector>

namespace {

constexpr int kToate = 2; // the tab "Toate"

[[noreturn]] void die(const QString& what) {
    std::fprintf(stderr, "bench_search: %s\n", qPrintable(what));
    std::exit(1);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString joined(const std::vector<double>& v) {
    QStringList out;
    for (double s : v)
        out << QString::number(s, 'f', 2);
    return out.join(QLatin1Char(' '));
}

// The statement as psql gets it: the partner as a literal in place of its parameter.
QString withPartner(QString sql, const QString& partner) {
    QString literal = partner;
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    return sql.replace(QStringLiteral(":pPartener"),
                       QLatin1Char('\'') + literal + QLatin1Char('\''));
}

double runPsql(const QString& sql) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-v"),
             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
             QStringLiteral("-c"), sql});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(QStringLiteral("psql failed"));
    return double(t.nsecsElapsed()) / 1e9;
}

// The same statement with its parameter on the screen's own connection, the result freed at
// once: what the server and libpq alone cost.
double runLibpq(const QString& sql, const QString& partner) {
    QElapsedTimer t;
    t.start();
    const jov::db::PgResult r = dmCon->conJov->exec(sql, {{QStringLiteral("pPartener"), partner}});
    if (r.rows() == 0)
        die(QStringLiteral("no rows"));
    return double(t.nsecsElapsed()) / 1e9;
}

double runSearch(TfrmCautaArticolB2B* form) {
    QElapsedTimer t;
    t.start();
    form->tabs[kToate].search->click();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        die(QStringLiteral("usage: bench_search PARTNER [RUNS]"));
    const QString partner = args[1];
    const int runs = args.size() > 2 ? args[2].toInt() : 5;

    jov::session::Settings s;
    s.server = qEnvironmentVariable("PGHOST");
    s.port = qEnvironmentVariableIntValue("PGPORT");
    s.database = qEnvironmentVariable("PGDATABASE");
    s.user = qEnvironmentVariable("PGUSER");
    s.password = qEnvironmentVariable("PGPASSWORD");
    if (s.server.isEmpty() || s.server.startsWith(QLatin1Char('/')) || s.database.isEmpty())
        die(QStringLiteral("PGHOST (a TCP host) and PGDATABASE are needed"));
    try {
        dmCon = new TdmCon(s);
    } catch (const jov::Error& e) {
        die(e.message());
    }
    dmCon->glLoggedIn = true;
    dmCon->glPartener = partner;
    if (!PQsslInUse(dmCon->conJov->handle()))
        die(QStringLiteral("conJov is not on TLS, psql would be"));

    auto* form = new TfrmCautaArticolB2B;
    frmCautaArticolB2B = form;
    form->cxPageControl1->setCurrentIndex(kToate);
    form->show();
    QCoreApplication::processEvents();
    jov::db::Dataset* q = form->tabs[kToate].query;
    const QString sql = withPartner(q->sql().original(), partner);

    // Warm both (the server's cache, the client's first allocation of a large result).
    runPsql(sql);
    runSearch(form);
    if (!q->isOpen())
        die(QStringLiteral("the search failed"));
    const int rows = q->rowCount();
    if (form->tabs[kToate].grid->recordCount() != rows)
        die(QStringLiteral("the grid shows %1 of %2 rows")
                .arg(form->tabs[kToate].grid->recordCount())
                .arg(rows));

    std::vector<double> psql, search, libpq;
    for (int i = 0; i < runs; ++i) {
        psql.push_back(runPsql(sql));
        search.push_back(runSearch(form));
        libpq.push_back(runLibpq(q->sql().original(), partner));
    }
    const double p = median(psql), d = median(search), l = median(libpq);
    std::printf("psql:   %s s\n", qPrintable(joined(psql)));
    std::printf("search: %s s\n", qPrintable(joined(search)));
    std::printf("libpq:  %s s\n", qPrintable(joined(libpq)));
    std::printf("search_toate_200k: %.2fx psql (median %.2f s vs %.2f s, %d rows, %d runs); "
                "%.2fx the bare statement on the same connection (%.2f s)\n",
                d / p, d, p, rows, runs, d / l, l);
    std::fflush(stdout);
    delete form;
    delete dmCon;
    return 0;
}
