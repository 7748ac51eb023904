#include "translation/TranslationService.h"

#include "core/LocalSecret.h"
#include "translation/LanguageUtils.h"
#include "translation/TranslationLanguages.h"

#include <QJsonArray>
#include <QPointer>
#include <QSettings>

#include <memory>

namespace {

const char kChatCompletionsUrl[] = "https://api.deepseek.com/v1/chat/completions";

struct TaskTypesRegistration {
    TaskTypesRegistration()
    {
        qRegisterMetaType<TranslationService::TranslationTask>("TranslationService::TranslationTask");
        qRegisterMetaType<QList<TranslationService::TranslationTask>>("QList<TranslationService::TranslationTask>");
    }
};

} // namespace

TranslationService::TranslationService(QObject *parent)
    : QObject(parent)
{
    static TaskTypesRegistration registration;
    loadProviderKeys();
}

QString TranslationService::serviceCode(Language language, bool asSource)
{
    if (language == Auto)
        return asSource ? QStringLiteral("auto") : QString();
    if (language < Auto || language > Esperanto)
        return QString();
    // The language table's codes cover the first twenty keys; English is also
    // its fallback, so "en" from it counts only for English itself.
    const QString tableCode = TranslationLanguages::codeFor(language);
    if (tableCode != QLatin1String("en") || language == English)
        return tableCode;
    const QString catalogueCode = LanguageUtils::languageCode(language);
    return TranslationLanguages::nameMap().contains(catalogueCode) ? catalogueCode : QString();
}

ApiManager::RequestId TranslationService::translateScriptsBatch(int categoryId, const QList<int> &scriptIds,
                                                                const QStringList &contents, Language source,
                                                                Language target, const QString &provider)
{
    const QString from = serviceCode(source, true);
    const QString to = serviceCode(target, false);
    if (from.isEmpty() || to.isEmpty()) {
        emit translationProgress(0, int(scriptIds.size()));
        fail(RequestError, tr("不支持所选语言：%1").arg(LanguageUtils::languageName(to.isEmpty() ? target : source)));
        return 0;
    }
    return translateCategory(categoryId, scriptIds, contents, from, to, provider);
}

ApiManager::RequestId TranslationService::translateScriptsBatch(const QList<int> &scriptIds,
                                                                const QStringList &contents, Language target)
{
    return translateScriptsBatch(0, scriptIds, contents, Auto, target, QStringLiteral("baidu"));
}

ApiManager::RequestId TranslationService::translateCategory(int categoryCloudId, const QList<int> &scriptIds,
                                                            const QStringList &contents, const QString &fromCode,
                                                            const QString &toCode, const QString &provider)
{
    emit translationProgress(0, int(scriptIds.size()));
    if (scriptIds.size() != contents.size()) {
        fail(RequestError, tr("脚本ID和内容数量不匹配"));
        return 0;
    }
    if (toCode.isEmpty() || toCode == QLatin1String("auto")) {
        fail(RequestError, tr("不支持所选语言：%1").arg(toCode));
        return 0;
    }
    const QJsonObject body{{QStringLiteral("category_id"), categoryCloudId},
                           {QStringLiteral("from"), fromCode.isEmpty() ? QStringLiteral("auto") : fromCode},
                           {QStringLiteral("to"), toCode},
                           {QStringLiteral("provider"), provider},
                           {QStringLiteral("format"), QStringLiteral("text")}};
    ApiManager *api = ApiManager::instance();
    const ApiManager::RequestId id = api ? api->sendRequest(ApiManager::TranslateScripts, ApiManager::Post, body) : 0;
    if (id == 0) {
        fail(NetworkError, tr("网络连接错误：%1").arg(tr("请求未能发出")));
        return 0;
    }
    const QList<int> ids = scriptIds;
    const QStringList texts = contents;
    api->whenFinished(id, this, [this, ids, texts](const ApiManager::Outcome &outcome) {
        const int status = outcome.httpStatus == 0 ? -1 : outcome.httpStatus;
        onCloudBatchTranslationReceived(status, outcome.envelope, outcome.error, ids, texts);
    });
    return id;
}

