#include "core/JwtUtils.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace {
// A numeric claim cut towards zero to whole seconds; 0 when missing or not a number.
qint64 secondsClaim(const QJsonObject &payload, const char *name)
{
    const QJsonValue value = payload.value(QLatin1String(name));
    if (!value.isDouble())
        return 0;
    const double v = std::trunc(value.toDouble());
    if (!std::isfinite(v) || std::fabs(v) > 9.0e15)
        return 0;
    return static_cast<qint64>(v);
}

QString timeText(qint64 seconds)
{
    if (seconds <= 0)
        return QStringLiteral("(missing)");
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}
} // namespace

QJsonObject JwtUtils::decodePayload(const QString &token, const char *context)
{
    if (token.isEmpty()) {
        qWarning() << "[JwtUtils]" << context << "token 为空，跳过解析";
        return {};
    }
    const QStringList parts = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3) {
        qWarning() << "[JwtUtils]" << context << "token 段数异常 size=" << parts.size();
        return {};
    }
    const QByteArray bytes = QByteArray::fromBase64(parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding);
    if (bytes.isEmpty()) {
        // The payload itself stays out of the log: only its length.
        qWarning() << "[JwtUtils]" << context << "payload base64url 解码失败 length=" << parts.at(1).size();
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning() << "[JwtUtils]" << context << "payload JSON 解析失败 error=" << error.errorString()
                   << "length=" << bytes.size();
        return {};
    }
    return doc.object();
}

qint64 JwtUtils::parseExpMs(const QString &token)
{
    const QJsonObject payload = decodePayload(token, "parseExpMs");
    if (payload.isEmpty())
        return 0;
    const qint64 exp = secondsClaim(payload, "exp");
    return exp > 0 ? exp * 1000 : 0;
}

void JwtUtils::logTokenDiagnostics(const QString &token, const char *context)
{
    const QJsonObject payload = decodePayload(token, context);
    if (payload.isEmpty())
        return;
    const qint64 iat = secondsClaim(payload, "iat");
    const qint64 exp = secondsClaim(payload, "exp");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    qint64 remaining = -1;
    qint64 total = -1;
    double remainingDays = -1;
    double totalDays = -1;
    if (exp > 0) {
        remaining = exp - now;
        remainingDays = remaining > 0 ? remaining / 86400.0 : -1;
        total = iat > 0 ? exp - iat : -1;
        totalDays = total > 0 ? total / 86400.0 : -1;
    }
    // Which account the token names stays out of the log: only whether it names one.
    const bool hasUserId = payload.contains(QLatin1String("user_id")) && !payload.value(QLatin1String("user_id")).isNull();
    const bool hasUsername = payload.value(QLatin1String("username")).isString();
    qInfo().nospace() << "[TokenDiag] " << context                                          //
                      << " | iat=" << iat << "(" << timeText(iat) << ")"                     //
                      << " | exp=" << exp << "(" << timeText(exp) << ")"                     //
                      << " | now=" << now                                                    //
                      << " | 剩余=" << remaining << "s(" << QString::number(remainingDays, 'f', 2) << "天)"
                      << " | 总有效期=" << total << "s(" << QString::number(totalDays, 'f', 2) << "天)"
                      << " | user_id=" << (hasUserId ? QStringLiteral("(present)") : QString())
                      << " | username=" << (hasUsername ? QStringLiteral("(present)") : QString());
}
