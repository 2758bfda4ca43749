#pragma once

#include "common/db/pgconnection.h"
#include "common/ui/interaction.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace jov::ui {

// What the user sees while a statement runs on the application's thread: the busy cursor at
// once, and after kShowAfterMs (so quick statements never flash it) a small window
// "frmAsteptare" with the time spent and the button "Opreste" (`btnOpreste`). Esc stops as
// well. Meanwhile keyboard and mouse input to every other window is dropped, so no handler
// can start on a connection that is busy; the windows keep painting. install() hands it to
// every PgConnection; the application does it at start. Other long waits (a file read on a
// worker thread) use it with a text of their own and a line of progress.
class QueryWait : public QObject, public db::PgConnection::WaitDisplay {
    Q_OBJECT
public:
    static constexpr int kShowAfterMs = 300;

    static void install();
    static void uninstall();
    // The wait now running (null when none), and its window once shown.
    static QueryWait* current();
    QDialog* window() const { return window_; }

    static constexpr int kProgressEveryMs = 250;

    // The wait of a statement: "Se asteapta raspunsul serverului...".
    explicit QueryWait(const std::function<void()>& stop);
    // A wait of the caller's own: `text` in place of the statement's, and, when `progress` is
    // given, a line (`lblProgres`) with what it returns, asked again every kProgressEveryMs.
    QueryWait(const QString& text, const std::function<void()>& stop,
              const std::function<QString()>& progress = {});
    ~QueryWait() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show();
    void requestStop();
    bool isOwn(QObject* o) const;

    QString text_;
    std::function<void()> stop_;
    std::function<QString()> progressText_;
    WaitCursor busy_;
    // The window's parent is the active window, which may be destroyed while the wait runs
    // (and the wait window with it): every use goes through this guard.
    QPointer<QDialog> window_;
    QLabel* elapsed_ = nullptr;
    QLabel* progress_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QTimer* ticker_ = nullptr;
    QTimer* progressTicker_ = nullptr;
    int seconds_ = 0;
    QPointer<QueryWait> outer_; // a wait begun while this one ran (another connection)
};

} // namespace jov::ui
