/*
 * Scans the statement's UTF-8 bytes once, copying them unchanged into converted_ except that each
 * :name outside literals, quoted identifiers and comments becomes $n. Each branch recognizes one
 * kind of token and copies it whole, so nothing inside a quoted or commented span is taken for a
 * parameter. A case-folded lookup gives repeated names one index, and names_ keeps each name's
 * first spelling in index order. body records where the last significant token ended, so that
 * body_ can drop trailing blanks, comments and semicolons.
 */
#include "common/db/sqltext.h"

#include <QHash>

namespace jov::db {

namespace {

bool identStart(unsigned char c) {
    // Bytes of 0x80 and above count as letters, so multibyte UTF-8 characters in a name are kept
    // whole.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

bool identChar(unsigned char c) {
    // '$' continues an identifier, which is why a '$' right after an identifier character is not
    // read as a dollar quote below.
    return identStart(c) || (c >= '0' && c <= '9') || c == '$';
}

bool space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// End (one past) of a quoted token starting at i with quote q; a doubled quote stays inside,
// and with backslashEscapes a backslash escapes the next byte (E'...' strings).
int quotedEnd(const char* s, int n, int i, char q, bool backslashEscapes) {
    int j = i + 1;
    while (j < n) {
        // A backslash in the last byte moves j past n; the loop then ends and n is returned.
        if (backslashEscapes && s[j] == '\\') {
            j += 2;
            continue;
        }
        if (s[j] == q) {
            // A doubled quote such as 'it''s' stays inside the literal.
            if (j + 1 < n && s[j + 1] == q) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return n; // unterminated: the rest of the text, as the server will see it
}

// Length of a dollar-quote tag ($$ or $tag$) at i, 0 when there is none.
int dollarTag(const char* s, int n, int i) {
    int j = i + 1;
    if (j < n && s[j] == '$')
        return 2;
    // "$1" returns 0 because a digit cannot start a tag, so an existing positional placeholder is
    // copied as plain text.
    if (j >= n || !identStart(static_cast<unsigned char>(s[j])))
        return 0;
    // For "$fn$" the scan stops at the second '$', giving a tag length of 4.
    while (j < n && identChar(static_cast<unsigned char>(s[j])) && s[j] != '$')
        ++j;
    return (j < n && s[j] == '$') ? j - i + 1 : 0;
}

} // namespace

SqlText::SqlText(const QString& text) : original_(text) {
    const QByteArray src = text.toUtf8();
    const char* s = src.constData();
    const int n = src.size();
    converted_.reserve(n + 8);
    int i = 0;
    // Case-folded name -> its index, so that many distinct names stay linear.
    QHash<QString, int> indexOf;
    // Length of the converted text up to its last token that is neither blank, comment nor ';'.
    int body = 0;
    auto copy = [&](int from, int to, bool significant) {
        converted_.append(s + from, to - from);
        if (significant)
            body = converted_.size();
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const unsigned char next = i + 1 < n ? static_cast<unsigned char>(s[i + 1]) : 0;
        // The newline is not consumed, so it is copied afterwards as an ordinary blank.
        if (c == '-' && next == '-') {
            int j = i;
            while (j < n && s[j] != '\n')
                ++j;
            copy(i, j, false);
            i = j;
        } else if (c == '/' && next == '*') {
            int depth = 0;
            int j = i;
            while (j < n) {
                if (s[j] == '/' && j + 1 < n && s[j + 1] == '*') {
                    ++depth;
                    j += 2;
                } else if (s[j] == '*' && j + 1 < n && s[j + 1] == '/') {
                    j += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++j;
                }
            }
            copy(i, j, false);
            i = j;
        } else if (c == '\'') {
            // E marks an escape string only when it stands alone: "e'x'" escapes, but in "some'x'"
            // the byte before 'e' is an identifier character, so it does not.
            const bool escapes = i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') &&
                                 (i < 2 || !identChar(static_cast<unsigned char>(s[i - 2])));
            const int j = quotedEnd(s, n, i, '\'', escapes);
            copy(i, j, true);
            i = j;
        } else if (c == '"') {
            const int j = quotedEnd(s, n, i, '"', false);
            copy(i, j, true);
            i = j;
        } else if (c == '$' && !(i > 0 && identChar(static_cast<unsigned char>(s[i - 1])))) {
            const int tag = dollarTag(s, n, i);
            // Without a tag, j stays at i + 1 and a lone '$' is copied as a single byte.
            int j = i + 1;
            if (tag > 0) {
                // The closing tag is searched for after the opening one; when none is found, the
                // rest of the text is the string.
                const int close = src.indexOf(QByteArray(s + i, tag), i + tag);
                j = close < 0 ? n : close + tag;
            }
            copy(i, j, true);
            i = j;
        } else if (c == ':' && next == ':') {
            copy(i, i + 2, true);
            i += 2;
        } else if (c == ':' && identStart(next)) {
            int j = i + 1;
            while (j < n && identChar(static_cast<unsigned char>(s[j])))
                ++j;
            const QString name = QString::fromUtf8(s + i + 1, j - i - 1);
            const QString key = name.toCaseFolded();
            auto it = indexOf.constFind(key);
            if (it == indexOf.constEnd()) {
                // The first spelling is the one stored: ":pId ... :PID" gives names_ ["pId"], and
                // both occurrences become $1.
                it = indexOf.insert(key, int(names_.size()));
                names_.append(name);
            }
            const int index = it.value();
            converted_ += '$' + QByteArray::number(index + 1);
            body = converted_.size();
            i = j;
        } else {
            // Blanks and ';' are copied but do not advance body, so they fall outside body_ when
            // they trail.
            copy(i, i + 1, !space(c) && c != ';');
            ++i;
        }
    }
    body_ = converted_.left(body);
}

} // namespace jov::db
