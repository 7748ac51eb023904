#pragma once

#include "cloud/ApiManager.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The client of the cloud translation service. Its one operation on a
// command's road is the batch translation of a category: the request names
// the category by its cloud id and carries no texts; the service answers
// with the translated and the failed scripts of the category, each under its
// cloud id. Each batch waits for the reply of its own request (never "the
// next reply of the endpoint"), and the reply's real HTTP status decides the
// error text. It also reads the provider list that the translation dialog and
// the provider settings page show.
class TranslationService : public QObject
{
    Q_OBJECT

public:
    // The language keys of the language catalogue (LanguageUtils); the
    // numbers are fixed, 0 is automatic detection.
    enum Language : qint32 {
        Auto = 0,
        ChineseSimplified = 1,
        ChineseTraditional = 2,
        English = 3,
        Japanese = 4,
        Korean = 5,
        French = 6,
        German = 7,
        Spanish = 8,
        Russian = 9,
        Italian = 10,
        Portuguese = 11,
        Dutch = 12,
        Arabic = 13,
        Thai = 14,
        Vietnamese = 15,
        Malay = 16,
        Indonesian = 17,
        Hindi = 18,
        Burmese = 19,
        Norwegian = 20,
        Swedish = 21,
        Danish = 22,
        Finnish = 23,
        Greek = 24,
        Hungarian = 25,
        Czech = 26,
        Polish = 27,
        Bulgarian = 28,
        Estonian = 29,
        Latvian = 30,
        Lithuanian = 31,
        Slovenian = 32,
        Slovak = 33,
        Romanian = 34,
        Turkish = 35,
        Hebrew = 36,
        Persian = 37,
        Urdu = 38,
        Bengali = 39,
        Tamil = 40,
        Telugu = 41,
        Gujarati = 42,
        Kannada = 43,
        Malayalam = 44,
        Marathi = 45,
        Punjabi = 46,
        Nepali = 47,
        Sinhala = 48,
        Khmer = 49,
        Lao = 50,
        Georgian = 51,
        Armenian = 52,
        Azerbaijani = 53,
        Kazakh = 54,
        Kyrgyz = 55,
        Uzbek = 56,
        Tajik = 57,
        Mongolian = 58,
        Tibetan = 59,
        Uyghur = 60,
        Swahili = 61,
        Yoruba = 62,
        Igbo = 63,
        Hausa = 64,
        Amharic = 65,
        Somali = 66,
        Zulu = 67,
        Afrikaans = 68,
        Xhosa = 69,
        Shona = 70,
        Malagasy = 71,
        Icelandic = 72,
        Irish = 73,
        Welsh = 74,
        ScottishGaelic = 75,
        Basque = 76,
        Catalan = 77,
        Galician = 78,
        Maltese = 79,
        Albanian = 80,
        Macedonian = 81,
        Serbian = 82,
        Croatian = 83,
        Bosnian = 84,
        Montenegrin = 85,
        Ukrainian = 86,
        Belarusian = 87,
        Latin = 88,
        Esperanto = 89
    };
    Q_ENUM(Language)

    // The result for one script of a batch.
    struct TranslationTask {
        int scriptId = 0;          // the id the reply gives (the script's cloud id)
        QString originalText;      // the text handed in under that id; empty when none was
        QString translatedText;    // "plain_content"; empty for a failed script
        QString translatedJson;    // "json_data" (content items); empty for a failed script
        bool completed = false;
        bool success = false;
        QString error;             // why the script failed; empty when translated
    };

    // The state of a provider's outside-engine credentials.
    enum ServiceStatus { NotRecorded = 0, Ready = 1, NotConfigured = 2, Testing = 3 };
    Q_ENUM(ServiceStatus)

    // What a batch error was, beside its text.
    enum ErrorKind { NoError, AuthError, NetworkError, ServiceError, RequestError };

    // One entry of the provider list.
    struct Provider {
        QString key;
        QString name;
        bool enabled = false;
    };

    explicit TranslationService(QObject *parent = nullptr);

    // One batch request for the category with the given cloud id. The ids are
    // the ones the reply is expected to use (the scripts' cloud ids); the
    // contents are their texts, in the same order. Codes are the service's
    // language codes (TranslationLanguages). Returns the request id; 0 when
    // nothing was sent (the error signal has then been emitted).
    ApiManager::RequestId translateCategory(int categoryCloudId, const QList<int> &scriptIds,
                                            const QStringList &contents, const QString &fromCode,
                                            const QString &toCode, const QString &provider);
    // The same with language keys; a key the service has no code for is
    // refused with an error and nothing is sent.
    ApiManager::RequestId translateScriptsBatch(int categoryId, const QList<int> &scriptIds,
                                                const QStringList &contents, Language source, Language target,
                                                const QString &provider);
    // Category 0, automatic source, provider "baidu".
    ApiManager::RequestId translateScriptsBatch(const QList<int> &scriptIds, const QStringList &contents,
                                                Language target);
    // The single-text entry is switched off: it reports so and sends nothing.
    void translateText(const QString &text);

    // The kind of the last error this service reported.
    ErrorKind lastErrorKind() const { return m_lastErrorKind; }

    // The code a language is sent as: the language table's service code, else
    // the catalogue's own code when the service knows it; empty when the
    // service has no code for it (automatic detection counts only as a
    // source: "auto").
    static QString serviceCode(Language language, bool asSource);

    // Outside-engine credentials. They are kept only through the platform's
    // local secret protection, never as plain values of the settings file; a
    // plain value reads as nothing. Nothing in the program writes them.
    void loadProviderKeys();
    bool isConfigured() const;
    int providerKind() const { return m_providerKind; }
    // A value stored with encryptLocalSecret, its format under key + "Format".
    static QString secretSetting(const QString &key);

    // The provider list: one request whose reply goes to handler (status is
    // the real HTTP status, -1 when no HTTP reply arrived), unless context is
    // gone first. False when nothing was sent (handler is then called with -1).
    using ProviderReplyHandler = std::function<void(int httpStatus, const QJsonObject &envelope, const QString &error)>;
    static bool requestProviderList(QObject *context, ProviderReplyHandler handler);
    // The providers of a reply in ascending key order; *ok false when the reply
    // is no list (status other than 200, or no "data").
    static QList<Provider> parseProviderList(int httpStatus, const QJsonObject &envelope, bool *ok);
    static bool isEnabledValue(const QJsonValue &value);

signals:
    void translationProgress(int completed, int total);
    void translationCompleted(const QList<TranslationService::TranslationTask> &results);
    void translationError(const QString &error);

public slots:
    // The batch reply: httpStatus -1 when no HTTP reply arrived; envelope the
    // reply body.
    void onCloudBatchTranslationReceived(int httpStatus, const QJsonObject &envelope, const QString &error,
                                         const QList<int> &scriptIds, const QStringList &contents);

private:
    void fail(ErrorKind kind, const QString &text);

    int m_providerKind = 2;
    QString m_apiKey;
    QString m_apiUrl;
    QString m_secretKey;
    ErrorKind m_lastErrorKind = NoError;
};

Q_DECLARE_METATYPE(TranslationService::TranslationTask)
