#pragma once

#include "common/error.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

// The client side of the report service JovWebReportService (interface JovWebReport): SOAP 1.1,
// document/literal, wrapped. The operation element is in the service's namespace; parameters
// and record fields are unqualified. A record writes only the fields that were assigned (an
// empty text counts as assigned), always in the record's own field order.
namespace jov::reports {

inline constexpr char kJovWebReportNamespace[] = "http://jovWebReport/";
inline constexpr char kSoapEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
// Appended to "http://" + host[:port]; the query is part of the address requests go to.
inline constexpr char kJovWebReportPath[] = "/JavaReportService/JovWebReportService?WSDL";

// A calendar date taken as UTC at the given hour (0 = midnight, 12 = noon), with no shift for
// the local time zone. An invalid date gives an unassigned field.
std::optional<QDateTime> utcDateAt(const QDate& date, int hour);
// The dateTime form the service reads: 2025-04-09T00:00:00.000Z.
QString formatDateTime(const QDateTime& value);
// The xs:double form (shortest text that reads back the same value; INF, -INF, NaN).
QString formatDouble(double value);

// Who asks, and for what: the parameter accessPoint of every print operation.
struct accessClass {
    std::optional<QString> dataBase;
    std::optional<QString> fileType;
    std::optional<QString> password;
    std::optional<QString> reportName;
    std::optional<QString> user;
};

// The key of one document.
struct parametersClass {
    std::optional<QDateTime> dataDoc;
    std::optional<bool> marcheazaListare;
    std::optional<QString> nrDoc;
    std::optional<QString> tipDoc;
};

// A named list of documents at a date.
struct parametersClassListaDocCuData {
    std::optional<QDateTime> dataList;
    std::optional<QString> numeLista;
    std::optional<QString> partener;
};

// The period and reporting settings of a report.
struct paramDataList {
    std::optional<double> cursRaportare;
    std::optional<QDateTime> dataIncep;
    std::optional<QDateTime> dataIncepBal;
    std::optional<QDateTime> dataIncepFin;
    std::optional<QDateTime> dataSf;
    std::optional<QDateTime> dataSfBal;
    std::optional<QDateTime> dataSfFin;
    std::optional<QString> monedaRaportare;
    std::optional<QString> titluRaport;
    std::optional<QString> whereClause;
};

// The service's fault detail (element "Exception" of the service namespace, child "message").
struct Exception {
    std::optional<QString> message_;
};
// The same content read as an ordinary record; the client never sends it.
using Exception2 = Exception;

// A SOAP fault answered by the service: message() is the faultstring, detail the Exception
// record of the fault's detail (its message_ unassigned when the fault had none).
class JovWebReportFault : public jov::Error {
public:
    JovWebReportFault(const QString& faultString, const QString& faultCode, Exception detail)
        : jov::Error(faultString), faultCode_(faultCode), detail_(std::move(detail)) {}
    const QString& faultCode() const noexcept { return faultCode_; }
    const Exception& detail() const noexcept { return detail_; }

private:
    QString faultCode_;
    Exception detail_;
};

// A call the user gave up while it waited ("Opreste" or Esc): nothing was returned.
class JovWebReportStopped : public jov::Error {
public:
    JovWebReportStopped() : jov::Error(QStringLiteral("Tiparirea a fost oprita.")) {}
};

// The operations of the service, in the contract's order. The print operations return the
// document's bytes (empty when "return" is nil or missing); version returns a text.
class JovWebReport {
public:
    virtual ~JovWebReport() = default;

