#include "cloud/CloudReplies.h"

#include <QJsonArray>

namespace CloudReplies {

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

} // namespace CloudReplies
