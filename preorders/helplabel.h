#pragma once

#include <QLabel>

// A bold, underlined label that acts as a link: a left click opens one page of the help web
// site in the desktop's browser. A page that cannot be opened is not reported.
class HelpLabel : public QLabel {
    Q_OBJECT
public:
    HelpLabel(const QString& caption, const QString& page, QWidget* parent = nullptr);

    // The address of a help page: the help web host of the deployment, then help_jov/<page>.
    static QString pageUrl(const QString& page);
    void openPage(); // what a click does

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString page_;
};
