#include "session/settings.h"

#include "common/error.h"
#include "common/platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>
#include <system_error>
#include <utility>

namespace jov::session {

bool isSslMode(const QString& mode) {
    return mode == u"disable" || mode == u"prefer" || mode == u"require" || mode == u"verify-ca" ||
           mode == u"verify-full";
}

QString Settings::defaultPath() {
    const QString fromEnv = qEnvironmentVariable("JOV_B2B_SETTINGS");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir(platform::Platform::instance().commonAppDataFolder())
        .filePath(QStringLiteral("jovb2b.ini"));
}

Settings Settings::load(const QString& path) {
    QFileInfo info(path);
    if (!info.exists())
        throw jov::Error(QStringLiteral("Fisierul de configurare %1 nu exista").arg(path));
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw jov::Error(QStringLiteral("Fisierul de configurare %1 nu poate fi citit").arg(path));
    Settings s;
    s.server = ini.value("conJov/server", s.server).toString();
    s.port = ini.value("conJov/port", s.port).toInt();
    s.database = ini.value("conJov/database", s.database).toString();
    s.directoryHost = ini.value("conJovMob/host", s.directoryHost).toString();
    s.directoryPort = ini.value("conJovMob/port", s.directoryPort).toInt();
    s.directoryDatabase = ini.value("conJovMob/database", s.directoryDatabase).toString();
    s.user = ini.value("database/user", s.user).toString();
    s.password = ini.value("database/password", s.password).toString();
    s.webHost = ini.value("web/host", s.webHost).toString();
    s.sslMode = ini.value("conJov/sslmode", s.sslMode).toString().trimmed().toLower();
    s.sslRootCert = ini.value("conJov/sslrootcert", s.sslRootCert).toString();
    s.directorySslMode =
        ini.value("conJovMob/sslmode", s.directorySslMode).toString().trimmed().toLower();
    s.directorySslRootCert = ini.value("conJovMob/sslrootcert", s.directorySslRootCert).toString();
    for (const auto& [key, value] : {std::pair{"conJov/sslmode", s.sslMode},
                                     std::pair{"conJovMob/sslmode", s.directorySslMode}}) {
        if (!isSslMode(value))
            throw jov::Error(QStringLiteral("Fisierul de configurare %1: %2 nu poate fi \"%3\" "
                                            "(disable, prefer, require, verify-ca, verify-full)")
                                 .arg(path, QLatin1String(key), value));
    }
    return s;
}

// The file holds the database password, so no one else may read it at any instant, whatever
// the umask: QSettings writes it (with its lock file) inside a folder made beside it that only
// the owner can enter, it is made owner-only there, and only then moved over the old file in
// one step, so it appears under its name whole and already private.
void Settings::save(const QString& path) const {
    const QFileInfo target(path);
    const auto failed = [&path](const QString& why) {
        return jov::Error(
            QStringLiteral("Fisierul de configurare %1 nu poate fi scris: %2").arg(path, why));
    };
    QTemporaryDir privateDir(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                             QStringLiteral("-XXXXXX"));
    if (!privateDir.isValid())
        throw failed(privateDir.errorString());
    const QString written = privateDir.filePath(target.fileName());
    {
        QSettings ini(written, QSettings::IniFormat);
        ini.setValue("conJov/server", server);
        ini.setValue("conJov/port", port);
        ini.setValue("conJov/database", database);
        ini.setValue("conJovMob/host", directoryHost);
        ini.setValue("conJovMob/port", directoryPort);
        ini.setValue("conJovMob/database", directoryDatabase);
        ini.setValue("database/user", user);
        ini.setValue("database/password", password);
        ini.setValue("web/host", webHost);
        ini.setValue("conJov/sslmode", sslMode);
        ini.setValue("conJov/sslrootcert", sslRootCert);
        ini.setValue("conJovMob/sslmode", directorySslMode);
        ini.setValue("conJovMob/sslrootcert", directorySslRootCert);
        ini.sync();
        if (ini.status() != QSettings::NoError)
            throw failed(QStringLiteral("eroare la scriere"));
    }
    if (!QFile::setPermissions(written, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw failed(QStringLiteral("drepturile nu pot fi restranse"));
    // Replaces an existing file in one step (QFile::rename would refuse to).
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(written.toStdU16String()),
                            std::filesystem::path(target.absoluteFilePath().toStdU16String()),
                            error);
    if (error)
        throw failed(QString::fromLocal8Bit(error.message()));
}

} // namespace jov::session
