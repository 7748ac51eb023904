#include "cloud/CloudReplies.h"

#include <QJsonArray>

namespace CloudReplies {

bool isSessionRefusal(const QString &serverText)
{
    for (const char *words : {"HTTP 401", "Unauthorized", "Token无效", "Token has expired", "Token过期"}) {
        if (serverText.contains(QString::fromUtf8(words), Qt::CaseInsensitive))
            return true;
    }
    return serverText.contains(QStringLiteral("缺少访问令牌"));
}

bool evaluateRawReply(int httpStatus, const QJsonObject &envelope, const QString &error, const QString &fallbackText,
                      QString *message)
{
    QString text = envelope.value(QStringLiteral("msg")).toString();
    if (text.isEmpty())
        text = envelope.value(QStringLiteral("message")).toString();
    bool ok = false;
    if (httpStatus >= 200 && httpStatus <= 299) {
        const int code = envelope.value(QStringLiteral("code")).toInt(-1);
        ok = code == 1 || code == 200;
    } else if (text.isEmpty()) {
        text = !error.isEmpty() ? error : fallbackText;
    }
    if (message)
        *message = text;
    return ok;
}

AccountContext accountContext(const QJsonObject &data, QString *rejectedPolicy)
{
    if (rejectedPolicy)
        rejectedPolicy->clear();
    AccountContext context;
    context.accountType = data.value(QStringLiteral("account_type")).toString();
    context.teamId = data.value(QStringLiteral("team_id")).toInt(0);
    context.teamName = data.value(QStringLiteral("team_name")).toString().trimmed();
    context.contentPolicy = QStringLiteral("both_visible");

    const QJsonValue subscription = data.value(QStringLiteral("team_subscription"));
    if (!subscription.isUndefined() && !subscription.isNull()) {
        const QJsonObject team = subscription.toObject();
        QString policy = team.value(QStringLiteral("content_policy")).toString(QStringLiteral("both_visible"));
        if (policy != QLatin1String("team_only") && policy != QLatin1String("both_visible")) {
            if (rejectedPolicy)
                *rejectedPolicy = policy;
            policy = QStringLiteral("both_visible");
        }
        context.contentPolicy = policy;
        if (context.teamName.isEmpty())
            context.teamName = team.value(QStringLiteral("team_name")).toString().trimmed();
    }
    return context;
}

QJsonValue teamReadPayload(TeamRead which, const QJsonValue &dataValue, int *teamId)
{
    const QJsonObject data = dataValue.toObject();
    switch (which) {
    case TeamRead::Info: {
        const QJsonObject team = data.value(QStringLiteral("team")).toObject();
        const QJsonValue idValue = team.value(QStringLiteral("id"));
        if (teamId && idValue.isDouble())
            *teamId = idValue.toInt();
        return team;
    }
    case TeamRead::Members: {
        QJsonArray members;
        if (dataValue.isObject()) {
            members = data.value(QStringLiteral("members")).toArray();
            if (members.isEmpty())
                members = data.value(QStringLiteral("data")).toObject().value(QStringLiteral("members")).toArray();
        }
        return members;
    }
    case TeamRead::Invites:
        return data.value(QStringLiteral("invites")).toArray();
    }
    return QJsonValue();
}

namespace {

bool isBusinessSuccess(const QJsonObject &envelope)
{
    const int code = envelope.value(QStringLiteral("code")).toInt(0);
    return code == 1 || code == 200;
}

QString shareFailureText(const QJsonObject &envelope, const QString &error, const QString &fallback)
{
    const QString msg = envelope.value(QStringLiteral("msg")).toString();
    if (!envelope.isEmpty() && !msg.isEmpty())
        return msg;
    if (!error.isEmpty())
        return error;
    return fallback;
}

ShareReply failed(const QString &text)
{
    ShareReply reply;
    reply.failure = text;
    return reply;
}

ShareReply createShareReply(int httpStatus, const QJsonObject &envelope, const QString &error)
{
    if (httpStatus != 200)
        return failed(shareFailureText(envelope, error, QStringLiteral("创建分享码失败")));
    if (envelope.isEmpty())
        return failed(QStringLiteral("服务器返回空数据"));
    if (!envelope.contains(QStringLiteral("code")) || !envelope.contains(QStringLiteral("msg"))
        || !envelope.contains(QStringLiteral("data")))
        return failed(QStringLiteral("服务器响应格式错误"));
    if (!isBusinessSuccess(envelope))
        return failed(envelope.value(QStringLiteral("msg")).toString());
    const QJsonValue dataValue = envelope.value(QStringLiteral("data"));
    if (!dataValue.isObject())
        return failed(QStringLiteral("服务器响应格式错误: data字段无效"));
    const QJsonObject data = dataValue.toObject();
    if (!data.contains(QStringLiteral("share_code")) || !data.contains(QStringLiteral("shared_categories")))
        return failed(QStringLiteral("服务器响应缺少必要字段"));
    ShareReply reply;
    reply.ok = true;
    reply.shareCode = data.value(QStringLiteral("share_code")).toString();
    reply.categories = data.value(QStringLiteral("shared_categories")).toArray();
    reply.categoryCount = data.value(QStringLiteral("shared_categories_count")).toInt(0);
    return reply;
}

} // namespace

ShareReply shareReply(ShareRead which, int httpStatus, const QJsonObject &envelope, const QString &error)
{
    if (which == ShareRead::Create)
        return createShareReply(httpStatus, envelope, error);
    if (httpStatus == 200 && isBusinessSuccess(envelope)) {
        const QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
        ShareReply reply;
        reply.ok = true;
        if (which == ShareRead::Categories) {
            reply.creatorUsername = data.value(QStringLiteral("creator_username")).toString();
            reply.categories = data.value(QStringLiteral("categories")).toArray();
        } else {
            reply.importResults = data.value(QStringLiteral("import_results")).toObject();
        }
        return reply;
    }
    if (httpStatus == 200)
        return failed(envelope.value(QStringLiteral("msg")).toString());
    return failed(shareFailureText(envelope, error,
                                   which == ShareRead::Categories ? QStringLiteral("获取分享分类信息失败")
                                                                  : QStringLiteral("导入分享数据失败")));
}

} // namespace CloudReplies
