// The statement and warranty screens' queries on the xlarge demo scale, for one partner (the
// one with the most documents unless told):
//
//   bench_screens_xlarge PARTNER RUNS
//
// For each screen's query (the screens' own SQL constants): the time a Dataset takes to open
// it on a warm connection, against psql running the same SQL (its \timing: sent to received,
// printing to /dev/null, the second of two runs in its session), medians of RUNS runs alternating
// the two; and the server's own time (EXPLAIN ANALYZE's execution time) against the rows the query
// returns, per 1,000 rows. The refresh of today's debts is timed on its own, as the screen sends it
// at every search.
//
// The server comes from PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE and PGSSLMODE.

#include "bench/benchenv.h"
#include "common/db/dataset.h"
#include "common/db/pgconnection.h"
#include "common/error.h"
#include "statements/frmfactfurnizor.h"
#include "statements/frmrestdeplata.h"
#include "statements/frmrestdeplatacurent.h"
#include "warranties/frmarticolecugarantie.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <vector>

using jov::db::Dataset;
using jov::db::PgConnection;

namespace {

using bench::median;

[[noreturn]] void die(const QString& what) {
    std::fprintf(stderr, "bench_screens_xlarge: %s\n", qPrintable(what));
    std::exit(1);
}

struct Screen {
    const char* name;
    QString sql;
    QVariantMap params;
};

// The SQL with its named parameters written as literals, for psql and EXPLAIN (the values
// are the benchmark's own: a partner's name, a group, dates).
QString literal(QString sql, const QVariantMap& params) {
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        QString v = it.value().typeId() == QMetaType::QDate
                        ? it.value().toDate().toString(Qt::ISODate)
                        : it.value().toString();
        v.replace(QLatin1Char('\''), QStringLiteral("''"));
        sql.replace(QRegularExpression(QLatin1Char(':') + it.key() + QStringLiteral("\\b")),
                    QLatin1Char('\'') + v + QLatin1Char('\''));
    }
    return sql;
}

// psql's own time for one run of the statement (\timing, the rows printed to /dev/null).
double psqlMs(const QString& sql) {
    QProcess psql;
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                QStringLiteral("-t"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")});
    psql.write("\\timing on\n");
    QString body = sql.trimmed();
    if (!body.endsWith(QLatin1Char(';')))
        body += QLatin1Char(';');
    // twice: the second run is the one timed, on a session as warm as the Dataset's
    psql.write(body.toUtf8() + '\n' + body.toUtf8() + '\n');
    psql.closeWriteChannel();
    if (!psql.waitForFinished(600000) || psql.exitCode() != 0)
        die(QStringLiteral("psql failed: ") + QString::fromUtf8(psql.readAllStandardError()));
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("Time: ([0-9.]+) ms"))
            .globalMatch(QString::fromUtf8(psql.readAllStandardOutput()));
    double last = -1;
    while (it.hasNext())
        last = it.next().captured(1).toDouble();
    if (last < 0)
        die(QStringLiteral("psql gave no time"));
    return last;
}

