/*
 * Builds SOAP request envelopes for the report service's operations, posts them over HTTP and
 * reads back the single "return" value, or throws the fault the service sent. In the soap
 * namespace, Writer turns access and parameter records into child elements and writes only the
 * members that hold a value; request and param chain these records after the operation element.
 * JovWebReportService::post sends a body to url_ and waits in a local event loop, bounded by a
 * time-out, a size limit and the user's stop button. callBytes then passes the answer through
 * readReturn and decodes it from base64. Each public print member is one request builder joined to
 * callBytes.
 */
#include "reports/jovwebreport.h"

#include "common/ui/querywait.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

namespace jov::reports {

// An invalid date gives nothing, so the field writer leaves its element out. Otherwise the result
// is that day at the given whole hour in UTC; hour 12 gives noon UTC.
std::optional<QDateTime> utcDateAt(const QDate& date, int hour) {
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(hour, 0), Qt::UTC);
}

// The value is always written in UTC with milliseconds and a trailing Z; a value at noon UTC ends
// in "T12:00:00.000Z".
QString formatDateTime(const QDateTime& value) {
    return value.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

// NaN and the infinities get the XML Schema spellings, which QString::number would not produce.
// Other values use the shortest text that reads back as the same double: 0.1 gives "0.1" and 1e21
// gives "1e+21".
QString formatDouble(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

namespace soap {

namespace {

// Collects one request into out_. begin must come first and end last, and end hands back the
// bytes, so each Writer serves a single request.
class Writer {
public:
    // xml_ writes into out_, which is declared before it, so the buffer already exists when the
    // writer is built.
    Writer() : xml_(&out_) {}

    // Opens the envelope and the operation element; the operation's namespace gets a prefix so
    // that the unprefixed parameters stay in no namespace.
    void begin(const char* operation) {
        xml_.writeStartDocument();
        xml_.writeNamespace(QString::fromLatin1(kSoapEnvelopeNamespace), QStringLiteral("soap"));
        xml_.writeStartElement(QString::fromLatin1(kSoapEnvelopeNamespace),
                               QStringLiteral("Envelope"));
        xml_.writeStartElement(QString::fromLatin1(kSoapEnvelopeNamespace), QStringLiteral("Body"));
        // Declared on the operation element itself; the parameters inside stay unprefixed and
        // so in no namespace.
        xml_.writeStartElement(QStringLiteral("ns1:") + QString::fromLatin1(operation));
        xml_.writeNamespace(QString::fromLatin1(kJovWebReportNamespace), QStringLiteral("ns1"));
    }

    QByteArray end() {
        xml_.writeEndDocument(); // closes every open element
        return out_;
    }

    void text(const char* name, const QString& value) {
        xml_.writeTextElement(QString::fromLatin1(name), value);
    }

    // Each field overload writes nothing for an unset member, so the service sees the element as
    // absent rather than empty.
    void field(const char* name, const std::optional<QString>& v) {
        if (v)
            text(name, *v);
    }
    void field(const char* name, const std::optional<QDateTime>& v) {
        if (v)
            text(name, formatDateTime(*v));
    }
    void field(const char* name, const std::optional<bool>& v) {
        if (v)
            text(name, *v ? QStringLiteral("true") : QStringLiteral("false"));
    }
    void field(const char* name, const std::optional<double>& v) {
        if (v)
            text(name, formatDouble(*v));
    }

    // A record as an element of its own holding one element per assigned member.
    template <class R> void record(const char* name, const R& r) {
        xml_.writeStartElement(QString::fromLatin1(name));
        fields(r);
        xml_.writeEndElement();
    }
    // In every fields overload the members are written in alphabetical order of their element
    // names.
    void fields(const accessClass& r) {
        field("dataBase", r.dataBase);
        field("fileType", r.fileType);
        field("password", r.password);
        field("reportName", r.reportName);
        field("user", r.user);
    }
    void fields(const parametersClass& r) {
        field("dataDoc", r.dataDoc);
        field("marcheazaListare", r.marcheazaListare);
        field("nrDoc", r.nrDoc);
        field("tipDoc", r.tipDoc);
    }
    void fields(const parametersClassListaDocCuData& r) {
        field("dataList", r.dataList);
        field("numeLista", r.numeLista);
        field("partener", r.partener);
    }
    void fields(const paramDataList& r) {
        field("cursRaportare", r.cursRaportare);
        field("dataIncep", r.dataIncep);
        field("dataIncepBal", r.dataIncepBal);
        field("dataIncepFin", r.dataIncepFin);
        field("dataSf", r.dataSf);
        field("dataSfBal", r.dataSfBal);
        field("dataSfFin", r.dataSfFin);
        field("monedaRaportare", r.monedaRaportare);
        field("titluRaport", r.titluRaport);
        field("whereClause", r.whereClause);
        xml_.writeEndElement();
    }

private:
    QByteArray out_;
    QXmlStreamWriter xml_;
};

// Each argument is a name/record pair made by param. The fold writes them as sibling elements
// under the operation element, in argument order, so request("version") gives an operation with no
// children.
template <class... Params> QByteArray request(const char* operation, Params&&... params) {
    Writer w;
    w.begin(operation);
    (w.record(params.first, params.second), ...);
    return w.end();
}

// The pair holds a reference to the record, so it must be used within the same full expression, as
// request's callers do.
template <class R> std::pair<const char*, const R&> param(const char* name, const R& r) {
    return {name, r};
}

// Matches on namespace URI as well as local name, so an Envelope or Body under any prefix is
// accepted, but one in another namespace is not.
bool isSoap(const QXmlStreamReader& xml, QStringView name) {
    return xml.namespaceUri() == QLatin1String(kSoapEnvelopeNamespace) && xml.name() == name;
}

// Reads xsi:nil by its namespace URI. After trimming spaces, both "true" and "1" count as nil.
bool isNil(const QXmlStreamReader& xml) {
    const QString nil = xml.attributes()
                            .value(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"),
                                   QStringLiteral("nil"))
                            .toString()
                            .trimmed();
    return nil == QLatin1String("true") || nil == QLatin1String("1");
}

[[noreturn]] void invalid(const QString& why) {
    throw jov::Error(QStringLiteral("Invalid SOAP response: %1").arg(why));
}

// The text inside the element the reader stands on, child elements' text included, read without
// recursion: a hostile answer may nest elements as deep as it likes, so depth is only counted,
// and refused past kMaxTextDepth.
constexpr int kMaxTextDepth = 256;

// The reader must stand on a start element; depth starts at 1 for it. The loop stops after the
// matching end tag and leaves the reader there. Example: <return>ab<b>c</b>d</return> gives
// "abcd".
QString elementText(QXmlStreamReader& xml) {
    QString text;
    int depth = 1;
    // On a parse error or truncated input, atEnd ends the loop, and the error check below throws.
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxTextDepth)
                invalid(QStringLiteral("elements nested deeper than %1").arg(kMaxTextDepth));
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text += xml.text();
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        invalid(xml.errorString());
    return text;
}

// Reads a Fault element (the reader stands on its start) and throws it. A fault without a
// faultstring says what its detail or its code says, so the user never gets an empty box.
[[noreturn]] void throwFault(QXmlStreamReader& xml) {
    QString code, text;
    Exception detail;
    // Children may come in any order. A repeated faultcode or faultstring keeps the last one, and
    // a detail keeps the last non-nil message of any Exception inside it.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("faultcode")) {
            code = elementText(xml);
        } else if (xml.name() == QLatin1String("faultstring")) {
            text = elementText(xml);
        } else if (xml.name() == QLatin1String("detail")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("Exception")) {
                    while (xml.readNextStartElement()) {
                        if (xml.name() == QLatin1String("message") && !isNil(xml))
                            detail.message_ = elementText(xml);
                        else
                            xml.skipCurrentElement();
                    }
                } else {
                    xml.skipCurrentElement();
                }
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError())
        invalid(xml.errorString());
    // The fallback order is faultstring, then the detail message, then a text naming the code,
    // then a fixed text.
    if (text.trimmed().isEmpty()) {
        if (detail.message_ && !detail.message_->trimmed().isEmpty())
            text = detail.message_->trimmed();
        else if (!code.trimmed().isEmpty())
            text =
                QStringLiteral("Serviciul de rapoarte a raspuns cu eroarea %1").arg(code.trimmed());
        else
            text = QStringLiteral("Serviciul de rapoarte a raspuns cu o eroare fara descriere");
    }
    // post catches this type by name to pass it on, while it drops other parse errors.
    throw JovWebReportFault(text, code, detail);
}

} // namespace

