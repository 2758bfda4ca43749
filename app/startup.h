#pragma once

#include "common/ui/screen.h"
#include "session/settings.h"

#include <vector>

namespace jov::app {

// Every subsystem's screens, subsystem after subsystem: the order they are created in and the
// order of their buttons in the menu.
std::vector<jov::ui::ScreenRegistration> screenRegistrations();

// Creates every screen once, in the fixed order (the menu first, the data module second, then
// the login and the working screens). Throws when one cannot be created; the caller shows the
// error and ends the program.
void createScreens(const jov::session::Settings& settings);
// Releases them in reverse order at the end of the program (also what a failed start made).
void destroyScreens();

} // namespace jov::app
