#include "session/settings.h"

#include "common/error.h"
#include "common/platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>
#include <system_error>

namespace jov::session {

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
    // One connection's keys; user and password are the same for both.
    const auto read = [&](const char* group, jov::db::ConnectionParams& p, const char* hostKey) {
        const QString g = QLatin1String(group) + QLatin1Char('/');
        p.host = ini.value(g + QLatin1String(hostKey), p.host).toString();
        p.port = ini.value(g + QStringLiteral("port"), p.port).toInt();
        p.database = ini.value(g + QStringLiteral("database"), p.database).toString();
        p.user = ini.value(QStringLiteral("database/user"), p.user).toString();
        p.password = ini.value(QStringLiteral("database/password"), p.password).toString();
        const QString mode =
            ini.value(g + QStringLiteral("sslmode"), QLatin1String(jov::db::sslModeName(p.sslMode)))
                .toString()
                .trimmed()
                .toLower();
        const std::optional<jov::db::SslMode> parsed = jov::db::parseSslMode(mode);
        if (!parsed)
            throw jov::Error(QStringLiteral("Fisierul de configurare %1: %2 nu poate fi \"%3\" "
                                            "(disable, prefer, require, verify-ca, verify-full)")
                                 .arg(path, g + QStringLiteral("sslmode"), mode));
        p.sslMode = *parsed;
        p.sslRootCert = ini.value(g + QStringLiteral("sslrootcert"), p.sslRootCert).toString();
    };
    read("conJov", s.erp, "server");
    read("conJovMob", s.directory, "host");
    s.webHost = ini.value("web/host", s.webHost).toString();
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
        const auto write = [&](const char* group, const jov::db::ConnectionParams& p,
                               const char* hostKey) {
            const QString g = QLatin1String(group) + QLatin1Char('/');
            ini.setValue(g + QLatin1String(hostKey), p.host);
            ini.setValue(g + QStringLiteral("port"), p.port);
            ini.setValue(g + QStringLiteral("database"), p.database);
            ini.setValue(g + QStringLiteral("sslmode"),
                         QLatin1String(jov::db::sslModeName(p.sslMode)));
            ini.setValue(g + QStringLiteral("sslrootcert"), p.sslRootCert);
        };
        write("conJov", erp, "server");
        write("conJovMob", directory, "host");
        ini.setValue("database/user", erp.user);
        ini.setValue("database/password", erp.password);
        ini.setValue("web/host", webHost);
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
