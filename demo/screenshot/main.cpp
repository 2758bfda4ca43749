// Logs into the demo as a user would and saves pictures for the README. Reads the demo login
// from JOV_DEMO_COMPANY, JOV_DEMO_PARTNER, JOV_DEMO_USER and JOV_DEMO_PASSWORD.
//
//   jov_screenshot MENU.png [SHOT ...]
//
// MENU.png is the main menu in its logged-in view. Each SHOT is
// "menuButton[,childButton...]=FILE.png": the menu button is clicked, then the named buttons
// of the window it opened, one after another (each given time to finish), and the window is
// saved. A child "group:FIELD" groups the window's grid by that field instead of clicking, as
// a column header dragged into the group-by box does. "PARENT/BUTTON" clicks the button inside
// the named child (the navigator of one of two grids). "save:FILE.png" saves the window and
// goes on; "close" closes it (a dialog's exec returns); "yes" answers the question box if one
// came. A window shown modally (a dialog's exec, a message) is the one the next step acts on;
// every message box met is printed, as a user would read it.
#include "app/frmmenub2b.h"
#include "app/startup.h"
#include "common/grid/datagrid.h"
#include "common/ui/application.h"
#include "common/ui/interaction.h"
#include "session/frmloginb2b.h"
#include "session/settings.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

struct Shot {
    QString menuButton;
    QStringList children;
    QString file;
};

QWidget* windowOpenedBy(const QStringList& before) {
    // A dialog in its exec or a message box stands in front of the window that opened it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != frmMenuB2B)
        return modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != frmMenuB2B && !before.contains(w->objectName()))
            return w;
    // The screen was already open: the active window is the one the button raised.
    return QApplication::activeWindow();
}

QStringList visibleWindows() {
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            names << w->objectName();
    return names;
}

// Takes the shots one after another; quits when none is left.
void takeShots(std::shared_ptr<QList<Shot>> shots, int* rc) {
    if (shots->isEmpty()) {
        QApplication::quit();
        return;
    }
    const Shot shot = shots->takeFirst();
    // The menu's own button: the login window inside the menu has buttons of the same names.
    QPushButton* button = nullptr;
    for (QPushButton* b : frmMenuB2B->findChildren<QPushButton*>(shot.menuButton))
        if (b->window() == frmMenuB2B)
            button = b;
    if (!button) {
        std::fprintf(stderr, "no menu button %s\n", qPrintable(shot.menuButton));
        *rc = 1;
        QApplication::quit();
        return;
    }
    const QStringList before = visibleWindows();
    button->click();
    auto children = std::make_shared<QStringList>(shot.children);
    auto step = std::make_shared<std::function<void()>>();
    *step = [=] {
        QWidget* window = windowOpenedBy(before);
        if (!window) {
            std::fprintf(stderr, "%s opened no window\n", qPrintable(shot.menuButton));
            *rc = 1;
            QApplication::quit();
            return;
        }
        if (!children->isEmpty()) {
            const QString name = children->takeFirst();
            auto* box = qobject_cast<QMessageBox*>(window);
            if (box)
                std::fprintf(stderr, "message box: %s\n", qPrintable(box->text()));
            // Next step first: a click that opens a dialog or a question returns only when
            // that closes, and the steps go on meanwhile.
            QTimer::singleShot(name == QLatin1String("yes") ? 300 : 1500, *step);
            auto* grid = window->findChild<jov::grid::DataGrid*>();
            QWidget* parent = window;
            QString button = name;
            if (const qsizetype slash = name.indexOf(QLatin1Char('/')); slash > 0) {
                parent = window->findChild<QWidget*>(name.left(slash));
                button = name.mid(slash + 1);
            }
            if (name == QLatin1String("yes")) {
                QAbstractButton* answer = box ? box->button(QMessageBox::Yes) : nullptr;
                if (box && !answer)
                    answer = box->defaultButton();
                if (answer)
                    answer->click();
            } else if (name == QLatin1String("close")) {
                window->close();
            } else if (name.startsWith(QLatin1String("save:"))) {
                if (!window->grab().save(name.mid(5))) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(name.mid(5)));
                    *rc = 1;
                }
            } else if (name.startsWith(QLatin1String("group:")) && grid) {
                grid->groupBy({name.mid(6)});
                grid->expandAll();
                grid->view()->scrollToTop();
            } else if (auto* child = parent ? parent->findChild<QAbstractButton*>(button) : nullptr)
                child->click();
            else
                std::fprintf(stderr, "%s has no button %s\n", qPrintable(window->objectName()),
                             qPrintable(name));
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(window))
            std::fprintf(stderr, "message box: %s\n", qPrintable(box->text()));
        if (!window->grab().save(shot.file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(shot.file));
            *rc = 1;
        }
        window->hide();
        QTimer::singleShot(300, [shots, rc] { takeShots(shots, rc); });
    };
    QTimer::singleShot(1000, *step);
}

} // namespace

int main(int argc, char** argv) {
    jov::ui::Application app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("B2B"));
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: jov_screenshot MENU.png [menuButton[,button...]=FILE.png ...]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    auto shots = std::make_shared<QList<Shot>>();
    for (int i = 2; i < argc; ++i) {
        const QString shotArg = QString::fromLocal8Bit(argv[i]);
        const qsizetype eq = shotArg.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            std::fprintf(stderr, "bad shot %s\n", argv[i]);
            return 2;
        }
        QStringList buttons = shotArg.left(eq).split(QLatin1Char(','), Qt::SkipEmptyParts);
        Shot shot;
        shot.menuButton = buttons.takeFirst();
        shot.children = buttons;
        shot.file = shotArg.mid(eq + 1);
        shots->append(shot);
    }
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
            QApplication::quit();
            return;
        }
        if (!frmMenuB2B->grab().save(out)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
            rc = 1;
            QApplication::quit();
            return;
        }
        takeShots(shots, &rc);
    });
    app.exec();
    jov::app::destroyScreens();
    return rc;
}
