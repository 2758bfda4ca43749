// The charts of the statements against the test server: every test case gets a fresh company
// database with two dealers of its own, one with sales lines in fixed months, one owing invoices
// of various ages in three price groups, and drives the screens through their buttons, grids
// and charts as a user would. The desktop's number format is Romanian, as at the dealers.

#include "common/db/dataset.h"
#include "common/grid/datagrid.h"
#include "common/grid/datasetmodel.h"
#include "common/grid/gridview.h"
#include "common/platform/recordingplatform.h"
#include "common/ui/scriptedinteraction.h"
#include "session/dmcon.h"
#include "statements/frmanalizavanzari.h"
#include "statements/frmrestdeplatacurent.h"
#include "statements/statementchart.h"
#include "tests/support/debtsfixture.h"
#include "tests/support/griddriver.h"
#include "tests/support/screenfixture.h"
#include "tests/support/testdb.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <numeric>

using jov::db::Dataset;
using jov::grid::DataGrid;
using jov::grid::DatasetModel;
using jov::statements::StatementChart;
using testgrid::numbers;
using testgrid::texts;

namespace {

// PVANZ's sales, at fixed dates (value = quantity x price, in lei):
//   V1 2025-01-10  T-P FRANE 2 x 100 = 200, T-L LUBRIFIANTI 1 x 45.5 = 45.5
//   V2 2025-01-31  T-A ACCESORII 3 x 20 = 60
//   (nothing in February)
//   V3 2025-03-01  T-P 1 x 150 = 150, T-S SERVICII 1 x 80 (not stockable: never listed)
//   V4 2025-03-15  T-L 4 x 12.25 = 49
//   V5 2025-04-30  T-A 1 x 19.99 = 19.99, T-P -1 x 100 = -100 (a return)
//   V6 2025-05-01  T-P 1 x 500 = 500
// PTEST owes what tests/support/debtsfixture.h gives it.
const char* const kFixture = R"SQL(
insert into partener (partener, den_partener, este_dealer, limita_creditare_lei) values
    ('PVANZ', 'Dealer cu vanzari', true, 0);
insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_scadenta) values
    ('2025-01-10', 'FactCI', 'V1', 'PVANZ', 'LEI', 1, 245.5, '2025-02-10'),
    ('2025-01-31', 'FactCI', 'V2', 'PVANZ', 'LEI', 1, 60,    '2025-02-28'),
    ('2025-03-01', 'FactCI', 'V3', 'PVANZ', 'LEI', 1, 230,   '2025-04-01'),
    ('2025-03-15', 'FactCI', 'V4', 'PVANZ', 'LEI', 1, 49,    '2025-04-15'),
    ('2025-04-30', 'FactCI', 'V5', 'PVANZ', 'LEI', 1, -80.01, '2025-05-30'),
    ('2025-05-01', 'FactCI', 'V6', 'PVANZ', 'LEI', 1, 500,   '2025-06-01');
insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, cant, um, pret, proc_tva) values
    ('2025-01-10', 'FactCI', 'V1', 1, 'T-P', 2,  'BUC', 100,   0),
    ('2025-01-10', 'FactCI', 'V1', 2, 'T-L', 1,  'BUC', 45.5,  0),
    ('2025-01-31', 'FactCI', 'V2', 1, 'T-A', 3,  'BUC', 20,    0),
    ('2025-03-01', 'FactCI', 'V3', 1, 'T-P', 1,  'BUC', 150,   0),
    ('2025-03-01', 'FactCI', 'V3', 2, 'T-S', 1,  'BUC', 80,    0),
    ('2025-03-15', 'FactCI', 'V4', 1, 'T-L', 4,  'BUC', 12.25, 0),
    ('2025-04-30', 'FactCI', 'V5', 1, 'T-A', 1,  'BUC', 19.99, 0),
    ('2025-04-30', 'FactCI', 'V5', 2, 'T-P', -1, 'BUC', 100,   0),
    ('2025-05-01', 'FactCI', 'V6', 1, 'T-P', 1,  'BUC', 500,   0);
)SQL";

using Values = QList<double>;

