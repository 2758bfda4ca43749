// Start-up, session data module, login and main menu against the real test server.
#include "app/frmmenub2b.h"
#include "app/startup.h"
#include "common/platform/recordingplatform.h"
#include "common/ui/scriptedinteraction.h"
#include "orders/frmcomenzi.h"
#include "reports/frmprocedures.h"
#include "session/dmcon.h"
#include "session/frmloginb2b.h"
#include "tests/support/testdb.h"
#include "tests/support/testsession.h"
#include "warranties/frmdealeri.h"

#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using jov::platform::RecordingPlatform;
using jov::ui::ScriptedInteraction;

namespace {

// Fixed values seeded by freshSession and typed by loginAs; the failure rows derive their wrong
// inputs from these, e.g. kCompany.toUpper() or kCompany with a trailing blank.
const QString kCompany = QStringLiteral("Firma Test SRL");
const QString kPartner = QStringLiteral("PTEST");
const QString kUser = QStringLiteral("ion.popescu");
const QString kPassword = QStringLiteral("s3cret-Pass");

// Returns the server process id of the connection, so secondAttemptSameCompanyKeepsConnection can
// tell whether a second login kept the same session: an equal pid means no reconnect happened.
int backendPid(jov::db::PgConnection* c) {
    return c->backendPid();
}

} // namespace

// Qt Test case that drives the real menu and login windows through the global frmMenuB2B,
// frmLoginB2B and dmCon pointers; init rebuilds them before every test function, so each test
// starts logged out with empty recorded errors.
class TestSession : public QObject {
    Q_OBJECT

    QTemporaryDir appData;
    // Its appDataFolder points at the temporary dir, so the remembered-login file lands there;
    // unwritableFolderStopsBeforeLookup swaps the folder for the length of one login.
    RecordingPlatform platform;
    // Installed as the global interaction; the tests compare against its errors list, and
    // freshSession empties its lists before each test.
    ScriptedInteraction ui;
    // Set by freshSession; companyDb is the database the login is expected to re-point conJov to.
    QString companyDb, directoryDb;

    // A fresh pair of databases: the directory names our company, whose database holds the
    // test user. conJov starts on the default database "postgres"-like stand-in (a second
    // fresh company database), so the login has to re-point it.
    void freshSession() {
        companyDb = testdb::freshCompanyDb();
        directoryDb = testdb::freshDirectoryDb();
        const auto& e = testdb::env();
        // The values are spliced in with arg and not bound as parameters, so kCompany must not
        // contain a quote.
        testdb::adminExec(directoryDb,
                          QStringLiteral("insert into m_firma (nume_firma, ip, port, db_name, "
                                         "activ) values ('%1', '%2', %3, '%4', false)")
                              .arg(kCompany, e.host)
                              .arg(e.port)
                              .arg(companyDb));
        // The %1 placeholder is used in both statements, so the partner row and the user row share
        // kPartner.
        testdb::adminExec(companyDb,
                          QStringLiteral("insert into partener (partener, den_partener) values "
                                         "('%1', 'Partener de test');"
                                         "insert into user_ext (partener, user_ext, p) values "
                                         "('%1', '%2', '%3')")
                              .arg(kPartner, kUser, kPassword));
        // Because this database differs from companyDb, the checks on conJov->params().database
        // pass only if the login switched conJov over.
        const QString defaultDb = testdb::freshCompanyDb();
        // The menu is deleted before dmCon, and the login window is its Qt child, so frmLoginB2B
        // goes with it and is simply reassigned below.
        delete frmMenuB2B;
        delete dmCon;
        // conJov starts on defaultDb and the directory connection on directoryDb.
        dmCon = new TdmCon(testdb::sessionSettings(defaultDb, directoryDb));
        frmMenuB2B = new TfrmMenuB2B;
        frmLoginB2B = new TfrmLoginB2B(frmMenuB2B);
        // Cleared so each test sees only the output of its own login.
        ui.errors.clear();
        ui.messages.clear();
        ui.shown.clear();
    }

