// The Windows side of the platform services, run as a Windows program (under Wine on the build
// machines): the system's folders, owner-only ACLs, atomic replacement, the shell's verbs, and
// paths with drive letters, backslashes and Romanian letters.
#include "common/platform/platform.h"
#include "common/platform/systemplatform.h"
#include "common/xlsx/reader.h"
#include "common/xlsx/writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <aclapi.h>
#include <qt_windows.h>

#include <memory>
#include <vector>

using jov::platform::SystemPlatform;

namespace {

const wchar_t* wide(const QString& s) {
    return reinterpret_cast<const wchar_t*>(s.utf16());
}

// A name with every Romanian letter and a space, in both letter cases.
const QString kRomanian = QStringLiteral("Facturi ăâîșț ĂÂÎȘȚ");

// Sets a variable as a Windows user would, in UTF-16: qputenv's bytes are read in the ANSI
// code page there, which has no ș or ț.
void putEnv(const wchar_t* name, const QString& value) {
    _wputenv_s(name, reinterpret_cast<const wchar_t*>(value.utf16()));
}

std::vector<unsigned char> currentUser() {
    HANDLE token = nullptr;
    std::vector<unsigned char> buffer;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return buffer;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        buffer.clear();
    CloseHandle(token);
    return buffer;
}

PSID sidOf(std::vector<unsigned char>& user) {
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// Wine keeps no ACLs of its own: it shows the unix mode as one and cannot change the ACL of an
// existing file. Where that decides the outcome, the test expects what Wine can do.
bool underWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// What the ACL of a file or folder says: whether the user is let in, and whether anyone but
// the user and the system itself is.
struct Access {
    bool read = false;
    bool userAllowed = false;
    bool onlyUser = true;
};

Access accessOf(const QString& path) {
    Access a;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(wide(QDir::toNativeSeparators(path)), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &sd) != ERROR_SUCCESS)
        return a;
    const std::unique_ptr<void, decltype(&LocalFree)> release(sd, &LocalFree);
    a.read = dacl != nullptr;
    auto user = currentUser();
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID system = nullptr;
    AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system);
    const std::unique_ptr<void, decltype(&FreeSid)> releaseSystem(system, &FreeSid);
    ACL_SIZE_INFORMATION info{};
    if (!dacl || !GetAclInformation(dacl, &info, sizeof info, AclSizeInformation))
        return a;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* ace = nullptr;
        GetAce(dacl, i, &ace);
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (EqualSid(sid, sidOf(user)))
            a.userAllowed = true;
        else if (!EqualSid(sid, system))
            a.onlyUser = false;
    }
    return a;
}

// Lets Everyone change the folder, as a folder made by hand under a shared parent may.
bool openToEveryone(const QString& path) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return false;
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = GENERIC_ALL;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    PACL acl = nullptr;
    bool ok = SetEntriesInAclW(1, &entry, nullptr, &acl) == ERROR_SUCCESS;
    ok = ok && SetNamedSecurityInfoW(const_cast<wchar_t*>(wide(QDir::toNativeSeparators(path))),
                                     SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                     acl, nullptr) == ERROR_SUCCESS;
    LocalFree(acl);
    FreeSid(everyone);
    return ok;
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestPlatformWindows : public QObject {
    Q_OBJECT

private slots:
    void commonAppDataFolder();
    void tempFolder();
    void viewFolder_data();
    void viewFolder();
    void writeFileAtomically();
    void writeFailureKeepsTarget_data();
    void writeFailureKeepsTarget();
    void shellCodes_data();
    void shellCodes();
    void shellOpenRunsTheFile_data();
    void shellOpenRunsTheFile();
    void csvInTheSystemCodePage();
    void workbookUnderRomanianName();

private:
    QTemporaryDir dir;
};

// The all-users folder the system names (%ProgramData%, by another road than the client's),
// and a forced one in the system's own spelling.
void TestPlatformWindows::commonAppDataFolder() {
    SystemPlatform system;
    const QByteArray saved = qgetenv("JOV_COMMON_APPDATA");
    qunsetenv("JOV_COMMON_APPDATA");
    const QString programData = qEnvironmentVariable("ProgramData");
    QVERIFY(!programData.isEmpty());
    QCOMPARE(system.commonAppDataFolder().toLower(), programData.toLower());
    putEnv(L"JOV_COMMON_APPDATA", QStringLiteral("C:/Date/%1/").arg(kRomanian));
    QCOMPARE(system.commonAppDataFolder(), QStringLiteral("C:\\Date\\%1").arg(kRomanian));
    qputenv("JOV_COMMON_APPDATA", saved);
}

