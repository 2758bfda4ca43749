#include "common/platform/platform.h"
#include "common/platform/systemplatform.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#ifdef Q_OS_WIN
#include <QWidget>
#include <aclapi.h>
#include <qt_windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <vector>
#else
#include <QProcess>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace jov::platform {

namespace {

Platform* installed = nullptr;

#ifdef Q_OS_WIN
const wchar_t* wide(const QString& s) {
    return reinterpret_cast<const wchar_t*>(s.utf16());
}

// The user this process runs as, and a security descriptor whose protected DACL grants that
// user full control and nobody else anything (nothing inherited from the parent folder).
class OwnerOnly {
public:
    OwnerOnly() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        userBuffer.resize(size);
        const bool haveUser =
            size > 0 && GetTokenInformation(token, TokenUser, userBuffer.data(), size, &size);
        // An elevated administrator's new files belong to the Administrators group.
        size = 0;
        GetTokenInformation(token, TokenOwner, nullptr, 0, &size);
        ownerBuffer.resize(size);
        if (size > 0 && GetTokenInformation(token, TokenOwner, ownerBuffer.data(), size, &size))
            defaultOwner = reinterpret_cast<TOKEN_OWNER*>(ownerBuffer.data())->Owner;
        CloseHandle(token);
        if (!haveUser)
            return;
        user = reinterpret_cast<TOKEN_USER*>(userBuffer.data())->User.Sid;
        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
        aclBuffer.resize(aclSize);
        acl = reinterpret_cast<PACL>(aclBuffer.data());
        ok = InitializeAcl(acl, aclSize, ACL_REVISION) &&
             AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                   GENERIC_ALL, user) &&
             InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
             SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = &descriptor;
        attributes.bInheritHandle = FALSE;
    }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;

    // Is `sid` the user, or the owner the system gives the user's new files?
    bool isOwnSid(PSID sid) const {
        return sid && (EqualSid(sid, user) || (defaultOwner && EqualSid(sid, defaultOwner)));
    }

    bool ok = false;
    PSID user = nullptr;
    PSID defaultOwner = nullptr;
    PACL acl = nullptr;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};

private:
    std::vector<unsigned char> userBuffer;
    std::vector<unsigned char> ownerBuffer;
    std::vector<unsigned char> aclBuffer;
};

// Does the DACL let anyone but `user` in (or is there no DACL, which lets everyone in)? The
// system itself (LocalSystem) is not another user.
bool othersAllowed(PACL dacl, PSID user) {
    if (!dacl)
        return true;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID system = nullptr;
    if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system))
        return true;
    const std::unique_ptr<void, decltype(&FreeSid)> releaseSystem(system, &FreeSid);
    ACL_SIZE_INFORMATION info{};
    if (!GetAclInformation(dacl, &info, sizeof info, AclSizeInformation))
        return true;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            return true;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return true;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (!EqualSid(sid, user) && !EqualSid(sid, system))
            return true;
    }
    return false;
}

QString lastErrorText() {
    return qt_error_string(int(GetLastError()));
}
#endif

#ifndef Q_OS_WIN
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kNoAssociation = 31;
constexpr int kSuccess = 42; // any value above 32 means success
constexpr int kPrintQueueTimeoutMs = 30000;

// What the verb is applied to: a local file (its absolute path, so that it can never be read as
// an option of the program) or a web address, or the shell code when the file is not usable.
struct Target {
    QString argument;
    bool isWebAddress = false;
    int error = 0;
};

Target resolveTarget(const QString& target) {
    if (target.isEmpty())
        return {{}, false, kFileNotFound};
    QString path = target;
    // An existing file whose name looks like an address ("a:b.pdf") is still a file.
    if (!QFileInfo::exists(target)) {
        const QUrl url(target);
        // One-letter schemes are drive letters ("C:\..."), not addresses.
        if (url.isValid() && url.scheme().size() > 1) {
            if (!url.isLocalFile())
                return {target, true, 0};
            path = url.toLocalFile();
        }
    }
    const QFileInfo file(path);
    if (!file.exists())
        return {{}, false, QFileInfo(file.absolutePath()).isDir() ? kFileNotFound : kPathNotFound};
    if (!file.isReadable())
        return {{}, false, kAccessDenied};
    return {file.absoluteFilePath(), false, 0};
}
#endif

} // namespace

Platform& Platform::instance() {
    static SystemPlatform system;
    return installed ? *installed : system;
}

void Platform::setInstance(Platform* p) {
    installed = p;
}

#ifdef Q_OS_WIN

// The bytes go into a new file beside the target, owner-only from its creation, flushed, then
// moved over the target in one step (MoveFileExW replaces it; the file keeps its own ACL).
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString target = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    OwnerOnly security;
    if (!security.ok)
        return fail(lastErrorText());
    QString temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = target + QStringLiteral(".%1.tmp").arg(GetCurrentProcessId() * 100 + attempt);
        file = CreateFileW(wide(temp), GENERIC_WRITE, 0, &security.attributes, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return fail(lastErrorText());
    }
    if (file == INVALID_HANDLE_VALUE)
        return fail(lastErrorText());
    bool written = true;
    for (qsizetype done = 0; written && done < bytes.size();) {
        const DWORD chunk = DWORD(qMin<qsizetype>(bytes.size() - done, 1 << 24));
        DWORD wrote = 0;
        written = WriteFile(file, bytes.constData() + done, chunk, &wrote, nullptr) && wrote > 0;
        done += wrote;
    }
    written = written && FlushFileBuffers(file);
    QString why = written ? QString() : lastErrorText();
    CloseHandle(file);
    if (written && !MoveFileExW(wide(temp), wide(target),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        written = false;
        why = lastErrorText();
    }
    if (!written) {
        DeleteFileW(wide(temp));
        return fail(why);
    }
    return true;
}

