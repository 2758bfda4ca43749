// The warranties screen and its two pickers against the test server: every test case gets a
// fresh company database with two dealers of its own, units invoiced to them around the turn
// of 2021 and warranties in every state (the dealer's own, listed twice, handed over either
// way, of an unknown article, with documents), and drives the screens through their buttons,
// cell buttons and navigators as a user would.

#include "common/db/dataset.h"
#include "common/grid/datagrid.h"
#include "common/platform/recordingplatform.h"
#include "common/ui/interaction.h"
#include "common/ui/scriptedinteraction.h"
#include "session/dmcon.h"
#include "tests/support/griddriver.h"
#include "tests/support/screenfixture.h"
#include "tests/support/testdb.h"
#include "warranties/frmarticolecugarantie.h"
#include "warranties/frmdealeri.h"
#include "warranties/frmgarantii.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using jov::db::Dataset;
using jov::grid::DataGrid;
using testgrid::clickRow;
using testgrid::navButton;
using testgrid::shown;
using testgrid::typeCell;

namespace {

const QString kPartner = QStringLiteral("PTEST");
const QString kOther = QStringLiteral("PALT");
const QString kAskSearch = QStringLiteral("Apasati butonul \"Cauta\"");
const QString kQuestion = QStringLiteral(
    "Atentie, daca aveti documente de garantie asociate cu atricolul (unitatea), acestea se vor "
    "atribui noului articol ales. Sunteti siguri ca doriti sa schimbati articolul (unitatea)?");

// Two dealers, PTEST (two users) and PALT (one user), and a user without a partner. Units:
//   U-2020      invoiced to PTEST on 31.12.2020, no warranty
//   U-2021      invoiced to PTEST on 01.01.2021, no warranty
//   U-TWODOCS   invoiced to PTEST on two invoices, no warranty
//   W-OWN       PTEST's, warranty without documents
//   W-DOCS      PTEST's, warranty with one document
//   W-TWICE     PTEST's on two invoices, one warranty
//   W-HANDED    PTEST's, warranty handed over to PALT
//   W-FROMALT   PALT's, warranty handed over to PTEST
//   W-GONE      no such article; a warranty handed over to PTEST
const char* const kFixture = R"SQL(
insert into partener (partener, den_partener, este_dealer) values
    ('PTEST', 'Dealer de test', true), ('PALT', 'Alt dealer', true);
insert into user_ext (partener, user_ext, p) values
    ('PTEST', 'ion.test', 'x'), ('PTEST', 'maria.test', 'x'), ('PALT', 'alt.test', 'x'),
    (null, 'fara.partener', 'x');
insert into articol (articol, den_articol, producator, grupa_articol, da_nu_unitate)
select a, 'Unitate ' || a, 'Producator test', (select min(grupa_articol) from grupa_articol), true
from unnest(array['U-2020', 'U-2021', 'U-TWODOCS', 'W-OWN', 'W-DOCS', 'W-TWICE', 'W-HANDED',
                  'W-FROMALT']) as a;
insert into doc (data_doc, tip_doc, nr_doc, partener) values
    ('2020-12-31', 'FactCI', 'T20', 'PTEST'),
    ('2021-01-01', 'FactCI', 'T21', 'PTEST'),
    ('2022-03-01', 'FactCI', 'T22', 'PTEST'),
    ('2022-04-01', 'FactCI', 'T23', 'PTEST'),
    ('2022-05-01', 'FactCI', 'TA1', 'PALT');
insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, cant, um) values
    ('2020-12-31', 'FactCI', 'T20', 1, 'U-2020', 1, 'BUC'),
    ('2021-01-01', 'FactCI', 'T21', 1, 'U-2021', 1, 'BUC'),
    ('2021-01-01', 'FactCI', 'T21', 2, 'W-OWN', 1, 'BUC'),
    ('2021-01-01', 'FactCI', 'T21', 3, 'W-DOCS', 1, 'BUC'),
    ('2021-01-01', 'FactCI', 'T21', 4, 'W-HANDED', 1, 'BUC'),
    ('2022-03-01', 'FactCI', 'T22', 1, 'W-TWICE', 1, 'BUC'),
    ('2022-03-01', 'FactCI', 'T22', 2, 'U-TWODOCS', 1, 'BUC'),
    ('2022-04-01', 'FactCI', 'T23', 1, 'W-TWICE', 1, 'BUC'),
    ('2022-04-01', 'FactCI', 'T23', 2, 'U-TWODOCS', 1, 'BUC'),
    ('2022-05-01', 'FactCI', 'TA1', 1, 'W-FROMALT', 1, 'BUC');
