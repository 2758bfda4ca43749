#include "common/ui/application.h"

#include "common/error.h"
#include "common/ui/interaction.h"
#include "common/ui/querywait.h"

namespace jov::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    QueryWait::install(); // statements wait with the windows painting and a way to stop
}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Same handling as runHandler, written out: this runs for every event.
    try {
        return QApplication::notify(receiver, event);
    } catch (const jov::Error& e) {
        Interaction::instance().error(e.message());
    } catch (const std::exception& e) {
        Interaction::instance().error(QString::fromUtf8(e.what()));
    }
    return false;
}

} // namespace jov::ui
