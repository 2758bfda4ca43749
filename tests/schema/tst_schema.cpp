// The reference ERP database against what the client relies on: every statement the screens
// send, sent the way the client sends it (named parameters turned into $n, every value as
// untyped text), read by the application role; and the rules the database keeps on the
// client's writes. Each test that writes takes a fresh clone of the template.
#include "common/db/dataset.h"
#include "common/db/pgconnection.h"
#include "orders/frmcautaarticolb2b.h"
#include "orders/frmcomenzi.h"
#include "orders/frmimportcmdcpoz.h"
#include "preorders/frmalocariprecomenzi.h"
#include "preorders/frmcautamodele.h"
#include "preorders/frmprecomenzi.h"
#include "reports/frmprocedures.h"
#include "session/dmcon.h"
#include "session/frmloginb2b.h"
#include "statements/frmanalizavanzari.h"
#include "statements/frmbalavclient.h"
#include "statements/frmfactfurnizor.h"
#include "statements/frmrestdeplata.h"
#include "statements/frmrestdeplatacurent.h"
#include "statements/frmunafactci.h"
#include "statements/statementperiod.h"
#include "tests/support/testdb.h"
#include "warranties/frmarticolecugarantie.h"
#include "warranties/frmdealeri.h"
#include "warranties/frmgarantii.h"

#include <QRegularExpression>
#include <QtTest>
#include <libpq-fe.h>
#include <memory>

namespace {

// The demo partner and external user that the reference data holds; the read-only cases pass these
// as the screens' parameters.
const QString kPartener = QStringLiteral("ARDEAL MOTO");
const QString kUser = QStringLiteral("ion.popescu");
const QString kPassword = QStringLiteral("Demo.2025");

// ":name" to "$n" (one number per distinct name), leaving "::" casts and quoted text alone.
QString positional(const QString& sql, QStringList* names) {
    // Worked case: "select :b, :a, :b::text" becomes "select $1, $2, $1::text" with names [b, a].
    // A repeated name reuses its number, so the caller sends one value per distinct name.
    QString out;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // A quoted literal or identifier is copied whole up to the next same quote, so a colon
        // inside it is never taken for a parameter.
        if (c == u'\'' || c == u'"') {
            const int end = sql.indexOf(c, i + 1);
            out += sql.mid(i, end - i + 1);
            i = end;
        } else if (c == u':' && i + 1 < sql.size() && sql[i + 1] == u':') {
            out += QStringLiteral("::");
            ++i;
        } else if (c == u':' && i + 1 < sql.size() && (sql[i + 1].isLetter() || sql[i + 1] == u'_')) {
            int j = i + 1;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == u'_'))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            // Numbers are 1-based positions in names, given in order of first appearance.
            int n = names->indexOf(name);
            if (n < 0) {
                names->append(name);
                n = int(names->size()) - 1;
            }
            out += u'$' + QString::number(n + 1);
            // j already points past the name; setting i to j-1 lets the loop's increment land on
            // it.
            i = j - 1;
        } else {
            out += c;
        }
    }
    return out;
}

// One libpq result in Qt types. ok is true for both row-returning and command results, error and
// sqlState are filled only on failure, and every value is kept as text.
struct Result {
    bool ok = false;
    QString error;    // the server's primary message, as the user sees it
    QString sqlState;
    QStringList columns;
    QVector<QVector<QVariant>> rows; // text values; null = invalid QVariant

    int count() const { return int(rows.size()); }
    // -1 when the result has no such column.
    int column(const QString& name) const { return int(columns.indexOf(name)); }
    // An unknown column or a row past the end yields an invalid QVariant, the same as SQL null, so
    // text() gives an empty string and isNull() gives true in either case.
    QVariant at(int row, const QString& name) const {
        const int c = column(name);
        return (c < 0 || row >= count()) ? QVariant() : rows[row][c];
    }
    QString text(int row, const QString& name) const { return at(row, name).toString(); }
    bool isNull(int row, const QString& name) const { return !at(row, name).isValid(); }
};

// One libpq session. Parameters are sent as text with no type, so the server infers them.
class Session {
public:
    // Connects over TCP as the application role from the test environment, with its password;
    // sslmode is passed through so a caller can demand TLS.
    static std::unique_ptr<Session> app(const QString& db, const char* sslmode = "prefer") {
        const auto& e = testdb::env();
        return std::make_unique<Session>(QStringLiteral("host=%1 port=%2 user=%3 password=%4 dbname=%5 sslmode=%6")
                                             .arg(e.host)
                                             .arg(e.port)
                                             .arg(e.user, e.password, db, QLatin1String(sslmode)));
    }
    // Connects as the admin role with the environment's socket as host and no password. It is used
    // for setup writes and for checks the application role may not do.
    static std::unique_ptr<Session> admin(const QString& db) {
        const auto& e = testdb::env();
        return std::make_unique<Session>(
            QStringLiteral("host=%1 port=%2 user=%3 dbname=%4").arg(e.socket).arg(e.port).arg(e.admin, db));
    }
    // PQconnectdb blocks until the connection is made or fails. A failure is not raised here; it
    // is read later through connected() and connectError().
    explicit Session(const QString& conninfo) : conn_(PQconnectdb(conninfo.toUtf8().constData())) {
        // The no-op notice processor drops server notices so they do not reach the test output.
        PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    }
    // The session owns the connection and closes it on destruction; PQfinish also frees a
    // connection that failed.
    ~Session() { PQfinish(conn_); }
    bool connected() const { return PQstatus(conn_) == CONNECTION_OK; }
    QString connectError() const { return QString::fromUtf8(PQerrorMessage(conn_)); }
    // PQsslInUse returns 1 only when the connection is encrypted.
    bool usesTls() const { return PQsslInUse(conn_) == 1; }
    // Raw handle for protocol steps the class does not wrap, such as COPY.
    PGconn* raw() const { return conn_; }

    // A statement with named parameters, as a screen writes it.
    Result query(const QString& sql, const QVariantMap& params = {}) {
        // Values are looked up in the order the names were numbered. A name absent from params
        // gives an invalid QVariant, which exec sends as SQL null.
        QStringList names;
        const QString text = positional(sql, &names);
        QVariantList values;
        for (const QString& n : names)
            values << params.value(n);
        return exec(text, values);
    }

    Result exec(const QString& sql, const QVariantList& values = {}) {
        // store holds the UTF-8 buffers until PQexecParams returns. Reserving its full size up
        // front means the vector never reallocates while ptrs takes pointers into it.
        std::vector<QByteArray> store;
        std::vector<const char*> ptrs;
        store.reserve(size_t(values.size()));
        for (const QVariant& v : values) {
            // Both an invalid and a null QVariant become a null parameter pointer, which libpq
            // sends as SQL NULL.
            if (!v.isValid() || v.isNull()) {
                ptrs.push_back(nullptr);
            } else {
                store.push_back(v.toString().toUtf8());
                ptrs.push_back(store.back().constData());
            }
        }
        // Null paramTypes leave every type for the server to infer, and null lengths and formats
        // send every value as text; the final 0 asks for results in text format.
        PGresult* r = PQexecParams(conn_, sql.toUtf8().constData(), int(ptrs.size()), nullptr,
                                   ptrs.data(), nullptr, nullptr, 0);
        Result out;
        const auto st = PQresultStatus(r);
        // Anything other than rows or a completed command counts as failure, including a null
        // result, which PQresultStatus reports as a fatal error.
        out.ok = st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK;
        if (!out.ok) {
            const char* m = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
            // The primary message is what the tests match refusals against; when the result
            // carries none, the connection's message is used.
            out.error = m ? QString::fromUtf8(m) : QString::fromUtf8(PQerrorMessage(conn_));
            const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            out.sqlState = s ? QString::fromLatin1(s) : QString();
        }
        // Columns and rows are read even on failure; a failed result has no fields, so both stay
        // empty.
        for (int c = 0; c < PQnfields(r); ++c)
            out.columns << QString::fromUtf8(PQfname(r, c));
        for (int i = 0; i < PQntuples(r); ++i) {
            QVector<QVariant> row;
            for (int c = 0; c < PQnfields(r); ++c)
                row << (PQgetisnull(r, i, c) ? QVariant() : QVariant(QString::fromUtf8(PQgetvalue(r, i, c))));
            out.rows << row;
        }
        // The result is freed only after every value has been copied into QStrings.
        PQclear(r);
        return out;
    }

    // Transaction control and other statements without parameters, as one simple query.
    bool simple(const char* sql) {
        // PQexec runs the text as a simple query with no parameter step. Only a command result
        // counts as success, so a statement returning rows reports false.
        PGresult* r = PQexec(conn_, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    }

    // Gives the first column of the first row as text; no rows, a failure or a null all give an
    // empty string.
    QString value(const QString& sql, const QVariantList& values = {}) {
        const Result r = exec(sql, values);
        return r.count() ? r.rows[0][0].toString() : QString();
    }

private:
    // Owned connection handle, freed by the destructor.
    PGconn* conn_;
};

// Fails the test with libpq's connection message when a session did not connect.
#define CONNECTED(s) QVERIFY2((s)->connected(), qPrintable((s)->connectError()))
// Evaluates the expression once and fails with the server's primary message when it did not
// succeed.
#define OK(expr)                                                                                   \
    do {                                                                                           \
        const Result ok_ = (expr);                                                                 \
        QVERIFY2(ok_.ok, qPrintable(ok_.error));                                                   \
    } while (0)
// Passes only when the statement fails and the server's primary message contains the expected
// text, given as UTF-8; a part of the message is enough to match.
#define REFUSED(expr, text)                                                                        \
    do {                                                                                           \
        const Result refused_ = (expr);                                                            \
        QVERIFY2(!refused_.ok, "the database accepted what it must refuse");                       \
        QVERIFY2(refused_.error.contains(QString::fromUtf8(text)), qPrintable(refused_.error));    \
    } while (0)

// ---------------------------------------------------------------------- the screens' statements

const QStringList kArticleFields = {QStringLiteral("partener"),      QStringLiteral("articol"),
                                    QStringLiteral("gr_articol_pret"), QStringLiteral("pret_vanz_lei"),
                                    QStringLiteral("pret_vanz_mon"), QStringLiteral("moneda"),
                                    QStringLiteral("proc_discount"), QStringLiteral("pret_pp_lei"),
                                    QStringLiteral("pret_pp_mon"),   QStringLiteral("politica_pret"),
                                    QStringLiteral("cant"),          QStringLiteral("producator")};

// Splits a space-separated column list; repeated or trailing spaces give no empty names.
QStringList fields(const char* list) {
    return QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts);
}

