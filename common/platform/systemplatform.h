#pragma once

#include "common/platform/platform.h"

namespace jov::platform {

// The real operating system. Platform::instance() returns one of these unless a test installed
// another implementation.
//
// The environment variable JOV_COMMON_APPDATA, when set, replaces the application-data folder
// on every system (tests and the demo use it).
//
// On Windows the folders and the shell verb come from the system (SHGetFolderPathW with
// CSIDL_COMMON_APPDATA, the Temp variable, ShellExecuteW).
//
// Elsewhere:
// - commonAppDataFolder(): /var/lib/jovb2b when it exists
//   and is writable (an installer can make it the machine's shared folder); else the user's
//   own data folder (~/.local/share/jovb2b), created when missing; empty when none can be had.
// - tempFolder(): QDir::tempPath() ($TMPDIR or /tmp).
// - viewFolder(): JOV_VIEW_FOLDER when set, else jovb2b-view in the user's cache folder
//   (~/.cache/jovb2b-view); made with mode 700, and used only while it is a folder owned by
//   the user that nobody else can write in (a looser mode of our own folder is tightened).
// - shellExecute(): "open" (any letter case, also an empty verb) hands the file or web address
//   to xdg-open, started detached; "print" hands a file to CUPS' lp and waits for lp to queue
//   it. Programs are started directly with an argument list, never through a shell, so a file
//   name can never change the command. Codes of the shell table:
//     2  the file does not exist (local paths only; web addresses are not checked)
//     3  its folder does not exist
//     5  the file cannot be read
//     31 no program for the verb: an unknown verb, xdg-open or lp missing or failing to start,
//        lp refusing the job (exit code not 0, or no answer within 30 s), "print" of a web
//        address
//     42 success
//   xdg-open takes a single argument, so the parameter text is not passed on with "open";
//   with "print" it goes to lp as one "-o" argument.
class SystemPlatform : public Platform {
public:
    QString commonAppDataFolder() override;
    QString tempFolder() override;
    QString viewFolder() override;
    int shellExecute(QWidget* owner, const QString& verb, const QString& target,
                     const QString& parameters = {}) override;
};

} // namespace jov::platform
