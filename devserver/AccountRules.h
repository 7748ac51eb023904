#pragma once

#include <QJsonObject>
#include <QString>

namespace devserver {

class DevServer;
struct Reply;
struct Request;

// The tunable rules of the session, registration and account-context areas.
// Defaults follow the cloud service; tests change them through
// PUT /__test/account-rules (test mode only) and read them back with GET.
struct AccountRules {
    qint64 tokenTtlSec = 7 * 24 * 3600;  // lifetime of tokens issued by login, renewal, registration
    int maxDevices = 2;                  // open sessions of distinct devices per account
    int loginCaptchaAfter = 3;           // consecutive failures (account or Sid) before a captcha is needed
    int loginLockAfter = 5;              // consecutive failures of an account before it is locked
    qint64 loginLockSec = 15 * 60;
    bool registerReturnsToken = true;    // a registration signs the new account in at once
    bool registerCaptchaAlways = false;
    int registerCaptchaAfter = 3;        // failed registrations from one address within 10 minutes
    qint64 codeIntervalSec = 60;         // between two code sends to one address
    qint64 emailCodeTtlSec = 10 * 60;
    qint64 smsCodeTtlSec = 5 * 60;
    int codeAttempts = 5;                // wrong attempts (checks and registrations) that void a code
    int addressAttempts = 10;            // wrong codes for one address within an hour
    qint64 clockOffsetSec = 0;           // moves the clock of codes, locks and rate limits

    static AccountRules &instance();

    // Seconds since 1970 with the test offset applied.
    qint64 now() const;

    QJsonObject toJson() const;
    void apply(const QJsonObject &changes);
};

// Replies of the form {"code": code, "msg": msg, "data": data} with HTTP 200:
// the way every business refusal of these areas is sent.
Reply refuse(int code, const QString &msg, const QJsonObject &data = QJsonObject());

// Log-in, code and registration requests name this product in "product"; a
// body that names another (or none) gets its refusal in *refusal.
bool isForeignProduct(const QJsonObject &body, Reply *refusal);

} // namespace devserver
