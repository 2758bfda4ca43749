#include "common/platform/platform.h"
#include "common/platform/systemplatform.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#ifdef Q_OS_WIN
#include <QWidget>
#include <qt_windows.h>
#include <shellapi.h>
#include <shlobj.h>
#else
#include <QProcess>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace jov::platform {

namespace {

Platform* installed = nullptr;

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

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                    file.write(bytes) == bytes.size() && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}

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
        // %LOCALAPPDATA% is the user's own; nobody else can write in it.
        const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (own.isEmpty())
            return {};
        folder = own + QStringLiteral("/jovb2b-view");
    }
    return QDir().mkpath(folder) ? QDir::toNativeSeparators(QDir::cleanPath(folder)) : QString();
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
