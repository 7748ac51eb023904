#pragma once

#include <QJsonObject>
#include <QString>

// Reads the claims of a session token's payload (a JSON Web Token). Nothing
// here verifies the token: the claims serve the expiry schedule and one
// diagnostic log line, never an access decision. Payload contents are never
// written to the log.
class JwtUtils
{
public:
    // The payload object; empty on every failure (with a warning).
    static QJsonObject decodePayload(const QString &token, const char *context);
    // "exp" in milliseconds since the epoch; 0 when there is no usable expiry.
    static qint64 parseExpMs(const QString &token);
    // One information line: issue and expiry times, remaining and total validity.
    static void logTokenDiagnostics(const QString &token, const char *context);

private:
    JwtUtils() = delete;
};
