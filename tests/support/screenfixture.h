#pragma once

#include "common/platform/recordingplatform.h"
#include "common/ui/scriptedinteraction.h"
#include "session/settings.h"
#include "tests/support/testdb.h"
#include "tests/support/testsession.h"

#include <QString>
#include <functional>
#include <initializer_list>
#include <vector>

namespace testdb {

// What a login writes into the data module; an empty field is left as it is.
struct Login {
    QString partner, user, company;
};

// What the screen tests share: scripted dialogs and desktop services, a fresh company database
// with the rows of the test's own fixture, the data module as after a login, and the screens
// made for a test and deleted after it. A test class derives from it beside QObject (QObject
// first) and calls it from its initTestCase, init and cleanup.
class ScreenFixture {
protected:
    jov::ui::ScriptedInteraction ui;
    jov::platform::RecordingPlatform platform;
    QString db;

    // Installs `ui` and `platform` in place of the real dialogs and desktop services.
    void useScriptedServices();
    // A new company database in `db` with the rows of each of `fixtureSql` in turn; `ui` and
    // `platform` start empty.
    void freshCompany(std::initializer_list<const char*> fixtureSql);
    // The data module on `settings` (by default the test server's `db`) as a login leaves it.
    void logIn(const jov::session::Settings& settings, const Login& login);
    void logIn(const Login& login);
    // A screen made now into its global, deleted by closeScreens.
    template <class Screen> Screen* make(Screen*& global) {
        global = new Screen;
        drops_.push_back([&global] {
            delete global;
            global = nullptr;
        });
        return global;
    }
    // The screens made by make, newest first.
    void closeScreens();
    // The screens, then the data module.
    void logOut();

    // First column of the first row of a query on `db`, as the superuser; and as a number.
    QString value(const QString& sql) const { return adminQueryValue(db, sql); }
    int count(const QString& sql) const { return value(sql).toInt(); }

private:
    std::vector<std::function<void()>> drops_;
};

} // namespace testdb
