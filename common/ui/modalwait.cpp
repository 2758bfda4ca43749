/*
 * Runs the wait loop with the busy cursor, holding back user input.
 */
#include "common/ui/modalwait.h"

#include "common/ui/interaction.h"

namespace jov::ui {

void ModalWait::run(QEventLoop& loop) {
    WaitCursor busy;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace jov::ui
