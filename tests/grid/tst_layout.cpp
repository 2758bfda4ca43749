// Remembered grid layouts, headless over a real dataset on the test server: what the user does
// with the mouse (a column widened, moved, hidden from the header's menu, sorted, grouped) is
// saved in the user's own settings file when the window hides, comes back when the screen is
// made again, and goes with "Reseteaza aspectul"; a layout saved for other columns is applied
// where it fits; damaged settings are ignored.

#include "common/db/dataset.h"
#include "common/grid/datagrid.h"
#include "common/grid/gridlayout.h"
#include "common/grid/gridparts.h"
#include "common/platform/recordingplatform.h"
#include "common/ui/scriptedinteraction.h"
#include "tests/grid/layoutprobe.h"
#include "tests/support/testdb.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

using jov::db::Dataset;
using jov::grid::DataGrid;
using jov::grid::DatasetModel;
using layoutprobe::Shown;

namespace {

const char* const schema = R"(
create table lines (
  id serial primary key,
  grupa text,
  articol varchar(30) not null,
  cant double precision,
  val numeric(14,4),
  data_doc date,
  data_ins timestamp);
insert into lines (grupa, articol, cant, val, data_doc, data_ins) values
  ('Anvelope', 'ANV-001', 2,   1234.5, '2025-04-09', '2025-04-09 10:11:12'),
  ('Anvelope', 'ANV-002', 1,   0.5,    '2025-04-10', '2025-04-10 08:00:00'),
  ('Jante',    'JNT-010', 4,   0.75,   '2025-03-01', '2025-03-01 00:00:01'),
  ('Jante',    'JNT-011', 1,   -0.25,  null,         null),
  ('Ulei',     'UL-5W30', 3.5, 10,     '2024-12-31', '2024-12-31 23:59:59');
)";

const QStringList usualFields{"id", "grupa", "articol", "cant", "val", "data_doc"};

} // namespace

class TestGridLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void userLayoutSavedRestoredAndReset();
    void layoutKeptPerUser();
    void savedLayoutFitsChangedColumns();
    void damagedSettingsIgnored_data();
    void damagedSettingsIgnored();
    void unnamedGridRemembersNothing();

private:
    // A screen "frmLayout" holding the grid "cxGrid1" (inside an unnamed panel) over the
    // lines, with the given columns (id hidden, as screens hide keys).
    void makeScreen(const QStringList& fields = usualFields);
    Shown shown() const;
    int col(const QString& field) const { return grid->model()->columnOf(field); }
    QPoint captionCentre(const QString& field) const;
    void dragHeader(QPoint from, QPoint to);
    void dropOnGroupBox(const QString& field);
    void chooseFromHeaderMenu(const char* actionName);
    QString savedValue() const; // the settings' text under this grid's key

    jov::ui::ScriptedInteraction ui;
    jov::platform::RecordingPlatform platform;
    QTemporaryDir home;
    QString settingsPath;
    QString db;
    jov::db::PgConnection* conn = nullptr;
    std::unique_ptr<Dataset> ds;
    std::unique_ptr<QWidget> screen;
    DataGrid* grid = nullptr;
    QHeaderView* header = nullptr;
};

void TestGridLayout::initTestCase() {
    jov::ui::Interaction::setInstance(&ui);
    jov::platform::Platform::setInstance(&platform);
    QVERIFY(home.isValid());
    // A folder not made yet: the first save makes it.
    settingsPath = home.filePath(QStringLiteral("config/jovb2b/user.ini"));
    qputenv("JOV_USER_SETTINGS", settingsPath.toUtf8());
    QCOMPARE(jov::grid::layoutSettingsPath(), settingsPath);
    db = testdb::freshEmptyDb();
    testdb::adminExec(db,
                      QString::fromUtf8(schema) +
                          QStringLiteral("alter table lines owner to %1;").arg(testdb::env().user));
}

void TestGridLayout::init() {
    ui = jov::ui::ScriptedInteraction();
    QLocale::setDefault(QLocale::c());
    QFile::remove(settingsPath);
    DataGrid::setLayoutUser(QStringLiteral("Firma SRL/P001/ion"));
    conn = testdb::connect(db);
    ds = std::make_unique<Dataset>(conn);
    ds->setSql(QStringLiteral("select * from lines order by id"));
    ds->open();
}