    // Presses "Login" on the menu and answers the modal login window as a user would.
    void loginAs(const QString& company, const QString& partner, const QString& user,
                 const QString& password) {
        // The login window is modal, so the click on btnLogin does not return until it closes;
        // this zero-delay timer fills and submits it from inside that modal loop.
        QTimer::singleShot(0, [=] {
            // A failed check here only returns from the lambda; Qt records the failure, but the
            // outer test goes on.
            QVERIFY(frmLoginB2B->isVisible());
            frmLoginB2B->DBEdit1->setText(company);
            frmLoginB2B->DBEdit2->setText(partner);
            frmLoginB2B->DBEdit3->setText(user);
            frmLoginB2B->Edit1->setText(password);
            QTest::mouseClick(frmLoginB2B->cxButton1, Qt::LeftButton);
        });
        QTest::mouseClick(frmMenuB2B->btnLogin, Qt::LeftButton);
        // After a submit the window must have closed, whether the login succeeded or not.
        QVERIFY(!frmLoginB2B->isVisible());
    }

    // Reads the first element of the file's rows array; if the file is missing an empty object is
    // returned, and looking up its fields gives empty strings.
    QJsonObject loginFileRow() {
        QFile f(appData.path() + "/wCompPartUser.json");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        return QJsonDocument::fromJson(bytes).object()["rows"].toArray().first().toObject();
    }

    // Logged in is inferred from the menu hiding cxGroupBox1; isVisibleTo answers even while the
    // menu window itself is not shown.
    bool menuLoggedIn() { return !frmMenuB2B->cxGroupBox1->isVisibleTo(frmMenuB2B); }

private slots:
    // Installs the recording platform and the scripted interaction once, before any window is
    // created, so every later test uses them.
    void initTestCase() {
        platform.appDataFolder = appData.path();
        jov::platform::Platform::setInstance(&platform);
        jov::ui::Interaction::setInstance(&ui);
    }
    void init() {
        // Removing the remembered-login file makes each test start as a first run unless it writes
        // the file itself.
        QFile::remove(appData.path() + "/wCompPartUser.json");
        freshSession();
    }
    void cleanupTestCase() {
        // Deletes in the same order as freshSession, menu before dmCon, then detaches the global
        // instances so nothing still points at members of this object once it is destroyed.
        delete frmMenuB2B;
        delete dmCon;
        jov::ui::Interaction::setInstance(nullptr);
        jov::platform::Platform::setInstance(nullptr);
    }

    void beforeLoginEverythingIsEmpty() {
        // Right after construction only conJov is connected; the directory connection conJovMob
        // stays closed until a login needs it.
        QVERIFY(dmCon->conJov->isConnected());
        QVERIFY(!dmCon->conJovMob->isConnected());
        QVERIFY(!dmCon->glLoggedIn);
        QVERIFY(dmCon->glPartener.isEmpty() && dmCon->glCompany.isEmpty() &&
                dmCon->glJasIP.isEmpty());
        QVERIFY(!frmMenuB2B->cxGroupBox2->isVisibleTo(frmMenuB2B));
        QCOMPARE(frmMenuB2B->cxLabel1->text(), QStringLiteral("versiune din 09.04.2025"));
    }

