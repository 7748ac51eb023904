#pragma once

// The one owner of the program's system-wide hotkeys: the hotkey text format
// (static helpers, usable without an instance), the four function hotkeys
// (dock search bar, dock AI recommendation, show/hide, top-edge auto-hide),
// the per-script hotkeys in their three binding kinds (system hotkey,
// lone-modifier hook, two-key chord hook), and the link to the input hook
// thread and the in-application fallback.
//
// The script side reaches the rest of the program through a Host of plain
// callbacks: where the scripts with hotkeys come from, which windows the hook
// treats as targets, and what a pressed script hotkey does. Every press also
// emits hotkeyDispatchRequested.

#include "platform/Types.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;
class WindowManager;
class LocalHotkeyManager;
class InputHookThread;
class ScriptHotkeyPopup;
struct Script;

struct ScriptHotkeyFailure
{
    int scriptId = 0;
    QString title;
    QString hotkey;
};

class GlobalHotkeyManager : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;

    // What the hotkeys use of the rest of the program. Any member may be empty.
    struct Host
    {
        // The scripts that carry a hotkey text, in load order.
        std::function<QList<Script>()> scriptsWithHotkeys;
        // A script hotkey was pressed: send its scripts (one at once, several
        // through the popup). window is 0 when the usual target resolution applies.
        std::function<void(const QString &hotkey, WindowId window)> dispatchHotkeyScripts;
        std::function<WindowId()> dockTargetWindow;
        std::function<WindowId()> lastTargetWindow;
        // For the hook thread's window tests; must outlive the manager.
        WindowManager *windowManager = nullptr;
    };

    // Function hotkey ids.
    static constexpr int kDockSearchBarId = 0xBEEF;
    static constexpr int kDockAiRecommendId = 0xBEE0;
    static constexpr int kWindowToggleId = 0xBED0;
    static constexpr int kTopEdgeAutoHideId = 0xBED1;
    static constexpr int kTrialId = 0x2FFE;

    GlobalHotkeyManager(const Host &host, QWidget *mainWindow);
    ~GlobalHotkeyManager() override;

    static GlobalHotkeyManager *instance();

    // ---- hotkey text format
    static bool parseHotkey(const QString &text, uint *modifiers, uint *virtualKey);
    static bool parseChordHotkey(const QString &text, uint *leadVk, uint *trailVk);
    static bool isValidHotkey(const QString &text);
    static QString effectiveDockSearchBarHotkey(const QString &configured);
    static QString effectiveDockAiRecommendHotkey(const QString &configured);
    static QString effectiveWindowToggleHotkey(const QString &configured);
    static QString effectiveTopEdgeAutoHideHotkey(const QString &configured);
    static bool functionHotkeyConflict(const QString &text, QString *functionName);
    static bool isModifierName(const QString &name);
    static bool isChordKeyName(const QString &name);
    // The key names with their virtual-key codes, and the modifier words with their flags.
    static const QMap<QString, uint> &keyNameTable();
    static const QMap<QString, uint> &modifierTable();

    // ---- function hotkeys
    void setScriptManager(QObject *scriptManager);
    bool isGlobalHotkeysEnabled() const { return m_enabled; }
    void setGlobalHotkeysEnabled(bool on);

    void registerDockSearchBarHotkey();
    void registerDockAiRecommendHotkey();
    void registerWindowToggleHotkey();
    void registerTopEdgeAutoHideHotkey();
    void unregisterDockSearchBarHotkey();
    void unregisterDockAiRecommendHotkey();
    void unregisterWindowToggleHotkey();
    void unregisterTopEdgeAutoHideHotkey();
    void setDockSearchBarHotkey();
    void setDockAiRecommendHotkey();
    void setWindowToggleHotkey();
    void setTopEdgeAutoHideHotkey();
    void registerMissingFunctionHotkeys();

    static QString dockSearchBarHotkey();
    static QString dockAiRecommendHotkey();
    static QString windowToggleHotkey();
    static QString topEdgeAutoHideHotkey();

    static bool canRegisterSystemHotkey(uint modifiers, uint virtualKey, QString *error);
    bool registerSystemHotkey(int id, uint modifiers, uint virtualKey);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    // The main window's native window was re-created: the system hotkeys
    // move from the old id to the new.
    bool eventFilter(QObject *watched, QEvent *event) override;

    // ---- script hotkeys
    bool registerScriptHotkey(int scriptId, const QString &hotkey);
    bool unregisterScriptHotkey(int scriptId);
    void unregisterAllScriptHotkeys();
    bool isHotkeyInUse(const QString &hotkey) const;
    QMap<int, QString> scriptHotkeyBindings() const { return m_hotkeyByScript; }
    QList<int> scriptIdsForHotkey(const QString &hotkey) const { return m_scriptsByHotkey.value(hotkey); }
    QList<ScriptHotkeyFailure> failedScriptHotkeys() const { return m_failed; }
    int failedScriptHotkeyCount() const { return m_failedCount; }
    void setActivePopup(ScriptHotkeyPopup *popup);
    ScriptHotkeyPopup *activePopup() const;
    LocalHotkeyManager *localManager() const { return m_local; }

