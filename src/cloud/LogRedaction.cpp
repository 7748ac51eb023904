#include "cloud/LogRedaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace LogRedaction {

namespace {

const QString kHidden = QStringLiteral("<redacted>");

bool isDeviceKey(const QString &key)
{
    const QString lower = key.toLower();
    return lower == QLatin1String("device_id") || lower == QLatin1String("x-device-id");
}

QString hideTokensAndAddresses(QString text)
{
    // Three base64url parts joined by dots (a JWT), and e-mail addresses.
    static const QRegularExpression jwt(QStringLiteral("[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}"));
    static const QRegularExpression email(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
    text.replace(jwt, kHidden);
    text.replace(email, kHidden);
    return text;
}

} // namespace

bool isSensitiveKey(const QString &key)
{
    const QString lower = key.toLower();
    static const QStringList fragments = {
        QStringLiteral("token"),   QStringLiteral("password"), QStringLiteral("secret"),
        QStringLiteral("authorization"), QStringLiteral("captcha"), QStringLiteral("email"),
        QStringLiteral("mobile"),  QStringLiteral("phone"),    QStringLiteral("username"),
        QStringLiteral("user_name"), QStringLiteral("nickname"), QStringLiteral("real_name"),
        QStringLiteral("_code"),
    };
    if (lower == QLatin1String("sid"))
        return true;
    for (const QString &fragment : fragments) {
        if (lower.contains(fragment))
            return true;
    }
    return false;
}

QString maskedValue(const QString &value)
{
    if (value.isEmpty())
        return value;
    return value.left(4) + QStringLiteral("…");
}

QJsonValue redactJson(const QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (isDeviceKey(it.key()) && it.value().isString())
                it.value() = maskedValue(it.value().toString());
            else if (isSensitiveKey(it.key()) && !it.value().isBool() && !it.value().isNull())
                it.value() = kHidden;
            else
                it.value() = redactJson(it.value());
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i)
            array[i] = redactJson(array.at(i));
        return array;
    }
    if (value.isString())
        return hideTokensAndAddresses(value.toString());
    return value;
}

QString redactedUrl(const QUrl &url)
{
    QUrl copy = url.adjusted(QUrl::RemoveUserInfo);
    if (copy.hasQuery()) {
        QUrlQuery query(copy);
        QUrlQuery safe;
        for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
            QString value = item.second;
            if (isDeviceKey(item.first))
                value = maskedValue(value);
            else if (isSensitiveKey(item.first))
                value = kHidden;
            safe.addQueryItem(item.first, value);
        }
        copy.setQuery(safe);
    }
    return hideTokensAndAddresses(copy.toString());
}

QString bodyPreview(const QByteArray &body, int maxBytes)
{
    QByteArray shown = body;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && (doc.isObject() || doc.isArray())) {
        const QJsonValue redacted = redactJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
        shown = redacted.isObject() ? QJsonDocument(redacted.toObject()).toJson(QJsonDocument::Compact)
                                    : QJsonDocument(redacted.toArray()).toJson(QJsonDocument::Compact);
    }
    QString text = QString::fromUtf8(shown.left(maxBytes));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return hideTokensAndAddresses(text);
}

} // namespace LogRedaction
