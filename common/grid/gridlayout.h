#pragma once

// What a user made of a grid: its columns' order, widths and shown state, its grouping and its
// sort, by field name, as kept in the user's own settings (a compact JSON text per grid).
//
//   GridLayout l = GridLayout::fromJson(text);    // whatever of it is sound; never throws
//   const QStringList order = fitOrder(current, l.fields());
//
// The settings file is the user's own (layoutSettingsPath()): layouts differ from person to
// person, so they never go to the common application-data folder the deployment shares.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace jov::grid {

struct ColumnLayout {
    QString field;
    int width = 0; // pixels; 0: not kept (a hidden column, or a value that was not sound)
    bool hidden = false;
};

struct GroupLayout {
    QString field;
    Qt::SortOrder order = Qt::AscendingOrder;
};

struct GridLayout {
    QList<ColumnLayout> columns; // left to right as shown
    QString sortField;           // empty: no sort
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    QList<GroupLayout> groups; // outermost first

    // Widths outside this range are not a user's choice but a damaged value.
    static constexpr int minWidth = 4;
    static constexpr int maxWidth = 10000;

    bool isEmpty() const { return columns.isEmpty() && sortField.isEmpty() && groups.isEmpty(); }
    QStringList fields() const;
    const ColumnLayout* column(const QString& field) const; // nullptr when not kept
    QByteArray toJson() const;
    // Reads a saved layout. Anything that is not sound is dropped: a text that is not a JSON
    // object gives an empty layout; a column without a field name, a repeated field, a width
    // out of range, an unknown sort order are each left out on their own.
    static GridLayout fromJson(const QByteArray& json);
};

// The order to show the current columns in: the columns the saved order knows take, in the
// saved order, the places they have among the current ones; a column the saved order does not
// know keeps its own place. Fields saved but gone are skipped.
QStringList fitOrder(const QStringList& current, const QStringList& saved);

// The INI file of the user's own settings: JOV_USER_SETTINGS when set, else user.ini in the
// user's configuration folder of the program. Empty when the system names no such folder.
QString layoutSettingsPath();

} // namespace jov::grid
