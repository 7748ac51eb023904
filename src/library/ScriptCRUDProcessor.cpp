#include "library/ScriptCRUDProcessor.h"

#include "cloud/sync/SyncService.h"
#include "library/ScriptListHelpers.h"
#include "sending/ClipboardManager.h"
#include "sending/HtmlClipboardHelper.h"
#include "sending/ScriptController.h"
#include "ui/editor/BookmarkDialog.h"
#include "ui/editor/ColorDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>
#include <QtDebug>

namespace {

ScriptCRUDProcessor::DialogRunner &runnerSlot()
{
    static ScriptCRUDProcessor::DialogRunner runner;
    return runner;
}

int runDialog(QDialog *dialog)
{
    if (runnerSlot())
        return runnerSlot()(dialog);
    if (auto *editor = qobject_cast<ScriptDialog *>(dialog))
        return editor->prepareAndExec();
    return dialog->exec();
}

QString deleteQuestion(const Script &script)
{
    return script.itemType == 1
        ? ScriptCRUDProcessor::tr("确定要删除书签 \"%1\" 吗？\n\n此操作无法撤销。").arg(script.title)
        : ScriptCRUDProcessor::tr("确定要删除话术 \"%1\" 吗？\n\n此操作无法撤销。").arg(script.title);
}

QString deleteFailedText(bool bookmark)
{
    return bookmark ? ScriptCRUDProcessor::tr("删除书签失败") : ScriptCRUDProcessor::tr("删除话术失败");
}

QString noSavableCategoryText()
{
    return ScriptCRUDProcessor::tr(
        "AI推荐（临时）分类仅用于预览，无法保存新话术。请先创建或同步一个正式分类。");
}

// One marked write of the program's own content: the clipboard history
// skips it.
bool writeOwnClipboard(const QString &signature, const std::function<void(QClipboard *)> &write)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    ClipboardManager::beginInternalWrite();
    ClipboardManager::rememberInternalWrite(signature);
    write(clipboard);
    ClipboardManager::endInternalWrite();
    return true;
}

} // namespace

