#pragma once

// The small always-on-top card that lets the agent choose among the scripts
// that share a pressed hotkey: digits 1 to 9, Up/Down and Space/Enter, or the
// mouse; Esc or a press outside closes it. It never takes the focus: while it
// is shown, GlobalHotkeyManager forwards the keys and outside presses that
// the input hook thread reports.

#include "core/Script.h"
#include "platform/Types.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class GlobalHotkeyManager;
class QLabel;
class QListWidget;
class ScriptListItem;

class ScriptHotkeyPopup : public QWidget
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;
    // Sends one whole script into a window; true when the send started.
    using SendFunction = std::function<bool(const Script &script, WindowId target)>;

    ScriptHotkeyPopup(SendFunction send, GlobalHotkeyManager *hotkeyManager, QWidget *parent = nullptr);
    ~ScriptHotkeyPopup() override;

    void showPopup(const QString &hotkey, const QList<Script> &scripts, WindowId target, int bottomOffset);
    bool handleKey(int virtualKey, int message);
    bool handleMouseDown(int x, int y);
    void hidePopup();

    int currentIndex() const { return m_current; }
    int rowCount() const { return m_rows.size(); }
    QString hintText() const;
    QString badgeText() const;
    static QString formatHotkeyBadgeText(const QString &hotkey);
    static int rowHeight();

public slots:
    void sendCurrentSelection();
    void onFollowTimer();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildList();
    void updateHint();
    void updateSelection();
    void positionPopup();
    bool containsGlobalPoint(int x, int y) const;

    SendFunction m_send;
    QPointer<GlobalHotkeyManager> m_manager;
    QLabel *m_badge = nullptr;
    QLabel *m_hint = nullptr;
    QListWidget *m_list = nullptr;
    QList<ScriptListItem *> m_rows;
    QList<Script> m_scripts;
    QString m_hotkey;
    WindowId m_target = 0;
    int m_bottomOffset = 0;
    int m_current = 0;
    QTimer m_followTimer;
    bool m_filterInstalled = false;
};
