#pragma once

#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QString>
#include <optional>
#include <stdexcept>

// The service side of the report contract: SOAP 1.1, document/literal, wrapped; the operation
// element in the namespace "http://jovWebReport/", its parameters and record fields
// unqualified.
namespace reportservice {

// A failure answered as a SOAP fault: faultstring and the detail Exception's message.
class Fault : public std::runtime_error {
public:
    enum class Code { Client, Server };
    explicit Fault(const QString& message, Code code = Code::Server)
        : std::runtime_error(message.toStdString()), message_(message), code_(code) {}
    const QString& message() const { return message_; }
    Code code() const { return code_; }

private:
    QString message_;
    Code code_;
};

using Record = QMap<QString, QString>; // the fields that were sent, by element name

struct SoapRequest {
    QString operation;
    QMap<QString, Record> records; // parameters with child elements
    QMap<QString, QString> texts;  // parameters holding text
};

// Throws Fault (Client) for anything that is not a request of this contract.
SoapRequest parseRequest(const QByteArray& body);

// The calendar date of a dateTime as the client writes it (UTC); nullopt when absent or
// unreadable.
std::optional<QDate> dateOf(const Record& record, const QString& field);

QByteArray bytesResponse(const QString& operation, const QByteArray& bytes);
QByteArray textResponse(const QString& operation, const QString& text);
QByteArray faultResponse(const Fault& fault);

} // namespace reportservice
