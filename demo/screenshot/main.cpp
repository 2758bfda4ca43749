// Logs into the demo as a user would and saves a picture of the main menu in its logged-in
// view (for the README). Reads the demo login from JOV_DEMO_COMPANY, JOV_DEMO_PARTNER,
// JOV_DEMO_USER and JOV_DEMO_PASSWORD; writes the PNG named by its argument (and, with a
// second one, a picture of the orders screen).
#include "app/frmmenub2b.h"
#include "app/startup.h"
#include "common/ui/application.h"
#include "common/ui/interaction.h"
#include "session/frmloginb2b.h"
#include "session/settings.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    jov::ui::Application app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("B2B"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: jov_screenshot OUT.png\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!jov::ui::runHandler([] {
            jov::app::createScreens(
                jov::session::Settings::load(jov::session::Settings::defaultPath()));
        }))
        return 1;
    frmMenuB2B->show();

    QTimer::singleShot(300, [] {
        QTimer::singleShot(300, [] {
            frmLoginB2B->DBEdit1->setText(qEnvironmentVariable("JOV_DEMO_COMPANY"));
            frmLoginB2B->DBEdit2->setText(qEnvironmentVariable("JOV_DEMO_PARTNER"));
            frmLoginB2B->DBEdit3->setText(qEnvironmentVariable("JOV_DEMO_USER"));
            frmLoginB2B->Edit1->setText(qEnvironmentVariable("JOV_DEMO_PASSWORD"));
            frmLoginB2B->cxButton1->click();
        });
        frmMenuB2B->btnLogin->click();
    });
    int rc = 0;
    QTimer::singleShot(1500, [&] {
        if (!frmMenuB2B->cxGroupBox2->isVisible()) {
            std::fprintf(stderr, "the login did not succeed\n");
            rc = 1;
        } else if (!frmMenuB2B->grab().save(out)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
            rc = 1;
        }
        // With a second name, also the orders screen as the menu opens it.
        const QString orders = QApplication::arguments().value(2);
        if (rc == 0 && !orders.isEmpty()) {
            frmMenuB2B->btnComenzi->click();
            QTimer::singleShot(1000, [orders] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String("frmComenzi"))
                        w->grab().save(orders);
                QApplication::quit();
            });
            return;
        }
        QApplication::quit();
    });
    app.exec();
    jov::app::destroyScreens();
    return rc;
}