QByteArray printConfInstPlata(const accessClass& accessPoint,
                              const parametersClassListaDocCuData& paramsCall) {
    return request("printConfInstPlata", param("accessPoint", accessPoint),
                   param("paramsCall", paramsCall));
}

QByteArray printDoc(const accessClass& accessPoint, const parametersClass& paramsCall) {
    return request("printDoc", param("accessPoint", accessPoint), param("paramsCall", paramsCall));
}

QByteArray printFoaieParcurs(const accessClass& accessPoint,
                             const parametersClass& parametersClass) {
    return request("printFoaieParcurs", param("accessPoint", accessPoint),
                   param("parametersClass", parametersClass));
}

QByteArray printRaportUnParam(const accessClass& accessPoint,
                              const parametersClass& parametersClass) {
    return request("printRaportUnParam", param("accessPoint", accessPoint),
                   param("parametersClass", parametersClass));
}

// Unlike the other builders, this one writes the two texts as plain elements directly under the
// operation, not inside a record.
QByteArray printRaportDoiParam(const accessClass& accessPoint, const QString& pTitluRaport,
                               const QString& pWhere) {
    Writer w;
    w.begin("printRaportDoiParam");
    w.record("accessPoint", accessPoint);
    w.text("pTitluRaport", pTitluRaport);
    w.text("pWhere", pWhere);
    return w.end();
}

