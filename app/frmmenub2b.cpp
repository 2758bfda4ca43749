/*
 * Builds the main window, which shows only the Login group until a login succeeds and then swaps
 * in the group of working-screen buttons with the session in its title. The constructor makes one
 * disabled button per registered screen that names a group. createScreens later looks each button
 * up with button() and hands it its screen through setScreen, which enables it. A click presents
 * the stored screen, and closing the window quits the application.
 */
#include "app/frmmenub2b.h"

#include "app/startup.h"
#include "common/grid/datagrid.h"
#include "session/dmcon.h"
#include "session/frmloginb2b.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmMenuB2B* frmMenuB2B = nullptr;

namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumHeight(32);
    return b;
}

} // namespace

TfrmMenuB2B::TfrmMenuB2B(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMenuB2B"));
    setWindowTitle(QStringLiteral("frmMenuB2B"));
    resize(420, 520);

    cxGroupBox1 = new QGroupBox(this);
    cxGroupBox1->setObjectName(QStringLiteral("cxGroupBox1"));
    btnLogin = makeButton(cxGroupBox1, "btnLogin", QStringLiteral("Login"));
    (new QVBoxLayout(cxGroupBox1))->addWidget(btnLogin);

    cxGroupBox2 = new QGroupBox(QStringLiteral("User, partener, company"), this);
    cxGroupBox2->setObjectName(QStringLiteral("cxGroupBox2"));

    cxGroupBoxComenziiPrecomenzi =
        new QGroupBox(QStringLiteral("Comenzi si precomenzi"), cxGroupBox2);
    cxGroupBoxComenziiPrecomenzi->setObjectName(QStringLiteral("cxGroupBoxComenziiPrecomenzi"));
    cxGroupBoxGarantii = new QGroupBox(QStringLiteral("Garantii"), cxGroupBox2);
    cxGroupBoxGarantii->setObjectName(QStringLiteral("cxGroupBoxGarantii"));
    // The layouts must exist before the loop below, because each new button is added through
    // g->layout(), which is null for a group without a layout.
    for (QGroupBox* g : {cxGroupBoxComenziiPrecomenzi, cxGroupBoxGarantii})
        new QVBoxLayout(g);

    // A button per registered screen that has one, in its group, in the order of registration.
    for (const jov::ui::ScreenRegistration& r : jov::app::screenRegistrations()) {
        if (!r.button.group)
            continue;
        // A registration's group must equal one of the two objectNames set above; an unknown one
        // asserts in debug builds and is skipped otherwise.
        auto* g = findChild<QGroupBox*>(QLatin1String(r.button.group));
        Q_ASSERT_X(g, "TfrmMenuB2B", r.button.group);
        if (!g)
            continue;
        QPushButton* b = makeButton(g, r.button.objectName, QString::fromUtf8(r.button.caption));
        g->layout()->addWidget(b);
        // It stays disabled until setScreen supplies a non-null screen.
        b->setEnabled(false);
        connect(b, &QPushButton::clicked, this, [this, b] { showScreen(b); });
        // Keyed by objectName, so a second registration with the same name replaces the first in
        // the lookup.
        buttons_.insert(b->objectName(), b);
    }

    auto* l2 = new QVBoxLayout(cxGroupBox2);
    l2->addWidget(cxGroupBoxComenziiPrecomenzi);
    l2->addWidget(cxGroupBoxGarantii);
    l2->addStretch();

    cxLabel1 = new QLabel(QStringLiteral("versiune din 09.04.2025"), this);
    cxLabel1->setObjectName(QStringLiteral("cxLabel1"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cxGroupBox1);
    layout->addWidget(cxGroupBox2, 1);
    layout->addWidget(cxLabel1);

    connect(btnLogin, &QPushButton::clicked, this, &TfrmMenuB2B::btnLoginClick);

    // Hidden until btnLoginClick succeeds.
    cxGroupBox2->hide();
}

void TfrmMenuB2B::setScreen(QPushButton* button, QWidget* screen) {
    screens_.insert(button, screen);
    button->setEnabled(screen != nullptr);
}

QPushButton* TfrmMenuB2B::button(const QString& objectName) const {
    return buttons_.value(objectName);
}

void TfrmMenuB2B::showScreen(QPushButton* button) {
    // A button with no screen stored yields null here, so a click does nothing.
    if (QWidget* screen = screens_.value(button))
        jov::ui::present(screen);
}

void TfrmMenuB2B::btnLoginClick() {
    const int result = frmLoginB2B->exec();
    // The dialog must be accepted and the session must be marked logged in, or the menu stays at
    // Login.
    if (result != QDialog::Accepted || !dmCon->glLoggedIn)
        return;
    const TfrmLoginB2B::LoginRow row = frmLoginB2B->dsLogin();
    // Grid layouts are kept per session; company C1, partner P2 and user U3 give the key
    // "C1/P2/U3".
    jov::grid::DataGrid::setLayoutUser(dmCon->glCompany + '/' + dmCon->glPartener + '/' +
                                       dmCon->glUserExt);
    cxGroupBox1->hide();
    cxGroupBox2->show();
    cxGroupBox2->setTitle(QStringLiteral(" ") + row.userName + QStringLiteral(", ") + row.partner +
                          QStringLiteral(", ") + row.company + QStringLiteral(" "));
}

void TfrmMenuB2B::closeEvent(QCloseEvent* event) {
    // The main window: closing it ends the program, whatever else is open.
    QWidget::closeEvent(event);
    // Quits after the base handler so any other open screen closes too.
    QApplication::quit();
}