    void successfulLogin() {
        loginAs(kCompany, kPartner, kUser, kPassword);
        QCOMPARE(ui.errors, QStringList());
        QVERIFY(dmCon->glLoggedIn);
        QCOMPARE(dmCon->glPartener, kPartner);
        QCOMPARE(dmCon->glCompany, kCompany);
        QCOMPARE(dmCon->glUserExt, kUser);
        // The operator name is expected to be JOV with a non-empty password;
        // missingOperatorStillLogsIn covers the case where its emitent row is gone.
        QCOMPARE(dmCon->glUserJOV, QStringLiteral("JOV"));
        QVERIFY(!dmCon->glUserJOVPass.isEmpty());
        QCOMPARE(dmCon->glDataBase, companyDb);
        QCOMPARE(dmCon->conJov->params().database, companyDb);
        QVERIFY(dmCon->dsUserExt->isOpen());
        QVERIFY(!dmCon->conJovMob->isConnected()); // on demand: closed after the lookup
        QVERIFY(menuLoggedIn());
        // The title is user, partner and company separated by commas and padded with one space on
        // each side, e.g. " ion.popescu, PTEST, Firma Test SRL ".
        QCOMPARE(frmMenuB2B->cxGroupBox2->title(),
                 QStringLiteral(" %1, %2, %3 ").arg(kUser, kPartner, kCompany));
        // The remembered login: the three fields as typed and never the password.
        const QJsonObject row = loginFileRow();
        QCOMPARE(row["company"].toString(), kCompany);
        QCOMPARE(row["partner"].toString(), kPartner);
        QCOMPARE(row["userName"].toString(), kUser);
        // The raw bytes are searched, not just the parsed fields, so the password cannot be
        // present under some other key.
        QFile f(appData.path() + "/wCompPartUser.json");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains(kPassword.toUtf8()));
    }

    void failedLogins_data() {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        // Tells whether the password box is refilled at the next show: yes when the company lookup
        // failed, no for a wrong password.
        QTest::addColumn<bool>("passwordKept");
        QTest::newRow("wrong password") << kCompany << "nope"
                                        << "User, Password eronate" << false;
        QTest::newRow("unknown company")
            << "Nu Exista" << kPassword << "Companie inexistenta" << true;
        // The server's equality: case and blanks count.
        QTest::newRow("company case")
            << kCompany.toUpper() << kPassword << "Companie inexistenta" << true;
        QTest::newRow("company blank")
            << kCompany + " " << kPassword << "Companie inexistenta" << true;
    }
    void failedLogins() {
        QFETCH(QString, company);
        QFETCH(QString, password);
        QFETCH(QString, error);
        QFETCH(bool, passwordKept);
        loginAs(company, kPartner, kUser, password);
        // Exactly one error must be recorded, the message of this row.
        QCOMPARE(ui.errors, QStringList{error});
        QVERIFY(!dmCon->glLoggedIn);
        QVERIFY(!menuLoggedIn());
        QVERIFY(frmMenuB2B->btnLogin->isVisibleTo(frmMenuB2B));
        // The file holds what was typed, whatever the outcome.
        QCOMPARE(loginFileRow()["company"].toString(), company);
        // At the next show the boxes come back; the password only when the lookup failed.
        QTimer::singleShot(0, [=] {
            QCOMPARE(frmLoginB2B->DBEdit1->text(), company);
            QCOMPARE(frmLoginB2B->DBEdit3->text(), kUser);
            QCOMPARE(frmLoginB2B->Edit1->text(), passwordKept ? password : QString());
            // On reopening, the focus is expected in the password box.
            QCOMPARE(QApplication::focusWidget(), frmLoginB2B->Edit1);
            // reject closes the modal window without submitting, which lets the click on btnLogin
            // below return.
            frmLoginB2B->reject(); // closed by its title bar
        });
        QTest::mouseClick(frmMenuB2B->btnLogin, Qt::LeftButton);
        QVERIFY(!menuLoggedIn());
    }

    void missingOperatorStillLogsIn() {
        // Without the JOV row in emitent one error is shown but the login still completes; the
        // values derived from that row, glDataBase and glJasIP among them, stay empty.
        testdb::adminExec(companyDb, "delete from emitent where emitent = 'JOV'");
        loginAs(kCompany, kPartner, kUser, kPassword);
        QCOMPARE(ui.errors, QStringList{"User JOV, inexistent"});
        QVERIFY(dmCon->glLoggedIn);
        QVERIFY(menuLoggedIn());
        QVERIFY(dmCon->glUserJOVPass.isEmpty());
        QVERIFY(dmCon->glDataBase.isEmpty());
        QVERIFY(dmCon->glJasIP.isEmpty());
    }

    void nullsAndMissingSettingsRowDoNotStopLogin() {
        // A null operator password and an empty eu table give no error at all; only the values
        // read from them stay empty.
        testdb::adminExec(companyDb, "update emitent set operator_parola = null; delete from eu");
        loginAs(kCompany, kPartner, kUser, kPassword);
        QCOMPARE(ui.errors, QStringList());
        QVERIFY(dmCon->glLoggedIn);
        QVERIFY(dmCon->glUserJOVPass.isEmpty());
        QVERIFY(dmCon->glJasIP.isEmpty());
    }

    void secondAttemptSameCompanyKeepsConnection() {
        // A wrong password still re-points conJov to companyDb because the company was found; the
        // pid comparison then shows that the second attempt reuses that connection instead of
        // reconnecting.
        loginAs(kCompany, kPartner, kUser, "wrong");
        QCOMPARE(dmCon->conJov->params().database, companyDb);
        const int pid = backendPid(dmCon->conJov);
        QVERIFY(pid != 0);
        loginAs(kCompany, kPartner, kUser, kPassword);
        QVERIFY(dmCon->glLoggedIn);
        QCOMPARE(backendPid(dmCon->conJov), pid);
    }

    // A corrupt remembered-login file is treated like no file: the boxes open empty, and the next
    // submit overwrites the file.
    void firstStartAndBrokenLoginFile() {
        QFile f(appData.path() + "/wCompPartUser.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
        f.close();
        // Nothing is captured, since kCompany is a namespace constant.
        QTimer::singleShot(0, [] {
            QVERIFY(frmLoginB2B->DBEdit1->text().isEmpty());
            QVERIFY(frmLoginB2B->DBEdit2->text().isEmpty());
            frmLoginB2B->DBEdit1->setText(kCompany);
            QTest::mouseClick(frmLoginB2B->cxButton1, Qt::LeftButton);
        });
        QTest::mouseClick(frmMenuB2B->btnLogin, Qt::LeftButton);
        QCOMPARE(loginFileRow()["company"].toString(), kCompany); // replaced
    }

    void unwritableFolderStopsBeforeLookup() {
        // A folder that does not exist makes saving the login file fail; exactly one error and the
        // kept password show that the login stopped before the database lookup.
        platform.appDataFolder = appData.path() + "/missing/folder";
        loginAs(kCompany, kPartner, kUser, kPassword);
        // Restored before the checks, because a failing QCOMPARE returns early and would otherwise
        // leave later tests writing to the missing folder.
        platform.appDataFolder = appData.path();
        QCOMPARE(ui.errors.size(), 1);
        QVERIFY(!ui.errors.first().isEmpty());
        QVERIFY(!dmCon->glLoggedIn);
        QCOMPARE(frmLoginB2B->Edit1->text(), kPassword); // no lookup was made
    }

    void directoryWithoutTlsIsRefused() {
        // Only the directory connection is redirected to a port without TLS, so the login must
        // fail with an error that mentions SSL.
        testdb::NoTlsServer noTls;
        jov::db::ConnectionParams p = dmCon->conJovMob->params();
        p.port = noTls.port();
        dmCon->conJovMob->setParams(p);
        loginAs(kCompany, kPartner, kUser, kPassword);
        QCOMPARE(ui.errors.size(), 1);
        // QVERIFY2 prints the actual message when the text check fails.
        QVERIFY2(ui.errors.first().contains("SSL", Qt::CaseInsensitive),
                 qPrintable(ui.errors.first()));
        QVERIFY(!dmCon->glLoggedIn);
    }

    // A settings file that asks for less than TLS on the directory still gets TLS.
    void directoryTlsNeverBelowRequire_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("disable") << int(jov::db::SslMode::Disable);
        QTest::newRow("prefer") << int(jov::db::SslMode::Prefer);
    }
    // dmCon is rebuilt from settings whose directory asks for Disable or Prefer; the expected SSL
    // error shows that the connection still insists on TLS.
    void directoryTlsNeverBelowRequire() {
        QFETCH(int, mode);
        testdb::NoTlsServer noTls;
        jov::session::Settings s = dmCon->settings();
        s.directory.port = noTls.port();
        s.directory.sslMode = jov::db::SslMode(mode);
        // Same rebuild sequence as freshSession: menu first, then dmCon, then new windows on the
        // new module.
        delete frmMenuB2B;
        delete dmCon;
        dmCon = new TdmCon(s);
        frmMenuB2B = new TfrmMenuB2B;
        frmLoginB2B = new TfrmLoginB2B(frmMenuB2B);
        loginAs(kCompany, kPartner, kUser, kPassword);
        QCOMPARE(ui.errors.size(), 1);
        QVERIFY2(ui.errors.first().contains("SSL", Qt::CaseInsensitive),
                 qPrintable(ui.errors.first()));
        QVERIFY(!dmCon->glLoggedIn);
    }

    // Each group of the menu holds the registered screens' buttons, top to bottom, disabled
    // until their screens are set.
    void menuButtons_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("buttons"); // objectName=caption
        QTest::newRow("orders and pre-orders")
            << "cxGroupBoxComenziiPrecomenzi"
            << QStringList{"btnComenzi=Comenzi",
                           "cxButtonPrecomenzi=Precomenzi",
                           "cxButtonAlocariPrecomenzi=Alocari precomenzi",
                           "btnRestDePlata=Rest de plata la data",
                           "cxButton1=Facturi si plati aferente",
                           "cxButton2=Balanta Client",
                           "cxButton3=Analiza vanzari",
                           "btnRestPlataCurent=Rest de plata curent"};
        QTest::newRow("warranties")
            << "cxGroupBoxGarantii" << QStringList{"cxButtonGarantii=Garantii"};
    }
    void menuButtons() {
        QFETCH(QString, group);
        QFETCH(QStringList, buttons);
        auto* box = frmMenuB2B->findChild<QGroupBox*>(group);
        QVERIFY(box);
        QStringList shown;
        // The layout is walked in order, so the comparison checks the order too; every item must
        // be a disabled push button that button() returns under its objectName.
        for (int i = 0; i < box->layout()->count(); ++i) {
            auto* b = qobject_cast<QPushButton*>(box->layout()->itemAt(i)->widget());
            QVERIFY(b);
            QVERIFY(!b->isEnabled());
            QCOMPARE(frmMenuB2B->button(b->objectName()), b);
            shown << b->objectName() + '=' + b->text();
        }
        QCOMPARE(shown, buttons);
    }

    // The start-up makes every screen once, each button showing its own; the end releases
    // every window it made and no screen pointer outlives it.
    void startUpAndEnd() {
        // Copied before dmCon is deleted, since the settings come from it.
        const jov::session::Settings settings = dmCon->settings();
        delete frmMenuB2B; // with the login
        frmMenuB2B = nullptr;
        // The login window died with its parent menu, so its pointer is cleared by hand as well.
        frmLoginB2B = nullptr;
        delete dmCon;
        // Snapshot of the existing top-level widgets, so the windows createScreens makes can be
        // told apart.
        const QWidgetList before = QApplication::topLevelWidgets();
        jov::app::createScreens(settings);
        // A QPointer turns null when its widget is destroyed, which is how the end checks that
        // every window made here was released.
        QList<QPointer<QWidget>> made;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!before.contains(w))
                made << w;
        QVERIFY(made.contains(frmMenuB2B) && made.contains(frmComenzi) &&
                made.contains(frmProcedures) && made.contains(frmDealeri));
        for (const jov::ui::ScreenRegistration& r : jov::app::screenRegistrations()) {
            // Registrations without a group have no menu button and are skipped; every other
            // button must be enabled now that its screen exists.
            if (!r.button.group)
                continue;
            QPushButton* b = frmMenuB2B->button(r.button.objectName);
            QVERIFY2(b && b->isEnabled(), r.button.objectName);
        }
        jov::app::destroyScreens();
        for (const QPointer<QWidget>& w : made)
            QVERIFY(w.isNull());
        QVERIFY(!frmMenuB2B && !frmLoginB2B && !dmCon);
        QVERIFY(!frmComenzi && !frmProcedures && !frmDealeri);
    }

    void screenButtonShowsOneInstance() {
        loginAs(kCompany, kPartner, kUser, kPassword);
        // A local widget registered as the Comenzi screen; the second click must show the same
        // widget without adding a top-level window.
        QWidget screen;
        frmMenuB2B->setScreen(frmMenuB2B->button("btnComenzi"), &screen);
        frmMenuB2B->show();
        QTest::mouseClick(frmMenuB2B->button("btnComenzi"), Qt::LeftButton);
        QVERIFY(screen.isVisible());
        const int windows = QApplication::topLevelWidgets().size();
        QTest::mouseClick(frmMenuB2B->button("btnComenzi"), Qt::LeftButton);
        QVERIFY(screen.isVisible());
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
        // Unregistered before the local widget goes out of scope, so the menu keeps no pointer to
        // it.
        frmMenuB2B->setScreen(frmMenuB2B->button("btnComenzi"), nullptr);
    }
};

// QTEST_MAIN creates the application object the widgets need and runs the private slots in
// declaration order.
QTEST_MAIN(TestSession)
#include "tst_session.moc"
