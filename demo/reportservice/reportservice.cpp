/*
 * Serves HTTP for the report service: one exact path takes SOAP posts that are answered with a
 * SOAP envelope carrying a PDF report in base64, and every other GET is answered with a file under
 * the web root. handleRequest routes by path and method to serveSoap or serveFile. serveSoap
 * parses the envelope, hands non-version operations to print, and turns any Fault into a SOAP
 * fault with status 500. print checks the operator's password in the named database before
 * choosing a renderer. The database settings and the canonical web root are set at construction
 * and only read afterwards.
 */
#include "reportservice.h"

#include "render.h"
#include "soap.h"
#include "whereclause.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTextStream>
#include <QUrl>

namespace reportservice {

namespace {

// Matched against the URL path only, so a query such as ?WSDL still reaches the SOAP handler; any
// other method on this path gets 405.
const QString kServicePath = QStringLiteral("/JavaReportService/JovWebReportService");
const QString kBalanceReport = QStringLiteral("rCLBalCuAvDet_ContPart");

void log(const QString& line) {
    static QTextStream err(stderr);
    err << QDateTime::currentDateTime().toString(Qt::ISODate) << ' ' << line << Qt::endl;
}

// Example: "abc" against "abd" leaves diff nonzero from the last byte; "ab" against "abc" is
// caught by the size term, since the loop walks only the first string and pads the second with
// zero.
bool sameText(const QString& a, const QString& b) {
    // compared without an early exit, so the time taken does not tell how much matched
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    unsigned diff = unsigned(x.size() ^ y.size());
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= unsigned(uchar(x[i]) ^ uchar(i < y.size() ? y[i] : 0));
    return diff == 0;
}

// Chosen only from the lowercased suffix, so "A.PDF" gets application/pdf; an unknown or missing
// suffix falls back to application/octet-stream.
QByteArray contentType(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("htm") || ext == QLatin1String("html"))
        return "text/html; charset=utf-8";
    if (ext == QLatin1String("css"))
        return "text/css; charset=utf-8";
    if (ext == QLatin1String("txt"))
        return "text/plain; charset=utf-8";
    if (ext == QLatin1String("png"))
        return "image/png";
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return "image/jpeg";
    if (ext == QLatin1String("pdf"))
        return "application/pdf";
    if (ext == QLatin1String("xlsx"))
        return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    return "application/octet-stream";
}

// A missing record yields a reference to one shared empty Record, so callers read absent fields as
// empty strings instead of checking for absence.
const Record& record(const SoapRequest& r, const QString& name) {
    static const Record none;
    auto it = r.records.constFind(name);
    return it == r.records.cend() ? none : *it;
}

} // namespace

// The web root is canonicalized once here; a root that does not exist becomes empty, and serveFile
// then refuses every path.
ReportService::ReportService(const DbSettings& db, const QString& webRoot, QObject* parent)
    : QAbstractHttpServer(parent), db_(db), webRoot_(QFileInfo(webRoot).canonicalFilePath()) {}

QString ReportService::versionText() {
    return QStringLiteral("jov_report_service 1.0");
}

// Always returns true, having written a response for every request: SOAP for POST on the service
// path, files for GET elsewhere, 405 otherwise.
bool ReportService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    if (request.url().path() == kServicePath) {
        if (request.method() != QHttpServerRequest::Method::Post) {
            responder.write(QHttpServerResponder::StatusCode::MethodNotAllowed);
            return true;
        }
        serveSoap(request, responder);
        return true;
    }
    if (request.method() != QHttpServerRequest::Method::Get) {
        responder.write(QHttpServerResponder::StatusCode::MethodNotAllowed);
        return true;
    }
    serveFile(request, responder);
    return true;
}

void ReportService::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

// operation is copied out before rendering so the fault log can name it; when parsing itself fails
// it is still empty. Only Fault is caught here.
void ReportService::serveSoap(const QHttpServerRequest& request, QHttpServerResponder& responder) {
    QString operation;
    try {
        const SoapRequest soap = parseRequest(request.body());
        operation = soap.operation;
        QByteArray answer;
        if (soap.operation == QLatin1String("version"))
            answer = textResponse(soap.operation, versionText());
        else
            answer = bytesResponse(soap.operation, print(soap));
        responder.write(answer, "text/xml; charset=utf-8");
    } catch (const Fault& f) {
        log(QStringLiteral("fault %1: %2").arg(operation, f.message()));
        responder.write(faultResponse(f), "text/xml; charset=utf-8",
                        QHttpServerResponder::StatusCode::InternalServerError);
    }
}

