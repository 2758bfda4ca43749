/*
 * Reads a SOAP 1.1 request body into a SoapRequest and writes the matching success and fault
 * envelopes. parseRequest walks Envelope, Body and the operation element, then calls readParameter
 * once per parameter, storing it either as a Record of child texts or as plain text. Every
 * malformed input throws a Client Fault through bad. The writers share begin, which opens Envelope
 * and Body, and rely on writeEndDocument to close every element still open.
 */
#include "soap.h"

#include <QDateTime>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace reportservice {

namespace {

const QString kEnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kServiceNs = QStringLiteral("http://jovWebReport/");

[[noreturn]] void bad(const QString& why) {
    throw Fault(QStringLiteral("Cerere SOAP invalida: %1").arg(why), Fault::Code::Client);
}

// Called before bad on structural failures so an XML syntax error is reported with the parser's
// own message rather than a generic one.
void checkReader(const QXmlStreamReader& xml) {
    if (xml.hasError())
        bad(xml.errorString());
}

// Reads the children of the element the reader stands on: a record when they are elements,
// otherwise the text.
void readParameter(QXmlStreamReader& xml, SoapRequest& out) {
    const QString name = xml.name().toString();
    if (!xml.namespaceUri().isEmpty())
        bad(QStringLiteral("parametrul %1 trebuie sa fie necalificat").arg(name));
    // Names must be unique across records and texts, so the same parameter sent once with fields
    // and once as text is also refused.
    if (out.records.contains(name) || out.texts.contains(name))
        bad(QStringLiteral("parametrul %1 apare de doua ori").arg(name));
    Record record;
    QString text;
    bool hasChildren = false;
    while (!xml.atEnd()) {
        xml.readNext();
        // Each child element is consumed up to its own end by readElementText, so the first end
        // element met here is the parameter's; the reader is left on it for the caller's next
        // readNextStartElement.
        if (xml.isEndElement())
            break;
        if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isStartElement()) {
            hasChildren = true;
            const QString field = xml.name().toString();
            if (!xml.namespaceUri().isEmpty())
                bad(QStringLiteral("campul %1 trebuie sa fie necalificat").arg(field));
            if (record.contains(field))
                bad(QStringLiteral("campul %1 apare de doua ori").arg(field));
            // ErrorOnUnexpectedElement makes a field nested more than one level deep a reader
            // error, caught by checkReader below.
            record.insert(field, xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement));
        }
    }
    checkReader(xml);
    // With child elements any surrounding text, usually whitespace, is dropped; without them the
    // parameter's text is kept even if empty.
    if (hasChildren)
        out.records.insert(name, record);
    else
        out.texts.insert(name, text);
}

QXmlStreamWriter& begin(QXmlStreamWriter& w) {
    w.writeStartDocument();
    w.writeNamespace(kEnvelopeNs, QStringLiteral("S"));
    w.writeStartElement(kEnvelopeNs, QStringLiteral("Envelope"));
    w.writeStartElement(kEnvelopeNs, QStringLiteral("Body"));
    return w;
}

QByteArray response(const QString& operation, const QString& returnText) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    begin(w);
    w.writeStartElement(QStringLiteral("ns2:") + operation + QStringLiteral("Response"));
    w.writeNamespace(kServiceNs, QStringLiteral("ns2"));
    w.writeTextElement(QStringLiteral("return"), returnText);
    w.writeEndDocument();
    return out;
}

} // namespace

SoapRequest parseRequest(const QByteArray& body) {
    QXmlStreamReader xml(body);
    if (!xml.readNextStartElement() || xml.namespaceUri() != kEnvelopeNs ||
        xml.name() != QLatin1String("Envelope")) {
        checkReader(xml);
        bad(QStringLiteral("lipseste Envelope"));
    }
    bool inBody = false;
    // Elements before Body, such as a Header, are skipped whole.
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri() == kEnvelopeNs && xml.name() == QLatin1String("Body")) {
            inBody = true;
            break;
        }
        xml.skipCurrentElement();
    }
    checkReader(xml);
    if (!inBody)
        bad(QStringLiteral("lipseste Body"));
    if (!xml.readNextStartElement()) {
        checkReader(xml);
        bad(QStringLiteral("Body este gol"));
    }
    if (xml.namespaceUri() != kServiceNs)
        bad(QStringLiteral("operatia nu este in spatiul de nume %1").arg(kServiceNs));
    SoapRequest out;
    out.operation = xml.name().toString();
    // Only the first child of Body is read; when its parameters run out the loop stops at the
    // operation's end and anything after it is ignored.
    while (xml.readNextStartElement())
        readParameter(xml, out);
    checkReader(xml);
    return out;
}

std::optional<QDate> dateOf(const Record& record, const QString& field) {
    if (!record.contains(field))
        return std::nullopt;
    // The calendar day is taken after converting to UTC, so a midnight time with a +02:00 offset
    // lands on the previous day; a value without offset is read as local time first.
    const QDateTime t = QDateTime::fromString(record.value(field).trimmed(), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toUTC().date();
}

QByteArray bytesResponse(const QString& operation, const QByteArray& bytes) {
    return response(operation, QString::fromLatin1(bytes.toBase64()));
}

QByteArray textResponse(const QString& operation, const QString& text) {
    return response(operation, text);
}

QByteArray faultResponse(const Fault& fault) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    begin(w);
    w.writeStartElement(kEnvelopeNs, QStringLiteral("Fault"));
    w.writeTextElement(QStringLiteral("faultcode"), fault.code() == Fault::Code::Client
                                                        ? QStringLiteral("S:Client")
                                                        : QStringLiteral("S:Server"));
    w.writeTextElement(QStringLiteral("faultstring"), fault.message());
    w.writeStartElement(QStringLiteral("detail"));
    w.writeStartElement(QStringLiteral("ns2:Exception"));
    w.writeNamespace(kServiceNs, QStringLiteral("ns2"));
    w.writeTextElement(QStringLiteral("message"), fault.message());
    w.writeEndDocument();
    return out;
}

} // namespace reportservice
