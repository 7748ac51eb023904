#pragma once

#include "cloud/AccountContext.h"
#include "cloud/ApiManager.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class QSettings;
class QTimer;

// The process-wide account service: who is signed in, the session token and
// its life (login, stored session, renewal, daily heartbeat, expiry, logout),
// registration with verification codes, and the account's team context.
//
// Every operation is asynchronous and reports through its own signals. A
// login is complete only when its account context has arrived: loginSuccess
// (token in force) comes first, then sessionReady or sessionFailed.
//
// Requests go through ApiManager; each reply handler matches its own request
// id. A login, when it is sent and when its reply arrives, drops every reply
// handler of the service still waiting (renewal, heartbeat, account context,
// codes, registration) and clears the in-flight state they guarded.
//
// The session token and the remembered password are kept only in the
// protected form of encryptLocalSecret, with its format tag beside them.
// Everything runs on the GUI thread.
class CloudService : public QObject {
    Q_OBJECT

public:
    struct UserInfo {
        int userId = 0;
        QString username;
        QString email;
        QString mobile;
        QString token;
        bool loggedIn = false;
    };

    // The singleton, created on the first call; the program never deletes it.
    static CloudService *instance();

    explicit CloudService(QObject *parent = nullptr);
    ~CloudService() override;

    bool isLoggedIn() const;
    UserInfo currentUser() const;
    // The settings file of the session keys (group "cloud/"), shared with the
    // login panel and the stored team scope.
    QSettings *settings() const;
    // The captcha session of this run: sent as "Sid" with every login.
    QString captchaId() const;
    void openForgotPasswordPage();

    // --- Login and stored session
    void login(const QString &username, const QString &password, bool rememberPassword);
    void loginWithCaptcha(const QString &username, const QString &password, const QString &captcha,
                          bool rememberPassword);
    // login() with the user name trimmed and nothing remembered.
    void loginTrimmed(const QString &username, const QString &password);

    bool hasSavedCredentials() const;
    // False after an automatic login was tried in this session, and after
    // another device took the account over (two machines that remember the
    // password must not take it from each other for ever); cleared by the
    // next authenticated session.
    bool canAutoLogin() const;
    bool loginWithSavedCredentials();
    bool tryAutoLoginOnce();

    // A quick test of the stored keys, without decrypting.
    bool hasStoredToken() const;
    // The account of the stored session (id and name only), as
    // restoreSessionFromToken() will take it; empty without a stored token.
    UserInfo storedSessionUser() const;
    // Restores the stored session (and renews its token at once). False when
    // there is none, or it is expired, unreadable or not a token.
    bool restoreSessionFromToken();

    static bool isAccountLockedMessage(const QString &text);

    // --- Renewal, heartbeat, expiry, logout
    void scheduleSessionRefresh();
    void stopSessionRefresh();
    // 0: the next daily slot.
    void scheduleActivityHeartbeat(int delayMs);
    void stopActivityHeartbeat();
    QString activityHeartbeatKey() const;
    void logout();
    void clearLocalSession();

    // A number from 0 to 86,399,999 derived from the text (SHA-256).
    static int dailySlotOffsetMs(const QString &text);
    // The renewal delay for a token expiring at expMs after `failures`
    // consecutive failed renewals; -1 when no renewal is to be scheduled.
    static qint64 sessionRefreshDelayMs(qint64 expMs, qint64 nowMs, int failures);
    // The delay until the next heartbeat of the device, given the date of the
    // last successful report ("yyyy-MM-dd", may be empty) and the time now.
    static qint64 activityHeartbeatDelayMs(const QString &deviceId, const QString &lastReportDate,
                                           const QDateTime &now);

    // --- Registration and verification codes
    void sendEmailRegisterCode(const QString &email);
    void sendSmsRegisterCode(const QString &mobile, const QString &captcha, const QString &captchaId);
    void verifyEmailCode(const QString &email, const QString &code, int requestId);
    void verifySmsCode(const QString &mobile, const QString &code, int requestId);
    void registerByEmail(const QString &email, const QString &emailCode, const QString &password,
                         const QString &confirmPassword, const QString &captcha, const QString &captchaId);
    void registerByMobile(const QString &mobile, const QString &smsCode, const QString &password,
                          const QString &confirmPassword, const QString &captcha, const QString &captchaId);
    void openRegisterPage();

    // --- Account context
    void refreshAccountContext();
    // For a caller that has just changed the account's team: a request
    // already running may have been answered before the change, so its reply
    // is not reported and a new request follows it.
    void refreshAccountContextAfterChange();
    AccountContext accountContext() const;
    bool isAccountContextLoaded() const;
    bool isTeamOnlyMember() const;
    void parseAccountContext(const QJsonObject &data);

