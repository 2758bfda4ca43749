#pragma once

#include <QApplication>

namespace jov::ui {

// The application object. An exception that leaves an event handler (a slot, an event
// override) is caught here and shown in the standard error box, and the program goes on.
// Screens should still run their handlers through runHandler / onClicked: an exception that
// unwinds through the toolkit's own frames may skip its clean-up, so this is the last net.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace jov::ui
