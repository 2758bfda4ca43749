#pragma once

#include <QEventLoop>
#include <QObject>
#include <functional>

namespace jov::ui {

// Waits for a long synchronous operation (a report rendering, for example) with the busy
// cursor: the windows keep painting and network replies keep arriving, but keyboard and mouse
// input is held back, so no other handler starts meanwhile.
//
// waitFor(reply, &QNetworkReply::finished, [reply] { return reply->isFinished(); }) returns
// once `signal` has been emitted. `done`, when given, is asked first, so that a signal emitted
// before the call does not leave the wait hanging.
class ModalWait {
public:
    template <class Sender, class Signal>
    static void waitFor(const Sender* sender, Signal signal,
                        const std::function<bool()>& done = {}) {
        if (done && done())
            return;
        QEventLoop loop;
        QObject::connect(sender, signal, &loop, &QEventLoop::quit);
        run(loop);
    }

    // Runs `loop` without user input and with the busy cursor until something quits it.
    static void run(QEventLoop& loop);
};

} // namespace jov::ui