// The grid's group sums of a column, grouped by one column: group value -> sum.
struct GroupSums {
    // Group values as text, in the order the model visits their header rows.
    QStringList groups;
    // The sum of each group, at the same index as its group in groups.
    Values sums;
};
// Regroups the grid by groupField, which leaves the grid grouped afterwards. It then walks the
// expanded rows, and for each group header only it takes the group value from the dataset row
// behind that header and the model's group sum. Data rows are skipped.
GroupSums groupSums(DataGrid* grid, const QString& groupField, const QString& sumField) {
    grid->groupBy({groupField});
    DatasetModel* m = grid->model();
    Dataset* ds = grid->dataset();
    // f indexes the dataset's fields, for value(). col is the model column that groupSum expects.
    // The two are looked up separately and must not be swapped.
    const int f = ds->fieldIndex(groupField);
    const int col = m->columnOf(sumField);
    GroupSums out;
    m->visitExpanded([&](const DatasetModel::Visit& v) {
        if (v.kind != DatasetModel::RowKind::GroupHeader)
            return;
        out.groups << ds->value(v.datasetRow, f).toString();
        out.sums << m->groupSum(v.group, col);
    });
    return out;
}

} // namespace

// The fixture provides dmCon, the two screens, the scripted ui, db and platform. init and cleanup
// give every test a fresh company, a login and both screens, and log out after it.
class TestStatementsCharts : public QObject, public testdb::ScreenFixture {
    Q_OBJECT

