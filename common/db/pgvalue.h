#pragma once

// Conversions between Qt values and PostgreSQL's text forms, shared by the connection (query
// parameters, COPY rows) and the dataset (cells). Internal to the data layer.

#include "common/db/field.h"

#include <QByteArray>
#include <QVariant>

namespace jov::db::pgvalue {

// Type OIDs the layer needs by name.
enum Oid : unsigned {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    TextOid = 25,
    OidOid = 26,
    Float4Oid = 700,
    Float8Oid = 701,
    BpcharOid = 1042,
    VarcharOid = 1043,
    DateOid = 1082,
    TimestampOid = 1114,
    TimestamptzOid = 1184,
    NumericOid = 1700
};

// A parameter in the server's input form. Null for an invalid or null QVariant (and a RawText
// holding a null byte array). typeOid is 0 (the server infers it) except bytea for QByteArray.
struct Param {
    QByteArray text;
    bool null = true;
    unsigned typeOid = 0;
};
Param toParam(const QVariant& value);

// The field type that shows a column of this type (size: characters for varchar(n)).
FieldType fieldTypeOf(unsigned typeOid, int typeModifier, int* size = nullptr);

// A cell's server text converted to the field's type (null handled by the caller).
QVariant fromText(FieldType type, const char* text, int length);

// A value assigned to a field, in the server's text form for a column of type columnOid.
// Empty text and null values give null (*null = true). Throws DbError for a value that does
// not convert ("'abc' is not a valid floating point value").
QByteArray toCellText(FieldType type, unsigned columnOid, const QVariant& value, bool* null);

// "[-]digits[.digits]" of at most 15 digits, null-terminated, as the nearest double (what
// strtod gives, without its cost). False for anything else.
bool plainDecimal(const char* text, double* out);

} // namespace jov::db::pgvalue
