#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testdb {

// A file's bytes; "<missing>" when it cannot be read, so that no comparison mistakes it for an
// empty file.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace testdb
