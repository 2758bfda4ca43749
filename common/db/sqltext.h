#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace jov::db {

// A statement written with named parameters (:name). Parsed once: each distinct name becomes
// one $n placeholder in order of first appearance; "::" casts, string literals (also E'' and
// standard-conforming), dollar-quoted strings, quoted identifiers and comments are left alone.
// Apart from the placeholders the text sent is the text written. Names are matched without
// regard to case (":pPartener" and ":ppartener" are one parameter, named as first written).
class SqlText {
public:
    SqlText() = default;
    explicit SqlText(const QString& text);

    const QString& original() const { return original_; }
    const QByteArray& converted() const { return converted_; }   // UTF-8, with $1..$n
    const QStringList& parameterNames() const { return names_; } // index i is $(i+1)
    // The converted statement without what follows its last token (trailing blanks, comments
    // and ';'), so that it can be wrapped: "select * from (<body>) as q where ...".
    const QByteArray& body() const { return body_; }

private:
    QString original_;
    QByteArray converted_;
    QByteArray body_;
    QStringList names_;
};

} // namespace jov::db
