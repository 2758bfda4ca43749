#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace jov::ui {

// Every dialog the user answers goes through this interface, so tests can script the answers.
class Interaction {
public:
    virtual ~Interaction() = default;

    // The standard error box: text with the full-stop rule, application title, error icon, OK.
    virtual void error(const QString& text) = 0;
    // A plain message box with one OK button.
    virtual void message(const QString& text) = 0;
    // Yes/Cancel without icon, Cancel the default; true for Yes.
    virtual bool question(const QString& text) = 0;
    // File dialogs; an empty result means the user cancelled.
    virtual QString openFile(QWidget* parent, const QString& filter, const QString& folder) = 0;
    virtual QString saveFile(QWidget* parent, const QString& filter, const QString& proposed) = 0;

    static Interaction& instance();           // the installed one (dialogs by default)
    static void setInstance(Interaction* ui); // not owned; nullptr restores the dialogs
};

// The message the standard error box shows: a full stop is added when the last character
// sorts after the full stop and does not already end the sentence ('?', ':', ';', an
// ellipsis).
QString errorBoxText(const QString& message);

// Runs a handler; an error that leaves it is shown in the standard error box (the one place
// where failures reach the user). Returns false when it failed.
bool runHandler(const std::function<void()>& handler);

// The busy cursor for the life of the object.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace jov::ui
