/*
 * Shows the partner login dialog and, when "login" is pressed, carries out the login against the
 * two connections of dmCon. The company, partner and user names are kept in a small JSON file: it
 * is read into the boxes each time the dialog is shown and rewritten at the start of each login.
 * The login then looks the company up in the directory, points conJov at that company's server and
 * database, checks the partner, user and password against user_ext, and fills the session fields
 * of dmCon. Its last steps read the operator password and the report server address. The dialog
 * always closes as accepted, so the caller decides by glLoggedIn.
 */
#include "session/frmloginb2b.h"

#include "common/error.h"
#include "common/platform/platform.h"
#include "common/ui/interaction.h"
#include "session/dmcon.h"

#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QVBoxLayout>

TfrmLoginB2B* frmLoginB2B = nullptr;

// :pNumeFirma is bound to the company box, so the match is on the exact text typed.
const char* const TfrmLoginB2B::kFirmaSql = R"SQL(select *
from m_firma
where nume_firma = :pNumeFirma
;)SQL";

namespace {

// Index 0, 1 and 2 map to company, partner and userName both when the file is read and when it is
// written; reordering this array changes which box each saved value lands in.
const QString kFields[] = {QStringLiteral("company"), QStringLiteral("partner"),
                           QStringLiteral("userName")};

} // namespace

