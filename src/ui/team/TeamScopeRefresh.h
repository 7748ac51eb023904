#pragma once

#include "ui/team/TeamFormat.h"

#include <QObject>

class QTimer;

// The refresh that follows a change of the user's team (a team created or
// joined, a content policy changed): it asks the cloud for the account
// context again and then has the library rebuilt when the team scope changed
// (an ordinary sync when it did not). Without an answer within 8 s, or when
// the request fails, it decides from the context it had when the change
// began: a rebuild unless the user owned a team then.
//
// The refresh belongs to the program, not to the settings window where the
// change was made: it runs to its end when that window closes first. One
// instance, a child of the application object. GUI thread only.
class TeamScopeRefresh : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 8000;

    static TeamScopeRefresh *instance();

    // A change may have altered the team scope. Two changes in a row are
    // one refresh: the baseline stays the context before the first, and the
    // time-out starts over.
    void begin();
    bool isPending() const { return m_pending; }
    QTimer *timeoutTimer() const { return m_timer; }

signals:
    // The pending refresh ended: answered is true when the new account
    // context came (the sync was asked with the flag it gives), false after
    // a failure or the time-out (the sync was asked from the baseline).
    void finished(bool answered);

private:
    explicit TeamScopeRefresh(QObject *parent);
    void onAccountContextUpdated();
    void fallBack(const QString &why);

    QTimer *m_timer = nullptr;
    bool m_pending = false;
    TeamFormat::ScopeBaseline m_baseline;
};