// The server's execution time and the rows returned, from EXPLAIN ANALYZE; the plan's text
// goes to stderr.
std::pair<double, int> serverMs(PgConnection& c, const QString& sql, bool showPlan) {
    QString body = sql.trimmed();
    while (body.endsWith(QLatin1Char(';')))
        body.chop(1);
    const jov::db::PgResult r =
        c.exec(QStringLiteral("explain (analyze, format json) ") + body, QVariantMap{});
    const QJsonObject top =
        QJsonDocument::fromJson(QByteArray(r.value(0, 0))).array().at(0).toObject();
    if (showPlan) {
        const jov::db::PgResult t =
            c.exec(QStringLiteral("explain (analyze, costs off, timing off, summary on) ") + body,
                   QVariantMap{});
        for (int i = 0; i < t.rows(); ++i)
            std::fprintf(stderr, "    %s\n", t.value(i, 0));
    }
    return {
        top.value(QStringLiteral("Execution Time")).toDouble(),
        top.value(QStringLiteral("Plan")).toObject().value(QStringLiteral("Actual Rows")).toInt()};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        die(QStringLiteral("usage: bench_screens_xlarge PARTNER RUNS"));
    const QString partner = args[1];
    const int runs = std::max(1, args[2].toInt());
    const bool showPlans = qEnvironmentVariableIntValue("BENCH_PLANS") != 0;

    PgConnection c;
    bench::connectFromEnvironment(c);
    try {
        c.open();
        // The partner's price group with the most left to pay: the one the screen shows first.
        const jov::db::PgResult refresh =
            c.exec(QString::fromUtf8(TfrmRestDePlataCurent::kRefreshSql));
        (void)refresh;
        const jov::db::PgResult g =
            c.exec(QStringLiteral(
                       "select coalesce(gr_articol_pret, '') from view_m_doc_com_rest_curent_gap\n"
                       "where partener = :p and urm_incasare_doc_com\n"
                       "group by 1 order by count(*) desc limit 1"),
                   {{QStringLiteral("p"), partner}});
        const QString group = g.rows() ? QString::fromUtf8(g.value(0, 0)) : QString();
        const QDate today = QDate::currentDate();

        const QVariantMap p{{QStringLiteral("pPartener"), partner}};
        QVariantMap pg = p;
        pg.insert(QStringLiteral("gr_articol_pret"), group);
        QVariantMap period = p;
        period.insert(QStringLiteral("pDataIncep"), today.addYears(-1));
        period.insert(QStringLiteral("pDataSf"), today);
        const std::vector<Screen> screens{
            {"rest_curent_groups", QString::fromUtf8(TfrmRestDePlataCurent::kAggSql), p},
            {"rest_curent_documents", QString::fromUtf8(TfrmRestDePlataCurent::kDocSql), pg},
            {"rest_curent_advances", QString::fromUtf8(TfrmRestDePlataCurent::kDocFinSql), p},
            {"rest_curent_age", QString::fromUtf8(TfrmRestDePlataCurent::kVechimeSql), pg},
            {"facturi_si_plati_1y", QString::fromUtf8(TfrmFactFurnizor::kFactFurnSql), period},
            {"rest_de_plata_la_data", QString::fromUtf8(TfrmRestDePlata::kRestPlataSql), p},
            {"articole_cu_garantie",
             QString::fromUtf8(TfrmArticoleCuGarantie::kArtCuGarantieFactCiSql), p},
        };

        bool ok = true;
        // The refresh the screen sends at every search.
        {
            std::vector<double> ms;
            for (int run = 0; run <= runs; ++run) {
                QElapsedTimer t;
                t.start();
                c.execute(QString::fromUtf8(TfrmRestDePlataCurent::kRefreshSql));
                if (run > 0)
                    ms.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            const jov::db::PgResult n =
                c.exec(QStringLiteral("select count(*) from view_m_doc_com_rest_curent_gap"));
            const double m = median(ms);
            ok &= m <= 100;
            std::printf("screens_xlarge_refresh: %.1f ms median for %s rows of every partner "
                        "(target <= 100 ms, %d runs)\n",
                        m, n.value(0, 0), runs);
        }
        for (const Screen& s : screens) {
            const QString lit = literal(s.sql, s.params);
            Dataset d(&c);
            d.setSql(s.sql);
            for (auto it = s.params.constBegin(); it != s.params.constEnd(); ++it)
                d.setParam(it.key(), it.value());
            std::vector<double> ours, theirs;
            for (int run = 0; run <= runs; ++run) {
                QElapsedTimer t;
                t.start();
                if (d.isOpen())
                    d.refresh();
                else
                    d.open();
                const double o = double(t.nsecsElapsed()) / 1e6;
                const double q = psqlMs(lit);
                if (run > 0) { // the first run warms the cache
                    ours.push_back(o);
                    theirs.push_back(q);
                }
            }
            if (showPlans)
                std::fprintf(stderr, "  plan of %s:\n", s.name);
            const auto [server, rows] = serverMs(c, lit, showPlans);
            if (rows != d.rowCount())
                die(QStringLiteral("%1: %2 rows in the Dataset, %3 in EXPLAIN")
                        .arg(QLatin1String(s.name))
                        .arg(d.rowCount())
                        .arg(rows));
            const double o = median(ours), q = median(theirs);
            const double per1000 = server * 1000.0 / std::max(rows, 1);
            // Under 1,000 rows the bound is 50 ms for the query as a whole.
            const bool met = server <= 50.0 * std::max(rows, 1000) / 1000.0;
            ok &= met;
            std::printf("screens_xlarge_%s: client %.2fx psql (median %.1f ms vs %.1f ms); server "
                        "%.1f ms for %d rows = %.1f ms per 1,000 rows (target <= 50%s)\n",
                        s.name, o / q, o, q, server, rows, per1000, met ? "" : ", NOT MET");
            std::fflush(stdout);
        }
        return ok ? 0 : 1;
    } catch (const jov::Error& e) {
        die(e.message());
    }
}
