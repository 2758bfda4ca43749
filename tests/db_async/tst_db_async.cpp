/*
 * Tests how statements on PgConnection and Dataset wait for the server while the Qt event loop
 * keeps running, using QueryWait, which is installed once for the whole test case. Each test
 * function, and each data row, gets a fresh empty database and its own connection from init().
 * Each test queues timers with after() before starting a blocking statement, so the timers fire
 * inside the statement's wait and can inspect the wait display or press its stop button. Cluster
 * starts a private server through the pgcluster.sh shell helpers, so the server can be stopped and
 * started in the middle of a session.
 */
#include "common/db/dataset.h"
#include "common/db/pgconnection.h"
#include "common/grid/datagrid.h"
#include "common/ui/querywait.h"
#include "common/ui/scriptedinteraction.h"
#include "orders/frmcautaarticolb2b.h"
#include "session/dmcon.h"
#include "tests/support/testdb.h"
#include "tests/support/testsession.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <libpq-fe.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using jov::db::Dataset;
using jov::db::DbError;
using jov::db::PgConnection;
using jov::ui::QueryWait;

namespace {

// Rows 1..:n, after a pause of :pause seconds on the server.
const QString kSlowList = QStringLiteral(
    "select g as n from generate_series(1, :n) as g, (select pg_sleep(:pause)) as s order by g");

// A window that counts its paints and the clicks on its button.
class Window : public QWidget {
public:
    // The button's clicks are counted by the lambda, so a count that stays at zero proves that no
    // click reached the button while a statement waited.
    Window() {
        button = new QPushButton(QStringLiteral("Cauta"), this);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        resize(200, 100);
    }
    QPushButton* button;
    int clicks = 0;
    int paints = 0;

protected:
    // Paints are only counted, never drawn, so the count shows that paint events were still
    // delivered during the wait.
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Runs `f` `ms` from now, on the test's thread (inside the statement's wait).
void after(int ms, std::function<void()> f) {
    // qApp is the context object, so `f` runs only when some event loop turns; during a blocking
    // statement that loop is the statement's wait.
    QTimer::singleShot(ms, qApp, std::move(f));
}

// With JOV_SOURCE_DIR unset this gives just "/scripts".
QString scriptsDir() {
    return qEnvironmentVariable("JOV_SOURCE_DIR") + QStringLiteral("/scripts");
}

// A private cluster of the test's own, so stopping it touches no other test's server.
class Cluster {
public:
    // The script picks a free port, creates and starts the cluster in the temporary dir, adds the
    // login role, and then echoes the port, which becomes the whole trimmed output. A failed
    // QVERIFY here only leaves the constructor, so callers check QTest::currentTestFailed()
    // afterwards.
    Cluster() {
        QVERIFY(dir_.isValid());
        port_ =
            shell(QStringLiteral("port=$(free_port); pg_make \"$D\" $port; pg_start \"$D\"; "
                                 "psql -X -q -h \"$D/sock\" -p $port -U postgres -d postgres -c "
                                 "\"create role async_user login password 'async-pw'\"; "
                                 "echo $port"))
                .trimmed()
                .toInt();
        QVERIFY(port_ > 0);
    }
    // The server is stopped here even when the test failed part way.
    ~Cluster() { shell(QStringLiteral("pg_stop \"$D\"")); }
    int port() const { return port_; }
    // The process is started but not waited on, and the caller owns it. The delay is turned into
    // seconds for sleep (800 ms gives "sleep 0.8"), so the script fires while the statement
    // started after this call is still running.
    QProcess* start(const QString& script, int delayMs) { // runs while the test waits
        auto* p = new QProcess;
        p->setProcessEnvironment(environment());
        p->start(QStringLiteral("bash"),
                 {QStringLiteral("-c"), QStringLiteral("sleep %1; . \"$S/lib/pgcluster.sh\"; %2")
                                            .arg(delayMs / 1000.0)
                                            .arg(script)});
        return p;
    }
    // Blocks for up to 120 s and returns only standard output.
    QByteArray shell(const QString& script) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral(". \"$S/lib/pgcluster.sh\"; ") + script});
        p.waitForFinished(120000);
        return p.readAllStandardOutput();
    }

private:
    // D names the cluster's directory and S names the scripts folder; the shell scripts read both.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("D"), dir_.path());
        env.insert(QStringLiteral("S"), scriptsDir());
        return env;
    }
    QTemporaryDir dir_;
    int port_ = 0;
};

