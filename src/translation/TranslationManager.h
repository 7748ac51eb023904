#pragma once

#include "core/Category.h"
#include "core/Script.h"
#include "translation/TranslationService.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;
class ScriptModel;
class TranslationDialog;

// Every modal step of the category translation goes through one object: the
// message boxes and the running of the dialog. The default shows the
// program's own boxes; tests install one that answers at once and records
// what was asked.
class TranslationPrompts
{
public:
    enum Kind { Information, Warning, Critical };
    virtual ~TranslationPrompts() = default;
    virtual void message(Kind kind, QWidget *parent, const QString &title, const QString &text);
    // Runs the dialog modally; its QDialog result.
    virtual int execDialog(QDialog *dialog);

    static TranslationPrompts *current();
    // Null restores the default.
    static void setCurrent(TranslationPrompts *prompts);
};

// The one-click translation of the current category: the account must be
// allowed to change its library, the category must be in the cloud (the
// request names it by its cloud id), the dialog chooses provider and
// languages, and each translated script is written back into the local store
// under the script whose cloud id the reply names. A reply item that matches
// no script, or whose content items do not fit its text, changes nothing.
// The translations of a category are stored together or not at all; a
// category with edits the cloud has not taken yet is not sent, and closing
// the dialog cancels the run. The result names the scripts a run left
// untranslated.
class TranslationManager : public QObject
{
    Q_OBJECT

public:
    // What the manager needs from the main window.
    struct Host {
        std::function<Category()> currentCategory;
        std::function<QList<Script>()> currentCategoryScripts;
        std::function<bool()> isTeamOnlyMember;
        std::function<ScriptModel *()> scriptModel;
        QWidget *window = nullptr;   // parent of the dialog and of the boxes
    };

    explicit TranslationManager(Host host, QObject *parent = nullptr);

    // The texts an error of the service is shown with.
    static QString errorText(const QString &serviceError, TranslationService::ErrorKind kind);
    // A script's content as plain text, as the request's texts carry it.
    static QString plainTextOf(const Script &script);

signals:
    void translationCompleted(const QString &message);
    void translationError(const QString &error);
    void refreshRequested();

public slots:
    void translateCategory();
    void performTranslation(const QList<Script> &scripts, const Category &sourceCategory,
                            TranslationService::Language language, bool createCopy, TranslationDialog *dialog);
    void performTranslation(const QList<Script> &scripts, const Category &sourceCategory,
                            TranslationService::Language language, bool createCopy);

private:
    struct WriteOutcome {
        int written = 0;
        QString failure;   // empty when the translations were stored
        QStringList untranslated;   // the scripts left as they were, by name
    };
    WriteOutcome handleTranslationResults(const QList<Script> &scripts,
                                          const QList<TranslationService::TranslationTask> &results, bool createCopy);
    // How the result names a script: its title, or the start of its text.
    static QString nameOf(const Script &script);
    // The result of a run that left scripts untranslated: how many were
    // translated, and which were not.
    static QString untranslatedText(int written, const QStringList &names);

    Host m_host;
};
