/*
 * Builds the session data module: one connection to the ERP database, one to the company
 * directory, and four shared queries whose SQL and fields are declared here but not run. The
 * queries run against conJov, whose parameters the login later repoints at the chosen company, so
 * they read that company's database and not the stored defaults. The login binds their parameters
 * and opens them, then copies the results into the module's session fields. The global dmCon
 * refers to the one instance, and its destructor clears it.
 */
#include "session/dmcon.h"

using jov::db::Dataset;
using jov::db::FieldType;
using jov::db::PgConnection;

// Set from outside this file; the destructor only clears it when it still points at the instance
// being destroyed.
TdmCon* dmCon = nullptr;

// The three parameters are bound by the login to the partner box, the user box and the typed
// password; any returned row counts as a match, so the login only checks whether the result is
// empty.
const char* const TdmCon::kUserExtSql = "select *\n"
                                        "from user_ext\n"
                                        "where partener = :pPartener\n"
                                        "  and user_ext = :pUserExt\n"
                                        "  and p        = :pP\n"
                                        ";";

// Keyed by :pEmitent, to which the login binds a fixed user name; operator_parola is read from the
// current row after open.
const char* const TdmCon::kEmitentSql = "select *\n"
                                        "from emitent\n"
                                        "where emitent = :pEmitent\n"
                                        " \n"
                                        ";";

// Has no filter, so every row of eu comes back; the login reads jas_ip_ext only when the result is
// not empty and ignores any further rows.
const char* const TdmCon::kEuSql = "select jas_ip_ext\n"
                                   "from eu\n"
                                   ";";

// Takes no parameters: the tipizat filter is fixed in the text, so every open returns the same set
// of templates.
const char* const TdmCon::kRaportTipizateSql = "select *\n"
                                               "from raport_tipizate\n"
                                               "where tipizat = 'FactCIM'\n"
                                               ";";

namespace {

// The 64 declared columns of emitent; the login reads operator_parola and needs the key.
const char* const kEmitentFields[] = {"emitent",
                                      "emitent_corect",
                                      "este_emitent",
                                      "este_operator",
                                      "este_comisionar",
                                      "este_sofer",
                                      "operator_parola",
                                      "cod_casier_pos",
                                      "banca_eu_default",
                                      "cont_banca_eu_default",
                                      "casa",
                                      "moneda",
                                      "magazie_sursa_default",
                                      "magazie_dest_default",
                                      "functie",
                                      "eu_punct_lucru",
                                      "com_int",
                                      "loc",
                                      "nr_obiect",
                                      "ci_nume",
                                      "ci_serie",
                                      "ci_nr",
                                      "ci_data_elib",
                                      "ci_elib",
                                      "cnp",
                                      "transport_mijloc",
                                      "transport_nr",
                                      "da_nu_schimbare_pl",
                                      "da_nu_adaugare_partener",
                                      "da_nu_adaugare_articol",
                                      "da_nu_acces_la_politica_pret",
                                      "da_nu_modif_data_listare",
                                      "da_nu_acces_limita_creditare",
                                      "prez_of_stoc_fact_cl",
                                      "prez_of_stoc_av_exp",
                                      "prez_of_stoc_bte",
                                      "prez_of_stoc_bc",
                                      "pret_fact_cl_cu_tva",
                                      "da_nu_fact_pe_calc",
                                      "da_nu_modif_nr_fact_pe_calc",
                                      "da_nu_fact_autocopy",
                                      "da_nu_aviz_autocopy",
                                      "da_nu_modif_data_livrare",
                                      "nr_zile_prezentare_doc",
                                      "data_ins",
                                      "da_nu_fact_ci_rosu",
                                      "em_email_adr",
                                      "tel_fix",
                                      "tel_mobil",
                                      "proc_comisionar",
                                      "em_outgoing_email_server",
                                      "em_outgoing_email_port",
                                      "em_outgoing_email_secure",
                                      "em_outgoing_email_user",
                                      "em_outgoing_email_psw",
                                      "em_outlook",
                                      "lang",
                                      "rol_web",
                                      "rol_win",
                                      "web_theme",
                                      "discontinued",
                                      "data_export",
                                      "data_import",
                                      "vede_pret_stoc"};

} // namespace

