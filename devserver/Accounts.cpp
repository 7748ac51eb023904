#include "Accounts.h"

#include "DevServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace devserver {

namespace {

constexpr int kSecretBytes = 32;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
constexpr int kMinIterations = 1000;

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + count));
    return bytes;
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool fromBase64Url(const QByteArray &text, QByteArray *out)
{
    const auto result = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    *out = result.decoded;
    return true;
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool exec(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    if (error)
        *error = query.lastError().text();
    return false;
}

User readUser(QSqlQuery &query)
{
    User user;
    user.id = query.value(0).toLongLong();
    user.username = query.value(1).toString();
    user.email = query.value(2).toString();
    user.mobile = query.value(3).toString();
    user.nickname = query.value(4).toString();
    return user;
}

const char kUserColumns[] = "id, username, email, mobile, nickname";

} // namespace

Accounts::Accounts(QSqlDatabase db, const QString &dataDir)
    : m_db(db)
    , m_dataDir(dataDir)
{
}

bool Accounts::open(QString *error)
{
    const QStringList schema = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS users ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " username TEXT NOT NULL UNIQUE COLLATE NOCASE,"
                       " email TEXT COLLATE NOCASE,"
                       " mobile TEXT,"
                       " nickname TEXT,"
                       " password_hash BLOB NOT NULL,"
                       " salt BLOB NOT NULL,"
                       " iterations INTEGER NOT NULL,"
                       " plan TEXT NOT NULL DEFAULT 'personal',"
                       " disabled INTEGER NOT NULL DEFAULT 0,"
                       " created_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS users_email ON users(email) WHERE email <> ''"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS users_mobile ON users(mobile) WHERE mobile <> ''"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS sessions ("
                       " id TEXT PRIMARY KEY,"
                       " user_id INTEGER NOT NULL REFERENCES users(id),"
                       " device_id TEXT NOT NULL,"
                       " token_id TEXT NOT NULL,"
                       " previous_token_id TEXT,"
                       " previous_valid_until INTEGER,"
                       " created_at INTEGER NOT NULL,"
                       " last_seen_at INTEGER NOT NULL,"
                       " expires_at INTEGER NOT NULL,"
                       " revoked_at INTEGER,"
                       " revoke_reason TEXT)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id, device_id)"),
    };
    for (const QString &sql : schema) {
        if (!exec(m_db, sql, error))
            return false;
    }

    // The signing secret: created once per data folder, readable by the owner only.
    QFile file(QDir(m_dataDir).filePath(QStringLiteral("secret.key")));
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("cannot read secret.key");
            return false;
        }
        m_secret = file.readAll();
        if (m_secret.size() < kSecretBytes) {
            if (error)
                *error = QStringLiteral("secret.key is too short");
            return false;
        }
        return true;
    }
    m_secret = randomBytes(kSecretBytes);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(m_secret) != m_secret.size()) {
        if (error)
            *error = QStringLiteral("cannot write secret.key");
        return false;
    }
    return true;
}

void Accounts::setPbkdf2Iterations(int iterations)
{
    m_iterations = qMax(iterations, kMinIterations);
}

qint64 Accounts::now()
{
    return QDateTime::currentSecsSinceEpoch();
}

QByteArray Accounts::hashPassword(const QString &password, const QByteArray &salt, int iterations) const
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kKeyBytes);
}

User Accounts::createUser(const QString &username, const QString &password, const QString &email,
                          const QString &mobile, const QString &nickname, QString *error)
{
    const QString name = username.trimmed();
    if (name.isEmpty() || password.isEmpty()) {
        *error = QStringLiteral("用户名和密码不能为空");
        return User();
    }
    for (const QString &login : {name, email.trimmed(), mobile.trimmed()}) {
        if (!login.isEmpty() && findUser(login).isValid()) {
            *error = QStringLiteral("账号已存在");
            return User();
        }
    }
    const QByteArray salt = randomBytes(kSaltBytes);
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO users (username, email, mobile, nickname, password_hash, salt,"
                                 " iterations, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(name);
    query.addBindValue(email.trimmed());
    query.addBindValue(mobile.trimmed());
    query.addBindValue(nickname.isEmpty() ? name : nickname);
    query.addBindValue(hashPassword(password, salt, m_iterations));
    query.addBindValue(salt);
    query.addBindValue(m_iterations);
    query.addBindValue(now());
    if (!query.exec()) {
        *error = query.lastError().text();
        return User();
    }
    return userById(query.lastInsertId().toLongLong());
}

User Accounts::findUser(const QString &login) const
{
    const QString value = login.trimmed();
    if (value.isEmpty())
        return User();
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT %1 FROM users WHERE username = ? COLLATE NOCASE"
                                 " OR (email <> '' AND email = ? COLLATE NOCASE) OR (mobile <> '' AND mobile = ?)"
                                 " ORDER BY id LIMIT 1")
                      .arg(QLatin1String(kUserColumns)));
    query.addBindValue(value);
    query.addBindValue(value);
    query.addBindValue(value);
    if (!query.exec() || !query.next())
        return User();
    return readUser(query);
}

