/*
 * Builds a named screen with an optional first size, and brings any window forward: shown, then
 * raised, then activated.
 */
#include "common/ui/screen.h"

namespace jov::ui {

Screen::Screen(const QString& name, QSize size, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags) {
    setObjectName(name);
    setWindowTitle(name);
    if (size.isValid())
        resize(size);
}

void Screen::present() {
    jov::ui::present(this);
}

void present(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace jov::ui