TfrmLoginB2B::TfrmLoginB2B(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmLoginB2B"));
    setWindowTitle(QStringLiteral("frmLoginB2B"));

    DBEdit1 = new QLineEdit(this);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setMaxLength(200);
    DBEdit2 = new QLineEdit(this);
    DBEdit2->setObjectName(QStringLiteral("DBEdit2"));
    DBEdit2->setMaxLength(200);
    DBEdit3 = new QLineEdit(this);
    DBEdit3->setObjectName(QStringLiteral("DBEdit3"));
    DBEdit3->setMaxLength(200);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEchoMode(QLineEdit::Password);
    Edit1->setPlaceholderText(QStringLiteral("password"));

    cxButton1 = new QPushButton(QStringLiteral("login"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    // Being the default button, it makes Enter in any box start the login.
    cxButton1->setDefault(true);
    cxButton1->setAutoDefault(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("company"), DBEdit1);
    form->addRow(QStringLiteral("partner"), DBEdit2);
    form->addRow(QStringLiteral("userName"), DBEdit3);
    form->addRow(QStringLiteral("Password"), Edit1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(cxButton1, 0, Qt::AlignRight);
    setTabOrder(DBEdit1, DBEdit2);
    setTabOrder(DBEdit2, DBEdit3);
    setTabOrder(DBEdit3, Edit1);
    setTabOrder(Edit1, cxButton1);

    connect(cxButton1, &QPushButton::clicked, this, &TfrmLoginB2B::submit);
}

// Returns the three remembered names only; the password is never part of what is saved.
TfrmLoginB2B::LoginRow TfrmLoginB2B::dsLogin() const {
    return {DBEdit1->text(), DBEdit2->text(), DBEdit3->text()};
}

QString TfrmLoginB2B::loginFilePath() const {
    // An empty folder gives a path at the root, as the file has always been placed.
    return jov::platform::Platform::instance().commonAppDataFolder() +
           QStringLiteral("/wCompPartUser.json");
}

// Loading on each show means any names typed before the dialog was last hidden are replaced by the
// file's contents. The cursor starts in the password box because the other three are usually
// filled in.
void TfrmLoginB2B::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    loadLoginFile();
    Edit1->setFocus(Qt::OtherFocusReason);
}

// Bad JSON gives an empty object, hence no rows and three empty names. Only the first row is read,
// and a missing or non-text key gives an empty name: {"rows":[{"company":"A"}]} yields company "A"
// with empty partner and user.
TfrmLoginB2B::LoginRow TfrmLoginB2B::parseLoginFile(const QByteArray& bytes) {
    QString values[3];
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonArray rows = doc.object().value(QStringLiteral("rows")).toArray();
    if (!rows.isEmpty()) {
        const QJsonObject row = rows.first().toObject();
        for (int i = 0; i < 3; ++i)
            values[i] = row.value(kFields[i]).toString();
    }
    return {values[0], values[1], values[2]};
}

// A missing file returns before any box is touched, while a file that is present but too large or
// unreadable clears all three boxes. The read is capped at the same limit, so a file that grows
// after the size check still cannot be read past it.
void TfrmLoginB2B::loadLoginFile() {
    // Three short names never need more; a larger file is not ours and is not read into memory.
    constexpr qint64 kMaxLoginFileSize = 64 * 1024;
    QFile f(loginFilePath());
    if (!f.exists())
        return;
    // A file that is unreadable or not our JSON starts the boxes empty; the next "login"
    // replaces it.
    LoginRow row;
    if (f.size() <= kMaxLoginFileSize && f.open(QIODevice::ReadOnly))
        row = parseLoginFile(f.read(kMaxLoginFileSize));
    DBEdit1->setText(row.company);
    DBEdit2->setText(row.partner);
    DBEdit3->setText(row.userName);
}

// QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed write
// leaves the previous file whole. The error is thrown, which stops the login before any database
// work.
void TfrmLoginB2B::saveLoginFile() {
    const LoginRow r = dsLogin();
    QJsonObject row{{kFields[0], r.company}, {kFields[1], r.partner}, {kFields[2], r.userName}};
    QJsonObject root{{QStringLiteral("fields"), QJsonArray{kFields[0], kFields[1], kFields[2]}},
                     {QStringLiteral("rows"), QJsonArray{row}}};
    QSaveFile f(loginFilePath());
    if (!f.open(QIODevice::WriteOnly))
        throw jov::Error(f.errorString());
    f.write(QJsonDocument(root).toJson());
    if (!f.commit())
        throw jov::Error(f.errorString());
}

void TfrmLoginB2B::submit() {
    // The result is OK after every press; the caller reads glLoggedIn.
    setResult(QDialog::Accepted);
    jov::ui::runHandler([this] { login(); });
    done(QDialog::Accepted);
}

// Saving comes first, so the names are remembered even when the login below fails.
void TfrmLoginB2B::login() {
    saveLoginFile();

    // The unique_ptr deletes the query when login returns or throws. Qt removes a deleted child
    // from its parent, so the dialog does not delete it a second time.
    jov::db::Dataset* dsFirma = new jov::db::Dataset(dmCon->conJovMob, this);
    dsFirma->setObjectName(QStringLiteral("dsFirma"));
    dsFirma->setSql(QString::fromUtf8(kFirmaSql));
    using jov::db::FieldType;
    dsFirma->addField(
        {.name = "nume_firma", .type = FieldType::String, .size = 200, .required = true});
    dsFirma->addField({.name = "ip", .type = FieldType::Memo});
    dsFirma->addField({.name = "port", .type = FieldType::Integer});
    dsFirma->addField({.name = "db_name", .type = FieldType::Memo});
    dsFirma->addField({.name = "activ", .type = FieldType::Boolean});
    std::unique_ptr<jov::db::Dataset> owner(dsFirma);

    dsFirma->setParam(QStringLiteral("pNumeFirma"), DBEdit1->text());
    dsFirma->open();
    // Closed whatever happens after it was opened.
    const auto closeFirma = qScopeGuard([dsFirma] { dsFirma->close(); });
    if (dsFirma->isEmpty())
        throw jov::Error(QStringLiteral("Companie inexistenta"));

    dsFirma->first();
    // The other settings of conJov, such as user, password and TLS, are kept, and only host, port
    // and database come from the company row. A null port falls back to PostgreSQL's 5432, so ip
    // H, null port and db_name D give H:5432/D.
    jov::db::ConnectionParams company = dmCon->conJov->params();
    company.host = dsFirma->asString(QStringLiteral("ip"));
    company.port = dsFirma->isNull(QStringLiteral("port"))
                       ? 5432
                       : dsFirma->value(QStringLiteral("port")).toInt();
    company.database = dsFirma->asString(QStringLiteral("db_name"));
    dmCon->conJov->setParams(company);

    // Closing first means the query is run again with the new parameters against the company
    // database now set on conJov. conJov keeps these company parameters even if a step below
    // throws.
    dmCon->dsUserExt->close();
    dmCon->dsUserExt->setParam(QStringLiteral("pPartener"), DBEdit2->text());
    dmCon->dsUserExt->setParam(QStringLiteral("pUserExt"), DBEdit3->text());
    dmCon->dsUserExt->setParam(QStringLiteral("pP"), Edit1->text());
    // The box is cleared before the query runs, so every attempt, including a failed one, needs
    // the password typed again.
    Edit1->clear();
    dmCon->dsUserExt->open();
    // The password has served its purpose; keep no copy of it in the query's parameters.
    dmCon->dsUserExt->setParam(QStringLiteral("pP"), QString());
    if (dmCon->dsUserExt->isEmpty())
        throw jov::Error(QStringLiteral("User, Password eronate"));

    // These fields are set before the emitent lookup, so they already hold their new values if
    // that lookup throws.
    dmCon->glLoggedIn = true;
    dmCon->glPartener = DBEdit2->text();
    dmCon->glCompany = DBEdit1->text();
    dmCon->glUserExt = DBEdit3->text();
    // The operator record is always looked up under this fixed name, whoever logged in.
    dmCon->glUserJOV = QStringLiteral("JOV");

    dmCon->dsEmitent->setParam(QStringLiteral("pEmitent"), dmCon->glUserJOV);
    dmCon->dsEmitent->open();
    if (dmCon->dsEmitent->isEmpty()) {
        dmCon->dsEmitent->close();
        throw jov::Error(QStringLiteral("User ") + dmCon->glUserJOV +
                         QStringLiteral(", inexistent"));
    }
    dmCon->glUserJOVPass = dmCon->dsEmitent->asString(QStringLiteral("operator_parola"));
    dmCon->dsEmitent->close();

    // Still readable here because dsFirma is closed only when login returns.
    dmCon->glDataBase = dsFirma->asString(QStringLiteral("db_name"));

    dmCon->dsEu->open();
    // An empty eu table gives an empty address rather than an error.
    dmCon->glJasIP =
        dmCon->dsEu->isEmpty() ? QString() : dmCon->dsEu->asString(QStringLiteral("jas_ip_ext"));
    dmCon->dsEu->close();
}
