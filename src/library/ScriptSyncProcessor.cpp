#include "library/ScriptSyncProcessor.h"

#include "cloud/CloudReplies.h"

#include "cloud/ApiManager.h"
#include "core/ScriptLimits.h"
#include "sending/ScriptController.h"
#include "storage/ScriptModel.h"
#include "storage/SortManager.h"

#include <QDateTime>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUuid>
#include <QtDebug>

ScriptSyncProcessor::ScriptSyncProcessor(ScriptController *controller, SortManager *sortManager, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_sortManager(sortManager)
{
}

void ScriptSyncProcessor::handleScriptSaveWithChanges(ScriptDialog *dialog, const Script &script, int categoryId,
                                                      const ScriptDialog::EditChanges &changes)
{
    handleScriptSaveCloudFirst(dialog, script, categoryId, false, QJsonArray(), changes);
}

void ScriptSyncProcessor::handleScriptSaveWithChangesForInsert(ScriptDialog *dialog, const Script &script,
                                                               int categoryId, const ScriptDialog::EditChanges &changes)
{
    handleScriptSaveCloudFirst(dialog, script, categoryId, true, QJsonArray(), changes);
}

ScriptSyncProcessor::ValidationResult ScriptSyncProcessor::validateScript(const Script &script)
{
    if (script.title.trimmed().size() > 200)
        return {false, tr("话术标题过长，请控制在200字符以内")};
    // Named as the import names a script it leaves out: the limit and the
    // length.
    if (script.plainContent.size() > ScriptLimits::kMaxContentChars)
        return {false, ScriptLimits::contentTooLong(script.plainContent.size())};
    if (script.plainContent.trimmed().isEmpty() && script.imageFiles.trimmed().isEmpty())
        return {false, tr("话术内容不能为空")};
    return {};
}

QString ScriptSyncProcessor::userMessageForError(const QString &rawError)
{
    const QString error = rawError.trimmed();
    auto has = [&error](const char *text, Qt::CaseSensitivity cs = Qt::CaseSensitive) {
        return error.contains(QString::fromUtf8(text), cs);
    };
    if (has("图片文件不存在") || has("无法读取图片"))
        return tr("图片文件无法访问，请重新添加图片");
    if (has("图片文件为空"))
        return tr("图片文件损坏，请重新添加图片");
    if (has("图片文件过大") || has("最大支持"))
        return tr("图片文件过大，请压缩后重试");
    if (has("超时") || has("timeout", Qt::CaseInsensitive))
        return tr("网络连接超时，请检查网络后重试");
    if (CloudReplies::isSessionRefusal(error))
        return tr("登录状态已过期，请重新登录后重试");
    if (has("HTTP 403", Qt::CaseInsensitive) || has("Forbidden", Qt::CaseInsensitive))
        return tr("没有操作权限，请检查账号状态");
    if (has("HTTP", Qt::CaseInsensitive) || has("服务器"))
        return tr("服务器繁忙，请稍后重试");
    if (!error.isEmpty())
        return error;
    return tr("保存失败，请检查网络连接或重试");
}

QString ScriptSyncProcessor::newSaveRequestId()
{
    return QStringLiteral("save-%1-%2")
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QString ScriptSyncProcessor::sessionRequestId(ScriptDialog *dialog)
{
    if (!dialog)
        return QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto it = m_sessionRequestIds.find(dialog);
    if (it != m_sessionRequestIds.end())
        return it.value();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_sessionRequestIds.insert(dialog, id);
    // The session ends when the editor closes (accepted or not) or goes.
    connect(dialog, &QDialog::finished, this, [this, dialog]() { endSession(dialog); });
    connect(dialog, &QObject::destroyed, this, [this, dialog]() { endSession(dialog); });
    return id;
}

void ScriptSyncProcessor::endSession(QObject *dialog)
{
    if (m_sessionRequestIds.remove(dialog) > 0)
        disconnect(dialog, nullptr, this, nullptr);
}

void ScriptSyncProcessor::prepareScriptForSave(Script &script, int categoryId, bool insertMode)
{
    script.categoryId = categoryId;
    if (!insertMode && script.sortOrder <= 0)
        script.sortOrder = m_sortManager ? m_sortManager->nextSortOrder(categoryId) : 1;
    script.itemType = 0;
}

void ScriptSyncProcessor::handleScriptSaveCloudFirst(ScriptDialog *dialog, Script script, int categoryId,
                                                     bool insertMode, const QJsonArray &affectedFallback,
                                                     const ScriptDialog::EditChanges &changes)
{
    const QPointer<ScriptDialog> guard(dialog);
    const QString requestId = newSaveRequestId();
    ApiManager *api = ApiManager::instance();
    const bool traced = api && !requestId.isEmpty();
    if (traced)
        api->pushTraceContext(requestId, QStringLiteral("script_save"));
    struct TracePop
    {
        ApiManager *api;
        bool traced;
        ~TracePop()
        {
            if (traced && api)
                api->popTraceContext();
        }
    } pop{api, traced};

    if (!insertMode && script.id > 0 && !changes.contentChanged) {
        // The editor was saved as it was opened: nothing to write, nothing
        // to upload.
        if (guard)
            endSession(guard.data());
        if (guard)
            guard->onSaveFinished(true, QStringLiteral("保存成功"));
        if (guard)
            guard->accept();
        return;
    }
    const ValidationResult validation = validateScript(script);
    if (!validation.ok) {
        handleSyncFailure(guard, validation.message);
        return;
    }
    if (script.id < 1)
        script.clientRequestId = sessionRequestId(dialog);
    prepareScriptForSave(script, categoryId, insertMode);

    if (!m_controller || !m_controller->addScriptCloudFirst(script, insertMode, changes.addedImages)) {
        qWarning().noquote() << "ScriptSyncProcessor::handleScriptSaveCloudFirst - 云优先保存失败";
        handleSyncFailure(guard, userMessageForError(m_controller ? m_controller->lastError() : QString()));
        return;
    }

    if (guard)
        endSession(guard.data());
    if (guard) {
        guard->onSaveFinished(true, tr("保存成功"));
        if (guard)
            guard->accept();
    } else {
        qInfo().noquote() << "ScriptSyncProcessor: 保存成功但对话框已被销毁（并发 401 关闭），跳过对话框回调";
    }
    const int localId = m_controller->lastSavedScriptId();
    QJsonArray affected = m_controller->lastAffectedScripts();
    if (affected.isEmpty())
        affected = affectedFallback;
    notifyScriptSaved(script, categoryId, insertMode, localId, affected);
}

void ScriptSyncProcessor::notifyScriptSaved(const Script &script, int categoryId, bool insertMode, int localId,
                                            const QJsonArray &affected)
{
    m_dataUpdated = true;
    emit dataUpdated();
    if (script.id != 0) {
        emit updateScriptInUIRequested(script.id);
        return;
    }
    if (insertMode) {
        if (localId > 0)
            emit addNewScriptToUIRequested(categoryId, localId);
        else
            emit addNewScriptToUIRequestedCompat(categoryId);
        for (const QJsonValue &value : affected) {
            const QJsonObject entry = value.toObject();
            emit updateScriptSortOrderInUIRequested(entry.value(QStringLiteral("cloud_id")).toInt(),
                                                    entry.value(QStringLiteral("sort_order")).toInt());
        }
        return;
    }
    const int cloudId = m_controller ? m_controller->scriptModel()->getLastCloudIdFromSync() : 0;
    if (cloudId > 0)
        emit addNewScriptToUIByCloudIdRequested(categoryId, cloudId);
    else if (localId > 0)
        emit addNewScriptToUIRequested(categoryId, localId);
    else
        emit addNewScriptToUIRequestedCompat(categoryId);
}

void ScriptSyncProcessor::handleSyncFailure(const QPointer<ScriptDialog> &dialog, const QString &error)
{
    qWarning().noquote() << "ScriptSyncProcessor::handleSyncFailure - 同步失败:" << error;
    if (dialog) {
        dialog->onSaveFinished(false, error);
        return;
    }
    qInfo().noquote() << "ScriptSyncProcessor::handleSyncFailure - 对话框已销毁（并发 401 关闭），丢弃负反馈:" << error;
}

void ScriptSyncProcessor::setSyncing(bool syncing)
{
    if (syncing != m_syncing) {
        m_syncing = syncing;
        emit syncStateChanged(syncing);
    } else if (!syncing) {
        emit syncStateChanged(false);
    }
}

void ScriptSyncProcessor::markDataUpdated()
{
    m_dataUpdated = true;
    emit dataUpdated();
}

void ScriptSyncProcessor::clearCache()
{
    emit cacheCleared();
}
