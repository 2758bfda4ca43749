#pragma once

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace testdb {

// A workbook's first sheet as openpyxl reads it (tests/grid/read_xlsx.py): "sheets", "rows"
// (per cell its value v, kind t, number format f and boldness b) and "levels" (outline levels
// by 1-based row). Empty when the file cannot be read.
inline QJsonObject readWorkbook(const QString& path) {
    QProcess p;
    // Debian's openpyxl belongs to the system interpreter.
    p.start(QStringLiteral("/usr/bin/python3"),
            {qEnvironmentVariable("JOV_SOURCE_DIR") + QStringLiteral("/tests/grid/read_xlsx.py"),
             path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qWarning() << p.readAllStandardError();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace testdb