// Example: in the first month of a year this gives the first day of the previous year's last
// month, because addMonths rolls the year back.
QDate firstOfPreviousMonth() {
    const QDate t = QDate::currentDate();
    return QDate(t.year(), t.month(), 1).addMonths(-1);
}

} // namespace

// Runs each case against clones of the reference company database and of the directory database.
// The read-only cases share one clone made in initTestCase, while each case that writes clones its
// own, so writes never reach another case.
class TestSchema : public QObject {
    Q_OBJECT

    QString company_;   // a clone that the read-only cases share
    // Clone of the directory database, read only by the login look-up case.
    QString directory_;

private slots:
    // Both clones are made once, before any case runs.
    void initTestCase() {
        company_ = testdb::freshCompanyDb();
        directory_ = testdb::freshDirectoryDb();
    }

    // Every statement of the screens, run by the application role for the demo partner: it
    // runs, has rows, and has every field the screen binds.
    void statementsOfTheScreens_data() {
        // Each row holds the screen's statement text, its named parameters, and the columns the
        // screen binds. A parameter value beginning with "=" is not sent as it stands:
        // statementsOfTheScreens runs the rest as a query through the admin session and sends its
        // result, so keys that exist only in the data are found at run time.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QStringList>("fields");

        // Most rows need only the partner name.
        const QVariantMap p{{QStringLiteral("pPartener"), kPartener}};
        // The previous full calendar month as ISO dates: the end is the first of the following
        // month minus one day.
        const QString prevMonthStart = firstOfPreviousMonth().toString(Qt::ISODate);
        const QString prevMonthEnd = firstOfPreviousMonth().addMonths(1).addDays(-1).toString(Qt::ISODate);

        // The login statement is checked with a real user and password, so it must return that
        // user's row.
        QTest::newRow("dsUserExt") << QString::fromUtf8(TdmCon::kUserExtSql)
                                   << QVariantMap{{QStringLiteral("pPartener"), kPartener},
                                                  {QStringLiteral("pUserExt"), kUser},
                                                  {QStringLiteral("pP"), kPassword}}
                                   << fields("partener user_ext p partener_punct_lucru");
        // The issuer row must carry every field of this long list; a column dropped from the
        // schema fails here by name.
        QTest::newRow("dsEmitent")
            << QString::fromUtf8(TdmCon::kEmitentSql)
            << QVariantMap{{QStringLiteral("pEmitent"), QStringLiteral("JOV")}}
            << fields(
                   "emitent emitent_corect este_emitent este_operator este_comisionar este_sofer "
                   "operator_parola cod_casier_pos banca_eu_default cont_banca_eu_default casa "
                   "moneda "
                   "magazie_sursa_default magazie_dest_default functie eu_punct_lucru com_int loc "
                   "nr_obiect ci_nume ci_serie ci_nr ci_data_elib ci_elib cnp transport_mijloc "
                   "transport_nr da_nu_schimbare_pl da_nu_adaugare_partener da_nu_adaugare_articol "
                   "da_nu_acces_la_politica_pret da_nu_modif_data_listare "
                   "da_nu_acces_limita_creditare "
                   "prez_of_stoc_fact_cl prez_of_stoc_av_exp prez_of_stoc_bte prez_of_stoc_bc "
                   "pret_fact_cl_cu_tva da_nu_fact_pe_calc da_nu_modif_nr_fact_pe_calc "
                   "da_nu_fact_autocopy da_nu_aviz_autocopy da_nu_modif_data_livrare "
                   "nr_zile_prezentare_doc data_ins da_nu_fact_ci_rosu em_email_adr tel_fix "
                   "tel_mobil "
                   "proc_comisionar em_outgoing_email_server em_outgoing_email_port "
                   "em_outgoing_email_secure em_outgoing_email_user em_outgoing_email_psw "
                   "em_outlook "
                   "lang rol_web rol_win web_theme discontinued data_export data_import "
                   "vede_pret_stoc");
        // Statements without parameters get an empty map, so positional finds no names and no
        // values are sent.
        QTest::newRow("dsEu") << QString::fromUtf8(TdmCon::kEuSql) << QVariantMap{}
                              << fields("jas_ip_ext");
        // The loose and the strict look-up of report templates share this list, since both must
        // bind the same columns.
        const char* const tipizateFields =
            "raport den_raport da_nu_valuta da_nu_email tipizat r_java_service da_nu_r_java_service cod_tipizat "
            "producator_tipizat lot_producator destinatie_raport baza_legala data_ins da_nu_traducere discontinued";
        QTest::newRow("dsRaportTipizate") << QString::fromUtf8(TdmCon::kRaportTipizateSql)
                                          << QVariantMap{} << fields(tipizateFields);
        // The strict look-up sends its boolean as the text "false", which the server converts
        // because every parameter is untyped.
        QTest::newRow("dsRaportTipizate strict")
            << QString::fromUtf8(TfrmProcedures::kRaportTipizateSql)
            << QVariantMap{{QStringLiteral("pTipizat"), QStringLiteral("FactCI")},
                           {QStringLiteral("pDaNuValuta"), QStringLiteral("false")}}
            << fields(tipizateFields);
        QTest::newRow("dsCmd") << QString::fromUtf8(TfrmComenzi::kCmdSql) << p
                               << fields("data_crono partener user_ext data_finalizare err_msg data_doc tip_doc nr_doc "
                                         "data_inchidere emitent");
        // The key of the partner's newest open order is taken from the data at run time; it is a
        // timestamp, sent back as the text the server printed.
        QTest::newRow("dsCmdPoz")
            << QString::fromUtf8(TfrmComenzi::kCmdPozSql)
            << QVariantMap{{QStringLiteral("pPartener"), kPartener},
                           {QStringLiteral("data_crono"),
                            QStringLiteral(
                                "=select max(data_crono) from b2b_cmd_poz join b2b_cmd using "
                                "(data_crono) "
                                "where partener = 'ARDEAL MOTO' and data_finalizare is null")}}
            << fields("data_crono articol cant pret_pp_mon moneda proc_tva um val_fara_tva val_tva "
                      "val_cu_tva");
        // Tabs 0 to 2 bind one barcode column, tabs 3 to 5 also the source warehouse; tab 2 names
        // its barcode column in the singular.
        const QStringList art = kArticleFields + fields("cod_bare_echivalente");
        QStringList artMa = kArticleFields + fields("magazie_sursa cod_bare_echivalente");
        QTest::newRow("dsArt12Luni") << TfrmCautaArticolB2B::tabSql(0) << p << art;
        QTest::newRow("dsArtStoc") << TfrmCautaArticolB2B::tabSql(1) << p << art;
        QTest::newRow("dsArtToate") << TfrmCautaArticolB2B::tabSql(2) << p
                                    << (kArticleFields + fields("cod_bare_echivalent"));
        QTest::newRow("dsArt12Luni_ma") << TfrmCautaArticolB2B::tabSql(3) << p << artMa;
        QTest::newRow("dsArtStoc_ma") << TfrmCautaArticolB2B::tabSql(4) << p << artMa;
        QTest::newRow("dsArtToate_ma") << TfrmCautaArticolB2B::tabSql(5) << p << artMa;
        // The barcode list is built by the server as the text form of an array, the form the
        // import screen passes.
        QTest::newRow("articles of the imported barcodes")
            << QString::fromUtf8(TfrmImportCmdcPoz::kArticlesSql)
            << QVariantMap{{QStringLiteral("pCoduriBare"),
                            QStringLiteral("=select array_agg(cod_bare)::text from articol")}}
            << fields("cod_bare articol");
        QTest::newRow("dsPrecmd")
            << QString::fromUtf8(TfrmPrecomenzi::kPrecmdSql) << p
            << fields(
                   "data_precmd nr_precmd partener user_ext data_finalizare "
                   "data_doc_factci_avans tip_doc_factci_avans nr_doc_factci_avans obs stare "
                   "cine_stare cand_stare obs_stare data_scadenta val_factci_avans "
                   "zile_intarziere rest_inc_factci_avans data_doc_rosu tip_doc_rosu nr_doc_rosu "
                   "stare_calc data_anulare_factci_avans");
        // Picks the partner's oldest pre-order that has an advance invoice. The two look-ups read
        // date and number from the same row because they share filter, order and limit.
        const QString precmdKey = QStringLiteral(
            "from e_precmd where partener = 'ARDEAL MOTO' and nr_doc_factci_avans is not null "
            "order by data_precmd limit 1");
        QTest::newRow("dsPrecmdPoz")
            << QString::fromUtf8(TfrmPrecomenzi::kPrecmdPozSql)
            << QVariantMap{{QStringLiteral("data_precmd"),
                            QStringLiteral("=select data_precmd ") + precmdKey},
                           {QStringLiteral("nr_precmd"),
                            QStringLiteral("=select nr_precmd ") + precmdKey},
                           {QStringLiteral("partener"), kPartener}}
            << fields("data_precmd nr_precmd partener data_cmd_f nr_cmd_f model an data_livr_estim "
                      "cant_dorita "
                      "cod_model cant_alocata pret_end_user moneda proc_reducere pret_dealer "
                      "val_dealer proc_avans "
                      "val_avans");
        QTest::newRow("dsModele") << QString::fromUtf8(TfrmCautaModele::kModeleSql) << p
                                  << fields("partener model an data_cmd_f nr_cmd_f data_livr_estim "
                                            "cant_repartiz_dealer cant_dorita "
                                            "cant_disponibila cod_model");
        // Allotments are asked for from one year back; the case still demands at least one row.
        QTest::newRow("dsAlocari")
            << QString::fromUtf8(TfrmAlocariPrecomenzi::kAlocariSql)
            << QVariantMap{{QStringLiteral("pPartener"), kPartener},
                           {QStringLiteral("pDataDoc"),
                            QDate::currentDate().addYears(-1).toString(Qt::ISODate)}}
            << fields("data_precmd nr_precmd partener data_cmd_f nr_cmd_f model an data_livr_estim "
                      "articol cod_model "
                      "data_doc tip_doc nr_doc scv data_doc_e tip_doc_e nr_doc_e scv_e cant");
        QTest::newRow("dsRestPlata")
            << QString::fromUtf8(TfrmRestDePlata::kRestPlataSql)
            << p
            << fields("data_doc tip_doc nr_doc partener moneda curs val_mon rest_mon_com data_scadenta data_sf data_sf_f");
        // The date settings row takes no parameters; what it holds depends on the session, as
        // dateSettingsBelongToTheSession shows.
        QTest::newRow("dsDataList") << QString::fromUtf8(TfrmBalAvClient::kDataListSql) << QVariantMap{}
                                    << fields("data_incep data_sf data_incep_f data_sf_f data_incep_bal data_sf_bal "
                                              "moneda_raportare curs_raportare id");
        QTest::newRow("dsDocComRestCurentGapAgg")
            << QString::fromUtf8(TfrmRestDePlataCurent::kAggSql) << p
            << fields("partener gr_articol_pret rest_mon_com_lei_part_gap limita_creditare_lei "
                      "depasire_limita_creditare_lei zile_intirziere_max");
        // The per-group documents and the financial documents both bind this set of columns.
        const char* const gapFields =
            "partener data_doc tip_doc nr_doc val_mon val_mon_avans rest_mon_com moneda curs urm_incasare "
            "urm_incasare_doc_com data_scadenta zile_intirziere data_curs curs_bnr val_mon_lei val_mon_avans_lei "
            "rest_mon_com_lei gr_articol_pret limita_creditare_lei";
        QTest::newRow("dsDocComRestCurentGap")
            << QString::fromUtf8(TfrmRestDePlataCurent::kDocSql)
            << QVariantMap{{QStringLiteral("pPartener"), kPartener},
                           {QStringLiteral("gr_articol_pret"), QStringLiteral("PIESE")}}
            << fields(gapFields);
        QTest::newRow("dsDocFin") << QString::fromUtf8(TfrmRestDePlataCurent::kDocFinSql)
                                  << p << fields(gapFields);
        // The period bounds are sent as timestamps covering the whole last day, while dsB2BVanzari
        // gets plain dates for the same month.
        QTest::newRow("dsFactFurn")
            << QString::fromUtf8(TfrmFactFurnizor::kFactFurnSql)
            << QVariantMap{{QStringLiteral("pPartener"), kPartener},
                           {QStringLiteral("pDataIncep"), prevMonthStart + QStringLiteral(" 00:00:00")},
                           {QStringLiteral("pDataSf"), prevMonthEnd + QStringLiteral(" 23:59:59.999")}}
            << fields("data_doc_p tip_doc_p nr_doc_p partener moneda_p val_mon_p data_doc tip_doc nr_doc partener "
                      "moneda val_mon data_doc_fin tip_doc_fin nr_doc_fin val_incasata data_repartizare sold nr_crt");
        // The partner's most recent client invoice with a positive value; its date and number are
        // read from it separately.
        const QString invoice = QStringLiteral(
            "from doc where partener = 'ARDEAL MOTO' and tip_doc = 'FactCI' and val_mon > 0 order by data_doc desc limit 1");
        QTest::newRow("dsDocPoz")
            << QString::fromUtf8(TfrmUnaFactCI::kDocPozSql)
            << QVariantMap{{QStringLiteral("pDataDoc"), QStringLiteral("=select data_doc ") + invoice},
                           {QStringLiteral("pTipDoc"), QStringLiteral("FactCI")},
                           {QStringLiteral("pNrDoc"), QStringLiteral("=select nr_doc ") + invoice}}
            << fields("scv articol detaliu_articol cant um pret proc_tva tip_tratare_tva");
        QTest::newRow("dsB2BVanzari")
            << QString::fromUtf8(TfrmAnalizaVanzari::kVanzariSql)
            << QVariantMap{{QStringLiteral("pPartener"), kPartener},
                           {QStringLiteral("pDataIncep"), prevMonthStart},
                           {QStringLiteral("pDataSf"), prevMonthEnd}}
            << fields("partener grupa_articol articol data_doc tip_doc nr_doc cant pret_lei val_lei da_nu_stocabil");
        QTest::newRow("dsEGarantii")
            << QString::fromUtf8(TfrmGarantii::kEGarantiiSql) << p
            << fields("articol data_garantie nr_garantie client_data_fact client_nr_fact "
                      "client_data_livrare "
                      "client_strada_nr client_localitate client_judet client_tara "
                      "client_cod_postal client_telefon "
                      "client_email obs_garantie data_fact_pt_dealer_nou nr_fact_pt_dealer_nou "
                      "dealer_nou data_ins "
                      "partener producator client_proprietar este_pers_juridica client_utilizator "
                      "scop_achizitie");
        // Takes the smallest article that has a warranty with documents and a sale to the partner,
        // so the documents statement is sure to have rows.
        QTest::newRow("dsEGarantiiDoc")
            << QString::fromUtf8(TfrmGarantii::kEGarantiiDocSql)
            << QVariantMap{{QStringLiteral("articol"),
                            QStringLiteral(
                                "=select min(g.articol) from e_garantii g join e_garantii_doc d "
                                "using "
                                "(articol) join view_unitati_facturate v using (articol) "
                                "where v.partener = 'ARDEAL MOTO'")}}
            << fields("articol data_ins nume_doc data_doc extensie_doc continut_doc obs");
        QTest::newRow("dsScopAchizitie") << QString::fromUtf8(TfrmGarantii::kScopAchizitieSql)
                                         << QVariantMap{} << fields("scop_achizitie");
        QTest::newRow("dsArtCuGarantieFactCi")
            << QString::fromUtf8(TfrmArticoleCuGarantie::kArtCuGarantieFactCiSql) << p
            << fields("data_doc tip_doc nr_doc partener scv articol cant sum_cant producator "
                      "grupa_articol este_dealer");
        QTest::newRow("dsDealeriUserExt")
            << QString::fromUtf8(TfrmDealeri::kDealeriUserExtSql) << p << fields("partener");
    }

