// The statements' bar chart on its own, built once with each drawing (Qt Charts and the
// chart's own painter): what it shows, its remaking, and its picture.

#include "statements/statementchart.h"

#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using jov::statements::StatementChart;

// Each slot builds its own StatementChart named "cxChart" and drives it directly, so no state
// passes from one slot to the next.
class TestChartDrawing : public QObject {
    Q_OBJECT
private slots:
    void showsWhatItWasGiven_data();
    void showsWhatItWasGiven();
    void remadeOnceAfterSeveralMoves();
    void pictureOfTheBars();
};

// Three cases: a horizontal chart whose 300000 stands beside values of 1 to 6, an upright one with
// a negative amount and a second series of zeros, and a chart with no categories and two empty
// series.
void TestChartDrawing::showsWhatItWasGiven_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QList<double>>("first");
    QTest::addColumn<QList<double>>("second");
    QTest::newRow("across, two series") << int(Qt::Horizontal) << QStringList{"A", "B", "C"}
                                        << QList<double>{1, 2.5, 300000} << QList<double>{4, 0, 6};
    QTest::newRow("upright, negative amounts")
        << int(Qt::Vertical) << QStringList{"01.2025", "02.2025"} << QList<double>{-120.5, 80}
        << QList<double>{0, 0};
    QTest::newRow("nothing") << int(Qt::Vertical) << QStringList{} << QList<double>{}
                             << QList<double>{};
}

// Everything passed to setBars must come back unchanged from the accessors, in order. Asking for a
// series index that does not exist (2, with only two series) must give an empty list, not a
// failure. The resize gives the widget a size so that grab has something to draw.
void TestChartDrawing::showsWhatItWasGiven() {
    QFETCH(int, orientation);
    QFETCH(QStringList, categories);
    QFETCH(QList<double>, first);
    QFETCH(QList<double>, second);
    StatementChart chart(QStringLiteral("cxChart"), Qt::Orientation(orientation));
    chart.setBars(QStringLiteral("Titlu"), categories, {{"Sold", first}, {"Limita", second}});
    QCOMPARE(chart.titleText(), QStringLiteral("Titlu"));
    QCOMPARE(chart.categories(), categories);
    QCOMPARE(chart.seriesNames(), (QStringList{"Sold", "Limita"}));
    QCOMPARE(chart.values(0), first);
    QCOMPARE(chart.values(1), second);
    QCOMPARE(chart.values(2), QList<double>{});
    chart.resize(400, 300);
    QVERIFY(!chart.grab().isNull());
}

// Two invalidations in a row must lead to one remake when the event loop runs, not two. A value
// read after an invalidation, before the loop runs, must remake the chart first.
void TestChartDrawing::remadeOnceAfterSeveralMoves() {
    StatementChart chart(QStringLiteral("cxChart"), Qt::Horizontal);
    int made = 0;
    // The callback writes its own call count as the only bar. The value read back therefore shows
    // which remake produced it: {2} after the second.
    chart.source = [&made](StatementChart& c) {
        ++made;
        c.setBars(QStringLiteral("x"), {"A"}, {{"s", {double(made)}}});
    };
    chart.invalidate();
    chart.invalidate();
    QVERIFY(!chart.isUpToDate());
    QCoreApplication::processEvents();
    QVERIFY(chart.isUpToDate());
    QCOMPARE(made, 1);
    chart.invalidate();
    QCOMPARE(chart.values(0), QList<double>{2}); // read before the event loop: remade first
    QCOMPARE(made, 2);
}

// The empty chart's colours, sampled at every second pixel in both directions, are the baseline.
// The chart with bars must have more than 500 sampled pixels outside that set. The file's size is
// the widget's size times devicePixelRatio, for example 420x280 at a ratio of 2 gives 840x560.
void TestChartDrawing::pictureOfTheBars() {
    QTemporaryDir dir;
    StatementChart chart(QStringLiteral("cxChart"), Qt::Horizontal);
    chart.resize(420, 280);
    const QString path = dir.filePath(QStringLiteral("grafic.png"));

    chart.setBars(QStringLiteral("Gol"), {}, {});
    chart.writePng(path);
    QSet<QRgb> emptyColours;
    const QImage empty(path);
    for (int y = 0; y < empty.height(); y += 2)
        for (int x = 0; x < empty.width(); x += 2)
            emptyColours.insert(empty.pixel(x, y));

    chart.setBars(QStringLiteral("Vechime"), {"0-30", "31-60", "peste 60"},
                  {{"Rest", {1000, 250, 4000}}});
    chart.writePng(path);
    const QImage image(path);
    QCOMPARE(image.size(), chart.size() * chart.devicePixelRatio());
    // The bars bring colours the empty chart does not have.
    int newColours = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            newColours += !emptyColours.contains(image.pixel(x, y));
    QVERIFY2(newColours > 500, qPrintable(QString::number(newColours)));

    // A folder that is not there: an error, and the picture written before stays.
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             chart.writePng(dir.filePath(QStringLiteral("nu/exista.png"))));
    // The failed write must not have touched the picture written earlier at the same path.
    QCOMPARE(QImage(path).size(), image.size());
}

QTEST_MAIN(TestChartDrawing)
#include "tst_chart_drawing.moc"
