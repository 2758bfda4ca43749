#include "common/ui/screen.h"

namespace jov::ui {

Screen::Screen(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

void Screen::present() {
    jov::ui::present(this);
}

void present(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace jov::ui
