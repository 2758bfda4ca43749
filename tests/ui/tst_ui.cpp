/*
 * Tests the jov::ui layer in two ways: real dialogs and real cursors, or a ScriptedInteraction
 * that records what would have been shown. For a real dialog, whenShown queues an inspector on a
 * zero timer before the blocking Interaction call, so the inspector runs inside that dialog's own
 * event loop, checks it and answers it. init sets the display name that every box title must show.
 * cleanup passes a null pointer to Interaction::setInstance, because each installed
 * ScriptedInteraction is a local that dies with its test.
 */
#include "common/db/dberror.h"
#include "common/ui/application.h"
#include "common/ui/handler.h"
#include "common/ui/interaction.h"
#include "common/ui/modalwait.h"
#include "common/ui/scriptedinteraction.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using jov::ui::Interaction;
using jov::ui::ScriptedInteraction;

namespace {

// Runs `inspect` on the modal dialog that the next blocking call shows, from inside that
// dialog's event loop. `inspect` answers it; a dialog still open afterwards (a failed check)
// is cancelled so that the test goes on.
template <class Dialog> void whenShown(std::function<void(Dialog*)> inspect) {
    // The timer is queued before the blocking call and fires only once the dialog's modal loop
    // spins, so the dialog is up by then.
    QTimer::singleShot(0, [inspect] {
        // Cast to QDialog first so that a modal of another kind can still be rejected below.
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        auto* dialog = qobject_cast<Dialog*>(modal);
        if (dialog)
            inspect(dialog);
        else
            QFAIL("no dialog of the expected kind is shown");
        // A failed QCOMPARE inside inspect returns only from inspect, so control reaches here with
        // the dialog still open; rejecting it lets the blocking call return.
        if (modal && modal->isVisible())
            modal->reject();
    });
}

// Records the override cursor's shape while painting and emits painted, which ModalWait can wait
// on.
class PaintCounter : public QWidget {
    Q_OBJECT
public:
    // Holds -1 both before any paint and when a paint ran with no override cursor.
    int cursorShapeWhilePainting = -1;
signals:
    void painted();

protected:
    void paintEvent(QPaintEvent*) override {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        cursorShapeWhilePainting = cursor ? cursor->shape() : -1;
        emit painted();
    }
};

} // namespace

class TestUi : public QObject {
    Q_OBJECT

private slots:
    void init() { QGuiApplication::setApplicationDisplayName(QStringLiteral("JovB2B")); }
    void cleanup() { Interaction::setInstance(nullptr); }

    void errorBoxText_data();
    void errorBoxText();

    void errorBox();
    void messageBox();
    void questionBox_data();
    void questionBox();
    void saveDialog();
    void openDialogCancelled();

    void runHandlerShowsErrors();
    void throwingSlotIsShownAndProgramGoesOn();
    void onClickedRunsHandler();
    void waitCursorNests();
    void modalWaitPaintsWithBusyCursor();
    void modalWaitReturnsWhenAlreadyDone();
};

// The table's rule is that a full stop is appended unless the text ends in a character that sorts
// before '/' or in '?', ':' or the ellipsis. For example, "a," (',' sorts before '/') stays as it
// is, "a/" and "cod 1" become "a/." and "cod 1.", and an inner carriage return does not count.
// Empty text stays empty.
void TestUi::errorBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letter") << "Companie inexistenta"
                            << "Companie inexistenta.";
    QTest::newRow("full stop") << "Gata."
                               << "Gata.";
    QTest::newRow("exclamation sorts before") << "Completati data!"
                                              << "Completati data!";
    QTest::newRow("closing parenthesis sorts before") << "Eroare (x)"
                                                      << "Eroare (x)";
    QTest::newRow("quote sorts before") << "Field 'x'"
                                        << "Field 'x'";
    QTest::newRow("comma sorts before") << "a,"
                                        << "a,";
    QTest::newRow("hyphen sorts before") << "a-"
                                         << "a-";
    QTest::newRow("slash sorts after") << "a/"
                                       << "a/.";
    QTest::newRow("digit") << "cod 1"
                           << "cod 1.";
    QTest::newRow("question mark ends the sentence") << "Sigur?"
                                                     << "Sigur?";
    QTest::newRow("libpq's question") << "Connection refused\nIs the server running on that "
                                         "host and accepting TCP/IP connections?"
                                      << "Connection refused\nIs the server running on that "
                                         "host and accepting TCP/IP connections?";
    QTest::newRow("colon ends the sentence") << "Articole fara pret:"
                                             << "Articole fara pret:";
    QTest::newRow("ellipsis ends the sentence")
        << QString::fromUtf8("Se incarca…") << QString::fromUtf8("Se incarca…");
    QTest::newRow("line break sorts before") << "a\n"
                                             << "a\n";
    QTest::newRow("blank sorts before") << "a "
                                        << "a ";
    QTest::newRow("letter with diacritic")
        << QString::fromUtf8("Eroare ă") << QString::fromUtf8("Eroare ă.");
    QTest::newRow("carriage return inside") << "Nu exista\rAceasta"
                                            << "Nu exista\rAceasta.";
    QTest::newRow("empty") << ""
                           << "";
}

