#pragma once

#include "pg.h"

#include <QAbstractHttpServer>
#include <QString>

class QHttpServerResponder;

namespace reportservice {

struct SoapRequest;

// A report service of the client's contract, on plain HTTP:
// - POST /JavaReportService/JovWebReportService (any query, "?WSDL" included): a SOAP request.
//   The operator's user and password are checked against emitent.operator_parola of the named
//   database; then "printDoc" renders the client invoice for the template names of the
//   'FactCI...' templates of raport_tipizate (r_java_service), "printRaportDataList" renders
//   "rCLBalCuAvDet_ContPart", and "version" answers the service's version. Everything else
//   (unknown report, bad credentials, a where clause of another form) is a SOAP fault.
// - GET of any other path: the file of that path under the web root, read-only; paths that
//   leave the root (.., links pointing out) are refused.
class ReportService : public QAbstractHttpServer {
    Q_OBJECT
public:
    ReportService(const DbSettings& db, const QString& webRoot, QObject* parent = nullptr);

    static QString versionText();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void serveSoap(const QHttpServerRequest& request, QHttpServerResponder& responder);
    void serveFile(const QHttpServerRequest& request, QHttpServerResponder& responder);
    QByteArray print(const SoapRequest& request);

    DbSettings db_;
    QString webRoot_; // canonical
};

} // namespace reportservice