User Accounts::userById(qint64 id) const
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(QLatin1String(kUserColumns)));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return User();
    return readUser(query);
}

bool Accounts::checkPassword(qint64 userId, const QString &password) const
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT password_hash, salt, iterations FROM users WHERE id = ? AND disabled = 0"));
    query.addBindValue(userId);
    if (!query.exec() || !query.next())
        return false;
    const QByteArray stored = query.value(0).toByteArray();
    const QByteArray salt = query.value(1).toByteArray();
    const int iterations = query.value(2).toInt();
    // The password is checked exactly as typed: no trimming.
    return constantTimeEquals(hashPassword(password, salt, iterations), stored);
}

QString Accounts::signToken(const User &user, const QString &sessionId, const QString &tokenId, qint64 expiresAt) const
{
    const QByteArray header = base64Url(QJsonDocument(QJsonObject{{QStringLiteral("alg"), QStringLiteral("HS256")},
                                                                  {QStringLiteral("typ"), QStringLiteral("JWT")}})
                                            .toJson(QJsonDocument::Compact));
    const QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("tivra-devserver")},
                             {QStringLiteral("iat"), now()},
                             {QStringLiteral("exp"), expiresAt},
                             {QStringLiteral("user_id"), user.id},
                             {QStringLiteral("username"), user.username},
                             {QStringLiteral("sid"), sessionId},
                             {QStringLiteral("jti"), tokenId}};
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray signingInput = header + '.' + payload;
    const QByteArray signature =
        QMessageAuthenticationCode::hash(signingInput, m_secret, QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput + '.' + base64Url(signature));
}

QString Accounts::startSession(const User &user, const QString &deviceId, qint64 ttlSec, QString *sessionId)
{
    if (!user.isValid())
        return QString();
    const qint64 t = now();
    // One session per device: a new login of the same device replaces the old one.
    QSqlQuery end(m_db);
    end.prepare(QStringLiteral("UPDATE sessions SET revoked_at = ?, revoke_reason = 'replaced'"
                               " WHERE user_id = ? AND device_id = ? AND revoked_at IS NULL"));
    end.addBindValue(t);
    end.addBindValue(user.id);
    end.addBindValue(deviceId);
    end.exec();

    const QString id = newId();
    const QString tokenId = newId();
    const qint64 expiresAt = t + ttlSec;
    QSqlQuery insert(m_db);
    insert.prepare(QStringLiteral("INSERT INTO sessions (id, user_id, device_id, token_id, created_at, last_seen_at,"
                                  " expires_at) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    insert.addBindValue(id);
    insert.addBindValue(user.id);
    insert.addBindValue(deviceId);
    insert.addBindValue(tokenId);
    insert.addBindValue(t);
    insert.addBindValue(t);
    insert.addBindValue(expiresAt);
    if (!insert.exec())
        return QString();
    if (sessionId)
        *sessionId = id;
    return signToken(user, id, tokenId, expiresAt);
}

QString Accounts::renewSession(const QString &sessionId, qint64 ttlSec, qint64 graceSec)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT user_id, token_id FROM sessions WHERE id = ? AND revoked_at IS NULL"));
    query.addBindValue(sessionId);
    if (!query.exec() || !query.next())
        return QString();
    const User user = userById(query.value(0).toLongLong());
    const QString previous = query.value(1).toString();
    const QString tokenId = newId();
    const qint64 t = now();
    const qint64 expiresAt = t + ttlSec;
    QSqlQuery update(m_db);
    update.prepare(QStringLiteral("UPDATE sessions SET token_id = ?, previous_token_id = ?, previous_valid_until = ?,"
                                  " expires_at = ?, last_seen_at = ? WHERE id = ?"));
    update.addBindValue(tokenId);
    update.addBindValue(previous);
    update.addBindValue(t + graceSec);
    update.addBindValue(expiresAt);
    update.addBindValue(t);
    update.addBindValue(sessionId);
    if (!update.exec())
        return QString();
    return signToken(user, sessionId, tokenId, expiresAt);
}

bool Accounts::kickSession(qint64 userId, const QString &deviceId)
{
    return revokeSession(userId, deviceId, QStringLiteral("kicked"));
}

bool Accounts::revokeSession(qint64 userId, const QString &deviceId, const QString &reason)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("UPDATE sessions SET revoked_at = ?, revoke_reason = ?"
                                 " WHERE user_id = ? AND device_id = ? AND revoked_at IS NULL"));
    query.addBindValue(now());
    query.addBindValue(reason);
    query.addBindValue(userId);
    query.addBindValue(deviceId);
    return query.exec() && query.numRowsAffected() > 0;
}