insert into e_garantii (articol, nr_garantie, dealer_nou) values
    ('W-OWN', 'G1', null), ('W-DOCS', 'G2', null), ('W-TWICE', 'G3', null),
    ('W-HANDED', 'G4', 'PALT'), ('W-FROMALT', 'G5', 'PTEST'), ('W-GONE', 'G6', 'PTEST');
insert into e_garantii_doc (articol, nume_doc, extensie_doc, continut_doc) values
    ('W-DOCS', 'Certificat', 'pdf', '%PDF-1.4 certificat');
insert into e_scop_achizitie (scop_achizitie) values ('Test scop');
)SQL";

// Every byte value, a NUL among them: a document is kept whole.
QByteArray allBytes() {
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b + QByteArray("\0tail", 5);
}

// What a picker does while it is up: which row to choose (by a field's value; empty: none)
// and whether it ends with OK or with the close box.
struct PickerAct {
    QString field;
    QString value;
    bool ok = true;
};

} // namespace

class TestWarranties : public QObject, public testdb::ScreenFixture {
    Q_OBJECT

    QTemporaryDir viewDir;

    QString warrantyOf(const QString& field, const QString& articol) {
        return value(QStringLiteral("select coalesce(%1, '-') from e_garantii where articol = '%2'")
                         .arg(field, articol));
    }

    Dataset* warranties() { return frmGarantii->dsEGarantii; }
    Dataset* documents() { return frmGarantii->dsEGarantiiDoc; }
    // "articol partener" of the listed warranties, in the list's order.
    QStringList listed() {
        QStringList out;
        for (int r = 0; r < warranties()->rowCount(); ++r)
            out << warranties()->value(r, warranties()->fieldIndex("articol")).toString() + u' ' +
                       warranties()->value(r, warranties()->fieldIndex("partener")).toString();
        return out;
    }

    void showAndSearch() {
        frmGarantii->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmGarantii));
        frmGarantii->cxButtonCauta->click();
        QVERIFY(warranties()->isOpen());
    }
    // Puts the warranties grid's cursor on the warranty of an article, in the given cell.
    void goToWarranty(const QString& articol, const QString& field = QStringLiteral("articol")) {
        const int row = warranties()->locate(QStringLiteral("articol"), articol);
        QVERIFY2(row >= 0, qPrintable(articol));
        clickRow(frmGarantii->cxGrid1, row, field);
        QCOMPARE(warranties()->currentRow(), row);
    }

    // Runs `trigger`; if `picker` comes up meanwhile, what it lists (`listField` of every row)
    // is kept in *seen, then `act` is done in it. Returns whether the picker came up.
    bool withPicker(QDialog* picker, jov::db::Dataset* list, DataGrid* grid, QAbstractButton* ok,
                    const PickerAct& act, const std::function<void()>& trigger,
                    QStringList* seen = nullptr, const QString& listField = {}) {
        bool up = false;
        QTimer::singleShot(0, picker, [&] {
            if (!picker->isVisible())
                return;
            up = true;
            if (seen)
                *seen = testgrid::texts(list, listField);
            if (!act.field.isEmpty()) {
                const int row = list->locate(act.field, act.value);
                if (row >= 0)
                    clickRow(grid, row);
            }
            if (act.ok)
                ok->click();
            else
                picker->close();
        });
        trigger();
        QCoreApplication::processEvents(); // a picker never shown leaves the timer pending
        return up;
    }
    bool withArticles(const PickerAct& act, const std::function<void()>& trigger,
                      QStringList* seen = nullptr) {
        TfrmArticoleCuGarantie* p = frmArticoleCuGarantie;
        return withPicker(p, p->dsArtCuGarantieFactCi, p->cxGrid1, p->ButtonOK, act, trigger, seen,
                          QStringLiteral("articol"));
    }
    bool withDealers(const PickerAct& act, const std::function<void()>& trigger,
                     QStringList* seen = nullptr) {
        TfrmDealeri* p = frmDealeri;
        return withPicker(p, p->dsDealeriUserExt, p->cxGrid1, p->Button1, act, trigger, seen,
                          QStringLiteral("partener"));
    }
    void articleButton() {
        frmGarantii->cxGrid1->runCellButton(frmGarantii->cxGrid1->model()->columnOf("articol"));
    }
    void dealerButton() {
        frmGarantii->cxGrid1->runCellButton(frmGarantii->cxGrid1->model()->columnOf("dealer_nou"));
    }
    void loadButton() {
        frmGarantii->cxGrid2->runCellButton(
            frmGarantii->cxGrid2->model()->columnOf("continut_doc"));
    }
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = viewDir.path() + QStringLiteral("/in/") + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // warranties screen
    void warrantiesListed_data();
    void warrantiesListed();
    void handingOverMovesTheWarranty();
    void choosingTheArticle_data();
    void choosingTheArticle();
    void choosingBeforeTheSearch();
    void loadingADocument_data();
    void loadingADocument();
    void loadingCancelledOrRefused_data();
    void loadingCancelledOrRefused();
    void viewingWritesInsideTheFolder_data();
    void viewingWritesInsideTheFolder();
    void viewingWithoutAFolderOrDocument();
    void purposesReadAtEveryShowing();
    void newUserWalkThrough();

    // pickers
    void articlesOffered();
    void dealersOffered_data();
    void dealersOffered();
};