void TestPlatformWindows::tempFolder() {
    SystemPlatform system;
    const QByteArray saved = qgetenv("Temp");
    const QString temp = QDir::toNativeSeparators(dir.filePath(kRomanian));
    putEnv(L"Temp", temp);
    QCOMPARE(system.tempFolder(), temp);
    qputenv("Temp", saved);
}

// The view folder is the user's alone: made with a protected ACL that lets in only the user,
// one open to everyone made owner-only again (refused where the system cannot change its ACL,
// as under Wine), a file or a link in its place refused.
void TestPlatformWindows::viewFolder_data() {
    QTest::addColumn<QString>("before"); // "", "everyone", "file", "link"
    QTest::addColumn<bool>("usable");
    QTest::newRow("made") << "" << true;
    QTest::newRow("open to everyone") << "everyone" << !underWine();
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("a link to another folder") << "link" << false;
}

void TestPlatformWindows::viewFolder() {
    QFETCH(QString, before);
    QFETCH(bool, usable);
    QTemporaryDir root;
    const QString path =
        QDir::toNativeSeparators(root.filePath(kRomanian + QStringLiteral("/view")));
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(root.filePath(kRomanian)));
    if (before == QLatin1String("everyone")) {
        QVERIFY(QDir().mkpath(path));
        QVERIFY(openToEveryone(path) || underWine());
        if (accessOf(path).onlyUser)
            QSKIP("this system made the folder owner-only already");
    } else if (before == QLatin1String("file")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (before == QLatin1String("link")) {
        CreateSymbolicLinkW(wide(path), wide(QDir::toNativeSeparators(elsewhere)),
                            SYMBOLIC_LINK_FLAG_DIRECTORY);
        // (Wine answers yes and makes nothing)
        const DWORD attributes = GetFileAttributesW(wide(path));
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            QSKIP("this system makes no directory links for this user");
    }
    putEnv(L"JOV_VIEW_FOLDER", path);
    SystemPlatform system;
    const QString folder = system.viewFolder();
    qunsetenv("JOV_VIEW_FOLDER");
    if (!usable) {
        QCOMPARE(folder, QString());
        return;
    }
    QCOMPARE(folder, path);
    QVERIFY(QFileInfo(folder).isDir());
    const Access access = accessOf(folder);
    QVERIFY(access.read);
    QVERIFY(access.userAllowed);
    QVERIFY(access.onlyUser);
}

// Replaced whole, under a name with Romanian letters given with backslashes; owner-only from
// its creation; no temporary file left beside it.
void TestPlatformWindows::writeFileAtomically() {
    const QString folder = dir.filePath(QStringLiteral("atomic ") + kRomanian);
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir::toNativeSeparators(folder + QStringLiteral("/factură 1.pdf"));
    QString error;
    QVERIFY2(jov::platform::writeFileAtomically(path, "first", &error), qPrintable(error));
    QVERIFY2(jov::platform::writeFileAtomically(path, "second", &error), qPrintable(error));
    QCOMPARE(contents(path), QByteArray("second"));
    QVERIFY(jov::platform::writeFileAtomically(path, QByteArray()));
    QCOMPARE(contents(path), QByteArray());
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("factură 1.pdf")});
    const Access access = accessOf(path);
    QVERIFY(access.read);
    QVERIFY(access.userAllowed);
    QVERIFY(access.onlyUser);
}

// A write that cannot finish says why and leaves whatever was at the target as it was.
void TestPlatformWindows::writeFailureKeepsTarget_data() {
    QTest::addColumn<QString>("target"); // relative to a fresh folder
    QTest::newRow("missing folder") << "nu exista\\x.pdf";
    QTest::newRow("a folder in the way") << "dosar";
    QTest::newRow("a name Windows refuses") << "a<b>.pdf";
}

