#pragma once

#include <QString>

namespace jov::db {

enum class FieldType { String, Memo, Integer, BigInt, Double, Boolean, Date, DateTime, Blob };

// A declared field, bound by name to a result column.
struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0; // characters for String; 0 = unbounded
    bool required = false;
    bool readOnly = false;      // never written (joined or computed columns)
    QString displayFormat = {}; // "#,##0.00", "dd.MM.yyyy hh:mm:ss", ... (empty = default)
};

} // namespace jov::db