void TestUi::errorBoxText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(jov::ui::errorBoxText(message), shown);
}

// The markup is expected literally because the box uses Qt::PlainText, and the full stop comes
// from errorBoxText.
void TestUi::errorBox() {
    whenShown<QMessageBox>([](QMessageBox* box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("JovB2B"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->text(), QStringLiteral("<b>Companie</b> inexistenta."));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        box->button(QMessageBox::Ok)->click();
    });
    // Blocks until the queued inspector clicks OK.
    Interaction::instance().error(QStringLiteral("<b>Companie</b> inexistenta"));
}

void TestUi::messageBox() {
    whenShown<QMessageBox>([](QMessageBox* box) {
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->text(), QStringLiteral("ok"));
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        box->button(QMessageBox::Ok)->click();
    });
    Interaction::instance().message(QStringLiteral("ok"));
}

void TestUi::questionBox_data() {
    QTest::addColumn<QString>("action"); // how the user answers
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << "yes" << true;
    QTest::newRow("Cancel") << "cancel" << false;
    // Enter gives false because the default button is Cancel, not Yes.
    QTest::newRow("Enter takes the default") << "enter" << false;
    QTest::newRow("Escape") << "escape" << false;
}

void TestUi::questionBox() {
    QFETCH(QString, action);
    QFETCH(bool, yes);
    whenShown<QMessageBox>([action](QMessageBox* box) {
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->windowTitle(), QStringLiteral("JovB2B"));
        QCOMPARE(box->text(), QStringLiteral("Stergeti?"));
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::Cancel);
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
        QCOMPARE(box->escapeButton(), box->button(QMessageBox::Cancel));
        if (action == QLatin1String("yes"))
            box->button(QMessageBox::Yes)->click();
        else if (action == QLatin1String("cancel"))
            box->button(QMessageBox::Cancel)->click();
        else if (action == QLatin1String("enter"))
            QTest::keyClick(box, Qt::Key_Return);
        else
            QTest::keyClick(box, Qt::Key_Escape);
    });
    // question is true only for the Yes row; Cancel, Enter and Escape all end on Cancel.
    QCOMPARE(Interaction::instance().question(QStringLiteral("Stergeti?")), yes);
}

// The proposed full path is expected to be split into the dialog's directory and its preselected
// file, and accepting unchanged hands that same path back.
void TestUi::saveDialog() {
    QTemporaryDir dir;
    const QString proposed = dir.filePath(QStringLiteral("ScadenteLaData.xlsx"));
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("*.xlsx")});
        QCOMPARE(dialog->directory().absolutePath(), dir.path());
        QCOMPARE(dialog->selectedFiles(), QStringList{proposed});
        QMetaObject::invokeMethod(dialog, &QDialog::accept);
    });
    QCOMPARE(Interaction::instance().saveFile(nullptr, QStringLiteral("*.xlsx"), proposed),
             proposed);
}

// A rejected open dialog yields an empty string, not the starting folder.
void TestUi::openDialogCancelled() {
    QTemporaryDir dir;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->directory().absolutePath(), dir.path());
        dialog->reject();
    });
    QCOMPARE(Interaction::instance().openFile(nullptr, QStringLiteral("*.xlsx"), dir.path()),
             QString());
}

