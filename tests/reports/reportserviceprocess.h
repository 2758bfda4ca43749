#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Starts the demo report service (`binary`) on a free port of 127.0.0.1, reading the test
// server's databases, with `extraArgs` after the usual ones. Returns the "127.0.0.1:port" it
// listens on, or nothing (with a warning) when it did not start.
QString startReportService(QProcess& service, const QString& binary,
                           const QStringList& extraArgs = {});
