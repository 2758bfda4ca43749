// The article search's "Toate" tab: from the press of "Cauta" until its rows are ready (the
// query opened through the Dataset, the grid's model reset, pending events handled), against
// psql running the same statement, with the partner written in, in one warm psql session over
// the same kind of connection (TCP, TLS): psql's start, connection and TLS handshake are left
// out, as the screen reuses its open connection.
//
// Also, with the wait display installed as the application has it, the longest time the
// window goes without painting while "Cauta" runs (a timer asks every 10 ms for one pixel), and
// the time until the grid first paints the rows, against the bare statement run with libpq on
// the screen's own connection.
//
//   bench_search PARTNER [RUNS]
//
// The server comes from PGHOST, PGPORT, PGUSER, PGPASSWORD and PGDATABASE (a company database
// with at least 200,000 priced articles for the partner); psql inherits them, with PGSSLMODE.
// Prints each run of both sides, then the ratio of the medians.

#include "bench/benchenv.h"
#include "bench/sessionenv.h"
#include "common/db/dataset.h"
#include "common/db/pgconnection.h"
#include "common/db/sqltext.h"
#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/ui/querywait.h"
#include "orders/frmcautaarticolb2b.h"
#include "session/dmcon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <vector>

namespace {

using bench::die;
using bench::joined;
using bench::median;

constexpr int kToate = 2; // the tab "Toate"

// The statement as psql gets it: the partner as a literal in place of its parameter.
QString withPartner(QString sql, const QString& partner) {
    QString literal = partner;
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    return sql.replace(QStringLiteral(":pPartener"),
                       QLatin1Char('\'') + literal + QLatin1Char('\''));
}

// One psql session kept open: each statement's time runs from writing it to reading the
// marker echoed after it, its rows formatted to /dev/null as psql -A -t does.
class WarmPsql {
public:
    WarmPsql() {
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p_.start(QStringLiteral("psql"),
                 {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"),
                  QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                  QStringLiteral("-o"), QStringLiteral("/dev/null")});
        if (!p_.waitForStarted())
            die(QStringLiteral("psql does not start"));
        run(QStringLiteral("select 1")); // connected and warm
    }
    ~WarmPsql() {
        p_.closeWriteChannel();
        p_.waitForFinished(10000);
    }
    double run(const QString& sql) {
        QElapsedTimer t;
        t.start();
        p_.write(sql.toUtf8() + ";\n\\echo " + kMarker + "\n");
        QByteArray out;
        while (!out.contains(kMarker)) {
            if (p_.state() != QProcess::Running)
                die(QStringLiteral("psql failed"));
            p_.waitForReadyRead(100);
            out += p_.readAllStandardOutput();
        }
        return double(t.nsecsElapsed()) / 1e9;
    }

private:
    static constexpr const char* kMarker = "bench-search-done";
    QProcess p_;
};

// A session of libpq alone with the screen connection's settings (the same server, database,
// user and TLS), kept warm across the runs like the screen's own.
PGconn* bareSession() {
    static PGconn* c = [] {
        const jov::db::ConnectionParams& p = dmCon->conJov->params();
        const QByteArray host = p.host.toUtf8(), port = QByteArray::number(p.port),
                         db = p.database.toUtf8(), user = p.user.toUtf8(), pw = p.password.toUtf8();
        const char* keys[] = {"host",     "port",    "dbname",          "user",
                              "password", "sslmode", "client_encoding", nullptr};
        const char* values[] = {host.constData(), port.constData(), db.constData(),
                                user.constData(), pw.constData(),   "require",
                                "UTF8",           nullptr};
        PGconn* made = PQconnectdbParams(keys, values, 0);
        if (PQstatus(made) != CONNECTION_OK)
            die(QString::fromUtf8(PQerrorMessage(made)));
        return made;
    }();
    return c;
}

// The same statement with its parameter through libpq alone, on a session like the screen's,
// the result freed at once: what the server and libpq cost.
double runLibpq(const QString& sql, const QString& partner) {
    const jov::db::SqlText text(sql);
    std::vector<QByteArray> values;
    for (const QVariant& v :
         jov::db::PgConnection::bind(text, {{QStringLiteral("pPartener"), partner}}))
        values.push_back(v.toString().toUtf8());
    std::vector<const char*> pointers;
    for (const QByteArray& v : values)
        pointers.push_back(v.constData());
    PGconn* session = bareSession();
    QElapsedTimer t;
    t.start();
    PGresult* r = PQexecParams(session, text.converted().constData(), int(pointers.size()), nullptr,
                               pointers.data(), nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
    PQclear(r);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (!ok)
        die(QStringLiteral("the bare statement failed"));
    return s;
}

// Times of every paint of the form's widgets, and of the grid's first paint with rows.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* form, QWidget* grid, jov::db::Dataset* q)
        : form_(form), grid_(grid), q_(q) {
        clock_.start();
        qApp->installEventFilter(this);
        // The new rows are in once the dataset resets (it keeps the old ones until then).
        connect(q, &jov::db::Dataset::reset, this, [this] {
            if (q_->rowCount() > 0 && resetAt_ < 0)
                resetAt_ = now();
        });
    }
    qint64 now() const { return clock_.nsecsElapsed(); }
    void begin() {
        paints_.clear();
        firstRows_ = resetAt_ = -1;
        start_ = now();
    }
    // Longest gap between paints (the start counts as one) up to the first rows shown.
    double longestGapMs() const {
        qint64 last = start_, gap = 0;
        for (qint64 p : paints_) {
            if (p > firstRows_)
                break;
            gap = std::max(gap, p - last);
            last = p;
        }
        return double(gap) / 1e6;
    }
    double firstRowsSeconds() const { return double(firstRows_ - start_) / 1e9; }
    bool rowsShown() const { return firstRows_ >= 0; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w == form_ || form_->isAncestorOf(w)) {
                const qint64 t = now();
                paints_.push_back(t);
                if (firstRows_ < 0 && resetAt_ >= 0 && grid_->isAncestorOf(w))
                    firstRows_ = t;
            }
        }
        return false;
    }

