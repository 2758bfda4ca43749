#include "app/startup.h"

#include "app/frmmenub2b.h"
#include "session/dmcon.h"
#include "session/frmloginb2b.h"

#ifdef JOV_HAVE_ORDERS
#include "orders/frmcautaarticolb2b.h"
#include "orders/frmcomenzi.h"
#include "orders/frmimportcmdcpoz.h"
#endif
#ifdef JOV_HAVE_REPORTS
#include "reports/frmprocedures.h"
#endif

#include <QWidget>
#include <vector>

namespace jov::app {

namespace {
std::vector<QObject*> created; // in creation order
}

void createScreens(const jov::session::Settings& settings) {
    frmMenuB2B = new TfrmMenuB2B;
    created.push_back(frmMenuB2B);
    dmCon = new TdmCon(settings);
    created.push_back(dmCon);
    frmLoginB2B = new TfrmLoginB2B(frmMenuB2B);
    created.push_back(frmLoginB2B);
#ifdef JOV_HAVE_ORDERS
    frmComenzi = new TfrmComenzi;
    created.push_back(frmComenzi);
    frmMenuB2B->setScreen(frmMenuB2B->btnComenzi, frmComenzi);
    frmCautaArticolB2B = new TfrmCautaArticolB2B;
    created.push_back(frmCautaArticolB2B);
#endif
#ifdef JOV_HAVE_REPORTS
    frmProcedures = new TfrmProcedures;
    created.push_back(frmProcedures);
#endif
#ifdef JOV_HAVE_ORDERS
    frmImportCmdcPoz = new TfrmImportCmdcPoz;
    created.push_back(frmImportCmdcPoz);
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