QStringList Accounts::openSessionDevices(qint64 userId, const QString &exceptDeviceId) const
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT device_id FROM sessions WHERE user_id = ? AND device_id <> ?"
                                 " AND revoked_at IS NULL AND expires_at > ? GROUP BY device_id"
                                 " ORDER BY MAX(last_seen_at), MIN(created_at)"));
    query.addBindValue(userId);
    query.addBindValue(exceptDeviceId);
    query.addBindValue(now());
    QStringList devices;
    if (query.exec()) {
        while (query.next())
            devices.append(query.value(0).toString());
    }
    return devices;
}

bool Accounts::isDisabled(qint64 userId) const
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT disabled FROM users WHERE id = ?"));
    query.addBindValue(userId);
    return query.exec() && query.next() && query.value(0).toInt() != 0;
}

bool Accounts::setDisabled(qint64 userId, bool disabled)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("UPDATE users SET disabled = ? WHERE id = ?"));
    query.addBindValue(disabled ? 1 : 0);
    query.addBindValue(userId);
    return query.exec() && query.numRowsAffected() > 0;
}

QString Accounts::plan(qint64 userId) const
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT plan FROM users WHERE id = ?"));
    query.addBindValue(userId);
    return query.exec() && query.next() ? query.value(0).toString() : QString();
}

bool Accounts::setPlan(qint64 userId, const QString &plan)
{
    if (plan != QLatin1String("personal") && plan != QLatin1String("team"))
        return false;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("UPDATE users SET plan = ? WHERE id = ?"));
    query.addBindValue(plan);
    query.addBindValue(userId);
    return query.exec() && query.numRowsAffected() > 0;
}

AuthResult Accounts::authenticate(const QString &token) const
{
    AuthResult result;
    if (token.isEmpty())
        return result;  // Missing
    result.failure = AuthFailure::Invalid;
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3)
        return result;
    QByteArray headerJson, payloadJson, signature;
    if (!fromBase64Url(parts.at(0), &headerJson) || !fromBase64Url(parts.at(1), &payloadJson)
        || !fromBase64Url(parts.at(2), &signature))
        return result;
    const QJsonObject header = QJsonDocument::fromJson(headerJson).object();
    if (header.value(QStringLiteral("alg")).toString() != QLatin1String("HS256"))
        return result;
    const QByteArray expected =
        QMessageAuthenticationCode::hash(parts.at(0) + '.' + parts.at(1), m_secret, QCryptographicHash::Sha256);
    if (!constantTimeEquals(expected, signature))
        return result;
    const QJsonObject claims = QJsonDocument::fromJson(payloadJson).object();
    const QString sessionId = claims.value(QStringLiteral("sid")).toString();
    const QString tokenId = claims.value(QStringLiteral("jti")).toString();
    const qint64 exp = claims.value(QStringLiteral("exp")).toVariant().toLongLong();

    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT user_id, device_id, token_id, previous_token_id, previous_valid_until,"
                                 " revoked_at, revoke_reason FROM sessions WHERE id = ?"));
    query.addBindValue(sessionId);
    if (!query.exec() || !query.next())
        return result;
    const qint64 t = now();
    if (!query.value(5).isNull()) {
        result.failure = query.value(6).toString() == QLatin1String("kicked") ? AuthFailure::Kicked
                                                                              : AuthFailure::Revoked;
        return result;
    }
    const bool current = tokenId == query.value(2).toString();
    const bool previousInGrace = !current && tokenId == query.value(3).toString() && query.value(4).toLongLong() > t;
    if (!current && !previousInGrace) {
        result.failure = AuthFailure::Expired;
        return result;
    }
    if (exp <= t) {
        result.failure = AuthFailure::Expired;
        return result;
    }
    result.user = userById(query.value(0).toLongLong());
    if (!result.user.isValid())
        return result;
    result.deviceId = query.value(1).toString();
    result.sessionId = sessionId;
    result.failure = AuthFailure::None;
    return result;
}