void TestGridLayout::cleanup() {
    screen.reset();
    grid = nullptr;
    ds.reset();
    delete conn;
    conn = nullptr;
    DataGrid::setLayoutUser(QString());
}

void TestGridLayout::makeScreen(const QStringList& fields) {
    screen.reset();
    screen = std::make_unique<QWidget>();
    screen->setObjectName(QStringLiteral("frmLayout"));
    auto* panel = new QWidget(screen.get());
    (new QVBoxLayout(screen.get()))->addWidget(panel);
    grid = new DataGrid(panel);
    (new QVBoxLayout(panel))->addWidget(grid);
    grid->setObjectName(QStringLiteral("cxGrid1"));
    for (const QString& f : fields)
        grid->addColumn(f).visible(f != QLatin1String("id"));
    grid->setGroupByBoxVisible(true);
    grid->setDataset(ds.get());
    screen->resize(1000, 400);
    screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
    header = grid->view()->horizontalHeader();
}

Shown TestGridLayout::shown() const {
    return layoutprobe::shown(grid, QStringLiteral("articol"));
}

QPoint TestGridLayout::captionCentre(const QString& field) const {
    return layoutprobe::captionCentre(grid, field);
}

void TestGridLayout::dragHeader(QPoint from, QPoint to) {
    layoutprobe::dragHeader(grid, from, to);
}

void TestGridLayout::dropOnGroupBox(const QString& field) {
    QWidget* box = grid->groupByBox();
    QMimeData* mime = jov::grid::dragData(grid->model(), jov::grid::columnMime, col(field));
    QDragEnterEvent enter(QPoint(300, 5), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(QPoint(300, 5), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &dropped);
    delete mime;
}

void TestGridLayout::chooseFromHeaderMenu(const char* actionName) {
    bool found = false;
    QTimer::singleShot(0, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QAction* a = menu ? menu->findChild<QAction*>(QLatin1String(actionName)) : nullptr;
        if (!a) {
            for (QAction* each : menu ? menu->actions() : QList<QAction*>())
                if (each->objectName() == QLatin1String(actionName))
                    a = each;
        }
        found = a && a->isEnabled();
        if (menu)
            menu->close();
        if (found)
            a->trigger();
    });
    emit header->customContextMenuRequested(captionCentre(QStringLiteral("articol")));
    QVERIFY2(found, actionName);
}

QString TestGridLayout::savedValue() const {
    const QSettings settings(settingsPath, QSettings::IniFormat);
    return settings.value(grid->layoutKey()).toString();
}

