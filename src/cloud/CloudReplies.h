#pragma once

#include "cloud/AccountContext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// How the client reads the data of a few cloud replies: the account context
// and the team reads. Plain functions of the reply's JSON, so that what the
// client takes from a reply does not depend on the request machinery.
namespace CloudReplies {

// Whether a raw reply succeeded: a 2xx status whose envelope carries code 1
// or 200. *message (when given) is the envelope's "msg", else "message",
// else, for a failed status, the error text or fallbackText.
bool evaluateRawReply(int httpStatus, const QJsonObject &envelope, const QString &error, const QString &fallbackText,
                      QString *message);

// Whether a server's error text says that the session was refused: the
// token is missing, invalid or expired.
bool isSessionRefusal(const QString &serverText);

// The account context of a reply's "data" object. A content policy other
// than "team_only" or "both_visible" reads as "both_visible" and is passed
// back in *rejectedPolicy (empty when the policy was fine).
AccountContext accountContext(const QJsonObject &data, QString *rejectedPolicy = nullptr);

enum class TeamRead { Info, Members, Invites };

// What a successful team read delivers from the envelope's "data" value: the
// team object (Info), the members array (Members; also under data.data) or
// the invites array (Invites). *teamId (when given) is set to the team's id
// for Info when the reply names one as a number.
QJsonValue teamReadPayload(TeamRead which, const QJsonValue &dataValue, int *teamId = nullptr);

// What the client takes from the three share replies. ok is false with
// failure set to the text to show; the other fields are filled on success.
struct ShareReply
{
    bool ok = false;
    QString failure;
    QString shareCode;          // create
    QJsonArray categories;      // create: shared_categories; read: categories
    int categoryCount = 0;      // create: shared_categories_count
    QString creatorUsername;    // read
    QJsonObject importResults;  // import
};

enum class ShareRead { Create, Categories, Import };

ShareReply shareReply(ShareRead which, int httpStatus, const QJsonObject &envelope, const QString &error);

} // namespace CloudReplies