void TestPlatformWindows::writeFailureKeepsTarget() {
    QFETCH(QString, target);
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("dosar"))));
    const QStringList before = QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QString error;
    QVERIFY(!jov::platform::writeFileAtomically(
        QDir::toNativeSeparators(root.path()) + u'\\' + target, "bytes", &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(QFileInfo(root.filePath(QStringLiteral("dosar"))).isDir());
}

// The shell's own codes: 32 or less is a failure the print procedures report.
void TestPlatformWindows::shellCodes_data() {
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("target"); // relative to the test folder
    QTest::addColumn<int>("code");
    QTest::newRow("missing file") << "open"
                                  << "lipsă.pdf" << int(SE_ERR_FNF);
    QTest::newRow("no program for the type") << "open"
                                             << "doc.jovnoassoc" << int(SE_ERR_NOASSOC);
    QTest::newRow("print without a program") << "print"
                                             << "doc.jovnoassoc" << int(SE_ERR_NOASSOC);
}

void TestPlatformWindows::shellCodes() {
    QFETCH(QString, verb);
    QFETCH(QString, target);
    QFETCH(int, code);
    QFile unassociated(dir.filePath(QStringLiteral("doc.jovnoassoc")));
    QVERIFY(unassociated.open(QIODevice::WriteOnly));
    unassociated.close();
    SystemPlatform system;
    const QString path = QDir::toNativeSeparators(dir.path()) + u'\\' + target;
    QCOMPARE(system.shellExecute(nullptr, verb, path), code);
}

// "open" of a batch file whose path has spaces and Romanian letters runs it with the parameter
// text: the file and the parameters arrive whole.
void TestPlatformWindows::shellOpenRunsTheFile_data() {
    QTest::addColumn<QString>("verb");
    QTest::newRow("open") << "open";
    QTest::newRow("Open") << "Open";
}

void TestPlatformWindows::shellOpenRunsTheFile() {
    QFETCH(QString, verb);
    const QString folder = dir.filePath(QStringLiteral("deschide ") + kRomanian + u' ' + verb);
    QVERIFY(QDir().mkpath(folder));
    const QString marker = QDir::toNativeSeparators(folder + QStringLiteral("/ran.txt"));
    const QString script = QDir::toNativeSeparators(folder + QStringLiteral("/scrie fișier.cmd"));
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // cmd reads the batch file in the ANSI code page; the marker's path goes through %~dp0.
    f.write("@echo %1>\"%~dp0ran.txt\"\r\n");
    f.close();
    SystemPlatform system;
    const int code = system.shellExecute(nullptr, verb, script, QStringLiteral("parametru"));
    QVERIFY2(code > 32, qPrintable(QString::number(code)));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(contents(marker).trimmed(), QByteArray("parametru"), 10000);
}

// A CSV file saved by a Windows program in the system's code page (not UTF-8) is read in that
// code page: its text is encoded here by the system's own converter, not by Qt's.
void TestPlatformWindows::csvInTheSystemCodePage() {
    const UINT codePage = GetACP();
    if (codePage == CP_UTF8)
        QSKIP("the system code page is UTF-8 itself");
    // The Romanian letters this code page has (1250 has them all, 1252 only some).
    QString letters;
    for (const QChar c : kRomanian) {
        if (c == u' ')
            continue;
        const wchar_t w = wchar_t(c.unicode());
        char out[8];
        BOOL lossy = FALSE;
        if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, &w, 1, out, sizeof out, nullptr,
                                &lossy) == 1 &&
            !lossy && (static_cast<unsigned char>(out[0]) & 0x80))
            letters += c;
    }
    if (letters.isEmpty())
        QSKIP("the system code page has no Romanian letters");
    const QString text =
        QStringLiteral("cod_bare;cantitate\r\n5941234567890;2\r\nSurub %1;3\r\n").arg(letters);
    const std::wstring wideText = text.toStdWString();
    const int size = WideCharToMultiByte(codePage, 0, wideText.data(), int(wideText.size()),
                                         nullptr, 0, nullptr, nullptr);
    QByteArray bytes(size, Qt::Uninitialized);
    WideCharToMultiByte(codePage, 0, wideText.data(), int(wideText.size()), bytes.data(), size,
                        nullptr, nullptr);
    const QString path = dir.filePath(QStringLiteral("import %1.csv").arg(letters));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    const jov::xlsx::Workbook wb =
        jov::xlsx::readWorkbook(QDir::toNativeSeparators(path), QLocale(QStringLiteral("ro_RO")));
    QCOMPARE(wb.sheet.rowCount(), 3);
    QCOMPARE(wb.sheet.cell(2, 0), QStringLiteral("Surub %1").arg(letters));
    QCOMPARE(wb.sheet.cell(2, 1), QStringLiteral("3"));
}

// An export to a folder and file named with Romanian letters (backslashes, drive letter), read
// back by the import's reader.
void TestPlatformWindows::workbookUnderRomanianName() {
    const QString folder = dir.filePath(QStringLiteral("export ") + kRomanian);
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir::toNativeSeparators(folder + QStringLiteral("/Situație ș.xlsx"));
    {
        jov::xlsx::WorkbookWriter writer(path, QStringLiteral("Foaie1"));
        writer.writeString(0, 0, kRomanian);
        writer.writeNumber(0, 1, 2.5);
        writer.close();
    }
    const jov::xlsx::Workbook wb = jov::xlsx::readWorkbook(path, QLocale(QStringLiteral("ro_RO")));
    QCOMPARE(wb.sheet.cell(0, 0), kRomanian);
    QCOMPARE(wb.sheet.cell(0, 1), QStringLiteral("2,5"));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Situație ș.xlsx")});
}

QTEST_GUILESS_MAIN(TestPlatformWindows)
#include "tst_platform_windows.moc"
