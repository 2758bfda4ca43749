#pragma once

#include "common/db/pgconnection.h"
#include "common/ui/interaction.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QDialog;
class QLabel;
class QPushButton;
class QTimer;

namespace jov::ui {

// What the user sees while a statement runs on the application's thread: the busy cursor at
// once, and after kShowAfterMs (so quick statements never flash it) a small window
// "frmAsteptare" with the time spent and the button "Opreste" (`btnOpreste`). Esc stops as
// well. Meanwhile keyboard and mouse input to every other window is dropped, so no handler
// can start on a connection that is busy; the windows keep painting. install() hands it to
// every PgConnection; the application does it at start.
class QueryWait : public QObject, public db::PgConnection::WaitDisplay {
    Q_OBJECT
public:
    static constexpr int kShowAfterMs = 300;

    static void install();
    static void uninstall();
    // The wait now running (null when none), and its window once shown.
    static QueryWait* current();
    QDialog* window() const { return window_; }

    explicit QueryWait(const std::function<void()>& stop);
    ~QueryWait() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show();
    void requestStop();
    bool isOwn(QObject* o) const;

    std::function<void()> stop_;
    WaitCursor busy_;
    QDialog* window_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QTimer* ticker_ = nullptr;
    int seconds_ = 0;
    QPointer<QueryWait> outer_; // a wait begun while this one ran (another connection)
};

} // namespace jov::ui