    // The "=" parameters are resolved through the admin session before the application session
    // opens; the statement itself then runs as the application role, so that role's access is what
    // gets checked.
    void statementsOfTheScreens() {
        QFETCH(QString, sql);
        QFETCH(QVariantMap, params);
        QFETCH(QStringList, fields);
        auto admin = Session::admin(company_);
        CONNECTED(admin);
        for (auto it = params.begin(); it != params.end(); ++it) {
            const QString v = it.value().toString();
            if (v.startsWith(u'='))
                it.value() = admin->value(v.mid(1));
        }
        auto app = Session::app(company_);
        CONNECTED(app);
        // Passing means the statement runs, returns at least one row for the demo partner, and
        // exposes each bound column; a failure lists the columns that did come back.
        const Result r = app->query(sql, params);
        OK(r);
        QVERIFY2(r.count() > 0, "no rows for the demo partner");
        for (const QString& f : fields)
            QVERIFY2(r.columns.contains(f), qPrintable(QStringLiteral("no column %1 in %2").arg(f, r.columns.join(u' '))));
    }

    // The prefix look-up of invoice templates finds the templates whose code starts with the
    // prefix and goes on, rendered by the service, in the currency asked, not discontinued.
    void invoiceTemplatesByPrefix() {
        auto app = Session::app(company_);
        CONNECTED(app);
        // The pattern is sent as given, with LIKE's underscore wildcard. The upper-case and
        // lower-case prefixes each, with their currency flag, must match exactly one template; the
        // lower-case one finding a row shows the match ignores case.
        const QString like = QString::fromUtf8(TfrmProcedures::kRaportTipizateLikeSql);
        Result r = app->query(like, {{QStringLiteral("pTipizat"), QStringLiteral("FactCI_%")},
                                     {QStringLiteral("pDaNuValuta"), QStringLiteral("false")}});
        OK(r);
        QCOMPARE(r.count(), 1);
        QCOMPARE(r.text(0, QStringLiteral("tipizat")), QStringLiteral("FactCIM"));
        r = app->query(like, {{QStringLiteral("pTipizat"), QStringLiteral("factci_%")},
                              {QStringLiteral("pDaNuValuta"), QStringLiteral("true")}});
        OK(r);
        QCOMPARE(r.count(), 1);
        QCOMPARE(r.text(0, QStringLiteral("tipizat")), QStringLiteral("FactCIMV"));
        // the data module's own look-up: exactly one client invoice template
        r = app->exec(QStringLiteral("select r_java_service from raport_tipizate where tipizat = 'FactCIM'"));
        QCOMPARE(r.count(), 1);
        QVERIFY(!r.text(0, QStringLiteral("r_java_service")).isEmpty());
    }

