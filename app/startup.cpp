#include "app/startup.h"

#include "app/frmmenub2b.h"
#include "session/dmcon.h"
#include "session/frmloginb2b.h"

// Each subsystem library is linked when it is built; a screen whose header is not in the tree
// leaves its menu button disabled.
#if __has_include("orders/frmcomenzi.h")
#include "orders/frmcautaarticolb2b.h"
#include "orders/frmcomenzi.h"
#include "orders/frmimportcmdcpoz.h"
#define JOV_HAVE_ORDERS_SCREENS 1
#endif
#if __has_include("reports/frmprocedures.h")
#include "reports/frmprocedures.h"
#define JOV_HAVE_PROCEDURES 1
#endif
#if __has_include("statements/frmrestdeplata.h")
#include "statements/frmrestdeplata.h"
#define JOV_HAVE_RESTDEPLATA 1
#endif
#if __has_include("statements/frmfactfurnizor.h")
#include "statements/frmfactfurnizor.h"
#define JOV_HAVE_FACTFURNIZOR 1
#endif
#if __has_include("statements/frmbalavclient.h")
#include "statements/frmbalavclient.h"
#define JOV_HAVE_BALAVCLIENT 1
#endif
#if __has_include("statements/frmanalizavanzari.h")
#include "statements/frmanalizavanzari.h"
#define JOV_HAVE_ANALIZAVANZARI 1
#endif
#if __has_include("statements/frmrestdeplatacurent.h")
#include "statements/frmrestdeplatacurent.h"
#define JOV_HAVE_RESTDEPLATACURENT 1
#endif
#if __has_include("preorders/frmprecomenzi.h")
#include "preorders/frmalocariprecomenzi.h"
#include "preorders/frmcautamodele.h"
#include "preorders/frmprecomenzi.h"
#define JOV_HAVE_PREORDERS 1
#endif
#if __has_include("warranties/frmgarantii.h")
#include "warranties/frmarticolecugarantie.h"
#include "warranties/frmdealeri.h"
#include "warranties/frmgarantii.h"
#define JOV_HAVE_WARRANTIES 1
#endif

#include <QWidget>
#include <vector>

namespace jov::app {

namespace {
std::vector<QObject*> created; // in creation order

template <class T> T* make(T*& instance) {
    instance = new T;
    created.push_back(instance);
    return instance;
}
} // namespace

// The working screens in the order the program has always created them; each lives until
// the program ends. The single-invoice screen is made on request by the invoices screen.
void createScreens(const jov::session::Settings& settings) {
    frmMenuB2B = new TfrmMenuB2B;
    created.push_back(frmMenuB2B);
    dmCon = new TdmCon(settings);
    created.push_back(dmCon);
    frmLoginB2B = new TfrmLoginB2B(frmMenuB2B);
    created.push_back(frmLoginB2B);
    TfrmMenuB2B* m = frmMenuB2B;
#ifdef JOV_HAVE_ORDERS_SCREENS
    m->setScreen(m->btnComenzi, make(frmComenzi));
#endif
#ifdef JOV_HAVE_RESTDEPLATA
    m->setScreen(m->btnRestDePlata, make(frmRestDePlata));
#endif
#ifdef JOV_HAVE_FACTFURNIZOR
    m->setScreen(m->cxButton1, make(frmFactFurnizor));
#endif
#ifdef JOV_HAVE_ORDERS_SCREENS
    make(frmCautaArticolB2B);
#endif
#ifdef JOV_HAVE_PROCEDURES
    make(frmProcedures);
#endif
#ifdef JOV_HAVE_BALAVCLIENT
    m->setScreen(m->cxButton2, make(frmBalAvClient));
#endif
#ifdef JOV_HAVE_ORDERS_SCREENS
    make(frmImportCmdcPoz);
#endif
#ifdef JOV_HAVE_ANALIZAVANZARI
    m->setScreen(m->cxButton3, make(frmAnalizaVanzari));
#endif
#ifdef JOV_HAVE_RESTDEPLATACURENT
    m->setScreen(m->btnRestPlataCurent, make(frmRestDePlataCurent));
#endif
#ifdef JOV_HAVE_PREORDERS
    m->setScreen(m->cxButtonPrecomenzi, make(frmPrecomenzi));
    make(frmCautaModele);
    m->setScreen(m->cxButtonAlocariPrecomenzi, make(frmAlocariPrecomenzi));
#endif
#ifdef JOV_HAVE_WARRANTIES
    m->setScreen(m->cxButtonGarantii, make(frmGarantii));
    make(frmArticoleCuGarantie);
    make(frmDealeri);
#endif
}

void destroyScreens() {
    // Working screens first, the data module after them, the menu last.
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        if (*it != frmLoginB2B) // owned by the menu
            delete *it;
    }
    created.clear();
    frmLoginB2B = nullptr;
    frmMenuB2B = nullptr;
    dmCon = nullptr;
}

} // namespace jov::app
