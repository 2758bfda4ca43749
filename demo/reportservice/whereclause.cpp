/*
 * Extracts the partner code from the one accepted where clause and undoes the doubled quotes in
 * it. Any other shape, a lone quote inside the literal, or a NUL character gives nullopt.
 */
#include "whereclause.h"

namespace reportservice {

std::optional<QString> partnerOfWhereClause(const QString& whereClause) {
    static const QString prefix = QStringLiteral("where partener = '");
    // The prefix alone already ends in a quote, so this size check is what refuses "where partener
    // = '" with nothing after it.
    if (!whereClause.startsWith(prefix) || !whereClause.endsWith(QLatin1Char('\'')) ||
        whereClause.size() < prefix.size() + 1)
        return std::nullopt;
    const QString inner = whereClause.mid(prefix.size(), whereClause.size() - prefix.size() - 1);
    QString code;
    code.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        if (c == QLatin1Char('\'')) {
            // Two quotes in a row stand for one quote. For example, the inner text ab''c comes out
            // as ab'c.
            if (i + 1 >= inner.size() || inner.at(i + 1) != QLatin1Char('\''))
                return std::nullopt; // a quote that ends the literal early
            ++i;
        } else if (c.unicode() == 0) {
            return std::nullopt;
        }
        code += c;
    }
    return code;
}

} // namespace reportservice
