#pragma once

#include "common/ui/screen.h"

#include <span>

namespace jov::warranties {

// The warranties subsystem's screens, in the order they are created at start-up (and their menu
// buttons' order).
std::span<const jov::ui::ScreenRegistration> screens();

} // namespace jov::warranties
