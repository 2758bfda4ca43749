#include "session/settings.h"

#include "common/error.h"
#include "common/platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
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

void Settings::save(const QString& path) const {
    QSettings ini(path, QSettings::IniFormat);
    ini.clear();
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
    // The file holds the database password: readable by its owner only.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (ini.status() != QSettings::NoError)
        throw jov::Error(QStringLiteral("Fisierul de configurare %1 nu poate fi scris").arg(path));
}

} // namespace jov::session