QByteArray printRaportDataList(const accessClass& accessPoint, const paramDataList& paramDataList) {
    return request("printRaportDataList", param("accessPoint", accessPoint),
                   param("paramDataList", paramDataList));
}

QByteArray printRaportDataListOLD(const accessClass& accessPoint,
                                  const paramDataList& paramDataList) {
    return request("printRaportDataListOLD", param("accessPoint", accessPoint),
                   param("paramDataList", paramDataList));
}

QByteArray printSalRaportFaraParam(const accessClass& accessPoint) {
    return request("printSalRaportFaraParam", param("accessPoint", accessPoint));
}

// Sends the operation with no parameters at all.
QByteArray version() {
    return request("version");
}

// Returns the text of a "return" child of the response wrapper. It returns nothing when the body
// is empty, when the wrapper has no "return", or when every "return" is nil. A Fault as the first
// body child is thrown instead, and malformed XML raises "Invalid SOAP response".
std::optional<QString> readReturn(const QByteArray& response) {
    QXmlStreamReader xml(response);
    if (!xml.readNextStartElement() || !isSoap(xml, u"Envelope"))
        invalid(xml.hasError() ? xml.errorString() : QStringLiteral("no SOAP envelope"));
    bool body = false;
    // Elements before Body, such as a Header, are skipped whole. If Body never appears, the
    // document is refused.
    while (xml.readNextStartElement()) {
        if (isSoap(xml, u"Body")) {
            body = true;
            break;
        }
        xml.skipCurrentElement(); // Header
    }
    if (!body)
        invalid(xml.hasError() ? xml.errorString() : QStringLiteral("no SOAP body"));
    if (!xml.readNextStartElement()) {
        if (xml.hasError())
            invalid(xml.errorString());
        return std::nullopt; // an empty body: nothing returned
    }
    if (isSoap(xml, u"Fault"))
        throwFault(xml);
    // The operation's response wrapper: its child "return" carries the result.
    std::optional<QString> result;
    while (xml.readNextStartElement()) {
        // Once a non-nil "return" has been read, later ones are skipped. A nil one leaves result
        // empty, so a following "return" can still fill it.
        if (xml.name() == QLatin1String("return") && !result) {
            const bool nil = isNil(xml);
            // Read even when nil, so that the reader moves past the element.
            const QString text = elementText(xml);
            if (!nil)
                result = text;
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError())
        invalid(xml.errorString());
    return result;
}

} // namespace soap