    void show(QWidget* w) {
        // Waits until the window is exposed, so the charts have their real size before a picture
        // is grabbed or exported.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    // Chooses the dealer with sales lines, fills both date edits and presses the search button.
    // Any error recorded by the scripted interaction fails the test, with all its messages shown
    // one per line.
    void searchSales(const QDate& first, const QDate& last) {
        dmCon->glPartener = QStringLiteral("PVANZ");
        frmAnalizaVanzari->cxDateEdit1->setNullableValue(first);
        frmAnalizaVanzari->cxDateEdit2->setNullableValue(last);
        frmAnalizaVanzari->cxButton1->click();
        QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    }
    // Chooses the dealer who owes invoices and presses the search button on the payments screen.
    // Errors are checked as in searchSales.
    void searchCurrent() {
        dmCon->glPartener = QStringLiteral("PTEST");
        frmRestDePlataCurent->cxButton1->click();
        QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    }
    // Every bar against its expected value (as near as doubles add).
    static void compareBars(const Values& actual, const Values& expected) {
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < actual.size(); ++i)
            QCOMPARE(actual.at(i) + 1.0, expected.at(i) + 1.0); // 1.0: zero compares fuzzily
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void salesByGroupFollowTheFilter_data();
    void salesByGroupFollowTheFilter();
    void salesByMonthOverTwoMonths_data();
    void salesByMonthOverTwoMonths();
    void salesChartFollowsARefresh();

    void ageBucketsAsTheScreenShows_data();
    void ageBucketsAsTheScreenShows();
    void limitAgainstBalanceFollowsTheFilter();

    void pngFromTheContextMenu_data();
    void pngFromTheContextMenu();
    void pngExportCancelledOrRefused();
};

// Fails early if the Romanian format set by main did not take hold. Every date filter and every
// formatted number below relies on it.
void TestStatementsCharts::initTestCase() {
    QCOMPARE(QLocale().name(), QStringLiteral("ro_RO"));
    useScriptedServices();
}

// A new database for each test, so rows added by one test, such as the extra line in
// salesChartFollowsARefresh, never reach another.
void TestStatementsCharts::init() {
    freshCompany({testdb::kDebtsFixture, kFixture});
    logIn({});
    make(frmRestDePlataCurent);
    make(frmAnalizaVanzari);
}

void TestStatementsCharts::cleanup() {
    logOut();
}

// --- sales analysis ----------------------------------------------------------------------------

void TestStatementsCharts::salesByGroupFollowTheFilter_data() {
    // With 01.03–30.04, the sales are: V3 T-P 150 (T-S is left out), V4 T-L 49, V5 T-A 19.99 and
    // T-P -100. That gives ACCESORII 19.99, FRANE 150-100=50 and LUBRIFIANTI 49. "t-p" in lower
    // case still matches T-P. "30.04" keeps only V5's two lines.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<Values>("values");
    QTest::newRow("no filter") << "articol"
                               << "" << QStringList{"ACCESORII", "FRANE", "LUBRIFIANTI"}
                               << Values{19.99, 50, 49};
    QTest::newRow("one article") << "articol"
                                 << "t-p" << QStringList{"FRANE"} << Values{50};
    QTest::newRow("the return only") << "cant"
                                     << "-1" << QStringList{"FRANE"} << Values{-100};
    QTest::newRow("a date") << "data_doc"
                            << "30.04" << QStringList{"ACCESORII", "FRANE"} << Values{19.99, -100};
    QTest::newRow("nothing passes") << "articol"
                                    << "zzz" << QStringList{} << Values{};
}

void TestStatementsCharts::salesByGroupFollowTheFilter() {
    QFETCH(QString, field);
    QFETCH(QString, filter);
    QFETCH(QStringList, groups);
    QFETCH(Values, values);
    show(frmAnalizaVanzari);
    // Two months exactly: by article group.
    searchSales(QDate(2025, 3, 1), QDate(2025, 4, 30));
    DataGrid* g = frmAnalizaVanzari->cxGrid1;
    // The filter is set after the search, and the chart is read at once, with no event loop in
    // between.
    g->setFilterText(field, filter);
    StatementChart* chart = frmAnalizaVanzari->cxChartVanzari;
    QCOMPARE(chart->titleText(), QStringLiteral("Valoare vanzari pe grupa articol"));
    QCOMPARE(chart->categories(), groups);
    compareBars(chart->values(0), values);

    // The grid's own sums over the rows that pass its filter: per group, and in all.
    double total = 0;
    for (double v : chart->values(0))
        total += v;
    // The same 1.0 shift as in compareBars, for a total of the bars against the grid's footer sum
    // over the rows its filter passes.
    QCOMPARE(total + 1.0, g->model()->footerSum(g->model()->columnOf("val_lei")) + 1.0);
    // Comes after every chart check, since it leaves the grid grouped by grupa_articol.
    const GroupSums sums = groupSums(g, "grupa_articol", "val_lei");
    QCOMPARE(chart->categories(), sums.groups);
    compareBars(chart->values(0), sums.sums);
}

void TestStatementsCharts::salesByMonthOverTwoMonths_data() {
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QString>("filter"); // on articol
    QTest::addColumn<QStringList>("months");
    QTest::addColumn<Values>("values");
    // February had no sales: a bar of nothing between the others.
    QTest::newRow("four months") << QDate(2025, 1, 1) << QDate(2025, 4, 30) << ""
                                 << QStringList{"01.2025", "02.2025", "03.2025", "04.2025"}
                                 << Values{305.5, 0, 199, -80.01};
    QTest::newRow("filtered") << QDate(2025, 1, 1) << QDate(2025, 4, 30) << "T-P"
                              << QStringList{"01.2025", "02.2025", "03.2025", "04.2025"}
                              << Values{200, 0, 150, -100};
    // One day past two months already turns the chart from article groups to months.
    QTest::newRow("two months and a day")
        << QDate(2025, 3, 1) << QDate(2025, 5, 1) << ""
        << QStringList{"03.2025", "04.2025", "05.2025"} << Values{199, -80.01, 500};
    // From the first month with sales to the last.
    QTest::newRow("a year") << QDate(2024, 6, 1) << QDate(2025, 6, 1) << "T-A"
                            << QStringList{"01.2025", "02.2025", "03.2025", "04.2025"}
                            << Values{60, 0, 0, 19.99};
}

void TestStatementsCharts::salesByMonthOverTwoMonths() {
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QString, filter);
    QFETCH(QStringList, months);
    QFETCH(Values, values);
    show(frmAnalizaVanzari);
    searchSales(first, last);
    frmAnalizaVanzari->cxGrid1->setFilterText("articol", filter);
    StatementChart* chart = frmAnalizaVanzari->cxChartVanzari;
    QCOMPARE(chart->titleText(), QStringLiteral("Valoare vanzari pe luna"));
    QCOMPARE(chart->categories(), months);
    compareBars(chart->values(0), values);
    // The same sums as the database makes of the same lines.
    const QString sql =
        QStringLiteral("select string_agg(to_char(m, 'MM.YYYY') || '=' || s::text, ';' "
                       "order by m) from (select date_trunc('month', data_doc) as m, "
                       "sum(val_lei) as s from view_b2b_vanzari where partener = 'PVANZ' "
                       "and da_nu_stocabil and data_doc between '%1' and '%2' "
                       "and articol like '%%3%' group by 1) as x")
            .arg(first.toString(Qt::ISODate), last.toString(Qt::ISODate), filter);
    QStringList fromDb;
    const QStringList categories = chart->categories();
    const Values bars = chart->values(0);
    // Only bars that are not zero are kept, because the grouped query has no row for a month
    // without sales. For "four months" this gives "01.2025=305.5;03.2025=199;04.2025=-80.01".
    for (qsizetype i = 0; i < categories.size(); ++i)
        if (bars.at(i) != 0)
            fromDb << categories.at(i) + '=' + QString::number(bars.at(i), 'g', 12);
    QCOMPARE(fromDb.join(';'), testdb::adminQueryValue(db, sql));
}

