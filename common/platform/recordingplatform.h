#pragma once

#include "common/platform/platform.h"

#include <QList>
#include <QString>
#include <functional>

namespace jov::platform {

// A stand-in for tests: folders are whatever the test sets, and shell verbs are recorded
// instead of applied. Install it with Platform::setInstance(&recorder) and restore the system
// one with Platform::setInstance(nullptr).
class RecordingPlatform : public Platform {
public:
    struct ShellCall {
        QWidget* owner = nullptr;
        QString verb;
        QString target;
        QString parameters;
    };

    QString appDataFolder;  // what commonAppDataFolder() returns
    QString temp;           // what tempFolder() returns
    QString view;           // what viewFolder() returns
    QList<ShellCall> calls; // every shellExecute, in order
    QList<int> codes;       // codes returned by the next calls, first one first
    int defaultCode = 42;   // returned when `codes` is empty
    // Called at each shellExecute after recording (for example to read the file while it is
    // there); its result replaces the scripted code.
    std::function<int(const ShellCall&)> onShellExecute;

    QString commonAppDataFolder() override { return appDataFolder; }
    QString tempFolder() override { return temp; }
    QString viewFolder() override { return view; }
    int shellExecute(QWidget* owner, const QString& verb, const QString& target,
                     const QString& parameters = {}) override {
        calls.append({owner, verb, target, parameters});
        const int code = codes.isEmpty() ? defaultCode : codes.takeFirst();
        return onShellExecute ? onShellExecute(calls.last()) : code;
    }
};

} // namespace jov::platform
