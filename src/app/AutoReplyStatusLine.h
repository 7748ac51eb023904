#pragma once

// The main window's view of unattended auto-reply, written into the status
// bar's label:
//  - while auto-reply runs, an idle line names the watched chat clients,
//    their reply mode and the check period (kept up by a 1.5 s heartbeat);
//  - each progress or outcome report of a client replaces it ("[client]
//    report"), errors in red with the reason first ("reason [client]");
//    an error holds for 5 s, a routine outcome for 3 s, then the idle line
//    returns (other reports stay until the next one);
//  - while an AI reply of QQ, WeChat, WeCom or DingTalk is being worked out,
//    the line counts the seconds;
//  - errors of one client within 5 s of the last shown one are dropped;
//  - while a client's replies are held because its chat input cannot be
//    read, a button beside the line lets the next reply of each such client
//    go without the read (AutoReplyManager::replyAnyway).
// Switching auto-reply on with no client ticked asks whether to open the
// settings (settingsRequested).
//
// Timers run on the platform clock. GUI thread only.

#include "autoreply/AutoReplyManager.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QLabel;

namespace tivra::platform {
class Timer;
}

class AutoReplyStatusLine : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHeartbeatMs = 1500;
    static constexpr int kThinkingTickMs = 1000;
    static constexpr int kErrorHoldMs = 5000;
    static constexpr int kOutcomeHoldMs = 3000;
    static constexpr int kErrorThrottleMs = 5000;

    explicit AutoReplyStatusLine(QLabel *label, QObject *parent = nullptr);

    // Follows manager's reports (null: none; a previous manager is let go).
    void setManager(AutoReplyManager *manager);
    AutoReplyManager *manager() const { return m_manager; }
    // The "reply anyway" button beside the line (null: none).
    void setReplyAnywayButton(QAbstractButton *button);

    // The idle line for the manager's current settings (empty when it does
    // not run or no client is enabled).
    QString idleText() const;

signals:
    // The user chose to open the auto-reply settings from the prompt.
    void settingsRequested();

public slots:
    void onAutoReplyNoPlatformEnabled();
    void onAutoReplyError(const QString &platform, const QString &error);
    void onAutoReplyStatus(const QString &platform, const QString &status);
    // A manual send ended short (ScriptController::sendEndedShort): the
    // reason in red, held as an error is.
    void onSendEndedShort(const QString &reason);
    void updateAutoReplyIdleStatusBar();
    void startAutoReplyIdleHeartbeatAndRefresh();
    void retranslate();

private:
    bool isRunning() const;
    void onStatusChanged(bool running);
    void onConfigurationChanged();
    void onAiThinkingTimerUpdate();
    void onHeartbeat();
    void clearOrIdle();
    // The clients whose replies wait because their input cannot be read.
    QStringList heldUnreadable() const;
    void refreshReplyAnyway();
    void onReplyAnyway();
    void stopThinking();
    int holdFor(const QString &status, bool error) const;
    QString nameOf(const QString &platform) const;
    int thinkingSeconds() const;

    QPointer<QLabel> m_label;
    QPointer<QAbstractButton> m_replyAnyway;
    QPointer<AutoReplyManager> m_manager;
    tivra::platform::Timer *m_heartbeat = nullptr;
    tivra::platform::Timer *m_thinkingTimer = nullptr;
    qint64 m_thinkingStartedMs = 0;
    QString m_thinkingPlatform;
    QHash<QString, qint64> m_lastErrorAt;  // wall ms of the last error shown per client
};