void TestWarranties::initTestCase() {
    QVERIFY(viewDir.isValid());
    useScriptedServices();
}

void TestWarranties::init() {
    freshCompany({kFixture});
    logIn({kPartner, QStringLiteral("ion.test"), {}});
    make(frmGarantii);
    make(frmArticoleCuGarantie);
    make(frmDealeri);
    platform.view = viewDir.path() + QStringLiteral("/view");
    QDir(platform.view).removeRecursively();
    QDir().mkpath(platform.view);
}

void TestWarranties::cleanup() {
    logOut();
}

// --- warranties screen ---------------------------------------------------------------------

void TestWarranties::warrantiesListed_data() {
    QTest::addColumn<QString>("partner");
    QTest::addColumn<QStringList>("rows");
    // Own units not handed over (one on two invoices: twice), units handed over to the
    // partner whoever they were invoiced to, never a warranty of an unknown article.
    QTest::newRow("PTEST") << kPartner
                           << QStringList{"W-DOCS PTEST", "W-FROMALT PALT", "W-OWN PTEST",
                                          "W-TWICE PTEST", "W-TWICE PTEST"};
    QTest::newRow("PALT") << kOther << QStringList{"W-HANDED PTEST"};
    QTest::newRow("nobody") << QStringLiteral("NIMENI") << QStringList{};
}

void TestWarranties::warrantiesListed() {
    QFETCH(QString, partner);
    QFETCH(QStringList, rows);
    dmCon->glPartener = partner;
    showAndSearch();
    QCOMPARE(listed(), rows);
    QVERIFY(ui.errors.isEmpty());
}

void TestWarranties::handingOverMovesTheWarranty() {
    showAndSearch();
    goToWarranty(QStringLiteral("W-OWN"), QStringLiteral("dealer_nou"));
    QStringList offered;
    QVERIFY(withDealers(
        {QStringLiteral("partener"), kOther, true}, [this] { dealerButton(); }, &offered));
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    // Saved at once.
    QCOMPARE(warrantyOf("dealer_nou", "W-OWN"), kOther);
    QCOMPARE(warranties()->state(), Dataset::State::Browse);
    QVERIFY(!offered.contains(kPartner));

    // Gone from the partner's list at its next search, listed for the new dealer with the
    // partner it was invoiced to.
    frmGarantii->cxButtonCauta->click();
    QVERIFY(!listed().contains(QStringLiteral("W-OWN PTEST")));
    dmCon->glPartener = kOther;
    frmGarantii->cxButtonCauta->click();
    QCOMPARE(listed(), (QStringList{"W-HANDED PTEST", "W-OWN PTEST"}));
}

void TestWarranties::choosingTheArticle_data() {
    QTest::addColumn<QString>("warranty");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("pickerOk");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("pickerShown");
    QTest::addColumn<QString>("savedAs"); // the warranty's article after the row is saved
    QTest::newRow("no documents: no question")
        << "W-OWN" << false << true << false << true << "U-2021";
    QTest::newRow("documents, Cancel") << "W-DOCS" << false << true << true << false << "W-DOCS";
    QTest::newRow("documents, Yes, picker closed")
        << "W-DOCS" << true << false << true << true << "W-DOCS";
    QTest::newRow("documents, Yes, OK") << "W-DOCS" << true << true << true << true << "U-2021";
}