    virtual QByteArray printConfInstPlata(const accessClass& accessPoint,
                                          const parametersClassListaDocCuData& paramsCall) = 0;
    virtual QByteArray printDoc(const accessClass& accessPoint,
                                const parametersClass& paramsCall) = 0;
    virtual QByteArray printFoaieParcurs(const accessClass& accessPoint,
                                         const parametersClass& parametersClass) = 0;
    virtual QByteArray printRaportUnParam(const accessClass& accessPoint,
                                          const parametersClass& parametersClass) = 0;
    virtual QByteArray printRaportDoiParam(const accessClass& accessPoint,
                                           const QString& pTitluRaport, const QString& pWhere) = 0;
    virtual QByteArray printRaportDataList(const accessClass& accessPoint,
                                           const paramDataList& paramDataList) = 0;
    virtual QByteArray printRaportDataListOLD(const accessClass& accessPoint,
                                              const paramDataList& paramDataList) = 0;
    virtual QByteArray printSalRaportFaraParam(const accessClass& accessPoint) = 0;
    virtual QString version() = 0;
};

// The SOAP request bodies, as sent (UTF-8). Exposed so that tools and tests can see exactly
// what goes on the wire.
namespace soap {
QByteArray printConfInstPlata(const accessClass& accessPoint,
                              const parametersClassListaDocCuData& paramsCall);
QByteArray printDoc(const accessClass& accessPoint, const parametersClass& paramsCall);
QByteArray printFoaieParcurs(const accessClass& accessPoint,
                             const parametersClass& parametersClass);
QByteArray printRaportUnParam(const accessClass& accessPoint,
                              const parametersClass& parametersClass);
QByteArray printRaportDoiParam(const accessClass& accessPoint, const QString& pTitluRaport,
                               const QString& pWhere);
QByteArray printRaportDataList(const accessClass& accessPoint, const paramDataList& paramDataList);
QByteArray printRaportDataListOLD(const accessClass& accessPoint,
                                  const paramDataList& paramDataList);
QByteArray printSalRaportFaraParam(const accessClass& accessPoint);
QByteArray version();

// What a response carries: the text of "return" (nullopt when nil or missing). A fault throws
// JovWebReportFault; a body that is not a SOAP response throws jov::Error.
std::optional<QString> readReturn(const QByteArray& response);
} // namespace soap

// The proxy over HTTP. A call posts the request, waits for the answer with the wait display of
// jov::ui::QueryWait (the windows keep painting, input to them is held back, the busy cursor
// shows, and after a moment a window offers to stop) and returns the result or throws:
// JovWebReportFault for a SOAP fault, jov::Error with the HTTP layer's message for a transport
// failure (no host, refused, HTTP error status, time-out), JovWebReportStopped when the user
// stopped the wait (the request is abandoned). Between calls it keeps only its address and its
// receive time-out.
class JovWebReportService : public QObject, public JovWebReport {
    Q_OBJECT
public:
    // The receive time-out of the calls that set none: Qt's default transfer time-out.
    static constexpr int kDefaultReceiveTimeout = 30000;
    // The largest answer a call accepts (a rendered document travels base64-encoded in it).
    static constexpr qint64 kDefaultMaxResponseSize = qint64(256) * 1024 * 1024;

    explicit JovWebReportService(QObject* parent = nullptr);
    ~JovWebReportService() override;

    void setURL(const QString& url) { url_ = url; }
    QString URL() const { return url_; }
    // Milliseconds after which a call that has not been answered in full fails (the whole
    // exchange, however the bytes trickle in); 0 = the default above.
    void setReceiveTimeout(int ms) { receiveTimeout_ = ms; }
    int receiveTimeout() const { return receiveTimeout_; }
    // Bytes of the largest answer accepted; 0 = the default above.
    void setMaxResponseSize(qint64 bytes) { maxResponseSize_ = bytes; }

    QByteArray printConfInstPlata(const accessClass& accessPoint,
                                  const parametersClassListaDocCuData& paramsCall) override;
    QByteArray printDoc(const accessClass& accessPoint, const parametersClass& paramsCall) override;
    QByteArray printFoaieParcurs(const accessClass& accessPoint,
                                 const parametersClass& parametersClass) override;
    QByteArray printRaportUnParam(const accessClass& accessPoint,
                                  const parametersClass& parametersClass) override;
    QByteArray printRaportDoiParam(const accessClass& accessPoint, const QString& pTitluRaport,
                                   const QString& pWhere) override;
    QByteArray printRaportDataList(const accessClass& accessPoint,
                                   const paramDataList& paramDataList) override;
    QByteArray printRaportDataListOLD(const accessClass& accessPoint,
                                      const paramDataList& paramDataList) override;
    QByteArray printSalRaportFaraParam(const accessClass& accessPoint) override;
    QString version() override;

private:
    // Posts one request and returns the response body of a successful exchange (a fault body
    // is returned too: readReturn raises it).
    QByteArray post(const QByteArray& request);
    QByteArray callBytes(const QByteArray& request);

    QNetworkAccessManager* network_;
    QString url_;
    int receiveTimeout_ = 0;
    qint64 maxResponseSize_ = 0;
};

} // namespace jov::reports