public slots:
    void reloadHotkeys();

signals:
    void dockSearchBarActivateRequested();
    void dockAiRecommendRequested();
    void windowToggleRequested();
    void topEdgeAutoHideToggleRequested();
    void dockSearchBarHotkeyRegistrationChanged(bool registered, const QString &error);
    void dockAiRecommendHotkeyRegistrationChanged(bool registered, const QString &error);
    void windowToggleHotkeyRegistrationChanged(bool registered, const QString &error);
    void topEdgeAutoHideHotkeyRegistrationChanged(bool registered, const QString &error);

    void hotkeyRegistered(int scriptId, const QString &hotkey);
    void hotkeyUnregistered(int scriptId);
    void hotkeyConflict(int scriptId, const QString &hotkey, const QString &message);
    void hotkeysReloadFinished(int registeredCount, int failedCount);
    // A script hotkey press reached dispatch (after the popup check), with the
    // scripts bound to it now.
    void hotkeyDispatchRequested(const QString &hotkey, const QList<int> &scriptIds, WindowId window);

private:
    enum Function { DockSearchBar, DockAiRecommend, WindowToggle, TopEdgeAutoHide, FunctionCount };
    struct FunctionState
    {
        bool registered = false;
        uint registeredModifiers = 0;
        uint registeredVk = 0;
        uint attemptedModifiers = 0;
        uint attemptedVk = 0;
        QString error;
    };
    struct Chord
    {
        uint lead = 0;
        uint trail = 0;
    };

    static bool resolveFunctionHotkey(int function, const QString &configured, QString *resolved, uint *modifiers,
                                      uint *virtualKey);
    static QString configuredFunctionHotkey(int function);
    static QString functionDisplayName(int function);
    void registerFunction(int function);
    void unregisterFunction(int function);
    void reapplyFunction(int function);
    void emitFunctionRegistration(int function, bool registered, const QString &error);
    void emitFunctionRequest(int function);

    bool bindSystemHotkey(const QString &text, uint modifiers, uint vk, uint lead, uint trail);
    void releaseHotkeyBinding(const QString &text);
    void rebuildHookSnapshot();
    void pushHookTargets();
    void onScriptHotkeyFromHook(const QString &hotkey, WindowId window);
    // pressedAt: the window system's stamp of the press, where it has one.
    void scheduleHotkeyDispatch(const QString &hotkey, WindowId window,
                                std::optional<quint32> pressedAt = std::nullopt);
    void dropAllSystemScriptHotkeys();
    void onPopupKey(int vk);
    void onPopupMouse(int x, int y);
    void moveToWindow(WindowId window);

    bool m_isInstance = false;
    Host m_host;
    QObject *m_scriptManager = nullptr;
    LocalHotkeyManager *m_local = nullptr;
    InputHookThread *m_hook = nullptr;
    QTimer m_targetTimer;
    WindowId m_window = 0;
    QPointer<QWidget> m_mainWindow;
    bool m_enabled = true;
    QPointer<ScriptHotkeyPopup> m_activePopup;

    QMap<QString, QList<int>> m_scriptsByHotkey;
    QMap<int, QString> m_hotkeyByScript;
    QMap<QString, int> m_systemIds;
    QMap<int, QString> m_systemTexts;
    QMap<uint, QString> m_singleModifiers;
    QMap<QString, Chord> m_chords;
    int m_nextId = 1;
    QList<ScriptHotkeyFailure> m_failed;
    int m_failedCount = 0;

    FunctionState m_functions[FunctionCount];

    static GlobalHotkeyManager *s_instance;
};