    // Dealer prices: the policy's discount on the price group, the dealer's own discount where it
    // has one, a net price of the policy where there is one; stock per warehouse adds up.
    void dealerPricesAndStock() {
        auto app = Session::app(company_);
        auto admin = Session::admin(company_);
        CONNECTED(app);
        CONNECTED(admin);
        // Only rows priced by the group discount: articles with a policy net price are left out,
        // and at most 20 are checked per group.
        const QString byGroup = QStringLiteral(
            "select pret_pp_mon, pret_vanz_mon, pret_vanz_lei, proc_discount, moneda, pret_pp_lei "
            "from view_pret_politica_pret_client_gr where partener = $1 and gr_articol_pret = $2 "
            "and articol not in (select articol from politica_pret_articol) order by articol limit 20");
        // the demo dealer: gold policy (15 % on parts), its own 20 % on lubricants
        for (const auto& [group, discount] : {std::pair{"PIESE", 15.0}, std::pair{"LUBRIFIANTI", 20.0}}) {
            // Run through the admin session with positional parameters.
            const Result r = admin->exec(byGroup, {kPartener, QLatin1String(group)});
            OK(r);
            QVERIFY(r.count() > 0);
            for (int i = 0; i < r.count(); ++i) {
                // For a EUR article the list price is the currency one, otherwise the lei one.
                // Example: a list price of 100 with a 15 % discount must give pret_pp_mon 85,
                // within 0.0001.
                const bool eur = r.text(i, QStringLiteral("moneda")) == QStringLiteral("EUR");
                const double list = r.text(i, eur ? QStringLiteral("pret_vanz_mon") : QStringLiteral("pret_vanz_lei")).toDouble();
                QCOMPARE(r.text(i, QStringLiteral("proc_discount")).toDouble(), discount);
                QVERIFY(qAbs(r.text(i, QStringLiteral("pret_pp_mon")).toDouble() - list * (1 - discount / 100)) < 0.0001);
                // In lei both discounted prices are the same text. In EUR the lei price must
                // exceed four times the currency price, a lower bound on the rate applied.
                if (!eur)
                    QCOMPARE(r.text(i, QStringLiteral("pret_pp_lei")), r.text(i, QStringLiteral("pret_pp_mon")));
                else
                    QVERIFY(r.text(i, QStringLiteral("pret_pp_lei")).toDouble() > 4 * r.text(i, QStringLiteral("pret_pp_mon")).toDouble());
            }
        }
        // a net price of the policy wins
        const QString net = admin->value(QStringLiteral(
            "select articol || '|' || pret_mon from politica_pret_articol where politica_pret = 'GOLD' order by articol limit 1"));
        QVERIFY(!net.isEmpty());
        // Read as the application role, the price must be the policy net price, not a discounted
        // list price.
        QCOMPARE(app->value(QStringLiteral("select pret_pp_mon from view_pret_politica_pret_client_gr "
                                           "where partener = $1 and articol = $2"),
                            {kPartener, net.section(u'|', 0, 0)})
                     .toDouble(),
                 net.section(u'|', 1).toDouble());
        // per warehouse: one row for each warehouse with stock, adding up to the article's quantity
        const Result r = app->exec(QStringLiteral(
            "select s.articol, s.cant, count(m.*) as magazii, sum(m.cant) as total "
            "from view_partener_articol_pretpp_stoc_b2b s "
            "join view_partener_articol_pretpp_stoc_ma_b2b m on m.partener = s.partener and m.articol = s.articol "
            "where s.partener = $1 group by s.articol, s.cant"),
            {kPartener});
        OK(r);
        // A null quantity in the stock view pairs with exactly one warehouse row whose total is
        // also null. With stock, the warehouse quantities must add up to the article's quantity.
        // At least one article of each kind, spread over several warehouses and without stock,
        // must appear.
        int several = 0, none = 0;
        for (int i = 0; i < r.count(); ++i) {
            if (r.isNull(i, QStringLiteral("cant"))) {
                ++none;
                QCOMPARE(r.text(i, QStringLiteral("magazii")), QStringLiteral("1"));
                QVERIFY(r.isNull(i, QStringLiteral("total")));
            } else {
                // The bool adds 1 for each article held in more than one warehouse.
                several += r.text(i, QStringLiteral("magazii")).toInt() > 1;
                QCOMPARE(r.text(i, QStringLiteral("total")).toDouble(), r.text(i, QStringLiteral("cant")).toDouble());
            }
        }
        QVERIFY(several > 0);
        QVERIFY(none > 0);
        // equivalent articles carry the barcodes of their group
        QVERIFY(app->value(QStringLiteral("select count(*) from view_echivalent_ps where cardinality(echivalent_ps) > 1 "
                                          "and echivalent_ps_cod_bare like '%, %'"))
                    .toInt() > 0);
    }

    // The directory names the companies (one inactive) and where their databases are; it is read
    // over TLS, as the login requires.
    void directoryOfCompanies() {
        // sslmode=require makes the connection fail rather than fall back to plain text, and
        // usesTls confirms the encryption.
        auto app = Session::app(directory_, "require");
        CONNECTED(app);
        QVERIFY(app->usesTls());
        // The login look-up must point the company at this test server's host, port and template
        // database and report it active; booleans come back in PostgreSQL's text form, "t" or "f".
        const Result r = app->query(QString::fromUtf8(TfrmLoginB2B::kFirmaSql),
                                    {{QStringLiteral("pNumeFirma"), QStringLiteral("Talvora")}});
        OK(r);
        QCOMPARE(r.count(), 1);
        QCOMPARE(r.text(0, QStringLiteral("ip")), testdb::env().host);
        QCOMPARE(r.text(0, QStringLiteral("port")).toInt(), testdb::env().port);
        QCOMPARE(r.text(0, QStringLiteral("db_name")), testdb::env().companyTemplate);
        QCOMPARE(r.text(0, QStringLiteral("activ")), QStringLiteral("t"));
        // Exactly one company in the directory is inactive.
        QCOMPARE(app->value(QStringLiteral("select count(*) from m_firma where not activ")), QStringLiteral("1"));
        // names are matched exactly as typed
        QCOMPARE(app->query(QStringLiteral("select * from m_firma where nume_firma = :n"),
                            {{QStringLiteral("n"), QStringLiteral("talvora")}})
                     .count(),
                 0);
    }

