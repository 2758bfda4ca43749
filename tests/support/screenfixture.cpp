/*
 * Sets up and tears down the screen tests' shared state: scripted dialogs and desktop services
 * installed as the global instances, a fresh company database loaded with fixture SQL, and a
 * logged-in data module. logOut drops the screens from make, newest first, before deleting the
 * data module.
 */
#include "tests/support/screenfixture.h"

#include "session/dmcon.h"

namespace testdb {

void ScreenFixture::useScriptedServices() {
    jov::ui::Interaction::setInstance(&ui);
    jov::platform::Platform::setInstance(&platform);
}

void ScreenFixture::freshCompany(std::initializer_list<const char*> fixtureSql) {
    db = freshCompanyDb();
    for (const char* sql : fixtureSql)
        adminExec(db, QString::fromUtf8(sql));
    // Emptied for each test, so the scripted answers and recordings of the previous test do not
    // carry over.
    ui = {};
    platform = {};
}

void ScreenFixture::logIn(const jov::session::Settings& settings, const Login& login) {
    dmCon = new TdmCon(settings);
    dmCon->glLoggedIn = true;
    if (!login.partner.isEmpty())
        dmCon->glPartener = login.partner;
    if (!login.user.isEmpty())
        dmCon->glUserExt = login.user;
    if (!login.company.isEmpty())
        dmCon->glCompany = login.company;
}

void ScreenFixture::logIn(const Login& login) {
    logIn(sessionSettings(db), login);
}

void ScreenFixture::closeScreens() {
    while (!drops_.empty()) {
        drops_.back()();
        drops_.pop_back();
    }
}

void ScreenFixture::logOut() {
    closeScreens();
    delete dmCon;
    dmCon = nullptr;
}

} // namespace testdb
