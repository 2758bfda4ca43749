/*
 * Lists the subsystem's three screens, each tied to its global pointer, for creation at start-up;
 * only the warranties screen gets a menu button, captioned Garantii, in group cxGroupBoxGarantii.
 */
#include "warranties/screens.h"

#include "warranties/frmarticolecugarantie.h"
#include "warranties/frmdealeri.h"
#include "warranties/frmgarantii.h"

namespace jov::warranties {

namespace {
using jov::ui::single;

constexpr jov::ui::ScreenRegistration kScreens[] = {
    {single<TfrmGarantii, frmGarantii>,
     {.group = "cxGroupBoxGarantii", .objectName = "cxButtonGarantii", .caption = "Garantii"}},
    {single<TfrmArticoleCuGarantie, frmArticoleCuGarantie>},
    {single<TfrmDealeri, frmDealeri>},
};
} // namespace

std::span<const jov::ui::ScreenRegistration> screens() {
    return kScreens;
}

} // namespace jov::warranties
