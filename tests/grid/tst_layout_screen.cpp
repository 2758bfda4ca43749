// A screen's grid keeps the user's layout across the screen's life, against the test server
// (both schemas): the picker of invoiced articles with warranty, its list reordered, widened and
// sorted by the mouse, closed and destroyed, made and shown again, then reset.

#include "common/grid/datagrid.h"
#include "session/dmcon.h"
#include "tests/grid/layoutprobe.h"
#include "tests/support/screenfixture.h"
#include "warranties/frmarticolecugarantie.h"

#include <QAction>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using jov::grid::DataGrid;
using layoutprobe::Shown;

namespace {

// Three invoiced units of the dealer without a warranty yet, and one of another dealer.
const char* const kFixture = R"SQL(
insert into partener (partener, den_partener, este_dealer) values
    ('PTEST', 'Dealer de test', true), ('PALT', 'Alt dealer', true);
insert into articol (articol, den_articol, producator, grupa_articol, da_nu_unitate)
select a, 'Unitate ' || a, 'Producator ' || a, (select min(grupa_articol) from grupa_articol), true
from unnest(array['U-A', 'U-B', 'U-C', 'U-ALT']) as a;
insert into doc (data_doc, tip_doc, nr_doc, partener) values
    ('2022-03-01', 'FactCI', 'T22', 'PTEST'),
    ('2022-04-01', 'FactCI', 'T23', 'PTEST'),
    ('2022-05-01', 'FactCI', 'TA1', 'PALT');
insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, cant, um) values
    ('2022-03-01', 'FactCI', 'T22', 1, 'U-A', 1, 'BUC'),
    ('2022-03-01', 'FactCI', 'T22', 2, 'U-B', 3, 'BUC'),
    ('2022-04-01', 'FactCI', 'T23', 1, 'U-C', 2, 'BUC'),
    ('2022-05-01', 'FactCI', 'TA1', 1, 'U-ALT', 1, 'BUC');
)SQL";

} // namespace

class TestLayoutScreen : public QObject, public testdb::ScreenFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void layoutOutlivesTheScreen();

private:
    void showScreen(); // a new instance, shown as the warranties screen shows it
    Shown shown() const { return layoutprobe::shown(grid(), QStringLiteral("articol")); }
    DataGrid* grid() const { return frmArticoleCuGarantie->cxGrid1; }

    QTemporaryDir home;
    QString settingsPath;
};

void TestLayoutScreen::initTestCase() {
    useScriptedServices();
    QVERIFY(home.isValid());
    settingsPath = home.filePath(QStringLiteral("user.ini"));
    qputenv("JOV_USER_SETTINGS", settingsPath.toUtf8());
}

void TestLayoutScreen::init() {
    freshCompany({kFixture});
    logIn({QStringLiteral("PTEST"), QStringLiteral("ion.test"), {}});
}

void TestLayoutScreen::cleanup() {
    delete frmArticoleCuGarantie; // made anew by showScreen
    frmArticoleCuGarantie = nullptr;
    logOut();
}

void TestLayoutScreen::showScreen() {
    delete frmArticoleCuGarantie;
    frmArticoleCuGarantie = new TfrmArticoleCuGarantie;
    // The warranties screen names the dealer before it shows the picker.
    frmArticoleCuGarantie->dsArtCuGarantieFactCi->setParam(QStringLiteral("pPartener"),
                                                           dmCon->glPartener);
    frmArticoleCuGarantie->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmArticoleCuGarantie));
    QCOMPARE(ui.errors, QStringList());
    QCOMPARE(grid()->recordCount(), 3);
}

void TestLayoutScreen::layoutOutlivesTheScreen() {
    showScreen();
    if (QTest::currentTestFailed())
        return;
    const Shown defaults = shown();
    QCOMPARE(defaults.order.first(), QStringLiteral("data_doc"));

    layoutprobe::dragHeader(grid(), layoutprobe::captionCentre(grid(), QStringLiteral("articol")),
                            QPoint(3, 5));
    const QPoint edge = layoutprobe::divider(grid(), QStringLiteral("producator"));
    layoutprobe::dragHeader(grid(), edge, edge + QPoint(40, 0));
    layoutprobe::clickCaption(grid(), QStringLiteral("cant"));
    layoutprobe::clickCaption(grid(), QStringLiteral("cant"));
    const Shown made = shown();
    QCOMPARE(made.order.first(), QStringLiteral("articol"));
    QCOMPARE(made.rows, (QStringList{"U-B", "U-C", "U-A"}));
    QVERIFY(made.widths != defaults.widths);

    frmArticoleCuGarantie->close();
    QVERIFY(QSettings(settingsPath, QSettings::IniFormat).contains(grid()->layoutKey()));
    showScreen();
    QCOMPARE(shown(), made);

    grid()->resetLayoutAction()->trigger();
    QCOMPARE(shown(), defaults);
    frmArticoleCuGarantie->close();
    showScreen();
    QCOMPARE(shown(), defaults);
}

QTEST_MAIN(TestLayoutScreen)
#include "tst_layout_screen.moc"
