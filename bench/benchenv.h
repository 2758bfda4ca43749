#pragma once

#include "common/db/pgconnection.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

// The benchmark server as scripts/bench exports it: libpq's usual environment variables.
inline void connectFromEnvironment(jov::db::PgConnection& c) {
    jov::db::ConnectionParams p;
    p.host = qEnvironmentVariable("PGHOST");
    p.port = qEnvironmentVariableIntValue("PGPORT");
    p.user = qEnvironmentVariable("PGUSER");
    p.password = qEnvironmentVariable("PGPASSWORD");
    p.database = qEnvironmentVariable("PGDATABASE");
    p.sslMode = jov::db::parseSslMode(qEnvironmentVariable("PGSSLMODE")).value_or(p.sslMode);
    c.setParams(p);
}

// After the application is made: the figures go out with a decimal point for the scripts that
// read them, while the application keeps the dealers' locale it took from the environment (Qt
// reads it from there, not from the C library).
inline void figuresWithPoint() {
    std::setlocale(LC_NUMERIC, "C");
}

// Ends the benchmark with `what` on stderr after the program's name (the application exists).
[[noreturn]] inline void die(const QString& what) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(what));
    std::exit(1);
}

// A benchmark's runs for its report: each with `decimals` decimals, separated by blanks.
inline QString joined(const std::vector<double>& runs, int decimals) {
    QStringList out;
    for (double r : runs)
        out << QString::number(r, 'f', decimals);
    return out.join(QLatin1Char(' '));
}

// The median of a benchmark's runs.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs psql with `args` on the benchmark server, its output thrown away; the milliseconds from
// its start to its end. A failure ends the benchmark with psql's message.
inline double runPsql(const QStringList& args) {
    QElapsedTimer t;
    t.start();
    QProcess psql;
    psql.start(QStringLiteral("psql"),
               QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                           QStringLiteral("-t"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                           QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")} +
                   args);
    if (!psql.waitForFinished(600000) || psql.exitCode() != 0) {
        std::fprintf(stderr, "%s: psql failed: %s\n",
                     qPrintable(QCoreApplication::applicationName()),
                     psql.readAllStandardError().constData());
        std::exit(1);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace bench
