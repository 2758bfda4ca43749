#pragma once

#include <QHash>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;

class TfrmMenuB2B;
extern TfrmMenuB2B* frmMenuB2B;

// The main window: before a login only "Login"; afterwards a button per working screen and the
// session caption. Closing it ends the program. The buttons are those the subsystems register
// (jov::app::screenRegistrations()), each disabled until its screen is set.
class TfrmMenuB2B : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMenuB2B(QWidget* parent = nullptr);

    // The screen a button shows (its single instance); a button without one stays disabled.
    void setScreen(QPushButton* button, QWidget* screen);
    // A screen's button by its objectName; null when no subsystem registers it.
    QPushButton* button(const QString& objectName) const;

    QGroupBox* cxGroupBox1;
    QPushButton* btnLogin;
    QGroupBox* cxGroupBox2;
    QGroupBox* cxGroupBoxComenziiPrecomenzi;
    QGroupBox* cxGroupBoxGarantii;
    QLabel* cxLabel1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void btnLoginClick();
    void showScreen(QPushButton* button);

    QHash<QString, QPushButton*> buttons_;
    QHash<QPushButton*, QWidget*> screens_;
};