#else

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                    file.write(bytes) == bytes.size() && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}

#endif

#ifdef Q_OS_WIN

QString SystemPlatform::commonAppDataFolder() {
    const QString forced = qEnvironmentVariable("JOV_COMMON_APPDATA");
    if (!forced.isEmpty())
        return QDir::toNativeSeparators(QDir::cleanPath(forced));
    wchar_t buffer[MAX_PATH];
    if (SUCCEEDED(
            SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return QString::fromWCharArray(buffer);
    return {};
}

QString SystemPlatform::tempFolder() {
    return qEnvironmentVariable("Temp");
}

QString SystemPlatform::viewFolder() {
    QString folder = qEnvironmentVariable("JOV_VIEW_FOLDER");
    if (folder.isEmpty()) {
        // %LOCALAPPDATA% is the user's own
        const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (own.isEmpty())
            return {};
        folder = own + QStringLiteral("/jovb2b-view");
    }
    folder = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
        return {};
    OwnerOnly security;
    if (!security.ok)
        return {};
    if (!CreateDirectoryW(wide(folder), &security.attributes) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        return {};
    // Never a link or junction planted in place of the folder, nor a file of its name.
    const DWORD attributes = GetFileAttributesW(wide(folder));
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return {};
    // Only a folder the user owns; one that lets others in is made owner-only again, and used
    // only once the system shows it so (a file system may keep no ACLs of its own).
    const auto onlyOwner = [&](bool* others) {
        PSID owner = nullptr;
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR found = nullptr;
        if (GetNamedSecurityInfoW(wide(folder), SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                  nullptr, &dacl, nullptr, &found) != ERROR_SUCCESS)
            return false;
        const std::unique_ptr<void, decltype(&LocalFree)> release(found, &LocalFree);
        *others = othersAllowed(dacl, security.user);
        return security.isOwnSid(owner);
    };
    bool others = true;
    if (!onlyOwner(&others))
        return {};
    if (others) {
        if (SetNamedSecurityInfoW(const_cast<wchar_t*>(wide(folder)), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, security.acl, nullptr) != ERROR_SUCCESS ||
            !onlyOwner(&others) || others)
            return {};
    }
    return folder;
}

int SystemPlatform::shellExecute(QWidget* owner, const QString& verb, const QString& target,
                                 const QString& parameters) {
    const HWND window = owner ? reinterpret_cast<HWND>(owner->window()->winId()) : nullptr;
    const auto text = [](const QString& s) {
        return s.isEmpty() ? nullptr : reinterpret_cast<LPCWSTR>(s.utf16());
    };
    const HINSTANCE result =
        ShellExecuteW(window, text(verb), text(target), text(parameters), nullptr, SW_SHOWNORMAL);
    return static_cast<int>(reinterpret_cast<INT_PTR>(result));
}

#else

QString SystemPlatform::commonAppDataFolder() {
    const QString forced = qEnvironmentVariable("JOV_COMMON_APPDATA");
    if (!forced.isEmpty())
        return QDir::cleanPath(forced);
    const QFileInfo shared(QStringLiteral("/var/lib/jovb2b"));
    if (shared.isDir() && shared.isWritable())
        return shared.absoluteFilePath();
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (userData.isEmpty())
        return {};
    const QString own = userData + QStringLiteral("/jovb2b");
    return QDir().mkpath(own) ? own : QString();
}

QString SystemPlatform::tempFolder() {
    return QDir::tempPath();
}

QString SystemPlatform::viewFolder() {
    QString folder = qEnvironmentVariable("JOV_VIEW_FOLDER");
    if (folder.isEmpty()) {
        const QString cache =
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (cache.isEmpty())
            return {};
        folder = cache + QStringLiteral("/jovb2b-view");
    }
    folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QByteArray native = QFile::encodeName(folder);
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent))
        return {};
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Never follow a link planted in place of the folder, and never use a folder that another
    // user owns or may write in.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return {};
    return folder;
}

int SystemPlatform::shellExecute(QWidget* owner, const QString& verb, const QString& target,
                                 const QString& parameters) {
    Q_UNUSED(owner);
    const bool open =
        verb.isEmpty() || verb.compare(QLatin1String("open"), Qt::CaseInsensitive) == 0;
    const bool print = verb.compare(QLatin1String("print"), Qt::CaseInsensitive) == 0;
    if (!open && !print)
        return kNoAssociation;

    const Target resolved = resolveTarget(target);
    if (resolved.error != 0)
        return resolved.error;

    if (open) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (program.isEmpty())
            return kNoAssociation;
        // The opened program runs on its own; nobody waits for it.
        return QProcess::startDetached(program, {resolved.argument}) ? kSuccess : kNoAssociation;
    }

    if (resolved.isWebAddress)
        return kNoAssociation;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (program.isEmpty())
        return kNoAssociation;
    QStringList arguments;
    if (!parameters.isEmpty())
        arguments << QStringLiteral("-o") << parameters;
    arguments << resolved.argument;
    QProcess lp;
    lp.setStandardOutputFile(QProcess::nullDevice());
    lp.setStandardErrorFile(QProcess::nullDevice());
    lp.start(program, arguments);
    // lp only queues the job, which takes a moment; the printing itself is not waited for.
    if (!lp.waitForFinished(kPrintQueueTimeoutMs)) {
        lp.kill();
        lp.waitForFinished();
        return kNoAssociation;
    }
    return lp.exitStatus() == QProcess::NormalExit && lp.exitCode() == 0 ? kSuccess
                                                                         : kNoAssociation;
}

#endif

} // namespace jov::platform
