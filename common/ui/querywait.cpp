/*
 * Holds the user back while something runs, and offers a way to stop it. A wait becomes the
 * running one when it is made, filters every application event, and shows its window kShowAfterMs
 * later; its destructor puts back the wait it displaced, so nested waits stack through outer_. The
 * window shows the message, the elapsed seconds, an optional progress line and the stop button,
 * and a timer refreshes each line.
 */
#include "common/ui/querywait.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace jov::ui {

namespace {

// The innermost live wait; only it filters input.
QueryWait* running = nullptr;

// Events by which the user acts on a window. Paint, timer and socket events are absent, so windows
// keep painting and replies keep arriving.
bool isUserInput(const QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::Drop:
        return true;
    // Only a close sent by the window system counts; a close() made by the program is not
    // spontaneous and passes through.
    case QEvent::Close: // the close box of a window whose statement still runs
        return e->spontaneous();
    default:
        return false;
    }
}

} // namespace

// The wait of each statement then gets the connection's own stop function, which Opreste or Esc
// calls.
void QueryWait::install() {
    db::PgConnection::setWaitDisplayFactory([](const std::function<void()>& stop) {
        return std::unique_ptr<db::PgConnection::WaitDisplay>(new QueryWait(stop));
    });
}

void QueryWait::uninstall() {
    db::PgConnection::setWaitDisplayFactory({});
}

QueryWait* QueryWait::current() {
    return running;
}

QueryWait::QueryWait(const std::function<void()>& stop)
    : QueryWait(QStringLiteral("Se asteapta raspunsul serverului..."), stop) {}

QueryWait::QueryWait(const QString& text, const std::function<void()>& stop,
                     const std::function<QString()>& progress)
    : text_(text), stop_(stop), progressText_(progress), outer_(running) {
    // Filtering starts here, not when the window shows: during the first kShowAfterMs isOwn finds
    // no window, so all user input is dropped. The timer belongs to this object, so a wait that
    // ends sooner never shows.
    running = this;
    qApp->installEventFilter(this);
    QTimer::singleShot(kShowAfterMs, this, &QueryWait::show);
}

QueryWait::~QueryWait() {
    // Deleting through the guard does nothing when the window already went with its parent.
    qApp->removeEventFilter(this);
    delete window_;
    running = outer_;
}

void QueryWait::show() {
    // A second call finds the window already made; without a QApplication there are no widgets to
    // show.
    if (window_ || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    window_ = new QDialog(QApplication::activeWindow(),
                          Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window_->setObjectName(QStringLiteral("frmAsteptare"));
    window_->setWindowTitle(QApplication::applicationDisplayName());
    auto* text = new QLabel(text_, window_);
    text->setObjectName(QStringLiteral("lblMesaj"));
    elapsed_ = new QLabel(window_);
    elapsed_->setObjectName(QStringLiteral("lblTimp"));
    if (progressText_) {
        progress_ = new QLabel(progressText_(), window_);
        progress_->setObjectName(QStringLiteral("lblProgres"));
    }
    stopButton_ = new QPushButton(QStringLiteral("Opreste"), window_);
    stopButton_->setObjectName(QStringLiteral("btnOpreste"));
    stopButton_->setCursor(Qt::ArrowCursor);
    connect(stopButton_, &QPushButton::clicked, this, &QueryWait::requestStop);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(stopButton_);
    auto* layout = new QVBoxLayout(window_);
    layout->addWidget(text);
    if (progress_)
        layout->addWidget(progress_);
    layout->addWidget(elapsed_);
    layout->addLayout(buttons);
    ticker_ = new QTimer(this);
    // Counts from when the window appears, so after five ticks it reads "5 s" although the wait
    // began kShowAfterMs earlier.
    connect(ticker_, &QTimer::timeout, this, [this] {
        ++seconds_;
        if (window_)
            elapsed_->setText(QStringLiteral("%1 s").arg(seconds_));
    });
    elapsed_->setText(QStringLiteral("0 s"));
    ticker_->start(1000);
    if (progress_) {
        progressTicker_ = new QTimer(this);
        connect(progressTicker_, &QTimer::timeout, this, [this] {
            if (window_)
                progress_->setText(progressText_());
        });
        progressTicker_->start(kProgressEveryMs);
    }
    window_->show();
}

// Calls stop_ even before the window shows, since Esc reaches here at any time; the disabled
// button keeps a second click from repeating it.
void QueryWait::requestStop() {
    if (window_) {
        stopButton_->setEnabled(false);
        stopButton_->setText(QStringLiteral("Se opreste..."));
    }
    if (stop_)
        stop_();
}

bool QueryWait::isOwn(QObject* o) const {
    if (!window_)
        return false;
    if (auto* w = qobject_cast<QWidget*>(o))
        return w == window_ || window_->isAncestorOf(w);
    if (auto* win = qobject_cast<QWindow*>(o))
        return win == window_->windowHandle();
    return false;
}

// An outer wait lets every event pass and leaves the choice to the innermost one.
bool QueryWait::eventFilter(QObject* watched, QEvent* event) {
    if (running != this || !isUserInput(event))
        return false;
    // Esc is tested before ownership, so it stops the wait from any window and is swallowed.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        requestStop();
        return true;
    }
    return !isOwn(watched);
}

} // namespace jov::ui
