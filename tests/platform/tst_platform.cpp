/*
 * Tests the platform layer: SystemPlatform opening and printing through xdg-open and lp, its
 * common data and view folders, writeFileAtomically, and RecordingPlatform installed in place of
 * the real platform. The tests put fake shell scripts named after those programs in a temporary
 * bin folder placed first on PATH. Each script records the arguments it got, so a test can check
 * that a target reached the program as exactly one argument. init makes the temporary folder and
 * redirects PATH and the current folder. cleanup undoes all of that and clears any installed
 * instance, so every test function and data row starts afresh.
 */
#include "common/platform/recordingplatform.h"
#include "common/platform/systemplatform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using jov::platform::Platform;
using jov::platform::RecordingPlatform;
using jov::platform::SystemPlatform;

namespace {

// Fake programs put first on PATH; each records its arguments, NUL-separated, in `<dir>/args`
// and then creates `<dir>/args.done`.
const char* const recordingScript = "#!/bin/sh\n"
                                    "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '%1/args'; done\n"
                                    ": > '%1/args.done'\n"
                                    "exit %2\n";

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shellFailures_data();
    void shellFailures();
    void shellUnreadableFile();
    void openHandsTargetAsOneArgument_data();
    void openHandsTargetAsOneArgument();
    void printQueuesWithLp_data();
    void printQueuesWithLp();

    void commonAppDataFolder();
    void viewFolder_data();
    void viewFolder();
    void writeFileAtomically();
    void recordingPlatform();

private:
    // Puts a fake `name` exiting with `exitCode` in the bin folder.
    void addProgram(const QString& name, int exitCode);
    QStringList recordedArguments() const;
    // Lets data rows name files in the per-test folder: "%D/rpt.pdf" becomes "<temporary
    // path>/rpt.pdf".
    QString place(QString text) const { return text.replace(QLatin1String("%D"), dir->path()); }

    // Remade in every init, so files left by one row never reach the next; reset in cleanup
    // deletes it with its contents.
    std::unique_ptr<QTemporaryDir> dir;
    QString bin;
    // PATH and the current folder are changed by init (and PATH again by shellFailures), so both
    // are kept here for cleanup to restore.
    QByteArray savedPath;
    QString savedCurrent;
};

void TestPlatform::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    bin = dir->filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    savedPath = qgetenv("PATH");
    savedCurrent = QDir::currentPath();
    // Only the fake programs and the basic tools the scripts need.
    qputenv("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
    // Relative targets such as "nu-exista.pdf" or "--help.pdf" resolve inside the temporary
    // folder. If a name were ever run by a shell, stray files like x and y would also land there,
    // where the tests look for them.
    QDir::setCurrent(dir->path());
}

void TestPlatform::cleanup() {
    qputenv("PATH", savedPath);
    QDir::setCurrent(savedCurrent);
    // recordingPlatform installs a local object, and a failed QCOMPARE returns before it clears
    // the instance itself, so clearing here keeps the instance from outliving that object.
    Platform::setInstance(nullptr);
    dir.reset();
}

void TestPlatform::addProgram(const QString& name, int exitCode) {
    QFile script(bin + QLatin1Char('/') + name);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The first arg fills both %1 markers with the temporary path and the second fills %2 with the
    // exit code the script ends with.
    script.write(QString::fromLatin1(recordingScript).arg(dir->path()).arg(exitCode).toUtf8());
    script.close();
    // Without the execute bit, the script found on PATH could not be started as a program.
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner | QFile::ExeUser));
}

