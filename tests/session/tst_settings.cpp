// The settings file: what save writes reads back, and the file that holds the database password
// is never readable by anyone but its owner, not for an instant, whatever the umask.
#include "common/error.h"
#include "session/settings.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using jov::session::Settings;

namespace {

// What happened to the entries of one folder while it was watched, in order.
class FolderEvents {
public:
    struct Event {
        uint32_t mask;
        QString name;
    };

    explicit FolderEvents(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                          IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY |
                                              IN_CLOSE_WRITE) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FolderEvents() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isValid() const { return fd_ >= 0; }

    QList<Event> take() {
        QList<Event> events;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return events;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                events.append({e->mask, e->len ? QFile::decodeName(e->name) : QString()});
                at += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
    }

private:
    int fd_;
};

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

Settings sample() {
    Settings s;
    s.erp.host = QStringLiteral("db.example");
    s.erp.port = 6543;
    s.erp.database = QStringLiteral("jov_demo");
    s.directory.host = QStringLiteral("dir.example");
    s.erp.user = s.directory.user = QStringLiteral("dealer");
    s.erp.password = s.directory.password = QStringLiteral("p;a,s=s \"x\" \u0103\u00ee");
    s.webHost = QStringLiteral("web.example:8080");
    s.erp.sslMode = jov::db::SslMode::VerifyFull;
    s.erp.sslRootCert = QStringLiteral("/etc/ca.pem");
    s.directory.sslMode = jov::db::SslMode::VerifyCa;
    return s;
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void savedPrivateFromTheStart_data() {
        QTest::addColumn<int>("oldMode"); // 0: no file before
        QTest::newRow("a new file") << 0;
        QTest::newRow("over a file others could read") << 0644;
        QTest::newRow("over an owner-only file") << 0600;
    }

    // With a umask that takes nothing away, the file still never exists under its name in a
    // form others could open: nothing but folders is created beside it, it arrives by one move,
    // whole, and its rights are not changed after it has a name (so it arrived owner-only).
    void savedPrivateFromTheStart() {
        QFETCH(int, oldMode);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("jovb2b.ini"));
        if (oldMode) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("[database]\npassword=old\n");
            old.close();
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)) == 0);
        }
        const mode_t umaskBefore = ::umask(0);
        const auto restoreUmask = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });

        FolderEvents events(folder.path());
        QVERIFY(events.isValid());
        const Settings saved = sample();
        saved.save(path);
        const QList<FolderEvents::Event> seen = events.take();

        QCOMPARE(modeOf(path), mode_t(0600));
        QList<uint32_t> onTheFile;
        QStringList filesCreated;
        for (const FolderEvents::Event& e : seen) {
            if (e.name == QLatin1String("jovb2b.ini"))
                onTheFile.append(e.mask);
            else if ((e.mask & IN_CREATE) && !(e.mask & IN_ISDIR))
                filesCreated.append(e.name);
        }
        QCOMPARE(onTheFile, QList<uint32_t>{IN_MOVED_TO});
        // A file made beside it (a temporary copy) could be opened before its rights narrow.
        QCOMPARE(filesCreated, QStringList());
        // Nothing is left beside it.
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("jovb2b.ini")});

        const Settings read = Settings::load(path);
        QVERIFY(read.erp == saved.erp);
        QVERIFY(read.directory == saved.directory);
        QCOMPARE(read.webHost, saved.webHost);
    }

    // The TLS modes are read once, as libpq names them (blanks and case aside); a file without
    // them keeps the defaults; any other word is refused with the key that holds it.
    void sslModesRead_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("erp"); // -1: the file is refused
        QTest::addColumn<int>("directory");
        QTest::addColumn<QString>("refused"); // the key named in the refusal
        using jov::db::SslMode;
        QTest::newRow("no keys: defaults")
            << QByteArray("[conJov]\nserver=db\n") << int(SslMode::Prefer) << int(SslMode::Require)
            << QString();
        QTest::newRow("each its own")
            << QByteArray("[conJov]\nsslmode=\" Verify-Full \"\n[conJovMob]\nsslmode=verify-ca\n")
            << int(SslMode::VerifyFull) << int(SslMode::VerifyCa) << QString();
        QTest::newRow("disable") << QByteArray("[conJov]\nsslmode=disable\n")
                                 << int(SslMode::Disable) << int(SslMode::Require) << QString();
        QTest::newRow("unknown on conJov")
            << QByteArray("[conJov]\nsslmode=allow\n") << -1 << -1 << "conJov/sslmode";
        QTest::newRow("unknown on conJovMob")
            << QByteArray("[conJovMob]\nsslmode=verify\n") << -1 << -1 << "conJovMob/sslmode";
    }
    void sslModesRead() {
        QFETCH(QByteArray, ini);
        QFETCH(int, erp);
        QFETCH(int, directory);
        QFETCH(QString, refused);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("jovb2b.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        try {
            const Settings s = Settings::load(path);
            QVERIFY2(erp >= 0, "a mode libpq does not know was taken");
            QCOMPARE(int(s.erp.sslMode), erp);
            QCOMPARE(int(s.directory.sslMode), directory);
        } catch (const jov::Error& e) {
            QVERIFY2(erp < 0, qPrintable(e.message()));
            QVERIFY2(e.message().contains(refused), qPrintable(e.message()));
        }
    }

    // A file that cannot be put in place: a clear error, what was there stays, nothing is left.
    void failureLeavesNothing() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("jovb2b.ini"));
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("jovb2b.ini/inside")));
        try {
            sample().save(path);
            QFAIL("no error");
        } catch (const jov::Error& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Fisierul de configurare ") + path +
                                            QStringLiteral(" nu poate fi scris")),
                     qPrintable(e.message()));
        }
        QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("jovb2b.ini")});

        const QString nowhere = folder.filePath(QStringLiteral("missing/jovb2b.ini"));
        QVERIFY_THROWS_EXCEPTION(jov::Error, sample().save(nowhere));
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("missing"))));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
