/*
 * Lists the preorders module's screens. Each entry registers one shared instance of a screen type,
 * kept in its global pointer. The pre-orders and allocations screens also get a button in the same
 * group box. The model picker gets none and is reached through its global pointer, as pickModel
 * does.
 */
#include "preorders/screens.h"

#include "preorders/frmalocariprecomenzi.h"
#include "preorders/frmcautamodele.h"
#include "preorders/frmprecomenzi.h"

namespace jov::preorders {

namespace {
using jov::ui::single;
constexpr const char* kGroup = "cxGroupBoxComenziiPrecomenzi";

constexpr jov::ui::ScreenRegistration kScreens[] = {
    {single<TfrmPrecomenzi, frmPrecomenzi>,
     {.group = kGroup, .objectName = "cxButtonPrecomenzi", .caption = "Precomenzi"}},
    {single<TfrmCautaModele, frmCautaModele>},
    {single<TfrmAlocariPrecomenzi, frmAlocariPrecomenzi>,
     {.group = kGroup, .objectName = "cxButtonAlocariPrecomenzi", .caption = "Alocari precomenzi"}},
};
} // namespace

// A span over the static array, valid for the whole run of the program.
std::span<const jov::ui::ScreenRegistration> screens() {
    return kScreens;
}

} // namespace jov::preorders
