#pragma once

#include <QHash>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;

class TfrmMenuB2B;
extern TfrmMenuB2B* frmMenuB2B;

// The main window: before a login only "Login"; afterwards a button per working screen and the
// session caption. Closing it ends the program.
class TfrmMenuB2B : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMenuB2B(QWidget* parent = nullptr);

    // The screen a button shows (its single instance); a button without one stays disabled.
    void setScreen(QPushButton* button, QWidget* screen);

    QGroupBox* cxGroupBox1;
    QPushButton* btnLogin;
    QGroupBox* cxGroupBox2;
    QGroupBox* cxGroupBoxComenziiPrecomenzi;
    QPushButton* btnComenzi;
    QPushButton* cxButtonPrecomenzi;
    QPushButton* cxButtonAlocariPrecomenzi;
    QPushButton* btnRestDePlata;
    QPushButton* cxButton1;
    QPushButton* cxButton2;
    QPushButton* cxButton3;
    QPushButton* btnRestPlataCurent;
    QGroupBox* cxGroupBoxGarantii;
    QPushButton* cxButtonGarantii;
    QLabel* cxLabel1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void btnLoginClick();
    void showScreen(QPushButton* button);

    QHash<QPushButton*, QWidget*> screens_;
};