// Each argument is written followed by a NUL. So "a\0b\0" splits into "a", "b" and a final empty
// piece, which is dropped. A missing args file, meaning the program never ran, gives an empty
// list.
QStringList TestPlatform::recordedArguments() const {
    QFile file(dir->filePath(QStringLiteral("args")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QByteArray& part : file.readAll().split('\0'))
        arguments << QString::fromUtf8(part);
    arguments.removeLast(); // after the last terminator
    return arguments;
}

// Expected results for failures. Every row with a missing file expects 2 whatever the verb or the
// programs present, and a missing folder expects 3. A missing or failing program, printing a web
// address or an unknown verb expect 31.
void TestPlatform::shellFailures_data() {
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("programs"); // the fake programs present: "", "ok", "failing"
    QTest::addColumn<int>("code");

    QTest::newRow("missing file") << "Open"
                                  << "%D/nu-exista.pdf"
                                  << "ok" << 2;
    QTest::newRow("missing file, relative") << "open"
                                            << "nu-exista.pdf"
                                            << "ok" << 2;
    QTest::newRow("missing file, file address") << "open"
                                                << "file://%D/nu.pdf"
                                                << "ok" << 2;
    QTest::newRow("empty target") << "open"
                                  << ""
                                  << "ok" << 2;
    QTest::newRow("missing folder") << "open"
                                    << "%D/nu/rpt.pdf"
                                    << "ok" << 3;
    QTest::newRow("missing file, print") << "print"
                                         << "%D/nu-exista.pdf"
                                         << "ok" << 2;
    QTest::newRow("missing file, no program") << "open"
                                              << "%D/nu-exista.pdf"
                                              << "" << 2;
    QTest::newRow("no xdg-open") << "open"
                                 << "%D/rpt.pdf"
                                 << "" << 31;
    QTest::newRow("no xdg-open, web address") << "open"
                                              << "http://example.com/"
                                              << "" << 31;
    QTest::newRow("no lp") << "print"
                           << "%D/rpt.pdf"
                           << "" << 31;
    QTest::newRow("lp refuses the job") << "print"
                                        << "%D/rpt.pdf"
                                        << "failing" << 31;
    QTest::newRow("print a web address") << "print"
                                         << "http://example.com/a.pdf"
                                         << "ok" << 31;
    QTest::newRow("unknown verb") << "edit"
                                  << "%D/rpt.pdf"
                                  << "ok" << 31;
}

// rpt.pdf exists, so rows naming it get past the existence check and can fail only because of the
// program, the verb or the address.
void TestPlatform::shellFailures() {
    QFETCH(QString, verb);
    QFETCH(QString, target);
    QFETCH(QString, programs);
    QFETCH(int, code);

    QFile existing(dir->filePath(QStringLiteral("rpt.pdf")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    if (!programs.isEmpty()) {
        addProgram(QStringLiteral("xdg-open"), programs == QLatin1String("ok") ? 0 : 1);
        addProgram(QStringLiteral("lp"), programs == QLatin1String("ok") ? 0 : 1);
    }
    // Only the fake programs: none of the system's own can stand in for them.
    qputenv("PATH", QFile::encodeName(bin));

    SystemPlatform system;
    QCOMPARE(system.shellExecute(nullptr, verb, place(target)), code);
    // With working fakes present, an absent args.done shows the failure was returned without any
    // program having run.
    if (programs == QLatin1String("ok"))
        QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("args.done"))));
}