AuthResult Accounts::authenticate(const Request &request)
{
    const AuthResult result = authenticate(request.bearerToken());
    if (result.ok()) {
        QSqlQuery touch(m_db);
        touch.prepare(QStringLiteral("UPDATE sessions SET last_seen_at = ? WHERE id = ?"));
        touch.addBindValue(now());
        touch.addBindValue(result.sessionId);
        touch.exec();
    }
    return result;
}

Reply Accounts::refusal(const AuthResult &result)
{
    switch (result.failure) {
    case AuthFailure::None:
        break;
    case AuthFailure::Missing:
        return Reply::error(401, QStringLiteral("缺少访问令牌"));
    case AuthFailure::Expired:
        return Reply::error(401, QStringLiteral("Token过期"));
    case AuthFailure::Kicked:
        return Reply::error(401, QStringLiteral("您的账号已在其他电脑登录，本机已退出登录"), 401,
                            QJsonObject{{QStringLiteral("device_kicked"), true}});
    case AuthFailure::Invalid:
    case AuthFailure::Revoked:
        return Reply::error(401, QStringLiteral("Token无效"));
    }
    return Reply::error(401, QStringLiteral("Token无效"));
}

namespace {

// Test-mode helpers: login and registration are served by their own module;
// these let tests create what they need directly.
void setupAccountTestRoutes(DevServer &server)
{
    server.addTestRoute("POST", QStringLiteral("/__test/accounts"), [&server](const Request &request) {
        const QJsonObject o = request.json();
        QString error;
        const User user = server.accounts().createUser(
            o.value(QStringLiteral("username")).toString(), o.value(QStringLiteral("password")).toString(),
            o.value(QStringLiteral("email")).toString(), o.value(QStringLiteral("mobile")).toString(),
            o.value(QStringLiteral("nickname")).toString(), &error);
        if (!user.isValid())
            return Reply::error(409, error);
        return Reply::ok(QJsonObject{{QStringLiteral("user_id"), user.id}, {QStringLiteral("username"), user.username}});
    });
    // A token for an account, as a login would give it: the password is checked.
    server.addTestRoute("POST", QStringLiteral("/__test/tokens"), [&server](const Request &request) {
        const QJsonObject o = request.json();
        Accounts &accounts = server.accounts();
        const User user = accounts.findUser(o.value(QStringLiteral("username")).toString());
        if (!user.isValid() || !accounts.checkPassword(user.id, o.value(QStringLiteral("password")).toString()))
            return Reply::error(403, QStringLiteral("用户名或密码错误"), 400);
        QString sessionId;
        const qint64 ttl = o.value(QStringLiteral("ttl_sec")).toVariant().toLongLong();
        const QString token = accounts.startSession(user, o.value(QStringLiteral("device_id")).toString(),
                                                    ttl != 0 ? ttl : 7 * 24 * 3600, &sessionId);
        return Reply::ok(QJsonObject{{QStringLiteral("token"), token},
                                     {QStringLiteral("user_id"), user.id},
                                     {QStringLiteral("session_id"), sessionId}});
    });
    for (const QString &what : {QStringLiteral("kick"), QStringLiteral("revoke")}) {
        server.addTestRoute("POST", QStringLiteral("/__test/sessions/") + what, [&server, what](const Request &request) {
            const QJsonObject o = request.json();
            const User user = server.accounts().findUser(o.value(QStringLiteral("username")).toString());
            const QString device = o.value(QStringLiteral("device_id")).toString();
            const bool done = what == QLatin1String("kick")
                                  ? server.accounts().kickSession(user.id, device)
                                  : server.accounts().revokeSession(user.id, device, QStringLiteral("control"));
            return done ? Reply::ok() : Reply::error(404, QStringLiteral("no open session"));
        });
    }
}

} // namespace

} // namespace devserver

DEVSERVER_MODULE("accounts", devserver::setupAccountTestRoutes);
