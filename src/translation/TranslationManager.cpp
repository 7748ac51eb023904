#include "translation/TranslationManager.h"

#include "core/CustomMessageBox.h"
#include "platform/Platform.h"
#include "storage/ScriptModel.h"
#include "translation/TranslationDialog.h"

#include <QDialog>
#include <QHash>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QTextDocument>

// ---------------------------------------------------------------- prompts --

namespace {
TranslationPrompts *g_prompts = nullptr;
}

void TranslationPrompts::message(Kind kind, QWidget *parent, const QString &title, const QString &text)
{
    switch (kind) {
    case Information: CustomMessageBox::information(parent, title, text); break;
    case Warning: CustomMessageBox::warning(parent, title, text); break;
    case Critical: CustomMessageBox::critical(parent, title, text); break;
    }
}

int TranslationPrompts::execDialog(QDialog *dialog)
{
    return dialog->exec();
}

TranslationPrompts *TranslationPrompts::current()
{
    static TranslationPrompts defaults;
    return g_prompts ? g_prompts : &defaults;
}

void TranslationPrompts::setCurrent(TranslationPrompts *prompts)
{
    g_prompts = prompts;
}

// ---------------------------------------------------------------- manager --

TranslationManager::TranslationManager(Host host, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
{
}

QString TranslationManager::errorText(const QString &serviceError, TranslationService::ErrorKind kind)
{
    if (kind == TranslationService::AuthError || serviceError.contains(QStringLiteral("认证失败"))
        || serviceError.contains(QLatin1String("authentication")))
        return tr("翻译失败：认证过期，请重新登录后再试");
    if (kind == TranslationService::NetworkError || serviceError.contains(QStringLiteral("网络连接错误"))
        || serviceError.contains(QLatin1String("network")))
        return tr("翻译失败：网络连接异常，请检查网络连接后重试");
    return serviceError;
}

QString TranslationManager::plainTextOf(const Script &script)
{
    QTextDocument document;
    QFont font = document.defaultFont();
    if (font.pointSize() < 1) {
        font.setPointSize(9);
        document.setDefaultFont(font);
    }
    document.setHtml(ScriptModel::contentToHtml(script, true));
    return document.toPlainText();
}

void TranslationManager::translateCategory()
{
    TranslationPrompts *prompts = TranslationPrompts::current();
    if (m_host.isTeamOnlyMember && m_host.isTeamOnlyMember()) {
        prompts->message(TranslationPrompts::Information, m_host.window, tr("权限限制"),
                         tr("您当前处于团队同步模式，无法使用一键翻译功能。"));
        return;
    }
    const Category category = m_host.currentCategory ? m_host.currentCategory() : Category();
    if (category.id < 1) {
        prompts->message(TranslationPrompts::Warning, m_host.window, tr("错误"), tr("请先选择一个分类"));
        return;
    }
    const QList<Script> scripts = m_host.currentCategoryScripts ? m_host.currentCategoryScripts() : QList<Script>();
    if (scripts.isEmpty())
        return;

    auto *dialog = new TranslationDialog(category.name, int(scripts.size()), m_host.window);
    connect(dialog, &TranslationDialog::startTranslation, dialog,
            [this, scripts, category, dialog](TranslationService::Language language) {
                performTranslation(scripts, category, language, false, dialog);
            });
    prompts->execDialog(dialog);
    delete dialog;
}

void TranslationManager::performTranslation(const QList<Script> &scripts, const Category &sourceCategory,
                                            TranslationService::Language language, bool createCopy)
{
    performTranslation(scripts, sourceCategory, language, createCopy, nullptr);
}

void TranslationManager::performTranslation(const QList<Script> &scripts, const Category &sourceCategory,
                                            TranslationService::Language language, bool createCopy,
                                            TranslationDialog *dialogPointer)
{
    // The dialog may be closed while the request runs: a late reply must not
    // touch it, so every use goes through this guard.
    const QPointer<TranslationDialog> dialog(dialogPointer);
    const bool withDialog = dialogPointer != nullptr;
    auto *service = new TranslationService(this);

    // The reply names each script by its cloud id; the texts go in under the
    // same ids. A script that is not in the cloud yet cannot be in the reply.
    QList<int> ids;
    QStringList contents;
    for (const Script &script : scripts) {
        if (script.cloudId < 1)
            continue;
        ids.append(script.cloudId);
        contents.append(plainTextOf(script));
    }

    if (withDialog && dialog)
        connect(service, &TranslationService::translationProgress, dialog, &TranslationDialog::onTranslationProgress);

    const auto boxParent = [this, dialog, withDialog]() -> QWidget * {
        if (withDialog && dialog)
            return dialog.data();
        return m_host.window;
    };

    connect(service, &TranslationService::translationCompleted, service,
            [this, service, dialog, scripts, createCopy](const QList<TranslationService::TranslationTask> &results) {
                const int count = handleTranslationResults(scripts, results, createCopy);
                emit translationCompleted(QStringLiteral("翻译完成！成功翻译了 %1 条话术").arg(count));
                service->deleteLater();
                if (dialog) {
                    TranslationDialog *d = dialog.data();
                    tivra::platform::current().clock().singleShot(1000, d, [d] { d->accept(); });
                }
            });
    connect(service, &TranslationService::translationError, service,
            [service, dialog, boxParent](const QString &error) {
                const QString text = errorText(error, service->lastErrorKind());
                TranslationPrompts::current()->message(TranslationPrompts::Critical, boxParent(), tr("翻译错误"), text);
                service->deleteLater();
                if (dialog)
                    dialog->reject();
            });

    QString provider = QStringLiteral("baidu");
    QString from = QStringLiteral("auto");
    QString to = TranslationService::serviceCode(language, false);
    if (withDialog && dialog) {
        provider = dialog->selectedService();
        from = dialog->selectedSourceCode();
        to = dialog->selectedTargetCode();
    }

    if (sourceCategory.cloudId > 0) {
        service->translateCategory(sourceCategory.cloudId, ids, contents, from, to, provider);
        return;
    }
    TranslationPrompts::current()->message(TranslationPrompts::Critical, boxParent(), tr("翻译错误"),
                                           tr("分类尚未同步到云端，无法进行翻译"));
    service->deleteLater();
    if (dialog)
        dialog->reject();
}

int TranslationManager::handleTranslationResults(const QList<Script> &scripts,
                                                 const QList<TranslationService::TranslationTask> &results,
                                                 bool createCopy)
{
    if (createCopy)
        qWarning() << "TranslationManager: createCopy模式已废弃，转为覆盖模式";
    ScriptModel *model = m_host.scriptModel ? m_host.scriptModel() : nullptr;
    if (!model)
        return 0;

    // Cloud id -> script; an id two scripts share names neither.
    QHash<int, Script> byCloudId;
    QSet<int> ambiguous;
    for (const Script &script : scripts) {
        if (script.cloudId < 1 || script.id < 1)
            continue;
        if (byCloudId.contains(script.cloudId))
            ambiguous.insert(script.cloudId);
        byCloudId.insert(script.cloudId, script);
    }

    int count = 0;
    QSet<int> written;
    for (const TranslationService::TranslationTask &task : results) {
        if (!task.success || ambiguous.contains(task.scriptId) || written.contains(task.scriptId))
            continue;
        const auto found = byCloudId.constFind(task.scriptId);
        if (found == byCloudId.cend()) {
            qWarning() << "TranslationManager: 译文对应的话术不在本分类中，已跳过，云端ID:" << task.scriptId;
            continue;
        }
        // An empty translation or content items that do not parse would
        // replace the script's text with nothing: keep the original.
        QJsonParseError parseError;
        const QJsonDocument items = QJsonDocument::fromJson(task.translatedJson.toUtf8(), &parseError);
        if (task.translatedText.trimmed().isEmpty() || parseError.error != QJsonParseError::NoError
            || !items.isArray()) {
            qWarning() << "TranslationManager: 译文为空或格式错误，保留原文，云端ID:" << task.scriptId;
            continue;
        }
        Script updated = found.value();
        updated.plainContent = task.translatedText;
        updated.jsonData = task.translatedJson;
        updated.hasImagesComputed = false;
        if (model->updateScriptLocalOnly(updated, QString())) {
            ++count;
            written.insert(task.scriptId);
        }
    }
    return count;
}