void TestWarranties::choosingTheArticle() {
    QFETCH(QString, warranty);
    QFETCH(bool, answer);
    QFETCH(bool, pickerOk);
    QFETCH(bool, asked);
    QFETCH(bool, pickerShown);
    QFETCH(QString, savedAs);
    showAndSearch();
    goToWarranty(warranty);
    const int docs = documents()->rowCount();
    ui.answers << answer;
    const bool up = withArticles({QStringLiteral("articol"), QStringLiteral("U-2021"), pickerOk},
                                 [this] { articleButton(); });
    QCOMPARE(up, pickerShown);
    QCOMPARE(ui.questions, asked ? QStringList{kQuestion} : QStringList{});
    QVERIFY(ui.errors.isEmpty());
    const bool changed = savedAs != warranty;
    QCOMPARE(warranties()->asString("articol"), savedAs);
    QCOMPARE(warranties()->state(),
             changed ? Dataset::State::Edit : Dataset::State::Browse); // saved on leaving
    QVERIFY(frmGarantii->cxGrid1->post());
    QCOMPARE(
        value(QStringLiteral("select count(*) from e_garantii where articol = '%1'").arg(savedAs)),
        QStringLiteral("1"));
    // The documents went along with the article, and show again under it.
    QCOMPARE(
        value(
            QStringLiteral("select count(*) from e_garantii_doc where articol = '%1'").arg(savedAs))
            .toInt(),
        docs);
    QCOMPARE(documents()->rowCount(), docs);
}

void TestWarranties::choosingBeforeTheSearch() {
    // The cell button needs a row; the handler itself refuses before the search.
    frmGarantii->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmGarantii));
    const bool up =
        withArticles({}, [] { jov::ui::runHandler([] { frmGarantii->chooseArticle(); }); });
    QVERIFY(!up);
    QCOMPARE(ui.errors, QStringList{kAskSearch});
}

void TestWarranties::loadingADocument_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("extension");
    QTest::newRow("several dots, case kept") << "scan.final.PDF"
                                             << "PDF";
    QTest::newRow("no dot") << "scan"
                            << "";
    QTest::newRow("dot in the folder only") << "dosar.v2/scan"
                                            << "";
    QTest::newRow("ten characters") << "poza.abcdefghij"
                                    << "abcdefghij";
}

void TestWarranties::loadingADocument() {
    QFETCH(QString, file);
    QFETCH(QString, extension);
    showAndSearch();
    goToWarranty(QStringLiteral("W-OWN"));
    QVERIFY(frmGarantii->cxGrid2->insertRecord());
    typeCell(frmGarantii->cxGrid2, QStringLiteral("nume_doc"), QStringLiteral("Factura client"));
    ui.openChoices << writeFile(file, allBytes());
    loadButton();
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(ui.openDialogs.size(), 1);
    QCOMPARE(ui.openDialogs[0].filter, QString());
    QCOMPARE(ui.openDialogs[0].path, QString());
    QVERIFY(frmGarantii->cxGrid2->post());
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));

    QCOMPARE(value("select coalesce(extensie_doc, '') from e_garantii_doc where articol = 'W-OWN'"),
             extension);
    QCOMPARE(value("select encode(continut_doc, 'hex') from e_garantii_doc where articol = "
                   "'W-OWN'"),
             QString::fromLatin1(allBytes().toHex()));
    // Read back with the database's time, shown in its format.
    QCOMPARE(documents()->rowCount(), 1);
    QVERIFY(!documents()->isNull("data_ins"));
    QCOMPARE(shown(frmGarantii->cxGrid2, 0, "data_ins"),
             documents()->value("data_ins").toDateTime().toString("dd.MM.yyyy hh:mm:ss"));
}