// Returns -1 when getsockopt fails, so a failure can't pass for a real option value of 0.
int socketOption(int fd, int level, int name) {
    int value = 0;
    socklen_t size = sizeof value;
    return getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

} // namespace

class TestDbAsync : public QObject {
    Q_OBJECT

private slots:
    // serverStoppedMidSession uninstalls the wait for one row and installs it again when it
    // finishes.
    void initTestCase() { QueryWait::install(); }
    void cleanupTestCase() { QueryWait::uninstall(); }

    // reset() drops the previous test's connection before the next test uses the new one.
    void init() {
        db_ = testdb::freshEmptyDb();
        conn_.reset(testdb::connect(db_));
    }

    // The window keeps painting, shows the wait display after a moment, and drops the
    // clicks and keys meant for it; the rows come in as usual.
    void windowPaintsAndHoldsInputWhileWaiting() {
        Window w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Dataset ds(conn_.get());
        ds.setSql(kSlowList);
        ds.setParam(QStringLiteral("n"), 4);
        ds.setParam(QStringLiteral("pause"), 1.2);

        QTimer repaint; // something on screen that changes while the statement runs
        QObject::connect(&repaint, &QTimer::timeout, &w, [&w] { w.update(); });
        repaint.start(50);
        bool busyCursor = false, shown = false, quickNotShown = false;
        int paintsBefore = 0;
        after(100, [&] {
            paintsBefore = w.paints;
            // At 100 ms a wait must already exist, but its window must not, because it appears
            // only after kShowAfterMs.
            quickNotShown = QueryWait::current() && !QueryWait::current()->window();
            busyCursor = QGuiApplication::overrideCursor() &&
                         QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
            QTest::mouseClick(w.button, Qt::LeftButton);
            QTest::keyClick(w.button, Qt::Key_Space);
        });
        // By now the wait window must be visible, with its object name and its stop button; a
        // second click is sent to the window and must also be dropped.
        after(QueryWait::kShowAfterMs + 300, [&] {
            QDialog* d = QueryWait::current() ? QueryWait::current()->window() : nullptr;
            shown = d && d->isVisible() && d->objectName() == QStringLiteral("frmAsteptare") &&
                    d->findChild<QPushButton*>(QStringLiteral("btnOpreste"));
            QTest::mouseClick(w.button, Qt::LeftButton);
        });
        // The server pauses for 1.2 s before returning 4 rows, so both timers fire inside this
        // call.
        ds.open();
        repaint.stop();

        QCOMPARE(ds.rowCount(), 4);
        QVERIFY(quickNotShown);
        QVERIFY(busyCursor);
        QVERIFY(shown);
        // The paint count is compared with the snapshot taken at 100 ms, so only paints made
        // during the wait count.
        QVERIFY2(w.paints > paintsBefore, "the window did not paint while the statement ran");
        QCOMPARE(w.clicks, 0);
        // Once the statement ends, the wait is gone and the override cursor has been removed.
        QVERIFY(!QueryWait::current());
        QVERIFY(!QGuiApplication::overrideCursor());
        // Input reaches the window again.
        QTest::mouseClick(w.button, Qt::LeftButton);
        QCOMPARE(w.clicks, 1);
    }

