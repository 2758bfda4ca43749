#include "app/frmmenub2b.h"
#include "app/startup.h"
#include "common/error.h"
#include "common/ui/application.h"
#include "common/ui/interaction.h"
#include "session/settings.h"

int main(int argc, char** argv) {
#ifdef Q_OS_LINUX
    // Without TZ, glibc looks at /etc/localtime again for every local-time conversion, which
    // makes reading a long list of dates several times slower. The zone stays the system's.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
#endif
    jov::ui::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("jovb2b"));
    QApplication::setApplicationDisplayName(QStringLiteral("B2B"));

    bool started = jov::ui::runHandler([] {
        const auto settings = jov::session::Settings::load(jov::session::Settings::defaultPath());
        jov::app::createScreens(settings);
    });
    if (!started) {
        jov::app::destroyScreens();
        return 1;
    }
    frmMenuB2B->show();
    const int rc = app.exec();
    jov::app::destroyScreens();
    return rc;
}
