/*
 * Registers the orders screen, the article search and the import of order lines with the UI layer,
 * through screens().
 */
#include "orders/screens.h"

#include "orders/frmcautaarticolb2b.h"
#include "orders/frmcomenzi.h"
#include "orders/frmimportcmdcpoz.h"

namespace jov::orders {

namespace {
using jov::ui::single;
constexpr const char* kGroup = "cxGroupBoxComenziiPrecomenzi";

// Only the orders entry carries button options: its group, object name and caption.
constexpr jov::ui::ScreenRegistration kScreens[] = {
    {single<TfrmComenzi, frmComenzi>,
     {.group = kGroup, .objectName = "btnComenzi", .caption = "Comenzi"}},
    {single<TfrmCautaArticolB2B, frmCautaArticolB2B>},
    {single<TfrmImportCmdcPoz, frmImportCmdcPoz>},
};
} // namespace

std::span<const jov::ui::ScreenRegistration> screens() {
    return kScreens;
}

} // namespace jov::orders