void TestGridLayout::userLayoutSavedRestoredAndReset() {
    makeScreen();
    const Shown defaults = shown();
    QCOMPARE(defaults.order, usualFields);
    QVERIFY(grid->layoutKey().endsWith(QLatin1String("/frmLayout/cxGrid1")));

    // Widened by its divider, moved to the front, sorted twice, grouped, one column hidden.
    const int articol = col(QStringLiteral("articol"));
    const QPoint edge = layoutprobe::divider(grid, QStringLiteral("articol"));
    dragHeader(edge, edge + QPoint(57, 0));
    QCOMPARE(header->sectionSize(articol),
             defaults.widths[defaults.visible.indexOf("articol")] + 57);
    dragHeader(captionCentre(QStringLiteral("val")), QPoint(3, 5));
    QCOMPARE(header->visualIndex(col(QStringLiteral("val"))), 1); // before grupa; id is hidden
    QCOMPARE(grid->groupedBy(), QStringList());                   // moved sideways: not grouped
    for (int i = 0; i < 2; ++i)
        layoutprobe::clickCaption(grid, QStringLiteral("cant"));
    dropOnGroupBox(QStringLiteral("grupa"));
    chooseFromHeaderMenu("actShow_data_doc");
    QVERIFY(!grid->isColumnShown(QStringLiteral("data_doc")));
    const Shown made = shown();
    QCOMPARE(made.order, (QStringList{"id", "val", "grupa", "articol", "cant", "data_doc"}));
    QCOMPARE(made.visible, (QStringList{"val", "articol", "cant"}));
    QCOMPARE(made.sort, QStringLiteral("cant desc"));
    QCOMPARE(made.groups, QStringList{"grupa asc"});

    QVERIFY(savedValue().isEmpty()); // nothing is written while the window is open
    screen->hide();
    QVERIFY(!savedValue().isEmpty());

    // The screen made again: the same layout once the rows arrive.
    makeScreen();
    QCOMPARE(shown(), made);

    // "Reseteaza aspectul" from the grid's context menu: the screen's own layout, nothing kept.
    QAction* reset = grid->view()->findChild<QAction*>(QStringLiteral("actResetLayout"));
    QVERIFY(reset && grid->view()->actions().contains(reset));
    QCOMPARE(reset->text(), QStringLiteral("Reseteaza aspectul"));
    reset->trigger();
    QCOMPARE(shown(), defaults);
    QVERIFY(savedValue().isEmpty());
    screen->hide();
    QVERIFY(savedValue().isEmpty());
    makeScreen();
    QCOMPARE(shown(), defaults);

    // Reset from the header's menu too; a layout made and the screen destroyed while shown
    // (the program ending) is kept as well.
    dragHeader(captionCentre(QStringLiteral("data_doc")), QPoint(3, 5));
    screen.reset();
    makeScreen();
    QCOMPARE(shown().visible.first(), QStringLiteral("data_doc"));
    chooseFromHeaderMenu("actResetLayout");
    QCOMPARE(shown(), defaults);
    QVERIFY(savedValue().isEmpty());
}

void TestGridLayout::layoutKeptPerUser() {
    makeScreen();
    const Shown defaults = shown();
    const QString ionKey = grid->layoutKey();
    dragHeader(captionCentre(QStringLiteral("cant")), QPoint(3, 5));
    const Shown ions = shown();
    screen->hide();

    DataGrid::setLayoutUser(QStringLiteral("Firma SRL/P001/maria"));
    makeScreen();
    QVERIFY(grid->layoutKey() != ionKey);
    QCOMPARE(shown(), defaults);
    screen->hide();

    DataGrid::setLayoutUser(QStringLiteral("Firma SRL/P001/ion"));
    makeScreen();
    QCOMPARE(shown(), ions);
}

void TestGridLayout::savedLayoutFitsChangedColumns() {
    // Saved over id, grupa, articol, cant, val, data_doc: val first, articol 222 wide,
    // data_doc hidden, sorted by cant descending, grouped by grupa.
    makeScreen();
    header->moveSection(header->visualIndex(col(QStringLiteral("val"))), 0);
    grid->view()->setColumnWidth(col(QStringLiteral("articol")), 222);
    grid->setColumnShown(QStringLiteral("data_doc"), false);
    grid->sortBy(QStringLiteral("cant"), Qt::DescendingOrder);
    grid->groupBy({QStringLiteral("grupa")});
    grid->saveLayout();

    // The screen now has no grupa and a new data_ins between cant and val.
    const QStringList changed{"id", "articol", "cant", "data_ins", "val", "data_doc"};
    makeScreen(changed);
    const Shown s = shown();
    // The saved columns in the saved order, the new one at its own place, and shown.
    QCOMPARE(s.order, (QStringList{"val", "id", "articol", "data_ins", "cant", "data_doc"}));
    QCOMPARE(s.visible, (QStringList{"val", "articol", "data_ins", "cant"}));
    QCOMPARE(header->sectionSize(col(QStringLiteral("articol"))), 222);
    QVERIFY(header->sectionSize(col(QStringLiteral("data_ins"))) > 0);
    QCOMPARE(s.sort, QStringLiteral("cant desc"));
    QCOMPARE(s.groups, QStringList()); // its column is gone
    QCOMPARE(s.rows.mid(0, 3), (QStringList{"JNT-010", "UL-5W30", "ANV-001"}));
}

