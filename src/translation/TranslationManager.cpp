#include "translation/TranslationManager.h"

#include "core/CustomMessageBox.h"
#include "platform/Platform.h"
#include "storage/ScriptModel.h"
#include "translation/TranslationDialog.h"

#include <QDebug>
#include <QDialog>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QTextDocument>

#include <memory>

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
    const auto boxParent = [this, dialog, withDialog]() -> QWidget * {
        if (withDialog && dialog)
            return dialog.data();
        return m_host.window;
    };
    const auto refuse = [boxParent, dialog](const QString &text) {
        TranslationPrompts::current()->message(TranslationPrompts::Critical, boxParent(), tr("翻译错误"), text);
        if (dialog)
            dialog->reject();
    };

    if (sourceCategory.cloudId < 1) {
        refuse(tr("分类尚未同步到云端，无法进行翻译"));
        return;
    }
    // The cloud translates the texts it holds. A script it has not got yet,
    // or whose last edit it has not taken, would come back as a translation
    // of an older text and replace the newer one here.
    ScriptModel *model = m_host.scriptModel ? m_host.scriptModel() : nullptr;
    int unsent = 0;
    for (const Script &script : scripts) {
        if (script.cloudId < 1 || (model && model->hasEditAwaitingUpload(script.id)))
            ++unsent;
    }
    if (unsent > 0) {
        refuse(tr("本分类有 %n 条话术的修改尚未上传到云端，请等同步完成后再翻译", "", unsent));
        return;
    }

    auto *service = new TranslationService(this);
    QList<int> ids;
    QStringList contents;
    for (const Script &script : scripts) {
        ids.append(script.cloudId);
        contents.append(plainTextOf(script));
    }

    // A run ends once: with its reply, its error, or the dialog closing
    // (which cancels it: a reply that arrives later changes nothing).
    const auto ended = std::make_shared<bool>(false);
    if (withDialog && dialog) {
        // The done text follows the write, not the reply.
        connect(service, &TranslationService::translationProgress, dialog, [dialog](int completed, int total) {
            if (dialog && (completed == 0 || completed != total))
                dialog->onTranslationProgress(completed, total);
        });
        connect(dialog, &QDialog::finished, service, [service, ended] {
            if (*ended)
                return;
            *ended = true;
            qInfo() << "TranslationManager: 翻译窗口已关闭，取消本次翻译";
            service->deleteLater();
        });
    }

    connect(service, &TranslationService::translationCompleted, service,
            [this, service, dialog, withDialog, scripts, createCopy, ended, refuse,
             boxParent](const QList<TranslationService::TranslationTask> &results) {
                if (*ended || (withDialog && !dialog))
                    return;
                *ended = true;
                service->deleteLater();
                const WriteOutcome outcome = handleTranslationResults(scripts, results, createCopy);
                if (!outcome.failure.isEmpty()) {
                    refuse(outcome.failure);
                    return;
                }
                emit translationCompleted(QStringLiteral("翻译完成！成功翻译了 %1 条话术").arg(outcome.written));
                if (!outcome.untranslated.isEmpty()) {
                    // The run has ended; the box says what it left as it was.
                    if (dialog)
                        dialog->onTranslationCompleted(results);
                    TranslationPrompts::current()->message(TranslationPrompts::Warning, boxParent(),
                                                           tr("部分话术未翻译"),
                                                           untranslatedText(outcome.written, outcome.untranslated));
                    if (dialog)
                        dialog->accept();
                    return;
                }
                if (dialog) {
                    dialog->onTranslationProgress(outcome.written, outcome.written);
                    TranslationDialog *d = dialog.data();
                    tivra::platform::current().clock().singleShot(1000, d, [d] { d->accept(); });
                }
            });
    connect(service, &TranslationService::translationError, service,
            [service, dialog, withDialog, ended, refuse](const QString &error) {
                if (*ended || (withDialog && !dialog))
                    return;
                *ended = true;
                service->deleteLater();
                refuse(errorText(error, service->lastErrorKind()));
            });

    QString provider = QStringLiteral("baidu");
    QString from = QStringLiteral("auto");
    QString to = TranslationService::serviceCode(language, false);
    if (withDialog && dialog) {
        provider = dialog->selectedService();
        from = dialog->selectedSourceCode();
        to = dialog->selectedTargetCode();
    }
    service->translateCategory(sourceCategory.cloudId, ids, contents, from, to, provider);
}

