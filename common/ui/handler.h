#pragma once

#include "common/ui/interaction.h"

#include <QAbstractButton>
#include <utility>

namespace jov::ui {

// Connects a button's click to a handler run through runHandler, so that an error it raises
// reaches the standard error box. The handler lives as long as the button.
template <class F> QMetaObject::Connection onClicked(QAbstractButton* button, F&& handler) {
    return QObject::connect(button, &QAbstractButton::clicked, button,
                            [f = std::forward<F>(handler)]() mutable { runHandler(std::ref(f)); });
}

} // namespace jov::ui
