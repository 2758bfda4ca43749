#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

namespace jov::ui {

// A working screen: a top-level window made once at start-up and shown again and again, the
// same instance each time (by the main menu or by the screen that opens it). The grids on it
// take the program's grid style by themselves (jov::grid::DataGrid).
class Screen : public QWidget {
    Q_OBJECT
public:
    // `name` is both the screen's objectName and its window title; `size` is its first size
    // (an invalid one leaves it to the layout).
    Screen(const QString& name, QSize size, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Shows the screen in front of the program's other windows.
    void present();
};

// The same for any window: shown if hidden, raised and activated.
void present(QWidget* window);

// The button of the main menu that shows a screen. A screen without one (a picker, a window
// another screen opens) leaves `group` null.
struct MenuButton {
    const char* group = nullptr; // objectName of the menu's group box
    const char* objectName = nullptr;
    const char* caption = nullptr;
};

// One screen of a subsystem: how its single instance is made, and its menu button. Each
// subsystem lists its screens in the order they are created (<folder>/screens.cpp), and that
// order is also the order of their buttons in a group.
struct ScreenRegistration {
    std::unique_ptr<QWidget> (*create)() = nullptr;
    MenuButton button = {};
};

// Makes T's single instance and keeps `instance` pointing at it while it lives: the screens
// still reach some others through these pointers.
template <class T, T*& instance> std::unique_ptr<QWidget> single() {
    auto screen = std::make_unique<T>();
    T* made = screen.get();
    instance = made;
    QObject::connect(made, &QObject::destroyed, [made] {
        if (instance == made)
            instance = nullptr;
    });
    return screen;
}

} // namespace jov::ui
