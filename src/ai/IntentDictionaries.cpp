#include "ai/IntentDictionaries.h"

#include "ai/NLPIntentMatcher.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QThreadPool>

#include <mutex>

namespace {

constexpr int kWarmUpDelayMs = 2000;
constexpr int kWarmUpPriority = -1;

void mergeWords(const QJsonValue &value, QSet<QString> &into)
{
    for (const QJsonValue &element : value.toArray()) {
        const QString word = element.toString().trimmed();
        if (!word.isEmpty())
            into.insert(word);
    }
}

enum class ReadResult { Merged, CannotOpen, NotObject };

ReadResult readDictionaryFile(const QString &path, IntentDictionaries &into)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return ReadResult::CannotOpen;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return ReadResult::NotObject;
    mergeNlpDictionary(document, into);
    return ReadResult::Merged;
}

} // namespace

void mergeNlpDictionary(const QJsonDocument &document, IntentDictionaries &into)
{
    if (!document.isObject())
        return;
    const QJsonObject root = document.object();
    mergeWords(root.value(QStringLiteral("core_words")), into.coreWords);
    mergeWords(root.value(QStringLiteral("strict_short_phrases")), into.strictShortPhrases);
    const QJsonObject synonyms = root.value(QStringLiteral("synonyms")).toObject();
    for (auto it = synonyms.constBegin(); it != synonyms.constEnd(); ++it) {
        const QString key = it.key().trimmed();
        const QString value = it.value().toString().trimmed();
        if (!key.isEmpty() && !value.isEmpty())
            into.synonyms.insert(key, value);
    }
}

bool loadNlpDictionaries(const QString &folder, const QString &fallbackFile, IntentDictionaries &out)
{
    bool loadedFromFolder = false;
    const QDir dir(folder);
    if (dir.exists()) {
        const QFileInfoList files =
            dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        for (const QFileInfo &info : files) {
            switch (readDictionaryFile(info.filePath(), out)) {
            case ReadResult::CannotOpen:
                qWarning().noquote() << "ScriptRetrievalProcessor: Failed to open" << info.filePath();
                break;
            case ReadResult::NotObject:
                qWarning().noquote() << "ScriptRetrievalProcessor:" << info.fileName() << "不是合法对象";
                break;
            case ReadResult::Merged:
                loadedFromFolder = true;
                break;
            }
        }
    }
    if (loadedFromFolder)
        return true;
    switch (readDictionaryFile(fallbackFile, out)) {
    case ReadResult::CannotOpen:
        qWarning().noquote() << "ScriptRetrievalProcessor: Failed to open" << fallbackFile;
        return false;
    case ReadResult::NotObject:
        qWarning().noquote() << "ScriptRetrievalProcessor:" << QFileInfo(fallbackFile).fileName() << "不是合法对象";
        return false;
    case ReadResult::Merged:
        break;
    }
    return true;
}

void warmUpNlpMatcher(NLPIntentMatcher *matcher)
{
    QElapsedTimer elapsed;
    elapsed.start();
    matcher->initialize();
    IntentDictionaries dictionaries;
    if (!loadNlpDictionaries(QStringLiteral(":/nlp"), QStringLiteral(":/nlp_dict.json"), dictionaries))
        return;
    matcher->setDictionaries(dictionaries.synonyms, dictionaries.coreWords, dictionaries.strictShortPhrases);
    qInfo().noquote() << "ScriptRetrievalProcessor: NLP matcher 与配置后台预热完成，耗时 =" << elapsed.elapsed() << "ms";
}

void queueNlpMatcherWarmUp()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        qInfo().noquote() << "ScriptRetrievalProcessor: NLP matcher 预热已排队，delay = 2000ms, priority = low";
        tivra::platform::current().clock().singleShot(kWarmUpDelayMs, app, [] {
            QThreadPool::globalInstance()->start([] { warmUpNlpMatcher(NLPIntentMatcher::instance()); },
                                                 kWarmUpPriority);
        });
    });
}
