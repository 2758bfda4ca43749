#pragma once

#include "common/db/dataset.h"
#include "common/db/pgconnection.h"
#include "session/settings.h"

#include <QObject>
#include <QString>

namespace jov::session {
// The fields of the report-template table, shared by every query that reads it.
void addRaportTipizateFields(jov::db::Dataset* ds);
} // namespace jov::session

class TdmCon;
extern TdmCon* dmCon; // the one session data module, created second at start

// The session data module: the two connections, the session fields that the login writes and
// every screen reads, and the shared queries.
class TdmCon : public QObject {
    Q_OBJECT
public:
    // Connects conJov to the stored defaults (a failure throws: the program does not start).
    explicit TdmCon(const jov::session::Settings& settings, QObject* parent = nullptr);
    ~TdmCon() override;

    jov::db::PgConnection* conJov = nullptr;    // the company's ERP database
    jov::db::PgConnection* conJovMob = nullptr; // the company directory, on demand, TLS

    // Session fields, written only by the login.
    bool glLoggedIn = false;
    QString glPartener;
    QString glCompany;
    QString glUserExt;
    QString glUserJOV;
    QString glUserJOVPass;
    QString glDataBase;
    QString glJasIP;

    jov::db::Dataset* dsUserExt = nullptr;
    jov::db::Dataset* dsEmitent = nullptr;
    jov::db::Dataset* dsEu = nullptr;
    jov::db::Dataset* dsRaportTipizate = nullptr;

    // The SQL of the shared queries as sent.
    static const char* const kUserExtSql;
    static const char* const kEmitentSql;
    static const char* const kEuSql;
    static const char* const kRaportTipizateSql;

    const jov::session::Settings& settings() const { return settings_; }

private:
    jov::session::Settings settings_;
};
