/*
 * Turns a GridLayout into compact JSON and back, and fits a saved column order to the columns a
 * grid has now. toJson writes only what is set: a width above 0, hidden when true, a sort with a
 * field, and groups when there are any. fromJson reads the same keys back and drops each unsound
 * entry on its own, so a text toJson made reads back to the same layout. layoutSettingsPath names
 * the INI file these texts are kept in.
 */
#include "common/grid/gridlayout.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <cmath>

namespace jov::grid {

namespace {

QString orderText(Qt::SortOrder order) {
    return order == Qt::DescendingOrder ? QStringLiteral("desc") : QStringLiteral("asc");
}

// Only the exact strings "asc" and "desc" count. Any other value, a missing one included, returns
// false and leaves *order unchanged.
bool readOrder(const QJsonValue& v, Qt::SortOrder* order) {
    if (v == QJsonValue(QStringLiteral("asc")))
        *order = Qt::AscendingOrder;
    else if (v == QJsonValue(QStringLiteral("desc")))
        *order = Qt::DescendingOrder;
    else
        return false;
    return true;
}

// A width as saved: a whole number in range, else 0 (not kept).
int readWidth(const QJsonValue& v) {
    // A width saved as a string, such as "120", is not a number and gives 0.
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // 120 is kept as 120, while 120.5, 3 and 20000 each give 0, since only a whole number from
    // minWidth to maxWidth is kept.
    if (!std::isfinite(d) || d != std::floor(d) || d < GridLayout::minWidth ||
        d > GridLayout::maxWidth)
        return 0;
    return int(d);
}

} // namespace

QStringList GridLayout::fields() const {
    QStringList out;
    for (const ColumnLayout& c : columns)
        out << c.field;
    return out;
}

const ColumnLayout* GridLayout::column(const QString& field) const {
    for (const ColumnLayout& c : columns)
        if (c.field == field)
            return &c;
    return nullptr;
}

QByteArray GridLayout::toJson() const {
    QJsonArray cols;
    for (const ColumnLayout& c : columns) {
        QJsonObject o{{QStringLiteral("field"), c.field}};
        // A width of 0 is left out, and fromJson reads a missing width back as 0.
        if (c.width > 0)
            o.insert(QStringLiteral("width"), c.width);
        if (c.hidden)
            o.insert(QStringLiteral("hidden"), true);
        cols.append(o);
    }
    QJsonObject root{{QStringLiteral("columns"), cols}};
    // The sort is written only with a field, so an empty sortField round-trips as "no sort"
    // whatever sortOrder holds.
    if (!sortField.isEmpty())
        root.insert(QStringLiteral("sort"),
                    QJsonObject{{QStringLiteral("field"), sortField},
                                {QStringLiteral("order"), orderText(sortOrder)}});
    QJsonArray grp;
    for (const GroupLayout& g : groups)
        grp.append(QJsonObject{{QStringLiteral("field"), g.field},
                               {QStringLiteral("order"), orderText(g.order)}});
    if (!grp.isEmpty())
        root.insert(QStringLiteral("groups"), grp);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

GridLayout GridLayout::fromJson(const QByteArray& json) {
    GridLayout out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Malformed JSON, or JSON whose top level is not an object, yields a default, empty layout.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return out;
    const QJsonObject root = doc.object();

    QSet<QString> seen;
    for (const QJsonValue& v : root.value(QStringLiteral("columns")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString field = o.value(QStringLiteral("field")).toString();
        // The first entry for a field wins, and later repeats are skipped.
        if (field.isEmpty() || seen.contains(field))
            continue;
        seen.insert(field);
        ColumnLayout c;
        c.field = field;
        c.width = readWidth(o.value(QStringLiteral("width")));
        c.hidden = o.value(QStringLiteral("hidden")).toBool(false);
        out.columns << c;
    }

    const QJsonObject sort = root.value(QStringLiteral("sort")).toObject();
    const QString sortField = sort.value(QStringLiteral("field")).toString();
    // The order is read only when the field is non-empty. With an unknown order the sort is
    // dropped and sortOrder keeps its ascending default.
    if (!sortField.isEmpty() && readOrder(sort.value(QStringLiteral("order")), &out.sortOrder))
        out.sortField = sortField;

    QSet<QString> grouped;
    for (const QJsonValue& v : root.value(QStringLiteral("groups")).toArray()) {
        const QJsonObject o = v.toObject();
        GroupLayout g;
        g.field = o.value(QStringLiteral("field")).toString();
        // The field is marked as grouped only once its order reads well, so after an entry with a
        // bad order, a later entry for the same field with a good order is still kept.
        if (g.field.isEmpty() || grouped.contains(g.field) ||
            !readOrder(o.value(QStringLiteral("order")), &g.order))
            continue;
        grouped.insert(g.field);
        out.groups << g;
    }
    return out;
}

// With current A, B, C, D and saved C, X, A, known is C, A. A's place takes known[0], giving C. B
// stays. C's place takes known[1], giving A. D stays. The result is C, B, A, D.
QStringList fitOrder(const QStringList& current, const QStringList& saved) {
    QStringList known; // the saved fields still there, in the saved order
    for (const QString& f : saved)
        if (current.contains(f) && !known.contains(f))
            known << f;
    QStringList out;
    int next = 0;
    for (const QString& f : current)
        out << (known.contains(f) ? known[next++] : f);
    return out;
}

QString layoutSettingsPath() {
    // A non-empty JOV_USER_SETTINGS wins over the standard location.
    const QString forced = qEnvironmentVariable("JOV_USER_SETTINGS");
    if (!forced.isEmpty())
        return forced;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // With no writable configuration folder the result is empty, and no file name is made up.
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QStringLiteral("user.ini"));
}

} // namespace jov::grid
