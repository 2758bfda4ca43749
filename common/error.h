#pragma once

#include <QString>
#include <stdexcept>

namespace jov {

// A failure raised by a handler: the message is what the user reads in the error box.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

} // namespace jov
