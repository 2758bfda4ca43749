#pragma once

#include <QByteArray>
#include <QStringList>

namespace jov::db {

// A PostgreSQL array literal of texts in the server's input form, to send many values as one
// parameter (RawText, cast to the array type in the statement): every element quoted, so no
// text changes it (commas, braces, blanks, the word NULL); a null element is NULL.
//
//     TextArray a;
//     a.add(text, length);   // or a.addNull()
//     QByteArray literal = a.take(); // "{\"x\",NULL}"
class TextArray {
public:
    explicit TextArray(qsizetype expectedItems = 0);
    void add(const char* utf8, qsizetype length);
    void add(const QString& text) { add(text.toUtf8()); }
    void add(const QByteArray& utf8) { add(utf8.constData(), utf8.size()); }
    void addNull();
    QByteArray take(); // the literal; the array starts empty again

private:
    void separate();
    QByteArray out_;
    bool empty_ = true;
};

// The texts as one array literal.
QByteArray textArray(const QStringList& items);

} // namespace jov::db
