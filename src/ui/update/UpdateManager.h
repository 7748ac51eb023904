#pragma once

#include "app/TrayController.h"
#include "cloud/ApiManager.h"

#include <QDateTime>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <optional>

#include "ui/update/AppUpdateDialog.h"

// Asks the cloud whether a newer version of the program exists, decides
// whether the user is told, and shows the new-version dialog and acts on its
// choice: open the download address, skip the version, remind two days later.
// There is no installer: updating opens the download address in the system's
// handler, and only an https address (or, against a loopback test server, a
// loopback http address) is ever opened; an offer with any other address is
// treated as an unusable reply.
//
// The automatic check (checkForUpdatesIfDue) runs at most once a day and not
// while the user deferred the prompt; a check the user asks for always asks.
// The choices and the last check time live in the per-user settings file
// ("update/last_check_at", "update/ignored_version", "update/defer_until").
//
// Each check ends in exactly one of: updateOffered plus updateAvailable (and
// the dialog), noUpdate (a readable reply that offers nothing newer for this
// program, or a skipped version), or checkFailed (no reply, an HTTP error, an
// empty, unreadable or refusing reply, an unusable offer). Replies are matched
// to their own request. When the system cannot open the download address, a
// box says so and shows the address to copy.
//
// GUI thread only.
class UpdateManager : public TrayUpdateCheck
{
    Q_OBJECT

public:
    struct UpdateInfo
    {
        bool enforce = false;        // only the JSON number 1
        QVersionNumber newVersion;
        QString downloadUrl;
        qint64 packageSize = 0;      // bytes
        QString upgradeText;         // plain text
        QString oldVersion;          // pattern of the versions it is for; empty: all
    };

    static constexpr int kDeferHours = 48;
    static constexpr qint64 kCheckIntervalSecs = 86400;

    // The program's one instance (on ApiManager::instance()).
    static UpdateManager *instance();

    explicit UpdateManager(ApiManager *api = nullptr, QObject *parent = nullptr);
    ~UpdateManager() override;

    // The automatic check: asks when a check is due and not deferred.
    void checkForUpdatesIfDue();
    void checkForUpdates(bool recordCheckTime) override;

    // The running program's version (QCoreApplication::applicationVersion
    // unless set).
    void setCurrentVersion(const QString &version) { m_currentVersion = version; }
    QString currentVersion() const;

    AppUpdateDialog *currentDialog() const { return m_currentDialog; }
    // The box that shows the download address the system could not open;
    // null when none is shown.
    QWidget *unopenedAddressBox() const { return m_addressBox; }

    // The offer of a reply envelope; nothing when it is unusable.
    static std::optional<UpdateInfo> parseUpdateInfo(const QJsonObject &envelope);
    static bool matchesVersionPattern(const QString &pattern, const QVersionNumber &version);
    static bool matchVersionSegment(const QString &piece, int value);
    // Whether a download address may be handed to the system: https with a
    // host; http only to a loopback host while the API itself is on loopback.
    static bool isDownloadUrlAllowed(const QUrl &url, const QUrl &apiBase);

    bool isCheckDue() const;
    bool isDeferred() const;
    void deferUpdate(int hours);
    void markChecked();
    void setIgnoredVersion(const QString &version);
    bool isVersionIgnored(const QString &version) const;

signals:
    // Emitted just before the dialog opens (and before updateAvailable).
    void updateOffered(const UpdateManager::UpdateInfo &info);

private:
    void onRequestFinished(const ApiManager::Outcome &outcome, bool recordCheckTime);
    void showUpdateDialog(const UpdateInfo &info);
    void showUnopenedAddress(const QUrl &url);
    QDateTime now() const;
    ApiManager *api() const;

    QPointer<ApiManager> m_api;
    QPointer<AppUpdateDialog> m_currentDialog;
    QPointer<QWidget> m_addressBox;
    QString m_currentVersion;
};

Q_DECLARE_METATYPE(UpdateManager::UpdateInfo)