void TranslationService::onCloudBatchTranslationReceived(int httpStatus, const QJsonObject &envelope,
                                                         const QString &error, const QList<int> &scriptIds,
                                                         const QStringList &contents)
{
    if (httpStatus == 401) {
        fail(AuthError, tr("认证失败，请重新登录后再试"));
        return;
    }
    if (httpStatus == -1) {
        fail(NetworkError, tr("网络连接错误：%1").arg(error));
        return;
    }
    if (httpStatus != 200 || !error.isEmpty()) {
        fail(ServiceError, error.isEmpty() ? tr("云端翻译服务异常") : error);
        return;
    }

    // Only the envelope of a success carries translations: another business
    // code, a body that is no JSON object, or lists of another type are a
    // failure, never an empty translation.
    const QJsonValue code = envelope.value(QStringLiteral("code"));
    if (!envelope.isEmpty() && (!code.isDouble() || (code.toInt() != 1 && code.toInt() != 200))) {
        const QString message = envelope.value(QStringLiteral("msg")).toString();
        fail(ServiceError, message.isEmpty() ? tr("云端翻译服务异常") : message);
        return;
    }
    const QJsonValue dataValue = envelope.value(QStringLiteral("data"));
    const QJsonValue translatedValue = dataValue.toObject().value(QStringLiteral("translated_scripts"));
    const QJsonValue failedValue = dataValue.toObject().value(QStringLiteral("failed_scripts"));
    const auto isListOrAbsent = [](const QJsonValue &v) { return v.isArray() || v.isUndefined() || v.isNull(); };
    if (envelope.isEmpty() || !dataValue.isObject() || !isListOrAbsent(translatedValue)
        || !isListOrAbsent(failedValue) || (!translatedValue.isArray() && !failedValue.isArray())) {
        fail(ServiceError, tr("云端翻译服务返回的内容无法识别"));
        return;
    }

    const QJsonObject data = dataValue.toObject();
    const auto originalOf = [&](int id) {
        const qsizetype k = scriptIds.indexOf(id);
        return k >= 0 && k < contents.size() ? contents.at(k) : QString();
    };
    QList<TranslationTask> tasks;
    for (const QJsonValue &value : data.value(QStringLiteral("translated_scripts")).toArray()) {
        const QJsonObject o = value.toObject();
        TranslationTask task;
        task.scriptId = o.value(QStringLiteral("id")).toInt();
        task.originalText = originalOf(task.scriptId);
        task.translatedText = o.value(QStringLiteral("plain_content")).toString();
        task.translatedJson = o.value(QStringLiteral("json_data")).toString();
        task.completed = true;
        task.success = true;
        tasks.append(task);
    }
    for (const QJsonValue &value : data.value(QStringLiteral("failed_scripts")).toArray()) {
        const QJsonObject o = value.toObject();
        TranslationTask task;
        task.scriptId = o.value(QStringLiteral("id")).toInt();
        task.originalText = originalOf(task.scriptId);
        task.error = o.value(QStringLiteral("error")).toString();
        task.completed = true;
        tasks.append(task);
    }
    m_lastErrorKind = NoError;
    emit translationProgress(int(tasks.size()), int(tasks.size()));
    emit translationCompleted(tasks);
}

void TranslationService::translateText(const QString &text)
{
    Q_UNUSED(text);
    fail(RequestError, tr("单个翻译功能已停用，请使用批量翻译功能"));
}

void TranslationService::fail(ErrorKind kind, const QString &text)
{
    m_lastErrorKind = kind;
    emit translationError(text);
}

// ------------------------------------------------------------ credentials --

QString TranslationService::secretSetting(const QString &key)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                       QStringLiteral("settings"));
    const QString stored = settings.value(key).toString();
    const QString format = settings.value(key + QStringLiteral("Format")).toString();
    // A value without its format is a plain or an untagged one: never used.
    if (stored.isEmpty() || format.isEmpty())
        return QString();
    return decryptLocalSecret(stored, format);
}

void TranslationService::loadProviderKeys()
{
    m_providerKind = 0;
    m_apiUrl.clear();
    m_apiKey = secretSetting(QStringLiteral("translation/baidu/appId"));
    m_secretKey = secretSetting(QStringLiteral("translation/baidu/secretKey"));
    if (!m_apiKey.isEmpty() && !m_secretKey.isEmpty())
        return;
    for (const QString &key : {QStringLiteral("translation/deepseek/apiKey"), QStringLiteral("translation/apiKey")}) {
        const QString apiKey = secretSetting(key);
        if (apiKey.isEmpty())
            continue;
        m_providerKind = 2;
        m_apiUrl = QString::fromLatin1(kChatCompletionsUrl);
        m_apiKey = apiKey;
        return;
    }
}

bool TranslationService::isConfigured() const
{
    const bool credentials = m_providerKind == 0 ? !m_apiKey.isEmpty() && !m_secretKey.isEmpty() : !m_apiKey.isEmpty();
    return credentials && !m_apiUrl.isEmpty();
}

// ---------------------------------------------------------- provider list --

bool TranslationService::isEnabledValue(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isString()) {
        const QString text = value.toString();
        return text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

QList<TranslationService::Provider> TranslationService::parseProviderList(int httpStatus, const QJsonObject &envelope,
                                                                          bool *ok)
{
    QList<Provider> providers;
    const bool isList = httpStatus == 200 && envelope.value(QStringLiteral("data")).isObject();
    if (ok)
        *ok = isList;
    if (!isList)
        return providers;
    const QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
    // QJsonObject keeps its keys in ascending order.
    for (auto it = data.begin(); it != data.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        providers.append({it.key(), entry.value(QStringLiteral("name")).toString(),
                          isEnabledValue(entry.value(QStringLiteral("enabled")))});
    }
    return providers;
}

bool TranslationService::requestProviderList(QObject *context, ProviderReplyHandler handler)
{
    ApiManager *api = ApiManager::instance();
    const ApiManager::RequestId id = api ? api->sendRequest(ApiManager::TranslationProviders, ApiManager::Get) : 0;
    if (id == 0) {
        handler(-1, QJsonObject(), tr("请求未能发出"));
        return false;
    }
    api->whenFinished(id, context, [handler](const ApiManager::Outcome &outcome) {
        handler(outcome.httpStatus == 0 ? -1 : outcome.httpStatus, outcome.envelope, outcome.error);
    });
    return true;
}
