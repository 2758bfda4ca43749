#include "reports/screens.h"

#include "reports/frmprocedures.h"

namespace jov::reports {

namespace {
// The print procedures: a hidden window the statement screens print through.
constexpr jov::ui::ScreenRegistration kScreens[] = {
    {jov::ui::single<TfrmProcedures, frmProcedures>},
};
} // namespace

std::span<const jov::ui::ScreenRegistration> screens() {
    return kScreens;
}

} // namespace jov::reports