namespace jov::session {

// Declares 15 fields in the table's column order; all are required except r_java_service,
// lot_producator and destinatie_raport. Each query that reads raport_tipizate calls this, so a
// column change is made once here.
void addRaportTipizateFields(Dataset* ds) {
    ds->addField({.name = "raport", .type = FieldType::String, .size = 30, .required = true});
    ds->addField({.name = "den_raport", .type = FieldType::String, .size = 200, .required = true});
    ds->addField({.name = "da_nu_valuta", .type = FieldType::Boolean, .required = true});
    ds->addField({.name = "da_nu_email", .type = FieldType::Boolean, .required = true});
    ds->addField({.name = "tipizat", .type = FieldType::String, .size = 20, .required = true});
    ds->addField({.name = "r_java_service", .type = FieldType::Memo});
    ds->addField({.name = "da_nu_r_java_service", .type = FieldType::Boolean, .required = true});
    ds->addField({.name = "cod_tipizat", .type = FieldType::String, .size = 20, .required = true});
    ds->addField(
        {.name = "producator_tipizat", .type = FieldType::String, .size = 100, .required = true});
    ds->addField({.name = "lot_producator", .type = FieldType::String, .size = 20});
    ds->addField({.name = "destinatie_raport", .type = FieldType::String, .size = 20});
    ds->addField({.name = "baza_legala", .type = FieldType::String, .size = 50, .required = true});
    ds->addField({.name = "data_ins", .type = FieldType::DateTime, .required = true});
    ds->addField({.name = "da_nu_traducere", .type = FieldType::Boolean, .required = true});
    ds->addField({.name = "discontinued", .type = FieldType::Boolean, .required = true});
}

} // namespace jov::session

// The connections and datasets are created with this as their parent, so they are deleted together
// with the module. conJov is opened last, after every query is declared, and a failure there
// escapes the constructor.
TdmCon::TdmCon(const jov::session::Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
    setObjectName(QStringLiteral("dmCon"));

    conJov = new PgConnection(this);
    conJov->setObjectName(QStringLiteral("conJov"));
    // These are only the stored defaults; the login later replaces host, port and database with
    // the values of the chosen company.
    conJov->setParams(settings.erp);

    conJovMob = new PgConnection(this);
    conJovMob->setObjectName(QStringLiteral("conJovMob"));
    // The directory's TLS is required whatever the setting says; it may only be stricter.
    jov::db::ConnectionParams directory = settings.directory;
    // Only the two weaker modes are raised to Require; any stricter mode in the settings is kept
    // as it is, so Prefer becomes Require while a verifying mode stays unchanged.
    if (directory.sslMode == jov::db::SslMode::Prefer ||
        directory.sslMode == jov::db::SslMode::Disable)
        directory.sslMode = jov::db::SslMode::Require;
    conJovMob->setParams(directory);
    // Unlike conJov, this connection is not opened here; the first shown user of it is the login's
    // company lookup.
    conJovMob->setOnDemand(true);

    // The four fields match the columns of user_ext; the query selects every column, and the
    // password column p is declared so the row can be read like the others.
    dsUserExt = new Dataset(conJov, this);
    dsUserExt->setObjectName(QStringLiteral("dsUserExt"));
    dsUserExt->setSql(QString::fromUtf8(kUserExtSql));
    dsUserExt->addField(
        {.name = "partener", .type = FieldType::String, .size = 100, .required = true});
    dsUserExt->addField(
        {.name = "user_ext", .type = FieldType::String, .size = 50, .required = true});
    dsUserExt->addField({.name = "p", .type = FieldType::String, .size = 30, .required = true});
    dsUserExt->addField({.name = "partener_punct_lucru", .type = FieldType::String, .size = 50});

    dsEmitent = new Dataset(conJov, this);
    dsEmitent->setObjectName(QStringLiteral("dsEmitent"));
    dsEmitent->setSql(QString::fromUtf8(kEmitentSql));
    // Two columns get real types: the key emitent as required text of up to 100 characters, and
    // operator_parola as text of up to 20 characters, which the login copies into glUserJOVPass.
    // Each other name is declared as Memo, so any column type is read without a size limit.
    for (const char* name : kEmitentFields) {
        const QString n = QString::fromLatin1(name);
        if (n == QLatin1String("emitent"))
            dsEmitent->addField(
                {.name = n, .type = FieldType::String, .size = 100, .required = true});
        else if (n == QLatin1String("operator_parola"))
            dsEmitent->addField({.name = n, .type = FieldType::String, .size = 20});
        else
            dsEmitent->addField({.name = n, .type = FieldType::Memo}); // read as text; none is used
    }

    dsEu = new Dataset(conJov, this);
    dsEu->setObjectName(QStringLiteral("dsEu"));
    dsEu->setSql(QString::fromUtf8(kEuSql));
    // The only column the query selects; the login copies it into glJasIP.
    dsEu->addField({.name = "jas_ip_ext", .type = FieldType::Memo});

    dsRaportTipizate = new Dataset(conJov, this);
    dsRaportTipizate->setObjectName(QStringLiteral("dsRaportTipizate"));
    dsRaportTipizate->setSql(QString::fromUtf8(kRaportTipizateSql));
    // The shared helper is used so that this query and any other reader of the template table
    // declare the same fields.
    jov::session::addRaportTipizateFields(dsRaportTipizate);

    // The stored defaults must be reachable, otherwise the program does not start.
    conJov->open();
}

TdmCon::~TdmCon() {
    // Another instance being destroyed leaves the global alone, so it goes on pointing at the live
    // module.
    if (dmCon == this)
        dmCon = nullptr;
}
