#pragma once

#include <QByteArray>
#include <QString>

// xmllint as the independent judge of what goes on the wire.
namespace xmltools {

// The folder of these tests' files (golden requests, schemas).
QString reportsTestDir();
// The document as xmllint --format writes it (golden files are kept in that form).
QByteArray formatted(const QByteArray& xml);
// Validates a SOAP envelope against soap-envelope.xsd (which imports contract.xsd); returns
// xmllint's complaints, empty when the document is valid.
QString schemaErrors(const QByteArray& xml);
QByteArray golden(const QString& name); // golden/<name>.xml

} // namespace xmltools
