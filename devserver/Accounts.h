#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace devserver {

struct Request;
struct Reply;
class DevServer;

// An account of the stand-in.
struct User {
    qint64 id = 0;
    QString username;   // the login name
    QString email;
    QString mobile;
    QString nickname;
    bool isValid() const { return id > 0; }
};

// Why a request has no session, in the order the checks run.
enum class AuthFailure {
    None,
    Missing,   // no "Authorization: Bearer ..."
    Invalid,   // not a token of this server, or its session is unknown
    Expired,   // "exp" has passed, or the token was replaced by a renewal
    Revoked,   // ended by logout, by a newer login of the same device, or by a test
    Kicked,    // taken over by a login on another device
};

struct AuthResult {
    AuthFailure failure = AuthFailure::Missing;
    User user;
    QString sessionId;
    QString deviceId;
    bool ok() const { return failure == AuthFailure::None; }
};

// Accounts, passwords, sessions and the tokens that stand for them.
//
// Passwords are kept as PBKDF2-HMAC-SHA-256 with a random salt per account.
// Tokens are JWT-shaped (HS256) and signed with a random secret that lives in
// the owner-only file "secret.key" of the data folder, so a restart keeps
// sessions valid and no two data folders share a secret. A token names its
// session; the session decides whether the token is still accepted.
class Accounts {
public:
    Accounts(QSqlDatabase db, const QString &dataDir);

    bool open(QString *error);   // tables and secret
    void setPbkdf2Iterations(int iterations);
    int pbkdf2Iterations() const { return m_iterations; }

    // Creates an account; fails (invalid user, *error set) when the login
    // name, e-mail or mobile number is taken or the name or password is empty.
    User createUser(const QString &username, const QString &password, const QString &email,
                    const QString &mobile, const QString &nickname, QString *error);
    // By login name, e-mail (both without regard to case) or mobile number.
    User findUser(const QString &login) const;
    User userById(qint64 id) const;
    bool checkPassword(qint64 userId, const QString &password) const;

    // Starts a session of the device (ending an earlier one of the same
    // device) and returns its token, valid for ttlSec seconds from now
    // (a negative value gives an already expired token, for tests).
    QString startSession(const User &user, const QString &deviceId, qint64 ttlSec, QString *sessionId = nullptr);
    // A new token for the same session; the previous one stays accepted for
    // graceSec seconds so that requests in flight are not refused.
    QString renewSession(const QString &sessionId, qint64 ttlSec, qint64 graceSec = 120);
    // Ends the device's session as taken over (its next request gets the kick
    // reply) or as revoked. False when the device has no open session.
    bool kickSession(qint64 userId, const QString &deviceId);
    bool revokeSession(qint64 userId, const QString &deviceId, const QString &reason);

    // Devices of the account's open sessions other than exceptDeviceId, the
    // least recently used first (the device slots of a login).
    QStringList openSessionDevices(qint64 userId, const QString &exceptDeviceId) const;

    // Account states that the operator sets: a disabled account cannot log
    // in; the plan is "personal" or "team".
    bool isDisabled(qint64 userId) const;
    bool setDisabled(qint64 userId, bool disabled);
    QString plan(qint64 userId) const;
    bool setPlan(qint64 userId, const QString &plan);

    // Checks a token: signature, claims, session state, expiry.
    AuthResult authenticate(const QString &token) const;
    // Checks the request's bearer token and notes the session as seen.
    AuthResult authenticate(const Request &request);
    // The HTTP 401 reply for a failed check.
    static Reply refusal(const AuthResult &result);

    static qint64 now();

private:
    QByteArray hashPassword(const QString &password, const QByteArray &salt, int iterations) const;
    QString signToken(const User &user, const QString &sessionId, const QString &tokenId, qint64 expiresAt) const;

    QSqlDatabase m_db;
    QString m_dataDir;
    QByteArray m_secret;
    int m_iterations = 200000;
};

} // namespace devserver