private:
    QWidget* form_;
    QWidget* grid_;
    jov::db::Dataset* q_;
    QElapsedTimer clock_;
    std::vector<qint64> paints_;
    qint64 start_ = 0, firstRows_ = -1, resetAt_ = -1;
};

double runSearch(TfrmCautaArticolB2B* form) {
    QElapsedTimer t;
    t.start();
    form->tabs[kToate].search->click();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e9;
}

// "Cauta" with the window asking to be painted every 10 ms, until the grid shows the rows.
void runWatched(TfrmCautaArticolB2B* form, PaintWatch& watch) {
    QTimer ticker;
    // One pixel: the probe proves the event loop paints without adding painting work of its own.
    QObject::connect(&ticker, &QTimer::timeout, form, [form] { form->update(0, 0, 1, 1); });
    ticker.start(10);
    watch.begin();
    form->tabs[kToate].search->click();
    QElapsedTimer limit;
    limit.start();
    while (!watch.rowsShown() && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!watch.rowsShown())
        die(QStringLiteral("the grid never painted the rows"));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    jov::ui::QueryWait::install(); // as the application has it
    const QStringList args = app.arguments();
    if (args.size() < 2)
        die(QStringLiteral("usage: bench_search PARTNER [RUNS]"));
    const QString partner = args[1];
    const int runs = args.size() > 2 ? args[2].toInt() : 5;

    const jov::session::Settings s = bench::sessionSettingsFromEnvironment();
    if (s.erp.host.isEmpty() || s.erp.host.startsWith(QLatin1Char('/')) || s.erp.database.isEmpty())
        die(QStringLiteral("PGHOST (a TCP host) and PGDATABASE are needed"));
    try {
        dmCon = new TdmCon(s);
    } catch (const jov::Error& e) {
        die(e.message());
    }
    dmCon->glLoggedIn = true;
    dmCon->glPartener = partner;
    if (!dmCon->conJov->sslInUse())
        die(QStringLiteral("conJov is not on TLS, psql would be"));

    auto* form = new TfrmCautaArticolB2B;
    frmCautaArticolB2B = form;
    form->cxPageControl1->setCurrentIndex(kToate);
    form->show();
    QCoreApplication::processEvents();
    jov::db::Dataset* q = form->tabs[kToate].query;
    const QString sql = withPartner(q->sql().original(), partner);

    // Warm both (the server's cache, the client's first allocation of a large result).
    WarmPsql psqlSession;
    psqlSession.run(sql);
    runSearch(form);
    runLibpq(q->sql().original(), partner);
    if (!q->isOpen())
        die(QStringLiteral("the search failed"));
    const int rows = q->rowCount();
    if (form->tabs[kToate].grid->recordCount() != rows)
        die(QStringLiteral("the grid shows %1 of %2 rows")
                .arg(form->tabs[kToate].grid->recordCount())
                .arg(rows));

    PaintWatch watch(form, form->tabs[kToate].grid, q);
    std::vector<double> psql, search, libpq, gaps, firsts;
    for (int i = 0; i < runs; ++i) {
        psql.push_back(psqlSession.run(sql));
        search.push_back(runSearch(form));
        libpq.push_back(runLibpq(q->sql().original(), partner));
        runWatched(form, watch);
        gaps.push_back(watch.longestGapMs() / 1000);
        firsts.push_back(watch.firstRowsSeconds());
    }
    const double p = median(psql), d = median(search), l = median(libpq), g = median(gaps),
                 f = median(firsts);
    std::printf("psql:        %s s\n", qPrintable(joined(psql, 2)));
    std::printf("search:      %s s\n", qPrintable(joined(search, 2)));
    std::printf("libpq:       %s s\n", qPrintable(joined(libpq, 2)));
    std::printf("first rows:  %s s\n", qPrintable(joined(firsts, 2)));
    std::printf("paint gap:   %s s\n", qPrintable(joined(gaps, 2)));
    std::printf("search_toate_200k: %.2fx psql in a warm session (median %.2f s vs %.2f s, %d "
                "rows, %d runs); %.2fx the bare statement on a like connection (%.2f s)\n",
                d / p, d, p, rows, runs, d / l, l);
    std::printf("search_toate_ui: first rows shown %.2fx the bare statement (median %.2f s vs "
                "%.2f s; target 1.2x); longest paint gap %.0f ms, %.2fx the 100 ms target\n",
                f / l, f, l, g * 1000, g * 1000 / 100);
    std::fflush(stdout);
    delete form;
    delete dmCon;
    return 0;
}