void TestWarranties::loadingCancelledOrRefused_data() {
    QTest::addColumn<QString>("file"); // empty: the dialog is cancelled
    QTest::addColumn<qint64>("size");  // -1: the file does not exist
    QTest::addColumn<QString>("error");
    QTest::newRow("cancelled") << "" << qint64(0) << "";
    QTest::newRow("extension of 11") << "poza.abcdefghijk" << qint64(10)
                                     << "Extensia fisierului \"abcdefghijk\" are mai mult de 10 "
                                        "caractere; documentul nu a fost incarcat";
    QTest::newRow("too large") << "mare.bin" << TfrmGarantii::kMaxDocumentBytes + 1
                               << "un document poate avea cel mult 500 MB";
    QTest::newRow("unreadable") << "lipsa.pdf" << qint64(-1) << "nu poate fi citit";
}

void TestWarranties::loadingCancelledOrRefused() {
    QFETCH(QString, file);
    QFETCH(qint64, size);
    QFETCH(QString, error);
    showAndSearch();
    goToWarranty(QStringLiteral("W-DOCS"));
    clickRow(frmGarantii->cxGrid2, 0, QStringLiteral("continut_doc"));
    const QByteArray before = documents()->value("continut_doc").toByteArray();
    if (!file.isEmpty()) {
        QString path = viewDir.path() + QStringLiteral("/in/") + file;
        if (size >= 0) {
            path = writeFile(file, {});
            QFile f(path);
            QVERIFY(f.resize(size)); // sparse: no disk space taken
        }
        ui.openChoices << path;
    }
    loadButton();
    if (error.isEmpty())
        QVERIFY(ui.errors.isEmpty());
    else
        QVERIFY2(ui.errors.size() == 1 && ui.errors[0].contains(error),
                 qPrintable(ui.errors.join('\n')));
    // The row went into editing before the dialog and kept what it had.
    QCOMPARE(documents()->state(), Dataset::State::Edit);
    QCOMPARE(documents()->asString("extensie_doc"), QStringLiteral("pdf"));
    QCOMPARE(documents()->value("continut_doc").toByteArray(), before);
    QVERIFY(frmGarantii->cxGrid2->cancel());
    QCOMPARE(value("select encode(continut_doc, 'escape') from e_garantii_doc where articol = "
                   "'W-DOCS'"),
             QStringLiteral("%PDF-1.4 certificat"));
}

void TestWarranties::viewingWritesInsideTheFolder_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("written"); // inside the viewing folder; empty: refused
    QTest::newRow("plain name") << "Certificat garantie"
                                << "pdf"
                                << "Certificat garantie.pdf";
    QTest::newRow("absolute path") << "@/elsewhere/evil"
                                   << "pdf"
                                   << "evil.pdf";
    QTest::newRow("backslashes and dots") << "..\\..\\evil"
                                          << "PDF"
                                          << "evil.PDF";
    QTest::newRow("relative path up") << "../../evil"
                                      << "txt"
                                      << "evil.txt";
    QTest::newRow("dots within a name") << "scan..final"
                                        << "pdf"
                                        << "scan..final.pdf";
    QTest::newRow("name that is a folder") << "dosar/"
                                           << "pdf"
                                           << "";
    QTest::newRow("name ..") << ".."
                             << "pdf"
                             << "";
    QTest::newRow("extension with a separator") << "evil"
                                                << "x/../../y"
                                                << "";
    QTest::newRow("control character") << "a\tb"
                                       << "pdf"
                                       << "";
#ifdef Q_OS_WIN
    QTest::newRow("relative to a drive") << "C:evil"
                                         << "pdf"
                                         << "evil.pdf";
#endif
}

void TestWarranties::viewingWritesInsideTheFolder() {
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(QString, written);
    const QString elsewhere = viewDir.path() + QStringLiteral("/elsewhere");
    QDir(elsewhere).removeRecursively();
    QDir().mkpath(elsewhere);
    name.replace(QStringLiteral("@"), viewDir.path());
    // Another dealer wrote the document's name and extension.
    testdb::adminExec(db, QStringLiteral("update e_garantii_doc set nume_doc = $q$%1$q$, "
                                         "extensie_doc = $q$%2$q$, continut_doc = '\\x%3' "
                                         "where articol = 'W-DOCS'")
                              .arg(name, extension, QString::fromLatin1(allBytes().toHex())));
    showAndSearch();
    goToWarranty(QStringLiteral("W-DOCS"));
    QCOMPARE(documents()->rowCount(), 1);
    QByteArray whileOpen;
    platform.onShellExecute = [&](const auto& call) {
        QFile f(call.target);
        if (f.open(QIODevice::ReadOnly))
            whileOpen = f.readAll();
        return 42;
    };
    frmGarantii->ButtonVizualizeazaDoc->click();

    const QStringList inFolder = QDir(platform.view).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList{});
    if (written.isEmpty()) {
        QCOMPARE(ui.errors.size(), 1);
        QVERIFY(platform.calls.isEmpty());
        QCOMPARE(inFolder, QStringList{});
        return;
    }
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(inFolder, QStringList{written});
    QCOMPARE(platform.calls.size(), 1);
    QCOMPARE(platform.calls[0].verb, QStringLiteral("open"));
    QCOMPARE(platform.calls[0].target, QDir::toNativeSeparators(platform.view + u'/' + written));
    QCOMPARE(whileOpen, allBytes());
}