    // --- Team operations (CloudServiceTeams.cpp). Each ends in exactly one
    // result signal, except a read whose path is already in flight: that
    // caller gets the result of the running read.
    void fetchTeamInfo(bool forceRefresh = false);
    void fetchTeamMembers(bool forceRefresh = false);
    void fetchTeamInvites(bool forceRefresh = false);
    void createTeam(const QString &name, const QString &description, const QString &policy);
    void removeTeamMember(int memberId);
    void leaveTeam();
    void updateTeamContentPolicy(const QString &policy);
    void acceptTeamInvite(const QString &inviteCode);

    // The success test of the team replies: HTTP 2xx with "code" 1 or 200.
    // *message is "msg", else "message"; a failure without either takes the
    // error text, else a network failure text.
    static bool evaluateRawReply(int httpStatus, const QJsonObject &envelope, const QString &error,
                                 QString *message);
    // A team cache fetched at fetchTime still answers reads at now: fewer
    // than 15 whole seconds have passed (a time in the future counts as fresh).
    static bool isTeamCacheFresh(const QDateTime &fetchTime, const QDateTime &now);
    bool isTeamCacheFresh(const QDateTime &fetchTime) const;
    // An invite code as the cloud issues it: 8 characters of A-Z and 0-9.
    static bool isValidInviteCode(const QString &code);

public slots:
    // The login reply: status as reported for the request (-1 when it failed
    // in transport or with an HTTP error), the whole envelope, the error text.
    void onLoginRequestFinished(int httpStatus, const QJsonObject &data, const QString &error);
    void onApiLoginSuccess(const QJsonObject &data);
    void onApiLoginFailed(const QString &error);
    void requestSessionRefresh();
    void requestActivityHeartbeat();
    void onAuthenticationExpired();

signals:
    void loginSuccess(const CloudService::UserInfo &userInfo);
    void loginFailed(const QString &error);
    void sessionReady(const CloudService::UserInfo &userInfo, const AccountContext &context);
    void sessionFailed(const QString &reason);
    void captchaRequired();
    void loginExpired(const QString &kickedMessage = QString());

    void registerCodeSent(const QString &message);
    void registerCodeFailed(const QString &error);
    void smsRegisterCaptchaRequired(const QString &captchaId);
    void emailRegisterCodeVerifyFinished(int requestId, bool success, const QString &message);
    void smsRegisterCodeVerifyFinished(int requestId, bool success, const QString &message);
    void registerCaptchaRequired(const QString &captchaId);
    void registerSucceeded(const QString &account, const QString &password, bool authenticated);
    void registerFailed(const QString &error);

    void accountContextUpdated(const AccountContext &context);
    void accountContextRefreshFailed(const QString &reason);

    void teamInfoFetched(bool success, const QJsonObject &team, const QString &message);
    void teamMembersFetched(bool success, const QJsonArray &members, const QString &message);
    void teamInvitesFetched(bool success, const QJsonArray &invites, const QString &message);
    void teamCreated(bool success, const QJsonObject &team, const QString &message);
    void teamMemberRemoved(bool success, int memberId, const QString &message);
    void teamLeft(bool success, const QString &message);
    void teamContentPolicyUpdated(bool success, const QString &policy, const QString &message);
    void teamInviteFinished(bool success, const QString &message);

private:
    // What a reply handler waits for; a login drops them all.
    enum class PendingKind { Login, Renewal, Heartbeat, AccountContext, EmailCode, SmsCode, Registration };
    using ReplyHandler = std::function<void(const ApiManager::Outcome &)>;

    ApiManager *api() const;
    // Sends an endpoint request and hands its own outcome to the handler,
    // unless a login drops the handler first. False when nothing was sent.
    bool sendTracked(PendingKind kind, ApiManager::ApiEndpoint endpoint, ApiManager::HttpMethod method,
                     const QJsonObject &body, const QMap<QString, QString> &headers, ReplyHandler handler);
    // Forgets every handler still waiting and clears what they guarded.
    void dropPendingReplies();

    void sendLogin(const QString &username, const QString &password, bool rememberPassword,
                   const QString *captcha);
    void beginSessionAttempt();
    void failPendingSession(const QString &reason);
    void parseUserInfo(const QJsonObject &reply);
    void applyAuthenticatedSession(bool fromPasswordLogin);
    void saveSessionToken();
    void clearStoredSession();
    void regenerateCaptchaId();
    // The remembered login name and password; false when either is missing
    // or the password cannot be read back.
    bool readSavedCredentials(QString *loginName, QString *password) const;
    QString webPageBase() const;