void TestGridLayout::damagedSettingsIgnored_data() {
    QTest::addColumn<QByteArray>("fileText"); // the whole settings file, or empty
    QTest::addColumn<QString>("value");       // the value under the grid's key
    QTest::addColumn<QStringList>("order");   // empty: the screen's own
    QTest::addColumn<int>("valWidth");        // 0: the screen's own

    QTest::newRow("not JSON") << QByteArray() << "{\"columns\": [" << QStringList() << 0;
    QTest::newRow("not an object") << QByteArray() << "[1, 2, 3]" << QStringList() << 0;
    QTest::newRow("wrong types")
        << QByteArray() << R"({"columns": "val", "sort": [1], "groups": {"field": "grupa"}})"
        << QStringList() << 0;
    QTest::newRow("every column hidden")
        << QByteArray()
        << R"({"columns": [{"field": "grupa", "hidden": true}, {"field": "articol", "hidden": true},
              {"field": "cant", "hidden": true}, {"field": "val", "hidden": true},
              {"field": "data_doc", "hidden": true}]})"
        << QStringList() << 0;
    // Each bad part is dropped on its own; what is sound still applies.
    QTest::newRow("bad parts among good ones")
        << QByteArray()
        << R"({"columns": [{"field": "val", "width": 93}, {"field": "articol", "width": 1e9},
              {"width": 70}, {"field": 42}, {"field": "cant", "width": 80.5},
              {"field": "val", "width": 150}, {"field": "", "hidden": true}, "x", null],
             "sort": {"field": "cant", "order": "sideways"},
             "groups": [{"field": "nope", "order": "asc"}, {"field": "grupa"}]})"
        << QStringList{"id", "grupa", "val", "articol", "cant", "data_doc"} << 93;
    static const char garbage[] = "\x01\xff[layouts\n=\x00\x00\xfe==\n\n[[]]]\n%%\\";
    QTest::newRow("garbage file") << QByteArray(garbage, sizeof garbage - 1) << QString()
                                  << QStringList() << 0;
    QTest::newRow("a list under the key") << QByteArray() << QString() << QStringList() << 0;
}

void TestGridLayout::damagedSettingsIgnored() {
    QFETCH(QByteArray, fileText);
    QFETCH(QString, value);
    QFETCH(QStringList, order);
    QFETCH(int, valWidth);
    makeScreen();
    const Shown defaults = shown();
    const QString key = grid->layoutKey();
    screen.reset();
    if (!fileText.isEmpty()) {
        QFile f(settingsPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(fileText);
    } else {
        QSettings settings(settingsPath, QSettings::IniFormat);
        if (value.isEmpty())
            settings.setValue(key, QStringList{"{\"columns\": []}", "x"});
        else
            settings.setValue(key, value);
    }

    makeScreen();
    Shown expected = defaults;
    if (!order.isEmpty()) {
        expected.order = order;
        expected.visible.clear();
        expected.widths.clear();
        for (const QString& f : order) {
            if (const qsizetype i = defaults.visible.indexOf(f); i >= 0) {
                expected.visible << f;
                expected.widths << (f == QLatin1String("val") && valWidth ? valWidth
                                                                          : defaults.widths[i]);
            }
        }
    }
    QCOMPARE(shown(), expected);

    // The user's next layout is kept over the damaged one.
    dragHeader(captionCentre(QStringLiteral("cant")), QPoint(3, 5));
    const Shown made = shown();
    QCOMPARE(made.visible.first(), QStringLiteral("cant"));
    screen->hide();
    makeScreen();
    QCOMPARE(shown(), made);
}

void TestGridLayout::unnamedGridRemembersNothing() {
    makeScreen();
    const Shown defaults = shown();
    grid->setObjectName(QString());
    QVERIFY(grid->layoutKey().isEmpty());
    dragHeader(captionCentre(QStringLiteral("cant")), QPoint(3, 5));
    screen->hide();
    QVERIFY(!QFile::exists(settingsPath) ||
            QSettings(settingsPath, QSettings::IniFormat).allKeys().isEmpty());
    makeScreen();
    QCOMPARE(shown(), defaults);
}

QTEST_MAIN(TestGridLayout)
#include "tst_layout.moc"
