#pragma once

#include "session/settings.h"

namespace jov::app {

// Creates every screen once, in the fixed order (the menu first, the data module second, then
// the login and the working screens). Throws when one cannot be created; the caller shows the
// error and ends the program.
void createScreens(const jov::session::Settings& settings);
// Releases them in reverse order at the end of the program.
void destroyScreens();

} // namespace jov::app