    void onRenewalReply(const ApiManager::Outcome &outcome);
    void onHeartbeatReply(const ApiManager::Outcome &outcome);
    void onDeviceKickedByOther(const QString &message);

    void onAccountContextReply(quint64 requestSeq, quint64 attemptId, int userId,
                               const ApiManager::Outcome &outcome);
    void onAccountContextTimeout();
    // The team operations keep caches keyed by team; they start over when the
    // team or the account type changes and when the session ends (then the
    // reads in flight are forgotten too and their replies fill no cache).
    void invalidateTeamCaches();

    // One team cache: the payload as the cloud sent it, when it was fetched,
    // the team it belongs to.
    struct TeamCache {
        QJsonValue payload;
        QDateTime fetchedAt;
        int teamId = 0;
        bool valid = false;
    };
    enum class TeamRead { Info, Members, Invites };
    void invalidateTeamInfoCache();
    void invalidateTeamMembersCache();
    void invalidateTeamInvitesCache();
    void fetchTeamRead(TeamRead which, bool forceRefresh);
    void onTeamReadReply(TeamRead which, const QString &path, int teamId, ApiManager::RequestId id,
                         quint64 generation, const ApiManager::Outcome &outcome);
    TeamCache &teamCache(TeamRead which);
    void emitTeamRead(TeamRead which, bool success, const QJsonValue &payload, const QString &message);
    // Sends a tracked raw request and hands its own outcome to the handler;
    // null when nothing was sent (no handler is kept then).
    QNetworkReply *sendTeamRequest(const QString &path, ApiManager::HttpMethod method, const QJsonObject &body,
                                   std::function<void(const ApiManager::Outcome &)> handler);
    // A team write: the reply judged and logged under `method`, then done(ok,
    // message, outcome); a request that could not be sent ends in done with the
    // network failure text.
    void sendTeamWrite(const char *method, const QString &path, ApiManager::HttpMethod httpMethod,
                       const QJsonObject &body,
                       std::function<void(bool, const QString &, const ApiManager::Outcome &)> done);
    void sendAcceptTeamInviteRequest(const QString &code, bool useLegacyPath);

    // Sends a registration; the reply goes to handleRegisterReply.
    void sendRegistration(const QJsonObject &body, const QString &account, const QString &password,
                          const QString &captchaId, bool email);
    void handleRegisterReply(const ApiManager::Outcome &outcome, const QString &account, const QString &password,
                             const QString &captchaId, bool logEmail);
    void sendCodeCheck(const QString &path, const QString &addressField, const QString &address,
                       const QString &code, int requestId, bool email);

    static CloudService *s_instance;

    QSettings *m_settings = nullptr;
    QString m_apiBaseUrl;
    UserInfo m_currentUser;

    AccountContext m_accountContext;
    bool m_accountContextLoaded = false;
    qint64 m_accountContextRequestedAt = 0;
    quint64 m_accountContextSeq = 0;
    bool m_accountContextInFlight = false;
    bool m_accountContextRefreshQueued = false;  // see refreshAccountContextAfterChange
    QTimer *m_accountContextTimer = nullptr;

    bool m_sessionAttemptPending = false;
    quint64 m_sessionAttemptId = 0;

    QTimer *m_renewalTimer = nullptr;
    bool m_renewalInFlight = false;
    int m_renewalFailures = 0;
    QTimer *m_heartbeatTimer = nullptr;
    bool m_heartbeatInFlight = false;

    bool m_pendingRemember = false;
    QString m_pendingLoginName;
    QString m_pendingPassword;

    bool m_emailCodeInFlight = false;
    bool m_smsCodeInFlight = false;
    bool m_registrationInFlight = false;

    QString m_captchaId;
    bool m_expiryHandled = false;
    bool m_autoLoginAttempted = false;
    bool m_kickedByOtherDevice = false;
    QString m_pendingKickMessage;

    QHash<ApiManager::RequestId, PendingKind> m_pendingReplies;

    TeamCache m_teamInfoCache;
    TeamCache m_teamMembersCache;
    TeamCache m_teamInvitesCache;
    QHash<QString, ApiManager::RequestId> m_teamReadsInFlight;  // read path -> its request
    quint64 m_teamSessionGeneration = 0;
};

Q_DECLARE_METATYPE(CloudService::UserInfo)
