/*
 * Lists the statement screens, each with the object name and caption of the button that opens it,
 * all in the group kGroup; screens() hands the table out as a span in this order.
 */
#include "statements/screens.h"

#include "statements/frmanalizavanzari.h"
#include "statements/frmbalavclient.h"
#include "statements/frmfactfurnizor.h"
#include "statements/frmrestdeplata.h"
#include "statements/frmrestdeplatacurent.h"

namespace jov::statements {

namespace {
using jov::ui::single;
constexpr const char* kGroup = "cxGroupBoxComenziiPrecomenzi";

// The single-invoice window is not here: the invoices screen makes it on request.
constexpr jov::ui::ScreenRegistration kScreens[] = {
    {single<TfrmRestDePlata, frmRestDePlata>,
     {.group = kGroup, .objectName = "btnRestDePlata", .caption = "Rest de plata la data"}},
    {single<TfrmFactFurnizor, frmFactFurnizor>,
     {.group = kGroup, .objectName = "cxButton1", .caption = "Facturi si plati aferente"}},
    {single<TfrmBalAvClient, frmBalAvClient>,
     {.group = kGroup, .objectName = "cxButton2", .caption = "Balanta Client"}},
    {single<TfrmAnalizaVanzari, frmAnalizaVanzari>,
     {.group = kGroup, .objectName = "cxButton3", .caption = "Analiza vanzari"}},
    {single<TfrmRestDePlataCurent, frmRestDePlataCurent>,
     {.group = kGroup, .objectName = "btnRestPlataCurent", .caption = "Rest de plata curent"}},
};
} // namespace

std::span<const jov::ui::ScreenRegistration> screens() {
    // The span views a static array, so it stays valid for the whole run of the program.
    return kScreens;
}

} // namespace jov::statements