void TestWarranties::viewingWithoutAFolderOrDocument() {
    showAndSearch();
    goToWarranty(QStringLiteral("W-OWN")); // no documents
    frmGarantii->ButtonVizualizeazaDoc->click();
    QCOMPARE(ui.errors, QStringList{"Nu este selectat nici un document"});
    goToWarranty(QStringLiteral("W-DOCS"));
    platform.view.clear(); // no folder of the user's own can be had
    frmGarantii->ButtonVizualizeazaDoc->click();
    QCOMPARE(ui.errors.size(), 2);
    QVERIFY(ui.errors[1].contains(QStringLiteral("folder")));
    QVERIFY(platform.calls.isEmpty());
}

void TestWarranties::purposesReadAtEveryShowing() {
    const auto purposes = [] {
        return frmGarantii->cxGrid1->comboItems(QStringLiteral("scop_achizitie"));
    };
    frmGarantii->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmGarantii));
    QVERIFY(purposes().contains(QStringLiteral("Test scop")));
    QVERIFY(!frmGarantii->dsScopAchizitie->isOpen());
    QVERIFY(!warranties()->isOpen()); // the list waits for "Cauta"
    testdb::adminExec(db, "insert into e_scop_achizitie values ('Aaa nou')");
    frmGarantii->hide();
    frmGarantii->show();
    QCOMPARE(purposes().value(0), QStringLiteral("Aaa nou"));
    QCOMPARE(purposes().count(QStringLiteral("Test scop")), 1);
}