ScriptCRUDProcessor::ScriptCRUDProcessor(ScriptController *controller, QWidget *mainWindow, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_mainWindow(mainWindow)
{
}

ScriptCRUDProcessor::~ScriptCRUDProcessor()
{
    delete m_scriptDialog.data();
}

void ScriptCRUDProcessor::setDialogRunner(DialogRunner runner)
{
    runnerSlot() = std::move(runner);
}

void ScriptCRUDProcessor::setLoadedCategoriesProvider(std::function<QList<Category>()> provider)
{
    m_loadedCategories = std::move(provider);
}

void ScriptCRUDProcessor::setSyncServiceProvider(std::function<SyncService *()> provider)
{
    m_syncService = std::move(provider);
}

Script ScriptCRUDProcessor::getScript(int scriptId) const
{
    if (!m_controller || scriptId < 1)
        return Script();
    return m_controller->getScriptById(scriptId);
}

SyncService *ScriptCRUDProcessor::syncService() const
{
    return m_syncService ? m_syncService() : nullptr;
}

// The AI temporary category takes no saved scripts. Its name is tested by
// the pattern (either bracket width), not by the translated text, so that
// the stored name is recognised in every interface language.
QList<Category> ScriptCRUDProcessor::savableCategories() const
{
    QList<Category> loaded = m_loadedCategories ? m_loadedCategories() : QList<Category>();
    if (loaded.isEmpty() && m_controller)
        loaded = m_controller->getAllCategories();
    QList<Category> result;
    for (const Category &category : std::as_const(loaded)) {
        if (!isAiTempCategoryName(category.name))
            result.append(category);
    }
    return result;
}

void ScriptCRUDProcessor::ensureCategoryListed(QList<Category> &categories, int categoryId) const
{
    if (categoryId < 1 || !m_controller)
        return;
    for (const Category &category : std::as_const(categories)) {
        if (category.id == categoryId)
            return;
    }
    const Category category = m_controller->categoryModel()->getCategoryById(categoryId);
    if (category.id > 0 && !isAiTempCategoryName(category.name))
        categories.append(category);
}

int ScriptCRUDProcessor::resolveCategoryId(const QList<Category> &categories, int wanted)
{
    if (categories.isEmpty())
        return -1;
    for (const Category &category : categories) {
        if (category.id == wanted)
            return wanted;
    }
    return categories.first().id;
}

ScriptDialog *ScriptCRUDProcessor::scriptDialog(bool editMode)
{
    const int mode = editMode ? 1 : 0;
    if (!m_scriptDialog)
        m_scriptDialog = new ScriptDialog(m_controller, mode, m_mainWindow);
    else
        m_scriptDialog->setEditMode(mode);
    return m_scriptDialog;
}

void ScriptCRUDProcessor::connectDialog(ScriptDialog *dialog)
{
    disconnect(m_saveConnection);
    m_saveConnection = connect(dialog, &ScriptDialog::saveRequestedWithChanges, this,
                               [this, dialog](const Script &script, const ScriptDialog::EditChanges &changes) {
                                   emit scriptSaveRequested(dialog, script, script.categoryId, changes);
                               });
    disconnect(m_progressConnection);
    if (SyncService *sync = syncService()) {
        m_progressConnection = connect(sync, &SyncService::imageUploadProgress, dialog,
                                       [dialog](int current, int total, const QString &) {
                                           dialog->onImageUploadProgress(current, total);
                                       });
    }
}

void ScriptCRUDProcessor::runScriptDialog(ScriptDialog *dialog)
{
    connectDialog(dialog);
    runDialog(dialog);
}

void ScriptCRUDProcessor::addScript()
{
    if (m_currentCategoryId > 0) {
        addScriptToCategory(m_currentCategoryId);
        return;
    }
    if (m_mainWindow && m_mainWindow->isVisible())
        emit showErrorMessage(tr("错误"), tr("请先选择一个分类"));
}

void ScriptCRUDProcessor::addScriptToCategory(int categoryId)
{
    const QList<Category> savable = savableCategories();
    if (savable.isEmpty()) {
        emit showErrorMessage(tr("无法添加话术"), noSavableCategoryText());
        return;
    }
    ScriptDialog *dialog = scriptDialog(false);
    dialog->setTitleText([] { return tr("添加话术"); });
    const int selected = resolveCategoryId(savable, categoryId);
    dialog->setCategories(savable, selected);
    if (categoryId > 0 && categoryId != selected)
        dialog->setTempCategoryHintVisible(true);
    runScriptDialog(dialog);
}

void ScriptCRUDProcessor::saveTempScript(int categoryId, const Script &script)
{
    const QList<Category> savable = savableCategories();
    if (savable.isEmpty()) {
        emit showErrorMessage(tr("无法保存话术"), noSavableCategoryText());
        return;
    }
    ScriptDialog *dialog = scriptDialog(false);
    dialog->setTitleText([] { return tr("保存为话术"); });
    const int selected = resolveCategoryId(savable, categoryId);
    dialog->setCategories(savable, selected);
    Script copy = script;
    copy.id = 0;
    copy.cloudId = 0;
    copy.categoryId = selected;
    copy.isTemporary = false;
    dialog->setScriptContent(copy);
    runScriptDialog(dialog);
}

void ScriptCRUDProcessor::editScript(const Script &script)
{
    ScriptDialog *dialog = scriptDialog(true);
    dialog->setTitleText([] { return tr("编辑话术"); });
    QList<Category> categories = savableCategories();
    ensureCategoryListed(categories, script.categoryId);
    dialog->setCategories(categories, resolveCategoryId(categories, script.categoryId));
    dialog->setScriptContent(script);
    runScriptDialog(dialog);
}

bool ScriptCRUDProcessor::saveDirect(const Script &script)
{
    return m_controller && m_controller->addScriptCloudFirst(script, false, {});
}

void ScriptCRUDProcessor::editBookmark(const Script &bookmark)
{
    BookmarkDialog dialog(true, m_mainWindow);
    dialog.setWindowTitle(tr("编辑书签"));
    dialog.setBookmarkName(bookmark.title);
    dialog.setBackgroundColor(bookmark.color);
    dialog.setTextColor(bookmark.textColor);
    if (runDialog(&dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.bookmarkName().trimmed();
    if (name.isEmpty()) {
        emit showErrorMessage(tr("错误"), tr("书签名称不能为空"));
        return;
    }
    Script copy = bookmark;
    copy.title = name;
    copy.color = ColorDialog::normalizeColorOrGradient(dialog.backgroundColor());
    copy.textColor = ColorDialog::normalizeHexColor(dialog.textColor());
    copy.plainContent.clear();
    copy.jsonData = QStringLiteral("[]");
    if (saveDirect(copy)) {
        emit clearCacheForCategoryRequested(bookmark.categoryId);
        emit loadScriptsRequested(bookmark.categoryId);
    } else {
        emit showErrorMessage(tr("错误"), tr("更新书签失败"));
    }
}

void ScriptCRUDProcessor::editScriptById(int scriptId)
{
    const Script script = getScript(scriptId);
    if (script.id < 1) {
        emit showErrorMessage(tr("错误"), tr("项目不存在"));
        return;
    }
    if (script.itemType == 1)
        editBookmark(script);
    else
        editScript(script);
}

void ScriptCRUDProcessor::deleteScript(int scriptId)
{
    const Script script = getScript(scriptId);
    if (script.id < 1)
        return;
    const bool bookmark = script.itemType == 1;
    QPointer<ScriptCRUDProcessor> self(this);
    const int id = script.id;
    emit showConfirmDialog(tr("确认删除"), deleteQuestion(script), [self, id, bookmark](bool yes) {
        if (!yes || !self)
            return;
        if (!self->m_controller || !self->m_controller->deleteScript(id))
            emit self->showErrorMessage(tr("错误"), deleteFailedText(bookmark));
    });
}

void ScriptCRUDProcessor::onScriptDeleted(int scriptId, int categoryId)
{
    emit removeScriptFromDataCacheRequested(scriptId, categoryId);
    emit removeScriptItemRequested(scriptId);
}

void ScriptCRUDProcessor::onScriptDeleteFailed(const QString &error)
{
    qWarning().noquote() << "ScriptCRUDProcessor: 话术删除失败:" << error;
    emit showErrorMessage(tr("删除失败"), error);
}

void ScriptCRUDProcessor::changeColor(int scriptId, const QString &current, bool textColor)
{
    ColorDialog dialog(current, m_mainWindow, textColor ? ColorDialog::TextMode : ColorDialog::BackgroundMode);
    if (runDialog(&dialog) != QDialog::Accepted)
        return;
    QString colour = dialog.selectedColor();
    if (textColor)
        colour = ColorDialog::normalizeHexColor(colour);
    else
        ColorDialog::rememberCustomColor(colour);
    Script script = getScript(scriptId);
    if (script.id < 1)
        return;
    if (textColor)
        script.textColor = colour;
    else
        script.color = colour;
    if (saveDirect(script)) {
        emit updateScriptInUIRequested(scriptId);
        return;
    }
    const QString error = m_controller ? m_controller->lastError().trimmed() : QString();
    emit showErrorMessage(tr("错误"),
                          error.isEmpty() ? (textColor ? tr("设置文字颜色失败") : tr("设置颜色失败")) : error);
}

void ScriptCRUDProcessor::setScriptColor(int scriptId, const QString &currentColor)
{
    changeColor(scriptId, currentColor, false);
}

void ScriptCRUDProcessor::setScriptTextColor(int scriptId, const QString &currentTextColor)
{
    changeColor(scriptId, currentTextColor, true);
}

void ScriptCRUDProcessor::copyScriptContent(int scriptId)
{
    const Script script = getScript(scriptId);
    if (script.id < 1)
        return;
    const QString text = HtmlClipboardHelper::scriptPlainText(script);
    writeOwnClipboard(text, [&text](QClipboard *clipboard) { clipboard->setText(text); });
}

void ScriptCRUDProcessor::copyScriptText(int scriptId)
{
    const Script script = getScript(scriptId);
    if (script.id < 1)
        return;
    QMimeData *data = HtmlClipboardHelper::createPlainTextMimeData(script);
    if (!data)
        return;
    const QString text = data->text();
    if (!writeOwnClipboard(text, [data](QClipboard *clipboard) { clipboard->setMimeData(data); }))
        delete data;
}
