#pragma once

#include <QString>

class QWidget;

namespace jov::platform {

// What the program asks of the operating system, behind one interface so tests can record it.
class Platform {
public:
    virtual ~Platform() = default;

    // The all-users application-data folder; empty when the system names none.
    virtual QString commonAppDataFolder() = 0;
    // The temporary folder (the Temp variable on Windows, the usual temp folder elsewhere).
    virtual QString tempFolder() = 0;
    // A folder of the user's own for the files written for viewing (printed PDFs, documents
    // opened from the database): created with owner-only rights when missing, refused when
    // another user owns it or may write in it. Empty when none can be had.
    virtual QString viewFolder() = 0;
    // Applies a shell verb ("open", "Open", "print") to a file or web address with its
    // associated program. Returns a code: above 32 is success, 32 or less an error code of
    // the shell table (2 file not found, 31 no associated program, ...).
    virtual int shellExecute(QWidget* owner, const QString& verb, const QString& target,
                             const QString& parameters = {}) = 0;

    static Platform& instance();          // the system's one by default
    static void setInstance(Platform* p); // not owned; nullptr restores the system's one
};

// Writes a file whole or not at all: into a temporary file beside it, then renamed over the
// target, readable by its owner only. On failure the target is left as it was and *error (when
// given) says why.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace jov::platform
