/*
 * A clickable help label. The constructor styles it as a link, and a left-button release inside
 * the label builds the page address from the session's web host and asks the platform shell to
 * open it.
 */
#include "preorders/helplabel.h"

#include "common/platform/platform.h"
#include "common/ui/interaction.h"
#include "session/dmcon.h"

#include <QMouseEvent>

HelpLabel::HelpLabel(const QString& caption, const QString& page, QWidget* parent)
    : QLabel(caption, parent), page_(page) {
    QFont f = font();
    f.setBold(true);
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
}

// The host is read from the session settings at each call, so a change to the setting takes effect
// at the next click.
QString HelpLabel::pageUrl(const QString& page) {
    // The deployment gives the host without a scheme; the shell needs one to pick the browser.
    return QStringLiteral("http://") + dmCon->settings().webHost + QStringLiteral("/help_jov/") +
           page;
}

void HelpLabel::openPage() {
    jov::platform::Platform::instance().shellExecute(window(), QStringLiteral("open"),
                                                     pageUrl(page_));
}

void HelpLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release inside the label counts, so pressing and dragging out does nothing. Other
    // buttons go to QLabel.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        jov::ui::runHandler([this] { openPage(); });
        return;
    }
    QLabel::mouseReleaseEvent(event);
}
