#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class TfrmLoginB2B;
extern TfrmLoginB2B* frmLoginB2B;

// The login window: finds the company in the directory, re-points conJov at the company's
// database, checks partner, user and password there and writes the session fields.
class TfrmLoginB2B : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLoginB2B(QWidget* parent = nullptr);

    // The remembered-login table: one row of three fields, edited through the three boxes.
    struct LoginRow {
        QString company;
        QString partner;
        QString userName;
    };
    LoginRow dsLogin() const; // the current row as the boxes show it
    // The row a remembered-login file holds; empty fields for anything that is not our JSON.
    static LoginRow parseLoginFile(const QByteArray& bytes);

    QString loginFilePath() const;

    QLineEdit* DBEdit1;
    QLineEdit* DBEdit2;
    QLineEdit* DBEdit3;
    QLineEdit* Edit1;
    QPushButton* cxButton1;

    // The SQL of the company look-up in the directory, as sent.
    static const char* const kFirmaSql;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void submit(); // "login": the result is OK whatever happens; glLoggedIn tells
    void login();
    void loadLoginFile();
    void saveLoginFile();
};
