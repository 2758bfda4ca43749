#include "common/ui/interaction.h"

#include "common/error.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

namespace jov::ui {

namespace {

// The real dialogs. Every box shows its text as plain text: messages come from the database
// and from file names, and must never be read as markup.
class DialogInteraction : public Interaction {
public:
    void error(const QString& text) override {
        show(QMessageBox::Critical, errorBoxText(text), QMessageBox::Ok, QMessageBox::Ok);
    }
    void message(const QString& text) override {
        show(QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::Ok);
    }
    bool question(const QString& text) override {
        return show(QMessageBox::NoIcon, text, QMessageBox::Yes | QMessageBox::Cancel,
                    QMessageBox::Cancel) == QMessageBox::Yes;
    }
    QString openFile(QWidget* parent, const QString& filter, const QString& folder) override {
        return QFileDialog::getOpenFileName(parent, {}, folder, filter);
    }
    QString saveFile(QWidget* parent, const QString& filter, const QString& proposed) override {
        // The caller replaces an existing file of the chosen name (and may change its
        // extension), so the dialog does not ask about the name it returns.
        return QFileDialog::getSaveFileName(parent, {}, proposed, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }

private:
    static int show(QMessageBox::Icon icon, const QString& text,
                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton standard) {
        QWidget* parent = QApplication::activeModalWidget();
        if (!parent)
            parent = QApplication::activeWindow();
        QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, buttons, parent);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(standard);
        box.setEscapeButton(standard);
        return box.exec();
    }
};

DialogInteraction dialogs;
Interaction* installed = nullptr;

} // namespace

Interaction& Interaction::instance() {
    return installed ? *installed : dialogs;
}

void Interaction::setInstance(Interaction* ui) {
    installed = ui;
}

QString errorBoxText(const QString& message) {
    // A sentence that already ends (a question, a colon before a list, an ellipsis) takes no
    // second mark: "...connections?" never becomes "...connections?.".
    static const QString kEnds = QStringLiteral("?:;") + QChar(0x2026);
    if (!message.isEmpty() && message.back() > QLatin1Char('.') && !kEnds.contains(message.back()))
        return message + QLatin1Char('.');
    return message;
}

bool runHandler(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const jov::Error& e) {
        Interaction::instance().error(e.message());
    } catch (const std::exception& e) {
        Interaction::instance().error(QString::fromUtf8(e.what()));
    }
    return false;
}

WaitCursor::WaitCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

} // namespace jov::ui