    // Finalising an order makes the ERP order document with its lines and links it; taking the
    // finalisation back unlinks and removes it; once the ERP took it over, it is refused.
    void orderFinalisationAndWithdrawal() {
        // Writes, so it takes its own clone. app makes the changes as the client does, and admin
        // checks the results and plays the ERP's part.
        const QString db = testdb::freshCompanyDb();
        auto app = Session::app(db);
        auto admin = Session::admin(db);
        CONNECTED(app);
        CONNECTED(admin);

        // A new order gets its key, data_crono, from the database, and no document number until it
        // is finalised.
        Result r = app->query(QStringLiteral("insert into b2b_cmd (user_ext, partener) values (:u, :p) returning *"),
                              {{QStringLiteral("u"), kUser}, {QStringLiteral("p"), kPartener}});
        OK(r);
        // The key is kept as the text the server printed; sending that text back must find the
        // row.
        const QString crono = r.text(0, QStringLiteral("data_crono"));
        QVERIFY(!crono.isEmpty());
        QVERIFY(r.isNull(0, QStringLiteral("nr_doc")));
        // the key read back finds the row again, to the microsecond
        QCOMPARE(app->query(QStringLiteral("select 1 from b2b_cmd where data_crono = :c"),
                            {{QStringLiteral("c"), crono}})
                     .count(),
                 1);

        // two articles in stock in one warehouse at least; the first one twice
        r = app->query(QStringLiteral("select articol, cant from view_partener_articol_pretpp_stoc_b2b "
                                      "where partener = :p and cant >= 10 and pret_pp_mon is not null "
                                      "order by articol limit 2"),
                       {{QStringLiteral("p"), kPartener}});
        // Both articles need 10 or more in stock and a dealer price, so the quantities ordered
        // below fit within the stock.
        QCOMPARE(r.count(), 2);
        const QString a1 = r.text(0, QStringLiteral("articol"));
        const QString a2 = r.text(1, QStringLiteral("articol"));
        // Stock of the first article before ordering. It is ordered twice, 2 then 1, so 3 units in
        // all are held back after finalising.
        const double stockBefore = r.text(0, QStringLiteral("cant")).toDouble();
        const QString line = QStringLiteral("insert into b2b_cmd_poz (data_crono, articol, cant) values (:c, :a, :q) "
                                            "returning *");
        // The same article twice is accepted as two separate lines, as the count of 3 below shows.
        for (const auto& [a, q] : {std::pair{a1, 2}, std::pair{a1, 1}, std::pair{a2, 3}})
            OK(app->query(line, {{QStringLiteral("c"), crono}, {QStringLiteral("a"), a}, {QStringLiteral("q"), q}}));
        QCOMPARE(app->query(QString::fromUtf8(TfrmComenzi::kCmdPozSql),
                            {{QStringLiteral("pPartener"), kPartener},
                             {QStringLiteral("data_crono"), crono}})
                     .count(),
                 3);

        // Setting data_finalizare is what finalises; the returned row shows the ERP document the
        // database made for it.
        const QString finalise = QStringLiteral(
            "update b2b_cmd set data_finalizare = :f where data_crono = :c returning *");
        r = app->query(finalise, {{QStringLiteral("f"), QStringLiteral("2025-04-09 10:11:12.345")},
                                  {QStringLiteral("c"), crono}});
        OK(r);
        // The database fills the document type and number, and the document date is today's rather
        // than the finalisation time sent.
        QCOMPARE(r.text(0, QStringLiteral("tip_doc")), QStringLiteral("CmdB2B"));
        const QString nr = r.text(0, QStringLiteral("nr_doc"));
        const QString dataDoc = r.text(0, QStringLiteral("data_doc"));
        QVERIFY(!nr.isEmpty());
        QCOMPARE(dataDoc, QDate::currentDate().toString(Qt::ISODate));

        // the document: the partner, the lines, the value with VAT at the dealer's prices
        r = app->query(QStringLiteral("select d.partener, d.val_mon, d.emitent, count(p.scv) as linii, "
                                      "round(sum(p.cant * p.pret * (1 + p.proc_tva / 100))::numeric, 2) as calc "
                                      "from doc d join doc_poz p using (data_doc, tip_doc, nr_doc) "
                                      "where d.data_doc = :d and d.tip_doc = 'CmdB2B' and d.nr_doc = :n "
                                      "group by d.partener, d.val_mon, d.emitent"),
                       {{QStringLiteral("d"), dataDoc}, {QStringLiteral("n"), nr}});
        OK(r);
        QCOMPARE(r.count(), 1);
        QCOMPARE(r.text(0, QStringLiteral("partener")), kPartener);
        // One document line per order line, three in all.
        QCOMPARE(r.text(0, QStringLiteral("linii")), QStringLiteral("3"));
        QVERIFY(r.text(0, QStringLiteral("val_mon")).toDouble() > 0);
        // val_mon must equal the server's own sum of quantity times price plus VAT over the lines,
        // rounded to 2 decimals. emitent stays null until the ERP takes the document over.
        QCOMPARE(r.text(0, QStringLiteral("val_mon")).toDouble(), r.text(0, QStringLiteral("calc")).toDouble());
        QVERIFY(r.isNull(0, QStringLiteral("emitent")));
        // the orders list shows the link
        const auto orderRow = [&](const Result& list) {
            for (int i = 0; i < list.count(); ++i)
                if (list.text(i, QStringLiteral("data_crono")) == crono)
                    return i;
            return -1;
        };
        r = app->query(QString::fromUtf8(TfrmComenzi::kCmdSql), {{QStringLiteral("pPartener"), kPartener}});
        QCOMPARE(orderRow(r), 0); // the newest order comes first
        QCOMPARE(r.text(0, QStringLiteral("nr_doc")), nr);
        // the order keeps its quantities from the stock offered to others
        const QString stock = QStringLiteral(
            "select coalesce(cant, 0) from view_partener_articol_pretpp_stoc_b2b where partener = $1 and articol = $2");
        // Another partner's offered stock of the first article must drop by the 3 units this order
        // holds.
        QCOMPARE(app->value(stock, {QStringLiteral("BANAT RIDERS"), a1}).toDouble(), stockBefore - 3);

        // a finalised order keeps its lines and cannot be deleted
        REFUSED(app->query(line, {{QStringLiteral("c"), crono}, {QStringLiteral("a"), a2}, {QStringLiteral("q"), 1}}),
                "Comanda este finalizata; anulati finalizarea pentru a modifica pozitiile");
        // Deleting the lines and deleting the order are refused too, matched on part of the
        // message.
        REFUSED(app->exec(QStringLiteral("delete from b2b_cmd_poz where data_crono = $1"), {crono}),
                "Comanda este finalizata");
        REFUSED(app->exec(QStringLiteral("delete from b2b_cmd where data_crono = $1"), {crono}),
                "Comanda este finalizata si nu poate fi stearsa");

        // taking the finalisation back, before the ERP took the document over
        const QString withdraw = QStringLiteral(
            "update b2b_cmd set data_finalizare = :f where data_crono = :c returning *");
        // An invalid QVariant is sent as null, clearing data_finalizare. The database then clears
        // the document link and deletes the ERP document, and the held stock returns.
        r = app->query(withdraw, {{QStringLiteral("f"), QVariant()}, {QStringLiteral("c"), crono}});
        OK(r);
        QVERIFY(r.isNull(0, QStringLiteral("nr_doc")));
        QVERIFY(r.isNull(0, QStringLiteral("data_doc")));
        QCOMPARE(admin->value(QStringLiteral("select count(*) from doc where tip_doc = 'CmdB2B' and nr_doc = $1"), {nr}),
                 QStringLiteral("0"));
        QCOMPARE(app->value(stock, {QStringLiteral("BANAT RIDERS"), a1}).toDouble(), stockBefore);
        // With the order open again lines can be added: a2 a second time, making four order lines.
        OK(app->query(line, {{QStringLiteral("c"), crono}, {QStringLiteral("a"), a2}, {QStringLiteral("q"), 1}}));

        // finalised again, a new document; the ERP takes it over; now it cannot be reopened
        r = app->query(finalise, {{QStringLiteral("f"), QStringLiteral("2025-04-09 11:00:00")},
                                  {QStringLiteral("c"), crono}});
        // Finalising again makes a new document number, and the four order lines give four
        // document lines.
        OK(r);
        const QString nr2 = r.text(0, QStringLiteral("nr_doc"));
        QVERIFY(!nr2.isEmpty() && nr2 != nr);
        QCOMPARE(admin->value(QStringLiteral("select count(*) from doc_poz where tip_doc = 'CmdB2B' and nr_doc = $1"),
                              {nr2}),
                 QStringLiteral("4"));
        // The admin sets emitent, as the ERP does when it takes a document over. From then on the
        // withdrawal is refused with the exact message compared.
        OK(admin->exec(QStringLiteral("update doc set emitent = 'ANDREI.M' where tip_doc = 'CmdB2B' and nr_doc = $1"),
                       {nr2}));
        r = app->query(withdraw, {{QStringLiteral("f"), QVariant()}, {QStringLiteral("c"), crono}});
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("Comanda a fost preluata in ERP si nu mai poate fi redeschisa"));
        // The refused withdrawal left the order finalised and linked to the second document.
        r = app->query(QString::fromUtf8(TfrmComenzi::kCmdSql), {{QStringLiteral("pPartener"), kPartener}});
        QCOMPARE(r.text(0, QStringLiteral("nr_doc")), nr2);
        QCOMPARE(r.text(0, QStringLiteral("emitent")), QStringLiteral("ANDREI.M"));
        QVERIFY(!r.isNull(0, QStringLiteral("data_finalizare")));
    }

    // Line values as the orders screen computes them, and lines the database refuses.
    void orderLines() {
        const QString db = testdb::freshCompanyDb();
        auto app = Session::app(db);
        auto admin = Session::admin(db);
        CONNECTED(app);
        CONNECTED(admin);
        // an article at 10.00 lei and 19 % VAT, in no price group (so no discount)
        OK(admin->exec(QStringLiteral(
            "insert into articol (articol, den_articol, um, proc_tva, pret_vanz_lei, moneda) "
            "values ('TEST-10', 'Articol de proba', 'BUC', 19, 10, 'LEI')")));
        // value() with positional parameters returns the new key as text, or an empty string if
        // the insert failed.
        const QString crono = app->value(QStringLiteral(
            "insert into b2b_cmd (partener, user_ext) values ($1, $2) returning data_crono"), {kPartener, kUser});
        QVERIFY(!crono.isEmpty());
        const QString line = QStringLiteral("insert into b2b_cmd_poz (data_crono, articol, cant) values (:c, :a, :q)");
        OK(app->query(line, {{QStringLiteral("c"), crono}, {QStringLiteral("a"), QStringLiteral("TEST-10")},
                             {QStringLiteral("q"), 2}}));
        // For 2 units at 10 lei: 2 × 10 = 20 without VAT, 20 × 0.19 = 3.8 VAT and 23.8 with it,
        // priced in lei with no discount.
        const Result r = app->query(
            QString::fromUtf8(TfrmComenzi::kCmdPozSql),
            {{QStringLiteral("pPartener"), kPartener}, {QStringLiteral("data_crono"), crono}});
        OK(r);
        QCOMPARE(r.count(), 1);
        QCOMPARE(r.text(0, QStringLiteral("pret_pp_mon")).toDouble(), 10.0);
        QCOMPARE(r.text(0, QStringLiteral("moneda")), QStringLiteral("LEI"));
        QCOMPARE(r.text(0, QStringLiteral("val_fara_tva")).toDouble(), 20.0);
        QCOMPARE(r.text(0, QStringLiteral("val_tva")).toDouble(), 3.8);
        QCOMPARE(r.text(0, QStringLiteral("val_cu_tva")).toDouble(), 23.8);

        // An unknown article is refused with a message naming it.
        REFUSED(app->query(line, {{QStringLiteral("c"), crono}, {QStringLiteral("a"), QStringLiteral("NU-EXISTA")},
                                  {QStringLiteral("q"), 1}}),
                "Articolul \"NU-EXISTA\" nu exista");
        // deleting an open order takes its lines along
        OK(app->exec(QStringLiteral("delete from b2b_cmd where data_crono = $1"), {crono}));
        // Read as admin, to see that no lines are left behind.
        QCOMPARE(admin->value(QStringLiteral("select count(*) from b2b_cmd_poz where data_crono = $1"), {crono}),
                 QStringLiteral("0"));
    }

    // A new pre-order gets its number from the database; finalising fixes its lines until the
    // finalisation is taken back.
    void preorderNumberAndFinalisation() {
        const QString db = testdb::freshCompanyDb();
        auto app = Session::app(db);
        CONNECTED(app);
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // Inserting without nr_precmd lets the database number the pre-order. The number must be
        // all digits, and a second insert with the same head must get a different one.
        const QString insert = QStringLiteral(
            "insert into e_precmd (data_precmd, user_ext, partener) values (:d, :u, :p) returning *");
        const QVariantMap head{{QStringLiteral("d"), today}, {QStringLiteral("u"), kUser}, {QStringLiteral("p"), kPartener}};
        Result r = app->query(insert, head);
        OK(r);
        const QString nr = r.text(0, QStringLiteral("nr_precmd"));
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+$")).match(nr).hasMatch(), qPrintable(nr));
        r = app->query(insert, head);
        OK(r);
        QVERIFY(r.text(0, QStringLiteral("nr_precmd")) != nr);
        // a number typed by the user is kept
        r = app->query(QStringLiteral("insert into e_precmd (data_precmd, nr_precmd, user_ext, partener) "
                                      "values (:d, 'P-77', :u, :p) returning nr_precmd"),
                       head);
        OK(r);
        // A number given in the insert is kept as sent, even one that is not all digits.
        QCOMPARE(r.text(0, QStringLiteral("nr_precmd")), QStringLiteral("P-77"));

        // a line on one of the dealer's allotments counts as wanted there
        r = app->query(QStringLiteral("select * from view_modele_cant_disp where partener = :p "
                                      "order by nr_cmd_f, model limit 1"),
                       {{QStringLiteral("p"), kPartener}});
        QCOMPARE(r.count(), 1);
        // Wanted quantity before the line is added; the line's 2 units must show on top of it.
        const double wantedBefore = r.text(0, QStringLiteral("cant_dorita")).toDouble();
        QVariantMap lineKey{{QStringLiteral("data_precmd"), today},
                            {QStringLiteral("nr_precmd"), nr},
                            {QStringLiteral("partener"), kPartener}};
        // Key columns are copied as text from the allotment row, so they are sent back in the form
        // the server printed.
        for (const char* k : {"data_cmd_f", "nr_cmd_f", "model", "an", "data_livr_estim"})
            lineKey.insert(QLatin1String(k), r.text(0, QLatin1String(k)));
        QVariantMap line = lineKey;
        line.insert(QStringLiteral("cant_dorita"), 2);
        // The named parameters match the keys of lineKey and line, so the same maps serve the
        // insert, the check and the screen's statement.
        const QString insertLine = QStringLiteral(
            "insert into e_precmd_poz (data_precmd, nr_precmd, partener, data_cmd_f, nr_cmd_f, model, an, "
            "data_livr_estim, cant_dorita) values (:data_precmd, :nr_precmd, :partener, :data_cmd_f, :nr_cmd_f, "
            ":model, :an, :data_livr_estim, :cant_dorita) returning *");
        OK(app->query(insertLine, line));
        r = app->query(QStringLiteral("select cant_dorita from view_modele_cant_disp where partener = :partener "
                                      "and data_cmd_f = :data_cmd_f and nr_cmd_f = :nr_cmd_f and model = :model "
                                      "and an = :an and data_livr_estim = :data_livr_estim"),
                       lineKey);
        // Example: a wanted quantity of 5 before must read 7 after.
        QCOMPARE(r.text(0, QStringLiteral("cant_dorita")).toDouble(), wantedBefore + 2);
        // The screen's line statement, fed the lineKey map: the dealer value is price times the 2
        // units, and nothing is allotted yet.
        r = app->query(QString::fromUtf8(TfrmPrecomenzi::kPrecmdPozSql), lineKey);
        OK(r);
        QCOMPARE(r.count(), 1);
        const double pretDealer = r.text(0, QStringLiteral("pret_dealer")).toDouble();
        QVERIFY(pretDealer > 0);
        QCOMPARE(r.text(0, QStringLiteral("val_dealer")).toDouble(), pretDealer * 2);
        QCOMPARE(r.text(0, QStringLiteral("cant_alocata")), QStringLiteral("0"));

        // Finalising and taking it back both go through the screen's statements with these three
        // keys.
        const QVariantMap key{{QStringLiteral("pDataPrecmd"), today},
                              {QStringLiteral("pNrPrecmd"), nr},
                              {QStringLiteral("pPartener"), kPartener}};
        OK(app->query(QString::fromUtf8(TfrmPrecomenzi::kFinalizareCmdSql), key));
        QVERIFY(!app->value(QStringLiteral("select data_finalizare from e_precmd where nr_precmd = $1"), {nr}).isEmpty());
        // A different year makes a new line key, so the insert is refused for the finalisation and
        // not as a duplicate.
        line.insert(QStringLiteral("cant_dorita"), 1);
        line.insert(QStringLiteral("an"), line.value(QStringLiteral("an")).toInt() + 1);
        REFUSED(app->query(insertLine, line), "este finalizata; anulati finalizarea pentru a modifica pozitiile");
        OK(app->query(QString::fromUtf8(TfrmPrecomenzi::kAnulareFinalizareCmdSql), key));
        // After the finalisation is taken back, the same insert succeeds.
        OK(app->query(insertLine, line));
    }

    // Once the advance invoice of a pre-order is issued, its lines and its finalisation stay.
    void preorderWithAdvanceInvoiceIsFixed() {
        // Takes its own clone, though every write here must be refused.
        const QString db = testdb::freshCompanyDb();
        auto app = Session::app(db);
        CONNECTED(app);
        // Finds a line of the partner's oldest pre-order that has an advance invoice; the data
        // must hold one, already finalised.
        Result r = app->query(
            QStringLiteral("select p.*, z.data_cmd_f, z.nr_cmd_f, z.model, z.an, z.data_livr_estim, z.cant_dorita "
                           "from e_precmd p join e_precmd_poz z using (data_precmd, nr_precmd, partener) "
                           "where p.partener = :p and p.nr_doc_factci_avans is not null order by p.data_precmd limit 1"),
            {{QStringLiteral("p"), kPartener}});
        QCOMPARE(r.count(), 1);
        QVariantMap lineKey;
        for (const char* k : {"data_precmd", "nr_precmd", "partener", "data_cmd_f", "nr_cmd_f", "model", "an",
                              "data_livr_estim"})
            lineKey.insert(QLatin1String(k), r.text(0, QLatin1String(k)));
        const QString finalised = r.text(0, QStringLiteral("data_finalizare"));
        QVERIFY(!finalised.isEmpty());

        // Update, delete and insert of lines are each refused, matched on this start of the
        // message.
        const char* const advance = "S-a emis factura de avans pentru precomanda";
        REFUSED(app->query(QStringLiteral("update e_precmd_poz set cant_dorita = cant_dorita + 1 where "
                                          "data_precmd = :data_precmd and nr_precmd = :nr_precmd and partener = "
                                          ":partener and data_cmd_f = :data_cmd_f and nr_cmd_f = :nr_cmd_f and model = "
                                          ":model and an = :an and data_livr_estim = :data_livr_estim"),
                           lineKey),
                advance);
        REFUSED(app->query(QStringLiteral("delete from e_precmd_poz where data_precmd = :data_precmd and "
                                          "nr_precmd = :nr_precmd and partener = :partener"),
                           lineKey),
                advance);
        // Another year gives a new line key, so the insert fails on the advance invoice and not on
        // a duplicate key.
        QVariantMap other = lineKey;
        other.insert(QStringLiteral("an"), lineKey.value(QStringLiteral("an")).toInt() + 1);
        REFUSED(app->query(QStringLiteral("insert into e_precmd_poz (data_precmd, nr_precmd, partener, data_cmd_f, "
                                          "nr_cmd_f, model, an, data_livr_estim, cant_dorita) values (:data_precmd, "
                                          ":nr_precmd, :partener, :data_cmd_f, :nr_cmd_f, :model, :an, "
                                          ":data_livr_estim, 1)"),
                           other),
                advance);

        const QVariantMap key{{QStringLiteral("pDataPrecmd"), lineKey.value(QStringLiteral("data_precmd"))},
                              {QStringLiteral("pNrPrecmd"), lineKey.value(QStringLiteral("nr_precmd"))},
                              {QStringLiteral("pPartener"), kPartener}};
        // Taking the finalisation back is refused with this exact message, and deleting the
        // pre-order is refused as well.
        r = app->query(QString::fromUtf8(TfrmPrecomenzi::kAnulareFinalizareCmdSql), key);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("S-a emis factura de avans, nu se mai poate anula finalizarea comenzii."));
        REFUSED(app->query(QStringLiteral("delete from e_precmd where data_precmd = :pDataPrecmd and nr_precmd = "
                                          ":pNrPrecmd and partener = :pPartener"),
                           key),
                "S-a emis factura de avans");
        r = app->query(QString::fromUtf8(TfrmPrecomenzi::kPrecmdSql),
                       {{QStringLiteral("pPartener"), kPartener}});
        // The pre-order must still appear in the screen's list unchanged: the same finalisation
        // time, a positive advance value and a computed state.
        bool seen = false;
        for (int i = 0; i < r.count(); ++i) {
            if (r.text(i, QStringLiteral("nr_precmd")) != lineKey.value(QStringLiteral("nr_precmd")).toString())
                continue;
            seen = true;
            QCOMPARE(r.text(i, QStringLiteral("data_finalizare")), finalised);
            QVERIFY(r.text(i, QStringLiteral("val_factci_avans")).toDouble() > 0);
            QVERIFY(!r.text(i, QStringLiteral("stare_calc")).isEmpty());
        }
        QVERIFY(seen);
    }

    // Each session has its own dates: one partner's search never moves what another's views
    // read. The sessions write them as the screens do.
    void dateSettingsBelongToTheSession() {
        using jov::db::PgConnection;
        // Two connections through the application's own connection class rather than Session, so
        // the writes go the way the screens make them.
        std::unique_ptr<PgConnection> a(testdb::connect(company_));
        std::unique_ptr<PgConnection> b(testdb::connect(company_));
        // First cell of a statement's result, as text.
        const auto value = [](PgConnection* s, const char* sql) {
            return QString::fromUtf8(s->exec(QString::fromUtf8(sql)).value(0, 0));
        };
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // A new session reads one settings row that ends today and has a start date.
        jov::db::PgResult r = a->exec(QString::fromUtf8(TfrmBalAvClient::kDataListSql));
        QCOMPARE(r.rows(), 1);
        QCOMPARE(QString::fromUtf8(r.value(0, r.columnIndex("data_sf"))), today);
        QVERIFY(!r.isNullValue(0, r.columnIndex("data_incep")));

        // Session a moves its end date six months back and b ten days back, each writing through a
        // Dataset as the statements screen does.
        const QDate dateA = QDate::currentDate().addMonths(-6);
        const QDate dateB = QDate::currentDate().addDays(-10);
        for (const auto& [s, date] : {std::pair{a.get(), dateA}, std::pair{b.get(), dateB}}) {
            jov::db::Dataset ds(s);
            ds.setSql(QString::fromUtf8(TfrmBalAvClient::kDataListSql));
            jov::statements::addDataListFields(&ds);
            jov::statements::writeDataList(
                &ds, {{QStringLiteral("data_sf"), date}, {QStringLiteral("data_sf_f"), date}});
        }
        // Each session reads back only its own date.
        QCOMPARE(value(a.get(), "select data_sf from data_list"), dateA.toString(Qt::ISODate));
        QCOMPARE(value(b.get(), "select data_sf from data_list"), dateB.toString(Qt::ISODate));
        // For each session the debts view must have rows, every data_sf equal to that session's
        // date, and no document dated after it; ISO dates compare correctly as strings.
        const QByteArray atDates = "select count(*), min(data_sf), max(data_sf), max(data_doc) "
                                   "from view_doc_com_rest where partener = $1";
        for (const auto& [s, date] : {std::pair{a.get(), dateA}, std::pair{b.get(), dateB}}) {
            // execPositional takes $n parameters rather than names.
            r = s->execPositional(atDates, {kPartener});
            QVERIFY(QByteArray(r.value(0, 0)).toInt() > 0);
            QCOMPARE(QString::fromUtf8(r.value(0, 1)), date.toString(Qt::ISODate));
            QCOMPARE(QString::fromUtf8(r.value(0, 2)), date.toString(Qt::ISODate));
            QVERIFY(QString::fromUtf8(r.value(0, 3)) <= date.toString(Qt::ISODate));
        }
        // the dates stay after the write; a failed transaction leaves them as they were
        a->execute(QStringLiteral("begin"));
        a->execute(QStringLiteral("update data_list set data_sf_bal = '2020-01-01'"));
        QCOMPARE(value(a.get(), "select data_sf_bal from data_list"), QStringLiteral("2020-01-01"));
        a->execute(QStringLiteral("rollback"));
        QCOMPARE(value(a.get(), "select data_sf from data_list"), dateA.toString(Qt::ISODate));
        QVERIFY(value(a.get(), "select data_sf_bal from data_list") !=
                QStringLiteral("2020-01-01"));
        // a new session starts from the defaults
        std::unique_ptr<PgConnection> c(testdb::connect(company_));
        // A third connection sees today again, not a's or b's dates.
        QCOMPARE(value(c.get(), "select data_sf from data_list"), today);
    }

    // A warranty's documents follow it when its unit (article) changes; the database gives the
    // times they were recorded.
    void warrantyDocumentsFollowTheArticle() {
        const QString db = testdb::freshCompanyDb();
        auto app = Session::app(db);
        CONNECTED(app);
        Result r = app->query(QString::fromUtf8(TfrmArticoleCuGarantie::kArtCuGarantieFactCiSql),
                              {{QStringLiteral("pPartener"), kPartener}});
        OK(r);
        // The case needs two different units from the picker: the first and the last row.
        QVERIFY(r.count() >= 2);
        const QString u1 = r.text(0, QStringLiteral("articol"));
        const QString u2 = r.text(r.count() - 1, QStringLiteral("articol"));
        QVERIFY(u1 != u2);

        // data_ins is sent as a fixed past value but must come back starting with today's date,
        // because the database sets the recording time itself.
        r = app->query(QStringLiteral("insert into e_garantii (articol, data_garantie, client_proprietar, data_ins) "
                                      "values (:a, :d, 'Vasile Ardeleanu', '2000-01-01') returning *"),
                       {{QStringLiteral("a"), u1}, {QStringLiteral("d"), QDate::currentDate().toString(Qt::ISODate)}});
        OK(r);
        const QString recorded = r.text(0, QStringLiteral("data_ins"));
        QVERIFY(recorded.startsWith(QDate::currentDate().toString(Qt::ISODate)));
        // A second warranty for the same unit is refused.
        REFUSED(app->query(QStringLiteral("insert into e_garantii (articol) values (:a)"), {{QStringLiteral("a"), u1}}),
                "are deja o garantie");

        const QString doc = QStringLiteral(
            "insert into e_garantii_doc (articol, nume_doc, extensie_doc, continut_doc) values (:a, :n, 'pdf', :c) "
            "returning *");
        QStringList docTimes;
        // The content is sent as text in bytea hex form. Each document must get its own recording
        // time, since unit and time form the document key.
        for (const char* n : {"Certificat", "Factura client"}) {
            r = app->query(doc, {{QStringLiteral("a"), u1}, {QStringLiteral("n"), QLatin1String(n)},
                                 {QStringLiteral("c"), QStringLiteral("\\x255044462d312e34")}});
            OK(r);
            QVERIFY(!r.isNull(0, QStringLiteral("data_ins")));
            docTimes << r.text(0, QStringLiteral("data_ins"));
        }
        QVERIFY(docTimes[0] != docTimes[1]);
        // the picker no longer offers the unit
        r = app->query(QString::fromUtf8(TfrmArticoleCuGarantie::kArtCuGarantieFactCiSql),
                       {{QStringLiteral("pPartener"), kPartener}});
        // A unit that has a warranty is no longer offered.
        for (int i = 0; i < r.count(); ++i)
            QVERIFY(r.text(i, QStringLiteral("articol")) != u1);

        // another unit chosen for the warranty: the documents go with it, times unchanged
        OK(app->query(QStringLiteral("update e_garantii set articol = :n where articol = :o"),
                      {{QStringLiteral("n"), u2}, {QStringLiteral("o"), u1}}));
        // After the update no document is left under the old unit and both are under the new one.
        // Row 1 holds the first document inserted, so the statement lists the newest first.
        const QString docs = QString::fromUtf8(TfrmGarantii::kEGarantiiDocSql);
        QCOMPARE(app->query(docs, {{QStringLiteral("articol"), u1}}).count(), 0);
        r = app->query(docs, {{QStringLiteral("articol"), u2}});
        QCOMPARE(r.count(), 2);
        QCOMPARE(r.text(1, QStringLiteral("data_ins")), docTimes[0]);
        QCOMPARE(r.text(0, QStringLiteral("continut_doc")), QStringLiteral("\\x255044462d312e34"));
        // The warranty keeps its recording time through the change of unit.
        QCOMPARE(app->value(QStringLiteral("select data_ins from e_garantii where articol = $1"), {u2}), recorded);

        // a document is written by its key (unit, time stored)
        OK(app->query(QStringLiteral("update e_garantii_doc set obs = 'scanat' where articol = :a and data_ins = :t"),
                      {{QStringLiteral("a"), u2}, {QStringLiteral("t"), docTimes[0]}}));
        QCOMPARE(app->value(QStringLiteral("select count(*) from e_garantii_doc where obs = 'scanat'")),
                 QStringLiteral("1"));

        // The warranty cannot be deleted while documents are attached; once they are deleted, it
        // can be.
        REFUSED(app->query(QStringLiteral("delete from e_garantii where articol = :a"), {{QStringLiteral("a"), u2}}),
                "Garantia are documente atasate");
        OK(app->query(QStringLiteral("delete from e_garantii_doc where articol = :a"), {{QStringLiteral("a"), u2}}));
        OK(app->query(QStringLiteral("delete from e_garantii where articol = :a"), {{QStringLiteral("a"), u2}}));
    }

    // The tables the triggers keep hold what their plain definitions give, on the loaded data
    // and after each kind of write (all in one transaction, rolled back).
    void derivedTablesEqualTheirDefinitions_data() {
        // Each row is a list of writes that the admin runs before comparing.
        QTest::addColumn<QStringList>("writes");
        // an open invoice of the partner with lines in more than one price group
        const QString invoice =
            QStringLiteral("(select s.data_doc, s.tip_doc, s.nr_doc from doc_sold s where "
                           "s.partener = 'ARDEAL MOTO' "
                           "and s.deschis and s.urm_incasare and jsonb_array_length(s.grupe) > 1 "
                           "order by s.data_doc desc, s.nr_doc limit 1)");
        // The empty list checks the tables as loaded.
        QTest::newRow("loaded") << QStringList();
        // An overdue EUR invoice with one line per price group, taken from the first article of
        // each, plus one line of an article marked as a unit at a high price.
        QTest::newRow("invoice with lines") << QStringList{
            QStringLiteral(
                "insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, "
                "data_scadenta, data_listare) values (current_date - 40, 'FactCI', 'TD1', "
                "'ARDEAL MOTO', 'EUR', 4.97, 500, current_date - 10, now())"),
            QStringLiteral(
                "insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, cant, pret, "
                "proc_tva, um) "
                "select current_date - 40, 'FactCI', 'TD1', row_number() over (order by articol), "
                "articol, "
                "2, 10, 19, um from (select distinct on (gr_articol_pret) articol, um from articol "
                "order by gr_articol_pret, articol) a"),
            QStringLiteral(
                "insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, cant, pret, "
                "proc_tva, um) "
                "select current_date - 40, 'FactCI', 'TD1', 100, articol, 1, 9000, 19, um "
                "from articol where da_nu_unitate limit 1")};
        // A 300 payment allotted to the open invoice found above, then the payment cancelled, so
        // both the allotment and its undoing pass through the triggers.
        QTest::newRow("payment allotted, then cancelled") << QStringList{
            QStringLiteral(
                "insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon) "
                "values (current_date, 'OP', 'TD2', 'ARDEAL MOTO', 'LEI', 1, 700)"),
            QStringLiteral(
                "insert into doc_fin_repartizare (data_doc_fin, tip_doc_fin, nr_doc_fin, data_doc, "
                "tip_doc, nr_doc, val_repartizata, data_repartizare) select current_date, 'OP', "
                "'TD2', "
                "i.data_doc, i.tip_doc, i.nr_doc, 300, current_date from ") +
                invoice + QStringLiteral(" as i"),
            QStringLiteral(
                "update doc set data_anulare = now() where tip_doc = 'OP' and nr_doc = 'TD2'")};
        // A negative-value invoice that refers to the open invoice.
        QTest::newRow("credit note") << QStringList{
            QStringLiteral(
                "insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, "
                "data_doc_ref, tip_doc_ref, nr_doc_ref) select current_date, 'FactCI', 'TD3', "
                "'ARDEAL MOTO', 'LEI', 1, -50, i.data_doc, i.tip_doc, i.nr_doc from ") +
            invoice + QStringLiteral(" as i")};
        // Moves one article of that invoice to another price group: PIESE to ACCESORII, any other
        // group to PIESE.
        QTest::newRow("price group of an invoiced article") << QStringList{
            QStringLiteral("update articol set gr_articol_pret = case gr_articol_pret when 'PIESE' "
                           "then 'ACCESORII' else 'PIESE' end "
                           "where articol in (select p.articol from doc_poz p join ") +
            invoice + QStringLiteral(" as i using (data_doc, tip_doc, nr_doc) limit 1)")};
        // A rate for tomorrow, and a change to today's USD rate.
        QTest::newRow("exchange rates") << QStringList{
            QStringLiteral("insert into curs_valutar (data_curs, moneda, curs) values "
                           "(current_date + 1, 'EUR', 5.5)"),
            QStringLiteral("update curs_valutar set curs = curs + 0.1 where moneda = 'USD' and "
                           "data_curs = current_date")};
        QTest::newRow("exchange rate removed") << QStringList{QStringLiteral(
            "delete from curs_valutar where moneda = 'EUR' and data_curs = current_date")};
        // Changes, deletes and recreates the per-group limits, then the partner-level limit;
        // coalesce lets a null limit become 5.
        QTest::newRow("credit limits") << QStringList{
            QStringLiteral("update partener_limita_creditare set limita_creditare_lei = "
                           "limita_creditare_lei + 1"),
            QStringLiteral(
                "delete from partener_limita_creditare where gr_articol_pret = 'ACCESORII'"),
            QStringLiteral("insert into partener_limita_creditare (partener, gr_articol_pret, "
                           "limita_creditare_lei) "
                           "select partener, 'ACCESORII', 123 from partener where este_dealer"),
            QStringLiteral("update partener set limita_creditare_lei = "
                           "coalesce(limita_creditare_lei, 0) + 5")};
        // Changes the dealer discounts, the GOLD policy's discounts and the partner's policy, then
        // discontinues the first dealer by name.
        QTest::newRow("discounts and price policies") << QStringList{
            QStringLiteral("update partener_gr_discount set proc_discount = proc_discount + 1"),
            QStringLiteral("delete from partener_gr_discount where gr_articol_pret = 'PIESE'"),
            QStringLiteral("update politica_pret_gr set proc_discount = proc_discount + 2 where "
                           "politica_pret = 'GOLD'"),
            QStringLiteral(
                "update partener set politica_pret = 'PLATINUM' where partener = 'ARDEAL MOTO'"),
            QStringLiteral(
                "update partener set discontinued = true where partener in "
                "(select partener from partener where este_dealer order by partener limit 1)")};
        // A price group with no articles yet.
        QTest::newRow("new price group") << QStringList{
            QStringLiteral("insert into gr_articol_pret (gr_articol_pret, den_gr_articol_pret) "
                           "values ('NOU', 'Nou')")};
    }

    void derivedTablesEqualTheirDefinitions() {
        QFETCH(QStringList, writes);
        // A new clone per data row, so no row's writes are seen by another.
        auto admin = Session::admin(testdb::freshCompanyDb());
        CONNECTED(admin);
        QVERIFY(admin->simple("begin"));
        for (const QString& w : writes)
            OK(admin->exec(w));
        // doc_poz_unitate has no view of its own: the function refilling it whole gives its rows
        OK(admin->exec(
            QStringLiteral("create temp table unitati as select * from doc_poz_unitate")));
        OK(admin->exec(QStringLiteral("select doc_poz_unitate_actualizeaza(null, null, null)")));
        // Each kept table is paired with the view or function call that computes its rows from
        // scratch.
        const QList<std::pair<QString, QString>> kept{
            {QStringLiteral("doc_dimin"), QStringLiteral("view_doc_fin_dimin_calc")},
            {QStringLiteral("doc_sold"), QStringLiteral("doc_sold_calcul(null, null, null)")},
            {QStringLiteral("doc_sold_cota"), QStringLiteral("view_doc_sold_cota_calc")},
            {QStringLiteral("partener_pret_gr"), QStringLiteral("view_partener_pret_gr_calc")},
            {QStringLiteral("unitati"), QStringLiteral("doc_poz_unitate")}};
        for (const auto& [table, definition] : kept) {
            // except all keeps duplicates, so the two one-way counts add to zero only when both
            // sides hold the same rows the same number of times. Example: table rows {x, x, y}
            // against {x, y} give 1 + 0 = 1.
            const QString differing = admin->value(
                QStringLiteral(
                    "select (select count(*) from (select * from %1 except all select * from %2) a)"
                    " + (select count(*) from (select * from %2 except all select * from %1) b)")
                    .arg(table, definition));
            QVERIFY2(differing == QStringLiteral("0"),
                     qPrintable(table + QStringLiteral(": ") + differing));
            // Each table must also hold rows, since two empty sides would compare equal.
            QVERIFY(admin->value(QStringLiteral("select count(*) from %1").arg(table)).toInt() > 0);
        }
        QVERIFY(admin->simple("rollback"));
    }

    // Today's debts per price group against the credit limits, recomputed by the client's refresh.
    void currentDebtsPerPriceGroup() {
        const QString db = testdb::freshCompanyDb();
        auto app = Session::app(db);
        CONNECTED(app);
        // The application role refreshes the materialised view, as the client's refresh does,
        // before reading.
        OK(app->exec(QStringLiteral("refresh materialized view view_m_doc_com_rest_curent_gap")));
        Result r = app->query(QString::fromUtf8(TfrmRestDePlataCurent::kAggSql), {{QStringLiteral("pPartener"), kPartener}});
        OK(r);
        // Index of the PIESE row, or -1 if there is none.
        int piese = -1;
        for (int i = 0; i < r.count(); ++i)
            if (r.text(i, QStringLiteral("gr_articol_pret")) == QStringLiteral("PIESE"))
                piese = i;
        QVERIFY(piese >= 0);
        const double owed = r.text(piese, QStringLiteral("rest_mon_com_lei_part_gap")).toDouble();
        // Example: owing 6200 against the 5000 limit must show 1200 over the limit.
        QCOMPARE(r.text(piese, QStringLiteral("limita_creditare_lei")).toDouble(), 5000.0);
        QVERIFY(owed > 5000);
        QCOMPARE(r.text(piese, QStringLiteral("depasire_limita_creditare_lei")).toDouble(), owed - 5000);
        // the group's figure is the sum of its documents
        const double sum = app->value(QStringLiteral("select sum(rest_mon_com_lei) from view_m_doc_com_rest_curent_gap "
                                                     "where partener = $1 and gr_articol_pret = 'PIESE'"),
                                      {kPartener})
                               .toDouble();
        // The group total equals the sum over its documents in the same view.
        QCOMPARE(sum, owed);
        // advances paid and not allotted owe nothing
        r = app->exec(QStringLiteral("select * from view_m_doc_com_rest_curent_gap where partener = $1 and not "
                                     "urm_incasare_doc_com"),
                      {kPartener});
        // Rows without the collection flag must each carry an advance and owe 0.
        QVERIFY(r.count() > 0);
        for (int i = 0; i < r.count(); ++i) {
            QVERIFY(r.text(i, QStringLiteral("val_mon_avans")).toDouble() > 0);
            QCOMPARE(r.text(i, QStringLiteral("rest_mon_com_lei")).toDouble(), 0.0);
        }
        // a new unpaid invoice shows after the next refresh
        auto admin = Session::admin(db);
        // The admin writes the invoice. The view shows it only after the next refresh, which is
        // why the first read finds no row.
        OK(admin->exec(QStringLiteral(
            "insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_scadenta, data_listare) "
            "values (current_date, 'FactCI', 'T1', $1, 'LEI', 1, 1234.5, current_date + 30, now())"),
            {kPartener}));
        const QString docRow = QStringLiteral(
            "select rest_mon_com_lei from view_m_doc_com_rest_curent_gap where nr_doc = 'T1'");
        QCOMPARE(app->exec(docRow).count(), 0);
        OK(app->exec(QStringLiteral("refresh materialized view view_m_doc_com_rest_curent_gap")));
        QCOMPARE(app->value(docRow).toDouble(), 1234.5);
    }

    // What the application role may do, and what it may not.
    void rightsOfTheApplicationRole() {
        const QString db = testdb::freshCompanyDb();
        auto app = Session::app(db);
        CONNECTED(app);
        // The role must not be a superuser, so the checks below test real grants.
        QCOMPARE(app->value(QStringLiteral("select rolsuper from pg_roles where rolname = current_user")),
                 QStringLiteral("f"));
        // The import screen drops and creates its temp table, and the application role must be
        // allowed both.
        OK(app->exec(QString::fromUtf8(TfrmImportCmdcPoz::kDropTempSql)));
        OK(app->exec(QString::fromUtf8(TfrmImportCmdcPoz::kCreateTempSql)));
        // the bulk load is a COPY into it
        PGresult* c = PQexec(app->raw(), "copy temp_import_b2b_cmdc_poz (cod_bare, q) from stdin");
        QCOMPARE(PQresultStatus(c), PGRES_COPY_IN);
        PQclear(c);
        // Two rows; \N is COPY's null marker for the quantity.
        const QByteArray rows = "5940000000103\t2\n5940000000219\t\\N\n";
        QCOMPARE(PQputCopyData(app->raw(), rows.constData(), int(rows.size())), 1);
        QCOMPARE(PQputCopyEnd(app->raw(), nullptr), 1);
        c = PQgetResult(app->raw());
        QCOMPARE(PQresultStatus(c), PGRES_COMMAND_OK);
        PQclear(c);
        while ((c = PQgetResult(app->raw())))
            PQclear(c);
        QCOMPARE(app->value(QStringLiteral("select count(*) from temp_import_b2b_cmdc_poz")), QStringLiteral("2"));
        // The application role must be able to update the temp table from articol.
        OK(app->exec(QStringLiteral("update temp_import_b2b_cmdc_poz t set articol = a.articol from articol a "
                                    "where a.cod_bare = t.cod_bare")));
        OK(app->exec(QString::fromUtf8(TfrmImportCmdcPoz::kDropTempSql)));
        // Refreshing the materialised view is among the rights the application role needs.
        OK(app->exec(QStringLiteral("refresh materialized view view_m_doc_com_rest_curent_gap")));

        // the ERP's own tables are the ERP's
        for (const char* sql : {"insert into doc (data_doc, tip_doc, nr_doc) values (current_date, 'FactCI', 'X')",
                                "update articol set pret_vanz_lei = 1", "delete from user_ext",
                                "update doc set emitent = 'JOV'", "select * from stoc"}) {
            // Each statement must fail with PostgreSQL's insufficient-privilege SQLSTATE, not
            // merely fail: a syntax error or a missing table would carry a different code.
            const Result r = app->exec(QLatin1String(sql));
            QVERIFY2(!r.ok, sql);
            QCOMPARE(r.sqlState, QStringLiteral("42501"));
        }
    }
};

// Runs the cases without a GUI application object.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