// A dealer new to the screen: a warranty through the picker, a document loaded and viewed,
// the warranty handed over to another dealer.
void TestWarranties::newUserWalkThrough() {
    showAndSearch();
    QTest::mouseClick(navButton(frmGarantii->cxGrid1, "navInsert"), Qt::LeftButton);
    QCOMPARE(warranties()->state(), Dataset::State::Insert);
    QStringList offered;
    QVERIFY(withArticles(
        {QStringLiteral("articol"), QStringLiteral("U-TWODOCS"), true}, [this] { articleButton(); },
        &offered));
    // From 2021 on, without a warranty yet, one row per invoice.
    QCOMPARE(offered, (QStringList{"U-2021", "U-TWODOCS", "U-TWODOCS"}));
    QVERIFY(ui.questions.isEmpty());
    QCOMPARE(shown(frmGarantii->cxGrid1, warranties()->currentRow(), "articol"),
             QStringLiteral("U-TWODOCS"));
    typeCell(frmGarantii->cxGrid1, QStringLiteral("client_proprietar"), QStringLiteral("Ion Pop"));
    QVERIFY(frmGarantii->cxGrid1->post());
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(warrantyOf("client_proprietar", "U-TWODOCS"), QStringLiteral("Ion Pop"));
    QCOMPARE(documents()->rowCount(), 0);

    // A document: its row, its name, its file.
    QTest::mouseClick(navButton(frmGarantii->cxGrid2, "navInsert"), Qt::LeftButton);
    QVERIFY(!navButton(frmGarantii->cxGrid2, "navAppend")->isVisible());
    typeCell(frmGarantii->cxGrid2, QStringLiteral("nume_doc"), QStringLiteral("Certificat"));
    ui.openChoices << writeFile(QStringLiteral("certificat.final.PDF"), "%PDF-1.4 walk");
    loadButton();
    QCOMPARE(shown(frmGarantii->cxGrid2, documents()->currentRow(), "continut_doc"),
             QStringLiteral("(binary)"));
    QVERIFY(frmGarantii->cxGrid2->post());
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(documents()->rowCount(), 1);
    QCOMPARE(shown(frmGarantii->cxGrid2, 0, "extensie_doc"), QStringLiteral("PDF"));

    // Viewed: written in the folder and opened.
    frmGarantii->ButtonVizualizeazaDoc->click();
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(platform.calls.size(), 1);
    QFile viewed(platform.view + QStringLiteral("/Certificat.PDF"));
    QVERIFY(viewed.open(QIODevice::ReadOnly));
    QCOMPARE(viewed.readAll(), QByteArray("%PDF-1.4 walk"));
#ifndef Q_OS_WIN // there the view folder's ACL keeps others out (tst_platform_windows)
    QCOMPARE(viewed.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
#endif

    // Handed over: the other dealer's list has it, with its document.
    goToWarranty(QStringLiteral("U-TWODOCS"), QStringLiteral("dealer_nou"));
    QVERIFY(withDealers({QStringLiteral("partener"), kOther, true}, [this] { dealerButton(); }));
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(warrantyOf("dealer_nou", "U-TWODOCS"), kOther);
    QCOMPARE(documents()->rowCount(), 1);
    dmCon->glPartener = kOther;
    frmGarantii->cxButtonCauta->click();
    QVERIFY(listed().contains(QStringLiteral("U-TWODOCS PTEST")));
    goToWarranty(QStringLiteral("U-TWODOCS"));
    QCOMPARE(testgrid::texts(documents(), QStringLiteral("nume_doc")), QStringList{"Certificat"});
}

// --- pickers ---------------------------------------------------------------------------------

void TestWarranties::articlesOffered() {
    TfrmArticoleCuGarantie* p = frmArticoleCuGarantie;
    QCOMPARE(p->ButtonOK->isDefault() || p->ButtonOK->autoDefault(), false);
    showAndSearch();
    goToWarranty(QStringLiteral("W-OWN"));
    // The 31 December 2020 invoice is not offered, the 1 January 2021 one is; the same unit
    // on two invoices twice, each handing back its code; no unit with a warranty.
    QStringList offered;
    QVERIFY(withArticles(
        {QStringLiteral("nr_doc"), QStringLiteral("T23"), true}, [this] { articleButton(); },
        &offered));
    QCOMPARE(offered, (QStringList{"U-2021", "U-TWODOCS", "U-TWODOCS"}));
    QCOMPARE(warranties()->asString("articol"), QStringLiteral("U-TWODOCS"));
    QVERIFY(frmGarantii->cxGrid1->post());

    // Read again at the next showing: the unit that got its warranty is gone, the one that
    // gave it up is offered.
    goToWarranty(QStringLiteral("W-DOCS"));
    ui.answers << true;
    QVERIFY(withArticles(
        {{}, {}, false}, [this] { articleButton(); }, &offered));
    QCOMPARE(offered, (QStringList{"U-2021", "W-OWN"}));
    QCOMPARE(warranties()->asString("articol"), QStringLiteral("W-DOCS"));
}

void TestWarranties::dealersOffered_data() {
    QTest::addColumn<QString>("choice"); // null: the close box
    QTest::addColumn<QString>("dealerNou");
    QTest::newRow("other dealer") << kOther << kOther;
    QTest::newRow("close box") << QString() << "-";
}

void TestWarranties::dealersOffered() {
    QFETCH(QString, choice);
    QFETCH(QString, dealerNou);
    showAndSearch();
    goToWarranty(QStringLiteral("W-OWN"), QStringLiteral("dealer_nou"));
    QStringList offered;
    QVERIFY(withDealers(
        {QStringLiteral("partener"), choice, !choice.isNull()}, [this] { dealerButton(); },
        &offered));
    // Each partner once, never the dealer's own code; the users without one as one empty row.
    QVERIFY(!offered.contains(kPartner));
    QCOMPARE(offered.count(kOther), 1);
    QCOMPARE(offered.count(QString()), 1);
    QCOMPARE(offered.size(), QSet<QString>(offered.begin(), offered.end()).size());
    QCOMPARE(warrantyOf("dealer_nou", "W-OWN"), dealerNou);
    QCOMPARE(warranties()->state(), Dataset::State::Browse);
    QVERIFY(ui.errors.isEmpty());
}

QTEST_MAIN(TestWarranties)
#include "tst_warranties.moc"