// This test relies on the chart reading the grid each time a search runs.
void TestStatementsCharts::salesChartFollowsARefresh() {
    show(frmAnalizaVanzari);
    StatementChart* chart = frmAnalizaVanzari->cxChartVanzari;
    // Nothing searched yet: no bars.
    QCOMPARE(chart->categories(), QStringList{});
    searchSales(QDate(2025, 3, 1), QDate(2025, 4, 30));
    QCOMPARE(chart->categories(), (QStringList{"ACCESORII", "FRANE", "LUBRIFIANTI"}));
    // A new line in the period shows at the next search, and a new period changes the kind.
    testdb::adminExec(db,
                      QStringLiteral("insert into doc_poz (data_doc, tip_doc, nr_doc, scv, "
                                     "articol, cant, um, pret, proc_tva) values "
                                     "('2025-03-15', 'FactCI', 'V4', 2, 'T-A', 1, 'BUC', 1, 0)"));
    searchSales(QDate(2025, 3, 1), QDate(2025, 4, 30));
    compareBars(chart->values(0), Values{20.99, 50, 49});
    // January to the end of March is three months, so the chart is by month. March is now 150 + 49
    // + the new 1 = 200.
    searchSales(QDate(2025, 1, 1), QDate(2025, 3, 31));
    QCOMPARE(chart->titleText(), QStringLiteral("Valoare vanzari pe luna"));
    compareBars(chart->values(0), Values{305.5, 0, 200});
    // Without a refresh of its own the chart is remade once the event loop runs.
    frmAnalizaVanzari->cxGrid1->setFilterText("articol", "T-L");
    QCoreApplication::processEvents();
    QVERIFY(chart->isUpToDate());
    QCOMPARE(chart->titleText(), QStringLiteral("Valoare vanzari pe luna"));
    const QList<double> filtered = chart->values(0);
    QCOMPARE(filtered.size(), 3);
    QCOMPARE(std::accumulate(filtered.begin(), filtered.end(), 0.0), 45.5 + 49);
}

// --- current payments due ----------------------------------------------------------------------

void TestStatementsCharts::ageBucketsAsTheScreenShows_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("title");
    QTest::addColumn<Values>("buckets");
    // An empty price group is titled "(fara grupa)". The five buckets go from not yet due to over
    // 90 days.
    QTest::newRow("no group") << ""
                              << "Vechime rest de plata: (fara grupa)" << Values{0, 0, 120, 0, 0};
    QTest::newRow("not due") << "ACCESORII"
                             << "Vechime rest de plata: ACCESORII" << Values{400, 0, 0, 0, 0};
    QTest::newRow("every age") << "PIESE"
                               << "Vechime rest de plata: PIESE" << Values{700, 150, 300, 50, 1000};
}

