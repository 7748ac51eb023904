#pragma once

// Script hotkeys inside the program's own windows, used while system-wide
// hotkeys are switched off: modifier combinations and single keys become
// QShortcuts; two-key chords (such as A+S) are recognised by an
// application-wide event filter that holds back the first key of a possible
// chord and replays it when no chord follows.

#include "platform/Types.h"

#include <QKeySequence>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>

class QShortcut;
class QWidget;
struct Script;

class LocalHotkeyManager : public QObject
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;

    struct Host
    {
        std::function<QList<Script>()> scriptsWithHotkeys;
        std::function<void(const QString &hotkey, WindowId window)> dispatchHotkeyScripts;
    };

    LocalHotkeyManager(const Host &host, QWidget *window);
    ~LocalHotkeyManager() override;

    bool registerHotkey(int scriptId, const QString &hotkey);
    bool unregisterHotkey(int scriptId);
    void unregisterAllHotkeys();
    void setScriptManager(QObject *scriptManager) { m_scriptManager = scriptManager; }

    // The Qt key sequence of a hotkey text built from the key table; empty
    // when the text has no Qt form (a lone side-specific modifier, a chord).
    static QKeySequence keySequenceFor(const QString &hotkey);

    QMap<int, QString> bindings() const { return m_hotkeyByScript; }
    bool hasHotkey(const QString &hotkey) const;
    QShortcut *shortcutFor(const QString &hotkey) const { return m_shortcutByHotkey.value(hotkey); }

public slots:
    void reloadHotkeys();
    void onHotkeyTriggered();

signals:
    void hotkeyRegistered(int scriptId, const QString &hotkey);
    void hotkeyUnregistered(int scriptId);
    void hotkeyConflict(int scriptId, const QString &hotkey, const QString &message);
    // A local hotkey fired (shortcut or chord); emitted right before its
    // scripts are dispatched.
    void hotkeyDispatchRequested(const QString &hotkey);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    bool findChordHotkey(int keyA, int keyB, QString *out) const;
    bool isApplicationWidget(QWidget *widget) const;
    void flushPendingChordKey();
    void dispatch(const QString &hotkey);
    void installFilter();
    void removeFilter();

    Host m_host;
    QPointer<QWidget> m_window;
    QObject *m_scriptManager = nullptr;
    QMap<QString, QList<int>> m_scriptsByHotkey;
    QMap<int, QString> m_hotkeyByScript;
    QMap<QString, QShortcut *> m_shortcutByHotkey;
    QMap<QShortcut *, QString> m_hotkeyByShortcut;
    QMap<QString, QPair<int, int>> m_chords;
    bool m_filterInstalled = false;

    int m_pendingKey = 0;
    bool m_chordFired = false;
    int m_pendingQtKey = 0;
    QString m_pendingText;
    bool m_replaying = false;
    int m_swallowedRelease = 0;
};