    // Stopping (the button, or Esc) leaves the list as it was, with the message, and the
    // connection serves the next statement.
    void stopKeepsTheList_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Opreste") << false;
        QTest::newRow("Esc") << true;
    }
    void stopKeepsTheList() {
        QFETCH(bool, escape);
        Window w;
        w.show();
        Dataset ds(conn_.get());
        ds.setSql(kSlowList);
        ds.setParam(QStringLiteral("n"), 3);
        ds.setParam(QStringLiteral("pause"), 0);
        // The first open has no pause and loads 3 rows; row 1 is then made current so the test can
        // check that a stopped refresh keeps it.
        ds.open();
        ds.setCurrentRow(1);

        // The refresh asks for 50 rows behind a 60 s pause, so it can only end within the 10 s
        // bound through the stop.
        ds.setParam(QStringLiteral("n"), 50);
        ds.setParam(QStringLiteral("pause"), 60);
        // Depending on the data row, the stop is sent either as Esc to the window or as a click on
        // the wait window's stop button.
        after(QueryWait::kShowAfterMs + 200, [&] {
            QVERIFY(QueryWait::current() && QueryWait::current()->window());
            if (escape)
                QTest::keyClick(&w, Qt::Key_Escape);
            else
                QTest::mouseClick(QueryWait::current()->window()->findChild<QPushButton*>(
                                      QStringLiteral("btnOpreste")),
                                  Qt::LeftButton);
        });
        QElapsedTimer t;
        t.start();
        QString message;
        try {
            // A stopped refresh throws QueryStopped instead of returning; its message is compared
            // below.
            ds.refresh();
        } catch (const jov::db::QueryStopped& e) {
            message = e.message();
        }
        QVERIFY2(t.elapsed() < 10000, "the stop took too long");
        QCOMPARE(message, QStringLiteral("Interogarea a fost oprita."));
        // The list is unchanged: still 3 rows, current row 1, and row 2 still holds 3.
        QCOMPARE(ds.rowCount(), 3);
        QCOMPARE(ds.currentRow(), 1);
        QCOMPARE(ds.value(2, 0).toInt(), 3);
        QVERIFY(conn_->isConnected());
        // The same connection must run another statement after the stop.
        QCOMPARE(QByteArray(conn_->exec(QStringLiteral("select 42")).value(0, 0)), "42");
    }

    // A second statement on a connection whose statement still runs is refused clearly; the
    // first one ends normally.
    void busyConnectionRefusesAnother() {
        QString refused;
        // This fires at 100 ms, while the outer pg_sleep(0.5) is still running on the same
        // connection, so the inner exec must throw ConnectionBusy.
        after(100, [&] {
            try {
                conn_->exec(QStringLiteral("select 1"));
            } catch (const jov::db::ConnectionBusy& e) {
                refused = e.message();
            }
        });
        // The refused inner call doesn't disturb the outer one, whose second column still holds 7.
        const auto r = conn_->exec(QStringLiteral("select pg_sleep(0.5), 7"));
        QCOMPARE(QByteArray(r.value(0, 1)), "7");
        QCOMPARE(refused, PgConnection::kBusyMessage);
    }

    // The server stops while the connection idles, then while a statement waits: each ends
    // with the connection's message within a bounded time, and the connection works again
    // once the server is back.
    void serverStoppedMidSession_data() {
        QTest::addColumn<bool>("eventLoop");
        QTest::newRow("blocking wait") << false;
        QTest::newRow("wait display") << true;
    }
    void serverStoppedMidSession() {
        QFETCH(bool, eventLoop);
        // The "blocking wait" row runs without QueryWait; the scope guard installs it again in
        // both rows.
        if (!eventLoop)
            QueryWait::uninstall();
        const auto reinstall = qScopeGuard([] { QueryWait::install(); });
        Cluster cluster;
        // Cluster's constructor can fail its QVERIFY without throwing, so the failure is checked
        // here.
        if (QTest::currentTestFailed())
            return;
        PgConnection c;
        jov::db::ConnectionParams p;
        p.host = QStringLiteral("127.0.0.1");
        p.port = cluster.port();
        p.database = QStringLiteral("postgres");
        p.user = QStringLiteral("async_user");
        p.password = QStringLiteral("async-pw");
        c.setParams(p);
        // The first value of a statement, or the message it failed with.
        auto ask = [&c](const char* sql) {
            try {
                return QString::fromUtf8(c.exec(QString::fromLatin1(sql)).value(0, 0));
            } catch (const DbError& e) {
                return e.message();
            }
        };
        QCOMPARE(ask("select 1"), QStringLiteral("1"));
        // Keepalives are on the socket itself.
        const int fd = c.socket();
        QCOMPARE(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 10);
        QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 25000);

        // The statement must throw ConnectionLost within `ms`, with a message that isn't the one
        // used for a stop.
        auto failsWithin = [&](const QString& sql, int ms) {
            QElapsedTimer t;
            t.start();
            QString message;
            try {
                c.exec(sql);
            } catch (const jov::db::ConnectionLost& e) {
                message = e.message();
            }
            QVERIFY2(!message.isEmpty(), "the statement did not fail");
            QVERIFY2(t.elapsed() < ms, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
            QVERIFY2(message != PgConnection::kStoppedMessage, qPrintable(message));
        };

        // Idle: the server goes away and stays away.
        cluster.shell(QStringLiteral("pg_stop \"$D\""));
        failsWithin(QStringLiteral("select 1"), 20000);
        // After the loss the connection reports itself as disconnected, and the next ask() below
        // must reconnect once the server is back.
        QVERIFY(!c.isConnected());
        cluster.shell(QStringLiteral("pg_start \"$D\""));
        QCOMPARE(ask("select 2"), QStringLiteral("2"));

        // Idle: the server restarts between two statements; the next one just works.
        cluster.shell(QStringLiteral("pg_stop \"$D\"; pg_start \"$D\""));
        QCOMPARE(ask("select 3"), QStringLiteral("3"));

        // While a statement waits.
        std::unique_ptr<QProcess> stopper(cluster.start(QStringLiteral("pg_stop \"$D\""), 800));
        failsWithin(QStringLiteral("select pg_sleep(60)"), 20000);
        // Waits for pg_stop to finish before the server is started again.
        QVERIFY(stopper->waitForFinished(60000));
        cluster.shell(QStringLiteral("pg_start \"$D\""));
        QCOMPARE(ask("select 4"), QStringLiteral("4"));
    }

    // "Cauta" held behind a lock and stopped: the tab keeps its rows and the error box shows
    // the message.
    void searchStoppedKeepsTheTab() {
        // The tab at index 2 is used both as the page index and as the tabs[] index.
        constexpr int kToate = 2;
        const QString db = testdb::freshCompanyDb();
        // ScriptedInteraction gathers error messages in ui.errors instead of showing boxes; the
        // guard deletes the form and dmCon and clears the instance on every exit.
        jov::ui::ScriptedInteraction ui;
        jov::ui::Interaction::setInstance(&ui);
        const auto restore = qScopeGuard([] {
            delete frmCautaArticolB2B;
            frmCautaArticolB2B = nullptr;
            delete dmCon;
            dmCon = nullptr;
            jov::ui::Interaction::setInstance(nullptr);
        });
        dmCon = new TdmCon(testdb::sessionSettings(db));
        dmCon->glLoggedIn = true;
        dmCon->glPartener = QStringLiteral("ARDEAL MOTO");
        frmCautaArticolB2B = new TfrmCautaArticolB2B;
        auto& tab = frmCautaArticolB2B->tabs[kToate];
        frmCautaArticolB2B->cxPageControl1->setCurrentIndex(kToate);
        frmCautaArticolB2B->show();
        // This first search fills the tab, giving the row count and first value that a stopped
        // search must leave untouched.
        tab.search->click();
        QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join(u'\n')));
        const int rows = tab.query->rowCount();
        QVERIFY(rows > 0);
        const QString first = tab.query->value(0, 0).toString();

        // Another session holds the articles: the search waits for it.
        const testdb::Env& e = testdb::env();
        // The holder connects as the admin user over the test server's socket to the same company
        // database.
        const QByteArray port = QByteArray::number(e.port), socket = e.socket.toUtf8(),
                         admin = e.admin.toUtf8(), name = db.toUtf8();
        const char* keys[] = {"host", "port", "user", "dbname", nullptr};
        const char* values[] = {socket.constData(), port.constData(), admin.constData(),
                                name.constData(), nullptr};
        PGconn* holder = PQconnectdbParams(keys, values, 0);
        const auto release = qScopeGuard([holder] { PQfinish(holder); });
        // Both statements run in one PQexec, and the transaction stays open, so the lock is held
        // until the rollback below; the status check confirms that the transaction is open.
        PQclear(PQexec(holder, "begin; lock table articol in access exclusive mode"));
        QCOMPARE(PQtransactionStatus(holder), PQTRANS_INTRANS);

        bool shown = false;
        after(QueryWait::kShowAfterMs + 200, [&] {
            shown = QueryWait::current() && QueryWait::current()->window();
            if (shown)
                QueryWait::current()
                    ->window()
                    ->findChild<QPushButton*>(QStringLiteral("btnOpreste"))
                    ->click();
        });
        // The search blocks on the lock until the timer presses the stop button.
        tab.search->click();
        QVERIFY(shown);
        // Exactly one error is shown, and it carries the stop message.
        QCOMPARE(ui.errors, QStringList{PgConnection::kStoppedMessage});
        QCOMPARE(tab.query->rowCount(), rows);
        QCOMPARE(tab.grid->recordCount(), rows);
        QCOMPARE(tab.query->value(0, 0).toString(), first);

        // Once the lock is gone the search runs as before.
        PQclear(PQexec(holder, "rollback"));
        ui.errors.clear();
        tab.search->click();
        QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join(u'\n')));
        QCOMPARE(tab.query->rowCount(), rows);
    }

private:
    // Name of the fresh database that init() creates for each test.
    QString db_;
    // Owns the connection made in init(); the next init() replaces it.
    std::unique_ptr<PgConnection> conn_;
};

QTEST_MAIN(TestDbAsync)
#include "tst_db_async.moc"