void TestStatementsCharts::ageBucketsAsTheScreenShows() {
    QFETCH(QString, group);
    QFETCH(QString, title);
    QFETCH(Values, buckets);
    show(frmRestDePlataCurent);
    searchCurrent();
    Dataset* agg = frmRestDePlataCurent->dsDocComRestCurentGapAgg;
    // The row is looked up in the aggregate dataset. viewRow maps it to the grid's row, so that
    // selecting the cell moves the dataset's current row, which the next line checks.
    const int row = agg->locate("gr_articol_pret", group);
    QVERIFY(row >= 0);
    DataGrid* summary = frmRestDePlataCurent->cxGrid1;
    summary->view()->setCurrentIndex(summary->model()->index(
        summary->model()->viewRow(row), summary->model()->firstVisibleColumn()));
    QCOMPARE(agg->currentRow(), row);

    StatementChart* chart = frmRestDePlataCurent->cxChartVechime;
    Dataset* age = frmRestDePlataCurent->dsVechimeRest;
    QCOMPARE(chart->titleText(), title);
    QCOMPARE(chart->categories(), texts(age, "vechime"));
    QCOMPARE(chart->categories(),
             (QStringList{"Nescadent", "1-30 zile", "31-60 zile", "61-90 zile", "Peste 90 zile"}));
    // The bars must match both the age dataset that the screen fills for the selected group and
    // the fixed amounts from the debts fixture.
    compareBars(chart->values(0), numbers(age, "rest_mon_com_lei"));
    compareBars(chart->values(0), buckets);
    QCOMPARE(chart->seriesNames(), QStringList{"Rest de plata (lei)"});
}

void TestStatementsCharts::limitAgainstBalanceFollowsTheFilter() {
    show(frmRestDePlataCurent);
    StatementChart* chart = frmRestDePlataCurent->cxChartLimita;
    QCOMPARE(chart->categories(), QStringList{});
    searchCurrent();
    Dataset* agg = frmRestDePlataCurent->dsDocComRestCurentGapAgg;
    QCOMPARE(chart->titleText(), QStringLiteral("Rest de plata si limita de creditare"));
    QCOMPARE(chart->seriesNames(), (QStringList{"Rest de plata (lei)", "Limita creditare (lei)"}));
    QCOMPARE(chart->categories(), (QStringList{"(fara grupa)", "ACCESORII", "PIESE"}));
    // One category per price group in the aggregate, with two series: the amount owed and the
    // credit limit, each checked against its dataset column and fixed numbers.
    compareBars(chart->values(0), numbers(agg, "rest_mon_com_lei_part_gap"));
    compareBars(chart->values(0), Values{120, 400, 2200});
    compareBars(chart->values(1), numbers(agg, "limita_creditare_lei"));
    compareBars(chart->values(1), Values{100, 50000, 1000});

    // "pies" matches PIESE regardless of case. Both series shrink to that group, and they are read
    // without running the event loop.
    frmRestDePlataCurent->cxGrid1->setFilterText("gr_articol_pret", "pies");
    QCOMPARE(chart->categories(), QStringList{"PIESE"});
    compareBars(chart->values(0), Values{2200});
    compareBars(chart->values(1), Values{1000});
}

// --- export ------------------------------------------------------------------------------------

void TestStatementsCharts::pngFromTheContextMenu_data() {
    QTest::addColumn<bool>("sales");
    QTest::addColumn<QString>("chartName");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    // The proposed name joins the screen's name and the partner's code. A choice without an
    // extension gets ".png" added, and a ".jpg" choice is written as ".png" instead.
    QTest::newRow("sales") << true << "cxChartVanzari"
                           << "Analiza_Vanzari_PVANZ.png"
                           << "vanzari"
                           << "vanzari.png";
    QTest::newRow("age") << false << "cxChartVechime"
                         << "Vechime_Rest_PTEST.png"
                         << "vechime.jpg"
                         << "vechime.png";
    QTest::newRow("limit") << false << "cxChartLimita"
                           << "Limita_Creditare_PTEST.png"
                           << "limita.png"
                           << "limita.png";
}