void TestPlatform::shellUnreadableFile() {
    // Root ignores permission bits, so the file would stay readable and the expected 5 would not
    // come back.
    if (geteuid() == 0)
        QSKIP("every file is readable to root");
    addProgram(QStringLiteral("xdg-open"), 0);
    QFile file(dir->filePath(QStringLiteral("secret.pdf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Leaving only the owner's write bit removes every read permission.
    QVERIFY(file.setPermissions(QFile::WriteOwner));
    SystemPlatform system;
    QCOMPARE(system.shellExecute(nullptr, QStringLiteral("open"), file.fileName()), 5);
}

// Rows map a target to what xdg-open must get. Relative names become absolute against the current
// folder, and file addresses become plain paths. Web addresses pass unchanged and unchecked. The
// verb's case does not matter, and an empty verb opens.
void TestPlatform::openHandsTargetAsOneArgument_data() {
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("argument"); // what xdg-open must receive; a file is created there

    QTest::newRow("quotes, blanks, semicolon, substitution")
        << "open"
        << "%D/fact 1 'a\" ;touch x; $(touch y) `z` &.pdf"
        << "%D/fact 1 'a\" ;touch x; $(touch y) `z` &.pdf";
    QTest::newRow("relative name that looks like an option") << "Open"
                                                             << "--help.pdf"
                                                             << "%D/--help.pdf";
    QTest::newRow("file address") << "OPEN"
                                  << "file://%D/rpt.pdf"
                                  << "%D/rpt.pdf";
    QTest::newRow("web address, not checked") << "open"
                                              << "http://example.com/help?a=1;b=$(x)&c='d'"
                                              << "http://example.com/help?a=1;b=$(x)&c='d'";
    QTest::newRow("web address with a blank") << "open"
                                              << "https://example.com/ajutor comenzi.html"
                                              << "https://example.com/ajutor comenzi.html";
    QTest::newRow("empty verb opens") << ""
                                      << "%D/rpt.pdf"
                                      << "%D/rpt.pdf";
}

void TestPlatform::openHandsTargetAsOneArgument() {
    QFETCH(QString, verb);
    QFETCH(QString, target);
    QFETCH(QString, argument);

    addProgram(QStringLiteral("xdg-open"), 0);
    // Local targets must exist, since a missing file returns 2 before any program runs; web
    // addresses are not files and need nothing.
    if (argument.startsWith(QLatin1String("%D"))) {
        QFile file(place(argument));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    SystemPlatform system;
    // The fourth argument is given with open, yet only the target shows up in the recorded
    // arguments; 42 is the result the tests expect on success.
    QCOMPARE(system.shellExecute(nullptr, verb, place(target), QStringLiteral("ignored")), 42);
    // The program runs detached; wait for it to have written what it received.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir->filePath(QStringLiteral("args.done"))), 60000);
    // Exactly one recorded argument; splitting on blanks or quotes would have produced several.
    QCOMPARE(recordedArguments(), QStringList{place(argument)});
    // Nothing of the name was run as a command.
    QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("x"))));
    QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("y"))));
}

// Empty parameters give lp the file alone; any other parameters go after -o as one argument,
// unsplit.
void TestPlatform::printQueuesWithLp_data() {
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("arguments"); // %F is the file

    QTest::newRow("no parameters") << "" << QStringList{"%F"};
    QTest::newRow("printer command as one argument")
        << "27 &l1S" << QStringList{"-o", "27 &l1S", "%F"};
    QTest::newRow("parameters that look like a command")
        << "x; rm -rf ~ $(id)" << QStringList{"-o", "x; rm -rf ~ $(id)", "%F"};
}

void TestPlatform::printQueuesWithLp() {
    QFETCH(QString, parameters);
    QFETCH(QStringList, arguments);

    addProgram(QStringLiteral("lp"), 0);
    // The name begins with "-d ", so it is handed over relative and must come out as an absolute
    // path that lp cannot read as an option.
    const QString pdf = dir->filePath(QStringLiteral("-d printer.pdf"));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    SystemPlatform system;
    QCOMPARE(system.shellExecute(nullptr, QStringLiteral("print"), QStringLiteral("-d printer.pdf"),
                                 parameters),
             42);
    // lp has returned, so its arguments are there already.
    arguments.replaceInStrings(QStringLiteral("%F"), pdf);
    QCOMPARE(recordedArguments(), arguments);
}

void TestPlatform::commonAppDataFolder() {
    SystemPlatform system;
    const QByteArray saved = qgetenv("JOV_COMMON_APPDATA");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("JOV_COMMON_APPDATA", QFile::encodeName(dir->path()) + "/shared/");
    QCOMPARE(system.commonAppDataFolder(), dir->filePath(QStringLiteral("shared")));

    qunsetenv("JOV_COMMON_APPDATA");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir->filePath(QStringLiteral("data"))));
    const QFileInfo machine(QStringLiteral("/var/lib/jovb2b"));
    const QString expected = machine.isDir() && machine.isWritable()
                                 ? QStringLiteral("/var/lib/jovb2b")
                                 : dir->filePath(QStringLiteral("data/jovb2b"));
    QCOMPARE(system.commonAppDataFolder(), expected);
    QVERIFY(QFileInfo(expected).isDir());

    qputenv("JOV_COMMON_APPDATA", saved);
    if (savedData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedData);
}