// runHandler is true when the callable returns and false when it throws. The message of each
// exception kind is recorded once, in order, and the DbError is recorded by its text, not by its
// code.
void TestUi::runHandlerShowsErrors() {
    ScriptedInteraction scripted;
    Interaction::setInstance(&scripted);
    QVERIFY(jov::ui::runHandler([] {}));
    QVERIFY(!jov::ui::runHandler([] { throw jov::Error(QStringLiteral("Companie inexistenta")); }));
    QVERIFY(!jov::ui::runHandler([] {
        throw jov::db::DbError(QStringLiteral("duplicate key value"), QStringLiteral("23505"));
    }));
    QVERIFY(!jov::ui::runHandler([] { throw std::runtime_error("disc plin"); }));
    QCOMPARE(scripted.errors,
             (QStringList{QStringLiteral("Companie inexistenta"),
                          QStringLiteral("duplicate key value"), QStringLiteral("disc plin")}));
}

// Exceptions thrown by a plain slot connected to clicked are expected to be reported and not to
// end the program. That is why both clicks count and each records the same error.
void TestUi::throwingSlotIsShownAndProgramGoesOn() {
    ScriptedInteraction scripted;
    Interaction::setInstance(&scripted);
    QWidget window;
    QPushButton button(QStringLiteral("Cauta"), &window);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        throw jov::Error(QStringLiteral("Completati data!"));
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QCOMPARE(scripted.errors, QStringList(2, QStringLiteral("Completati data!")));

    // Also for a slot called from the event loop rather than from input.
    QTimer::singleShot(0, [] { throw std::runtime_error("din bucla"); });
    // QTRY_COMPARE spins the event loop until the zero timer has fired and its error has been
    // recorded.
    QTRY_COMPARE(scripted.errors.size(), 3);
    QCOMPARE(scripted.errors.last(), QStringLiteral("din bucla"));
}

// The single scripted answer covers only the first click. On the second, question returns false,
// so the handler stops before appending to done or throwing. shown interleaves questions and
// errors in the order they came.
void TestUi::onClickedRunsHandler() {
    ScriptedInteraction scripted;
    scripted.answers = {true};
    Interaction::setInstance(&scripted);
    QPushButton button;
    QStringList done;
    jov::ui::onClicked(&button, [&] {
        if (!Interaction::instance().question(QStringLiteral("Continuati?")))
            return;
        done << QStringLiteral("yes");
        throw jov::Error(QStringLiteral("Comanda finalizata"));
    });
    button.click(); // answered Yes, then fails
    button.click(); // answers exhausted: Cancel
    QCOMPARE(done, QStringList{QStringLiteral("yes")});
    QCOMPARE(scripted.shown,
             (QStringList{QStringLiteral("Continuati?"), QStringLiteral("Comanda finalizata"),
                          QStringLiteral("Continuati?")}));
    QCOMPARE(scripted.errors, QStringList{QStringLiteral("Comanda finalizata")});
}

// The cursor is expected to stay busy after the inner guard ends while the outer one lives, and to
// be gone only after both.
void TestUi::waitCursorNests() {
    QVERIFY(!QGuiApplication::overrideCursor());
    {
        jov::ui::WaitCursor outer;
        {
            jov::ui::WaitCursor inner;
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    QVERIFY(!QGuiApplication::overrideCursor());

    // Restored also when a handler fails inside, before the error box shows.
    ScriptedInteraction scripted;
    Interaction::setInstance(&scripted);
    // The guard lives inside the throwing callable, so stack unwinding must restore the cursor
    // before runHandler reports the error.
    jov::ui::runHandler([] {
        jov::ui::WaitCursor busy;
        throw jov::Error(QStringLiteral("Eroare"));
    });
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestUi::modalWaitPaintsWithBusyCursor() {
    PaintCounter window;
    window.resize(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Flushes the paints left from showing, then the reset below makes only a paint during the
    // wait count.
    QCoreApplication::processEvents();
    window.cursorShapeWhilePainting = -1;

    // The wait ends only when the window has painted, so it paints while waiting.
    window.update();
    jov::ui::ModalWait::waitFor(&window, &PaintCounter::painted);
    QCOMPARE(window.cursorShapeWhilePainting, int(Qt::WaitCursor));
    // waitFor must remove its override cursor before returning.
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestUi::modalWaitReturnsWhenAlreadyDone() {
    PaintCounter never;
    // The third argument reports the work as already done, so waitFor must return even though this
    // widget is never shown and never paints; returning at all is the test.
    jov::ui::ModalWait::waitFor(&never, &PaintCounter::painted, [] { return true; });
}

int main(int argc, char** argv) {
    // main builds a jov::ui::Application itself instead of using QTEST_MAIN, so every test runs
    // under that application class.
    jov::ui::Application app(argc, argv);
    TestUi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui.moc"
