#pragma once

#include "common/ui/interaction.h"

#include <QList>
#include <QStringList>

namespace jov::ui {

// A stand-in for tests: records what would have been shown and answers from queues the test
// fills. Install it with Interaction::setInstance(&scripted) and restore the dialogs with
// Interaction::setInstance(nullptr).
class ScriptedInteraction : public Interaction {
public:
    struct FileDialog {
        QWidget* parent = nullptr;
        QString filter;
        QString path; // the folder (open) or the proposed file (save)
    };

    QStringList errors;    // error() texts as passed, without the full-stop rule
    QStringList messages;  // message() texts
    QStringList questions; // question() texts
    QStringList shown;     // all three kinds in the order they came
    QList<FileDialog> openDialogs;
    QList<FileDialog> saveDialogs;

    QList<bool> answers;     // answers to the next questions (true = Yes); Cancel when empty
    QStringList openChoices; // names the next open dialogs return; cancelled when empty
    QStringList saveChoices; // names the next save dialogs return; cancelled when empty

    void error(const QString& text) override {
        errors.append(text);
        shown.append(text);
    }
    void message(const QString& text) override {
        messages.append(text);
        shown.append(text);
    }
    bool question(const QString& text) override {
        questions.append(text);
        shown.append(text);
        return !answers.isEmpty() && answers.takeFirst();
    }
    QString openFile(QWidget* parent, const QString& filter, const QString& folder) override {
        openDialogs.append({parent, filter, folder});
        return openChoices.isEmpty() ? QString() : openChoices.takeFirst();
    }
    QString saveFile(QWidget* parent, const QString& filter, const QString& proposed) override {
        saveDialogs.append({parent, filter, proposed});
        return saveChoices.isEmpty() ? QString() : saveChoices.takeFirst();
    }
};

} // namespace jov::ui