// codes holds the results to return in order. The first call returns the queued 2, and the second,
// with the queue used up, returns 42.
void TestPlatform::recordingPlatform() {
    RecordingPlatform recorder;
    recorder.appDataFolder = QStringLiteral("C:\\ProgramData");
    recorder.codes = {2};
    Platform::setInstance(&recorder);

    Platform& platform = Platform::instance();
    QCOMPARE(platform.commonAppDataFolder(), QStringLiteral("C:\\ProgramData"));
    QCOMPARE(platform.shellExecute(nullptr, QStringLiteral("Open"), QStringLiteral("a.pdf")), 2);
    QCOMPARE(platform.shellExecute(nullptr, QStringLiteral("print"), QStringLiteral("b.pdf"),
                                   QStringLiteral("27 &l1S")),
             42);
    // Each call is kept in calls with its verb, target and parameters, in call order.
    QCOMPARE(recorder.calls.size(), 2);
    QCOMPARE(recorder.calls[1].verb, QStringLiteral("print"));
    QCOMPARE(recorder.calls[1].target, QStringLiteral("b.pdf"));
    QCOMPARE(recorder.calls[1].parameters, QStringLiteral("27 &l1S"));

    Platform::setInstance(nullptr);
    // Once the instance is cleared, instance() falls back to a SystemPlatform.
    QVERIFY(dynamic_cast<SystemPlatform*>(&Platform::instance()));
}

// The folder for files written for viewing is the user's alone: made owner-only, a looser mode
// of it tightened, a link planted in its place or a file of that name refused.
void TestPlatform::viewFolder_data() {
    QTest::addColumn<QString>("before"); // what is at the path first: "", "loose", "link", "file"
    QTest::addColumn<bool>("usable");
    QTest::newRow("made") << "" << true;
    QTest::newRow("loose mode tightened") << "loose" << true;
    QTest::newRow("planted link") << "link" << false;
    QTest::newRow("a file") << "file" << false;
}

// The variable is unset right after the call, before any check can return early, so no later test
// sees it.
void TestPlatform::viewFolder() {
    QFETCH(QString, before);
    QFETCH(bool, usable);
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/sub/view");
    QDir().mkpath(root.path() + QStringLiteral("/sub"));
    QDir().mkpath(root.path() + QStringLiteral("/elsewhere"));
    if (before == QLatin1String("loose")) {
        QVERIFY(QDir().mkpath(path));
        // 0777 is the loose mode that viewFolder must tighten to 0700.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
    } else if (before == QLatin1String("link")) {
        // The link points at another real folder; viewFolder must refuse the path rather than
        // follow the link.
        QVERIFY(QFile::link(root.path() + QStringLiteral("/elsewhere"), path));
    } else if (before == QLatin1String("file")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    qputenv("JOV_VIEW_FOLDER", QFile::encodeName(path));
    SystemPlatform system;
    const QString folder = system.viewFolder();
    qunsetenv("JOV_VIEW_FOLDER");
    if (!usable) {
        QCOMPARE(folder, QString());
        return;
    }
    QCOMPARE(folder, path);
    struct stat st {};
    // lstat, unlike stat, reports a link as a link rather than as the folder it points to.
    QVERIFY(::lstat(QFile::encodeName(folder).constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(int(st.st_mode & 0777), 0700);
}

void TestPlatform::writeFileAtomically() {
    // This local QTemporaryDir hides the member dir made by init.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.pdf"));
    QVERIFY(jov::platform::writeFileAtomically(path, "first"));
    QVERIFY(jov::platform::writeFileAtomically(path, "second"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("second"));
    // Neither group nor others may read the written file.
    QCOMPARE(f.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    // A single entry shows no temporary file was left beside the target after the two writes.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("doc.pdf")});
    QString error;
    // A missing parent folder makes the write fail and fills the error text.
    QVERIFY(!jov::platform::writeFileAtomically(dir.filePath(QStringLiteral("no/such/x")), "x",
                                                &error));
    QVERIFY(!error.isEmpty());
}

// Runs without a GUI application; shellExecute is handed nullptr for its first argument
// throughout.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
