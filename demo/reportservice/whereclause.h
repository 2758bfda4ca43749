#pragma once

#include <QString>
#include <optional>

namespace reportservice {

// The one where clause the balance report accepts: exactly
//   where partener = '<literal>'
// with the partner code as a standard SQL string literal (a quote inside it doubled). Returns
// the code the literal stands for; anything else gives nullopt. The text is only read, never
// run: the code then travels as a query parameter.
std::optional<QString> partnerOfWhereClause(const QString& whereClause);

} // namespace reportservice
