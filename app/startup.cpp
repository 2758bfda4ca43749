#include "app/startup.h"

#include "app/frmmenub2b.h"
#include "orders/screens.h"
#include "preorders/screens.h"
#include "reports/screens.h"
#include "session/dmcon.h"
#include "session/frmloginb2b.h"
#include "statements/screens.h"
#include "warranties/screens.h"

#include <memory>

namespace jov::app {

namespace {

// The subsystems in the order their screens are made. A new screen is one line in its folder's
// screens.cpp; a new subsystem is one line here.
constexpr std::span<const jov::ui::ScreenRegistration> (*kSubsystems[])() = {
    jov::reports::screens,    jov::orders::screens,     jov::preorders::screens,
    jov::statements::screens, jov::warranties::screens,
};

// What the program made at start-up. The members go in reverse order: the working screens
// first (the last made first), the data module after them, the menu (with the login) last.
struct Program {
    std::unique_ptr<TfrmMenuB2B> menu;
    std::unique_ptr<TdmCon> data;
    std::vector<std::unique_ptr<QWidget>> screens; // in creation order

    ~Program() {
        while (!screens.empty())
            screens.pop_back();
        data.reset();
        menu.reset();
        frmLoginB2B = nullptr; // a child of the menu
        frmMenuB2B = nullptr;
    }
};

std::unique_ptr<Program> program;

} // namespace

std::vector<jov::ui::ScreenRegistration> screenRegistrations() {
    std::vector<jov::ui::ScreenRegistration> all;
    for (auto subsystem : kSubsystems) {
        const auto screens = subsystem();
        all.insert(all.end(), screens.begin(), screens.end());
    }
    return all;
}

void createScreens(const jov::session::Settings& settings) {
    program = std::make_unique<Program>();
    program->menu = std::make_unique<TfrmMenuB2B>();
    frmMenuB2B = program->menu.get();
    program->data = std::make_unique<TdmCon>(settings);
    dmCon = program->data.get();
    frmLoginB2B = new TfrmLoginB2B(frmMenuB2B);
    for (const jov::ui::ScreenRegistration& r : screenRegistrations()) {
        program->screens.push_back(r.create());
        if (r.button.group)
            frmMenuB2B->setScreen(frmMenuB2B->button(QLatin1String(r.button.objectName)),
                                  program->screens.back().get());
    }
}

void destroyScreens() {
    program.reset();
}

} // namespace jov::app
