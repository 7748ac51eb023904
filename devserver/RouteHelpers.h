#pragma once

#include "Accounts.h"
#include "DevServer.h"

#include <QString>

// Pieces that many routes of the stand-in share: running a handler for the
// request's session, and the rule for image file names.
namespace devserver {

// The reply, naming the caller for the request log.
inline Reply withUser(Reply reply, qint64 userId)
{
    reply.userId = userId;
    return reply;
}

// Runs build(user) for the caller of the request's session; every reply it
// gives names the caller. Without a valid session: the HTTP 401 refusal.
template <typename Build>
Reply withSession(DevServer &server, const Request &request, Build build)
{
    const AuthResult auth = server.accounts().authenticate(request);
    if (!auth.ok())
        return Accounts::refusal(auth);
    return withUser(build(auth.user), auth.user.id);
}

// As withSession, for routes whose body must be a JSON object: any other body
// is refused with HTTP 400 before build runs.
template <typename Build>
Reply withJsonSession(DevServer &server, const Request &request, Build build)
{
    return withSession(server, request, [&](const User &user) {
        if (!request.isJsonObject())
            return Reply::error(400, QStringLiteral("请求体不是有效的JSON对象"));
        return build(user);
    });
}

// The size rules of a script, the same on every route that stores one: a
// title of at most 200 characters once trimmed, a text of at most 20,000.
// Empty when the script may be stored, else the refusal.
constexpr int kMaxScriptTitle = 200;
constexpr int kMaxScriptContent = 20000;
QString scriptSizeRefusal(const QString &title, const QString &plainContent);

// Pictures are named by their content digest: 32 hex digits and a suffix
// ("jpg", "png" or "webp"), in either case.
bool isImageFileName(const QString &name);

} // namespace devserver