// Checks run in order: known operation, then credentials, then file type, then report, so a wrong
// password is reported before an unsupported file type or an unknown report.
QByteArray ReportService::print(const SoapRequest& soap) {
    static const QStringList operations{"printConfInstPlata",     "printDoc",
                                        "printFoaieParcurs",      "printRaportUnParam",
                                        "printRaportDoiParam",    "printRaportDataList",
                                        "printRaportDataListOLD", "printSalRaportFaraParam"};
    if (!operations.contains(soap.operation))
        throw Fault(QStringLiteral("Operatie necunoscuta: %1").arg(soap.operation),
                    Fault::Code::Client);

    const Record& access = record(soap, QStringLiteral("accessPoint"));
    const QString user = access.value(QStringLiteral("user"));
    const QString password = access.value(QStringLiteral("password"));
    const QString database = access.value(QStringLiteral("dataBase"));
    const QString reportName = access.value(QStringLiteral("reportName"));
    const QString fileType = access.value(QStringLiteral("fileType"), QStringLiteral("pdf"));
    log(QStringLiteral("%1 report=%2 user=%3 database=%4")
            .arg(soap.operation, reportName, user, database));

    const QString refused = QStringLiteral("Utilizator sau parola incorecte");
    // The same refusal text is used for missing fields, an unreachable database and a wrong
    // password, so the answer does not tell them apart.
    if (user.isEmpty() || database.isEmpty())
        throw Fault(refused);
    std::unique_ptr<Db> db;
    try {
        db = std::make_unique<Db>(db_, database);
    } catch (const DbError& e) {
        log(QStringLiteral("database %1: %2").arg(database, e.message()));
        throw Fault(refused);
    }
    try {
        // An operator without a stored password cannot log in.
        const Rows op = db->query("select operator_parola from emitent "
                                  "where emitent = $1 and este_operator and not discontinued "
                                  "  and operator_parola is not null",
                                  {user});
        // No row means no such active operator or no stored password; either way the comparison is
        // skipped and the request refused.
        if (op.count() == 0 || !sameText(op.text(0, 0), password))
            throw Fault(refused);
        if (fileType.compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
            throw Fault(QStringLiteral("Tip de fisier nesuportat: %1").arg(fileType));

        // With no matching 'FactCI' template this branch is left and the request ends as an
        // unknown report.
        if (soap.operation == QLatin1String("printDoc")) {
            const Rows tpl = db->query("select tipizat from raport_tipizate "
                                       "where r_java_service = $1 and da_nu_r_java_service "
                                       "  and not discontinued and tipizat like 'FactCI%' "
                                       "order by raport limit 1",
                                       {reportName});
            if (tpl.count() == 1) {
                const Record& doc = record(soap, QStringLiteral("paramsCall"));
                const auto date = dateOf(doc, QStringLiteral("dataDoc"));
                if (!date)
                    throw Fault(QStringLiteral("Lipseste data documentului"), Fault::Code::Client);
                return renderInvoice(*db, *date, doc.value(QStringLiteral("tipDoc")),
                                     doc.value(QStringLiteral("nrDoc")), tpl.text(0, 0));
            }
        } else if (soap.operation == QLatin1String("printRaportDataList") &&
                   reportName == kBalanceReport) {
            const Record& p = record(soap, QStringLiteral("paramDataList"));
            const QString where = p.value(QStringLiteral("whereClause"));
            // Only a where clause from which partnerOfWhereClause extracts a partner is rendered;
            // anything else is a Client fault quoting the clause.
            const std::optional<QString> partner = partnerOfWhereClause(where);
            if (!partner)
                throw Fault(QStringLiteral("Conditie de selectie neacceptata: %1").arg(where),
                            Fault::Code::Client);
            BalanceRequest b;
            b.partener = *partner;
            const auto from = dateOf(p, QStringLiteral("dataIncepBal"));
            const auto to = dateOf(p, QStringLiteral("dataSfBal"));
            if (!from || !to)
                throw Fault(QStringLiteral("Lipseste perioada balantei"), Fault::Code::Client);
            b.from = *from;
            b.to = *to;
            if (p.contains(QStringLiteral("monedaRaportare")))
                b.currency = p.value(QStringLiteral("monedaRaportare"));
            // The rate stays at 1.0 unless the text parses and is positive: "4.97" gives 4.97,
            // while "abc", "0" or a missing field leave 1.0.
            bool ok = false;
            const double rate = p.value(QStringLiteral("cursRaportare")).toDouble(&ok);
            if (ok && rate > 0)
                b.rate = rate;
            b.title = p.value(QStringLiteral("titluRaport"));
            return renderBalance(*db, b);
        }
        throw Fault(QStringLiteral("Raport necunoscut: %1").arg(reportName));
    } catch (const DbError& e) {
        throw Fault(e.message());
    }
}

// The path is fully decoded before splitting, so an encoded ".." is seen and refused; empty
// segments are dropped, so "/a//b" reads a/b and a bare "/" has no parts and gets 403.
void ReportService::serveFile(const QHttpServerRequest& request, QHttpServerResponder& responder) {
    const QString path = request.url().path(QUrl::FullyDecoded);
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    bool safe = !webRoot_.isEmpty() && !parts.isEmpty();
    for (const QString& part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String(".") ||
            part.contains(QLatin1Char('\\')) || part.contains(QChar(0)))
            safe = false;
    }
    if (safe) {
        const QFileInfo file(webRoot_ + QLatin1Char('/') + parts.join(QLatin1Char('/')));
        const QString real = file.canonicalFilePath(); // empty when missing
        // The canonical path resolves links, so a link pointing outside the root fails the prefix
        // test and gets 404, as do directories and missing files.
        if (!real.isEmpty() && real.startsWith(webRoot_ + QLatin1Char('/')) && file.isFile()) {
            QFile f(real);
            if (f.open(QIODevice::ReadOnly)) {
                responder.write(f.readAll(), contentType(real));
                return;
            }
        }
        responder.write(QHttpServerResponder::StatusCode::NotFound);
        return;
    }
    log(QStringLiteral("refused path %1").arg(path));
    responder.write(QHttpServerResponder::StatusCode::Forbidden);
}

} // namespace reportservice