// network_ is parented to the service, so it lives and dies with it.
JovWebReportService::JovWebReportService(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {}

JovWebReportService::~JovWebReportService() = default;

// Blocks the caller until the exchange ends. It runs a nested event loop, so other queued events
// are processed meanwhile. Each call builds its request from url_ as it is at that moment.
QByteArray JovWebReportService::post(const QByteArray& body) {
    const QUrl url(url_);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("text/xml; charset=utf-8"));
    request.setRawHeader(QByteArrayLiteral("SOAPAction"), QByteArrayLiteral(""));
    // Redirects are not followed: the request goes only to the configured address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);

    // A QPointer reads null if the reply is destroyed while the loop runs; the stop handler checks
    // for this.
    QPointer<QNetworkReply> reply = network_->post(request, body);
    // A setting of zero or less falls back to the class default.
    const int timeout = receiveTimeout_ > 0 ? receiveTimeout_ : kDefaultReceiveTimeout;
    const qint64 limit = maxResponseSize_ > 0 ? maxResponseSize_ : kDefaultMaxResponseSize;
    bool timedOut = false;
    bool tooLarge = false;
    // The time-out bounds the whole exchange: a peer that trickles bytes cannot hold the call.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(timeout);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // abort makes the reply emit finished, which quits the loop; timedOut tells this abort apart
    // afterwards.
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    // An answer larger than any document is refused before it fills memory.
    const auto checkSize = [&](qint64 received, qint64 total) {
        if (received > limit || total > limit) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, checkSize);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            checkSize(0, length.toLongLong());
    });
    bool stopped = false;
    // A reply that has already finished will not emit finished again, so the loop is entered only
    // while the reply is still running.
    if (!reply->isFinished()) {
        timer.start();
        // The same wait the database statements show: input to other windows is held back,
        // and "Opreste" (or Esc) gives the request up. An answer already in is kept.
        const jov::ui::QueryWait wait([&] {
            if (reply && !reply->isFinished()) {
                stopped = true;
                reply->abort();
            }
        });
        loop.exec();
    }
    timer.stop();
    // From here the reply is scheduled for deletion on every path, whether the method throws or
    // returns.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
    // The checks run in this order: stop, then time-out, then size. Each of these aborted the
    // reply, which would otherwise surface as a generic network error.
    if (stopped)
        throw JovWebReportStopped();
    if (timedOut)
        throw jov::Error(QStringLiteral("Operation timed out: no answer from %1 within %2 ms")
                             .arg(url.toDisplayString())
                             .arg(timeout));
    // bytesAvailable also catches an answer that arrived whole before any progress signal was
    // handled.
    if (tooLarge || reply->bytesAvailable() > limit)
        throw jov::Error(QStringLiteral("Raspunsul serviciului de rapoarte depaseste %1 MB")
                             .arg(QString::number(double(limit) / (1024 * 1024), 'g', 3)));
    const QByteArray answer = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status of 300 or more with no network error comes from redirects, which are not followed
    // here.
    if (reply->error() != QNetworkReply::NoError || status >= 300) {
        // A SOAP fault travels with an HTTP error status; anything else is the transport's.
        if (!answer.isEmpty()) {
            // Only a fault is passed on. An error body that is not a readable envelope, or that
            // parses to a plain return, falls through to the transport error below.
            try {
                soap::readReturn(answer);
            } catch (const JovWebReportFault&) {
                throw;
            } catch (const jov::Error&) {
            }
        }
        if (reply->error() != QNetworkReply::NoError)
            throw jov::Error(reply->errorString());
        // Redirects are not followed, and Qt reports them as no error.
        throw jov::Error(
            QStringLiteral("Error transferring %1 - server replied: %2")
                .arg(url.toDisplayString(),
                     reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    }
    return answer;
}

// A missing or nil return gives an empty byte array, not an error.
QByteArray JovWebReportService::callBytes(const QByteArray& request) {
    const std::optional<QString> text = soap::readReturn(post(request));
    if (!text)
        return {};
    // Whitespace is stripped first, because the strict decode below refuses any character outside
    // the base64 alphabet.
    QByteArray base64 = text->toLatin1();
    base64.replace(' ', "").replace('\t', "").replace('\r', "").replace('\n', "");
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw jov::Error(QStringLiteral("Invalid SOAP response: \"return\" is not base64Binary"));
    return std::move(*decoded);
}

// Each print member pairs its builder with callBytes and returns the decoded document, which is
// empty when the service returned none.
QByteArray
JovWebReportService::printConfInstPlata(const accessClass& accessPoint,
                                        const parametersClassListaDocCuData& paramsCall) {
    return callBytes(soap::printConfInstPlata(accessPoint, paramsCall));
}

QByteArray JovWebReportService::printDoc(const accessClass& accessPoint,
                                         const parametersClass& paramsCall) {
    return callBytes(soap::printDoc(accessPoint, paramsCall));
}

QByteArray JovWebReportService::printFoaieParcurs(const accessClass& accessPoint,
                                                  const parametersClass& parametersClass) {
    return callBytes(soap::printFoaieParcurs(accessPoint, parametersClass));
}

QByteArray JovWebReportService::printRaportUnParam(const accessClass& accessPoint,
                                                   const parametersClass& parametersClass) {
    return callBytes(soap::printRaportUnParam(accessPoint, parametersClass));
}

QByteArray JovWebReportService::printRaportDoiParam(const accessClass& accessPoint,
                                                    const QString& pTitluRaport,
                                                    const QString& pWhere) {
    return callBytes(soap::printRaportDoiParam(accessPoint, pTitluRaport, pWhere));
}

QByteArray JovWebReportService::printRaportDataList(const accessClass& accessPoint,
                                                    const paramDataList& paramDataList) {
    return callBytes(soap::printRaportDataList(accessPoint, paramDataList));
}

QByteArray JovWebReportService::printRaportDataListOLD(const accessClass& accessPoint,
                                                       const paramDataList& paramDataList) {
    return callBytes(soap::printRaportDataListOLD(accessPoint, paramDataList));
}

QByteArray JovWebReportService::printSalRaportFaraParam(const accessClass& accessPoint) {
    return callBytes(soap::printSalRaportFaraParam(accessPoint));
}

// Returns the text unchanged, or an empty text when the service returned none or nil.
QString JovWebReportService::version() {
    return soap::readReturn(post(soap::version())).value_or(QString());
}

} // namespace jov::reports