namespace {

// The text items' texts joined, and every other item, of content items; false
// when they are no list of objects.
bool splitItems(const QString &json, QString *text, QJsonArray *others)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return false;
    for (const QJsonValue &value : doc.array()) {
        if (!value.isObject())
            return false;
        const QJsonObject item = value.toObject();
        if (item.value(QStringLiteral("type")).toInt() == 1)
            *text += item.value(QStringLiteral("value")).toString();
        else
            others->append(item);
    }
    return true;
}

QString comparable(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (!c.isSpace() && c.category() != QChar::Other_Format)
            out += c;
    }
    return out;
}

// A translation replaces a script only when its content items are those of
// the script with the texts translated: the same pictures and other items,
// and text items that say what its plain text says.
bool translationFits(const TranslationService::TranslationTask &task, const Script &script)
{
    if (task.translatedText.trimmed().isEmpty())
        return false;
    QString itemsText;
    QJsonArray itemsOthers;
    if (!splitItems(task.translatedJson, &itemsText, &itemsOthers))
        return false;
    QString originalText;
    QJsonArray originalOthers;
    if (!splitItems(script.jsonData, &originalText, &originalOthers))
        originalOthers = QJsonArray();
    return itemsOthers == originalOthers && comparable(itemsText) == comparable(task.translatedText);
}

} // namespace

TranslationManager::WriteOutcome TranslationManager::handleTranslationResults(
    const QList<Script> &scripts, const QList<TranslationService::TranslationTask> &results, bool createCopy)
{
    if (createCopy)
        qWarning() << "TranslationManager: createCopy模式已废弃，转为覆盖模式";
    WriteOutcome outcome;
    ScriptModel *model = m_host.scriptModel ? m_host.scriptModel() : nullptr;
    if (!model) {
        outcome.failure = tr("译文保存失败，话术保持原样");
        return outcome;
    }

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

    // Every translation is checked first; the accepted ones are then written
    // together, so the category is never left half translated.
    QList<Script> updates;
    QHash<int, Script> before;
    QSet<int> taken;
    int unknown = 0;
    int refused = 0;
    QString firstError;
    for (const TranslationService::TranslationTask &task : results) {
        if (!task.success) {
            if (firstError.isEmpty())
                firstError = task.error;
            continue;
        }
        if (ambiguous.contains(task.scriptId) || taken.contains(task.scriptId))
            continue;
        const auto found = byCloudId.constFind(task.scriptId);
        if (found == byCloudId.cend()) {
            qWarning() << "TranslationManager: 译文对应的话术不在本分类中，已跳过，云端ID:" << task.scriptId;
            ++unknown;
            continue;
        }
        if (!translationFits(task, found.value())) {
            qWarning() << "TranslationManager: 译文为空或与话术内容不符，保留原文，云端ID:" << task.scriptId;
            ++refused;
            continue;
        }
        Script updated = found.value();
        updated.plainContent = task.translatedText;
        updated.jsonData = task.translatedJson;
        updated.hasImagesComputed = false;
        updates.append(updated);
        before.insert(updated.id, found.value());
        taken.insert(task.scriptId);
    }

    if (updates.isEmpty()) {
        if (refused > 0)
            outcome.failure = tr("翻译失败：云端返回的译文与话术内容不符，话术保持原样");
        else if (unknown > 0 || results.isEmpty())
            outcome.failure = tr("翻译失败：云端没有返回本分类话术的译文");
        else
            outcome.failure = tr("翻译失败：%1").arg(firstError.isEmpty() ? tr("云端翻译服务异常") : firstError);
        return outcome;
    }
    QList<int> changed;
    if (!model->replaceScriptTextsLocalOnly(updates, before, &changed)) {
        outcome.failure = changed.isEmpty() ? tr("译文保存失败，话术保持原样")
                                            : tr("翻译期间话术被修改过，译文未保存，请重新翻译");
        return outcome;
    }
    outcome.written = int(updates.size());
    QSet<int> written;
    for (const Script &script : std::as_const(updates))
        written.insert(script.id);
    for (const Script &script : scripts) {
        if (!written.contains(script.id))
            outcome.untranslated << nameOf(script);
    }
    return outcome;
}

QString TranslationManager::nameOf(const Script &script)
{
    const QString title = script.title.simplified();
    if (!title.isEmpty())
        return title;
    // An untitled script is named by the start of its text.
    const QString text = script.plainContent.simplified();
    return text.size() > 20 ? text.left(20) + QChar(0x2026) : text;
}

QString TranslationManager::untranslatedText(int written, const QStringList &names)
{
    QStringList lines{tr("已翻译 %n 条话术。", "", written),
                      tr("以下 %n 条话术未翻译，保持原文：", "", int(names.size()))};
    for (const QString &name : names)
        lines << QStringLiteral("• ") + name;
    return lines.join(QLatin1Char('\n'));
}
