#include "app/startup.h"

#include "app/frmmenub2b.h"
#include "session/dmcon.h"
#include "session/frmloginb2b.h"

// Each subsystem library is linked when it is built; app/CMakeLists.txt defines JOV_HAVE_<HEADER>
// for every screen header in the tree. A screen that is not there leaves its button disabled.
#ifdef JOV_HAVE_FRMCOMENZI
#include "orders/frmcautaarticolb2b.h"
#include "orders/frmcomenzi.h"
#include "orders/frmimportcmdcpoz.h"
#endif
#ifdef JOV_HAVE_FRMPROCEDURES
#include "reports/frmprocedures.h"
#endif
#ifdef JOV_HAVE_FRMRESTDEPLATA
#include "statements/frmrestdeplata.h"
#endif
#ifdef JOV_HAVE_FRMFACTFURNIZOR
#include "statements/frmfactfurnizor.h"
#endif
#ifdef JOV_HAVE_FRMBALAVCLIENT
#include "statements/frmbalavclient.h"
#endif
#ifdef JOV_HAVE_FRMANALIZAVANZARI
#include "statements/frmanalizavanzari.h"
#endif
#ifdef JOV_HAVE_FRMRESTDEPLATACURENT
#include "statements/frmrestdeplatacurent.h"
#endif
#ifdef JOV_HAVE_FRMPRECOMENZI
#include "preorders/frmalocariprecomenzi.h"
#include "preorders/frmcautamodele.h"
#include "preorders/frmprecomenzi.h"
#endif
#ifdef JOV_HAVE_FRMGARANTII
#include "warranties/frmarticolecugarantie.h"
#include "warranties/frmdealeri.h"
#include "warranties/frmgarantii.h"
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
#ifdef JOV_HAVE_FRMCOMENZI
    m->setScreen(m->btnComenzi, make(frmComenzi));
#endif
#ifdef JOV_HAVE_FRMRESTDEPLATA
    m->setScreen(m->btnRestDePlata, make(frmRestDePlata));
#endif
#ifdef JOV_HAVE_FRMFACTFURNIZOR
    m->setScreen(m->cxButton1, make(frmFactFurnizor));
#endif
#ifdef JOV_HAVE_FRMCOMENZI
    make(frmCautaArticolB2B);
#endif
#ifdef JOV_HAVE_FRMPROCEDURES
    make(frmProcedures);
#endif
#ifdef JOV_HAVE_FRMBALAVCLIENT
    m->setScreen(m->cxButton2, make(frmBalAvClient));
#endif
#ifdef JOV_HAVE_FRMCOMENZI
    make(frmImportCmdcPoz);
#endif
#ifdef JOV_HAVE_FRMANALIZAVANZARI
    m->setScreen(m->cxButton3, make(frmAnalizaVanzari));
#endif
#ifdef JOV_HAVE_FRMRESTDEPLATACURENT
    m->setScreen(m->btnRestPlataCurent, make(frmRestDePlataCurent));
#endif
#ifdef JOV_HAVE_FRMPRECOMENZI
    m->setScreen(m->cxButtonPrecomenzi, make(frmPrecomenzi));
    make(frmCautaModele);
    m->setScreen(m->cxButtonAlocariPrecomenzi, make(frmAlocariPrecomenzi));
#endif
#ifdef JOV_HAVE_FRMGARANTII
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