void TestStatementsCharts::pngFromTheContextMenu() {
    QFETCH(bool, sales);
    QFETCH(QString, chartName);
    QFETCH(QString, proposed);
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QTemporaryDir dir;
    // The save dialog proposes a file inside the app data folder, so it is pointed at the
    // temporary folder.
    platform.appDataFolder = dir.path();
    // The cast gives both sides of the conditional a common pointer type.
    QWidget* screen = sales ? static_cast<QWidget*>(frmAnalizaVanzari) : frmRestDePlataCurent;
    show(screen);
    if (sales)
        searchSales(QDate(2025, 1, 1), QDate(2025, 4, 30));
    else
        searchCurrent();
    auto* chart = screen->findChild<StatementChart*>(chartName);
    QVERIFY(chart);
    QAction* action = chart->exportAction();
    QCOMPARE(action->text(), QStringLiteral("Exporta PNG"));
    QVERIFY(chart->actions().contains(action));
    QCOMPARE(chart->contextMenuPolicy(), Qt::ActionsContextMenu);

    // The scripted dialog answers the one save dialog with this path.
    ui.saveChoices = {dir.filePath(chosen)};
    action->trigger();
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(ui.saveDialogs.size(), 1);
    QCOMPARE(ui.saveDialogs.first().filter, QStringLiteral("*.png"));
    QCOMPARE(ui.saveDialogs.first().path,
             QDir::toNativeSeparators(dir.path()) + QDir::separator() + proposed);
    QCOMPARE(ui.messages, QStringList{"ok"});
    // When the extension was changed, no file may exist under the name the user typed.
    if (chosen != written)
        QVERIFY(!QFileInfo::exists(dir.filePath(chosen)));

    // A real PNG: its signature, read back by the image reader at the chart's size.
    QFile file(dir.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The fixed 8-byte signature every PNG file starts with.
    QCOMPARE(file.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    file.close();
    QImageReader reader(dir.filePath(written));
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), chart->size() * chart->devicePixelRatio());
    // Not a blank picture: the bars and their captions are drawn.
    QSet<QRgb> colours;
    // Sampling every third pixel in both directions is enough to tell the drawn bars and captions
    // from a blank picture.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 3);
}

void TestStatementsCharts::pngExportCancelledOrRefused() {
    QTemporaryDir dir;
    platform.appDataFolder = dir.path();
    show(frmRestDePlataCurent);
    searchCurrent();
    StatementChart* chart = frmRestDePlataCurent->cxChartVechime;
    // Cancelled: nothing written, nothing said.
    chart->exportAction()->trigger();
    QCOMPARE(ui.saveDialogs.size(), 1);
    QVERIFY(ui.shown.isEmpty());
    QVERIFY(QDir(dir.path()).isEmpty());

    // A folder that is not there: the error, no "ok".
    const QString bad = dir.filePath("lipsa/vechime.png");
    ui.saveChoices = {bad};
    chart->exportAction()->trigger();
    QCOMPARE(ui.errors.size(), 1);
    QVERIFY2(
        ui.errors.first().startsWith(
            QStringLiteral("Cannot write the picture '%1'").arg(QDir::toNativeSeparators(bad))),
        qPrintable(ui.errors.first()));
    QVERIFY(ui.messages.isEmpty());

    // A folder where the picture should go: the error, the folder as it was.
    const QString folder = dir.filePath("vechime.png");
    QVERIFY(QDir(dir.path()).mkdir("vechime.png"));
    // Clears what was recorded before, so the second refusal is counted on its own.
    ui = {};
    ui.saveChoices = {folder};
    chart->exportAction()->trigger();
    QCOMPARE(ui.errors.size(), 1);
    QVERIFY2(
        ui.errors.first().startsWith(
            QStringLiteral("Cannot write the picture '%1'").arg(QDir::toNativeSeparators(folder))),
        qPrintable(ui.errors.first()));
    QVERIFY(ui.messages.isEmpty());
    // The existing folder with the picture's name must be left as a folder, and still empty.
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(QDir(folder).isEmpty());
}

// A main of its own instead of QTEST_MAIN, so the locale can be set before anything reads it.
int main(int argc, char** argv) {
    // The user's regional format: a Romanian desktop writes 2,5 and 1.234,50.
    qputenv("LC_ALL", "ro_RO.UTF-8");
    // QApplication is built after LC_ALL is set, so the system locale it takes, and that QLocale()
    // reports in initTestCase, is ro_RO.
    QApplication app(argc, argv);
    TestStatementsCharts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statements_charts.moc"
