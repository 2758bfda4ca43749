/*
 * Builds the literal incrementally in out_, where empty_ decides whether a comma goes before the
 * next element; take() closes the brace and resets both, so the object can be reused.
 */
#include "common/db/textarray.h"

namespace jov::db {

TextArray::TextArray(qsizetype expectedItems) {
    // Room is reserved for the two braces plus about 16 bytes per element.
    out_.reserve(2 + expectedItems * 16);
    out_ += '{';
}

void TextArray::separate() {
    if (!empty_)
        out_ += ',';
    empty_ = false;
}

void TextArray::add(const char* utf8, qsizetype length) {
    separate();
    out_ += '"';
    for (qsizetype i = 0; i < length; ++i) {
        const char ch = utf8[i];
        // Quote and backslash are escaped with a backslash: a"b becomes "a\"b".
        if (ch == '"' || ch == '\\')
            out_ += '\\';
        out_ += ch;
    }
    out_ += '"';
}

void TextArray::addNull() {
    separate();
    out_ += "NULL";
}

QByteArray TextArray::take() {
    out_ += '}';
    QByteArray literal = std::move(out_);
    // out_ is reopened after the move, so later add() calls start a fresh array.
    out_ = QByteArray("{");
    empty_ = true;
    return literal;
}

QByteArray textArray(const QStringList& items) {
    TextArray a(items.size());
    for (const QString& item : items)
        a.add(item);
    return a.take();
}

} // namespace jov::db
