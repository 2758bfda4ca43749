#pragma once

#include <QObject>
#include <QString>

// A line the article search asks to add to an order.
struct OrderLine {
    QString articol;
    double cant = 0;
};

// Said when there is no order to add a line to: the orders screen has not read its orders.
inline constexpr char kOpenTheOrdersFirst[] = "Deschideti mai intai comenzile";

// Where the article search puts the lines it is asked to add: the orders screen hands one to
// the search for its current order. A line goes in two steps, so that the search can tell a
// line not taken at all (nothing changed) from one the database refused when it was saved.
// A QObject so that the search's pointer to it clears when its owner goes.
class OrderLineSink : public QObject {
public:
    using QObject::QObject;

    // Starts the line, unsaved; throws jov::Error with the reason for the user when no line
    // can be added now.
    virtual void startLine(const OrderLine& line) = 0;
    // Saves the line started; a refusal drops it and throws the database's message.
    virtual void saveLine() = 0;
};
