#pragma once

#include "core/Category.h"
#include "core/Script.h"
#include "ui/editor/ScriptDialog.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QDialog;
class QWidget;
class ScriptController;
class SyncService;

// The script list's commands on one script or bookmark row: add (into the
// current category or a given one), save a temporary script as a real one,
// edit, delete after confirmation, title and text colour, and copying the
// text. It opens the dialogs (one script editor, created on first use and
// reused; a bookmark or colour dialog per command), starts the saves, and
// asks the script list by signals to change rows, show errors and ask for
// confirmation. It never touches the list's widgets.
//
// Editor saves leave through scriptSaveRequested (the list hands them to the
// sync processor, which answers the editor); bookmark and colour changes are
// saved here through the controller's cloud-first save.
//
// GUI thread only.
class ScriptCRUDProcessor : public QObject
{
    Q_OBJECT

public:
    ScriptCRUDProcessor(ScriptController *controller, QWidget *mainWindow, QObject *parent = nullptr);
    void setController(ScriptController *controller) { m_controller = controller; }
    ~ScriptCRUDProcessor() override;

    // Where the processor reads the categories the category strip has
    // loaded and the sync service whose upload progress the editor shows.
    void setLoadedCategoriesProvider(std::function<QList<Category>()> provider);
    void setSyncServiceProvider(std::function<SyncService *()> provider);

    void addScript();
    void addScriptToCategory(int categoryId);
    void saveTempScript(int categoryId, const Script &script);
    void editScriptById(int scriptId);
    void editScript(const Script &script);
    void editBookmark(const Script &bookmark);
    void deleteScript(int scriptId);
    void onScriptDeleted(int scriptId, int categoryId);
    void onScriptDeleteFailed(const QString &error);
    void setScriptColor(int scriptId, const QString &currentColor);
    void setScriptTextColor(int scriptId, const QString &currentTextColor);
    void copyScriptContent(int scriptId);
    void copyScriptText(int scriptId);
    void setCurrentCategoryId(int categoryId) { m_currentCategoryId = categoryId; }
    int currentCategoryId() const { return m_currentCategoryId; }

    // The reused editor, null before the first add or edit.
    ScriptDialog *existingScriptDialog() const { return m_scriptDialog; }

    // Runs a dialog modally and returns its result. Without a runner the
    // dialogs' own exec (the editor's prepareAndExec); a test installs one
    // that fills in and closes the dialog. An empty runner restores the real one.
    using DialogRunner = std::function<int(QDialog *dialog)>;
    static void setDialogRunner(DialogRunner runner);

signals:
    void scriptSaveRequested(ScriptDialog *dialog, const Script &script, int categoryId,
                             const ScriptDialog::EditChanges &changes);
    void removeScriptItemRequested(int scriptId);
    void removeScriptFromDataCacheRequested(int scriptId, int categoryId);
    void clearCacheForCategoryRequested(int categoryId);
    void loadScriptsRequested(int categoryId);
    void updateScriptInUIRequested(int scriptId);
    void showErrorMessage(const QString &title, const QString &message);
    void showConfirmDialog(const QString &title, const QString &message, std::function<void(bool)> callback);

private:
    Script getScript(int scriptId) const;
    QList<Category> savableCategories() const;
    void ensureCategoryListed(QList<Category> &categories, int categoryId) const;
    static int resolveCategoryId(const QList<Category> &categories, int wanted);
    ScriptDialog *scriptDialog(bool editMode);
    void connectDialog(ScriptDialog *dialog);
    void runScriptDialog(ScriptDialog *dialog);
    SyncService *syncService() const;
    // Saves a changed script through the controller; false on failure.
    bool saveDirect(const Script &script);
    void changeColor(int scriptId, const QString &current, bool textColor);

    ScriptController *m_controller = nullptr;
    QPointer<QWidget> m_mainWindow;
    int m_currentCategoryId = -1;
    // Owned here; a guard because its parent (the main window) may delete it first.
    QPointer<ScriptDialog> m_scriptDialog;
    QMetaObject::Connection m_saveConnection;
    QMetaObject::Connection m_progressConnection;
    std::function<QList<Category>()> m_loadedCategories;
    std::function<SyncService *()> m_syncService;
};
