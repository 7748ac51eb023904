#include "dock/GlobalHotkeyManager.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "dock/InputHookThread.h"
#include "dock/LocalHotkeyManager.h"
#include "dock/ScriptHotkeyPopup.h"
#include "platform/Errors.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/ManualSendLock.h"
#include "sending/WindowManager.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDebug>
#include <QEvent>
#include <QWidget>

namespace w32 = tivra::platform::w32;
using tivra::platform::WindowId;

GlobalHotkeyManager *GlobalHotkeyManager::s_instance = nullptr;

namespace {

struct FunctionInfo
{
    int id;
    const char *prefix;
    const char *failure;
};

const char *const kDockFailure = QT_TRANSLATE_NOOP(
    "GlobalHotkeyManager", "快捷键 %1 已被其他程序占用（系统热键先到先得）。请更换 Tivra 快捷键，或关闭占用方后重新吸附再试。");
const char *const kWindowFailure = QT_TRANSLATE_NOOP(
    "GlobalHotkeyManager", "快捷键 %1 已被其他程序占用（系统热键先到先得）。请更换 Tivra 快捷键，或关闭占用方后再试。");

const FunctionInfo kInfo[] = {
    {GlobalHotkeyManager::kDockSearchBarId, "【吸附搜索栏热键】", kDockFailure},
    {GlobalHotkeyManager::kDockAiRecommendId, "【吸附 AI 推荐热键】", kDockFailure},
    {GlobalHotkeyManager::kWindowToggleId, "【显示/隐藏主界面热键】", kWindowFailure},
    {GlobalHotkeyManager::kTopEdgeAutoHideId, "【贴顶隐藏热键】", kWindowFailure},
};

// Keys that type something or edit text: bound alone system-wide they would
// stop working in every program while this one runs.
bool isTypingKey(uint vk)
{
    return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || (vk >= 0x21 && vk <= 0x24) || vk == 0x2D
           || vk == 0x2E;
}

} // namespace

GlobalHotkeyManager::GlobalHotkeyManager(const Host &host, QWidget *mainWindow)
    : QObject(mainWindow)
    , m_host(host)
{
    if (s_instance) {
        qWarning().noquote() << "【热键初始化】GlobalHotkeyManager::GlobalHotkeyManager - 已存在实例，跳过重复初始化";
        qWarning().noquote() << "【热键初始化】GlobalHotkeyManager::GlobalHotkeyManager - 当前实例不会接管全局快捷键功能";
        return;
    }
    m_enabled = AppSettings::instance().hotkeyGlobalEnabled();
    QCoreApplication::instance()->installNativeEventFilter(this);

    if (mainWindow) {
        m_window = static_cast<WindowId>(mainWindow->winId());
        m_mainWindow = mainWindow;
        mainWindow->installEventFilter(this);
        LocalHotkeyManager::Host localHost;
        localHost.scriptsWithHotkeys = m_host.scriptsWithHotkeys;
        localHost.dispatchHotkeyScripts = m_host.dispatchHotkeyScripts;
        m_local = new LocalHotkeyManager(localHost, mainWindow);
        connect(m_local, &LocalHotkeyManager::hotkeyRegistered, this, &GlobalHotkeyManager::hotkeyRegistered);
        connect(m_local, &LocalHotkeyManager::hotkeyUnregistered, this, &GlobalHotkeyManager::hotkeyUnregistered);
        connect(m_local, &LocalHotkeyManager::hotkeyConflict, this, &GlobalHotkeyManager::hotkeyConflict);
    } else {
        qWarning().noquote() << "【热键初始化】❌ 无法获取主窗口句柄！";
    }

    m_hook = InputHookThread::instance();
    m_hook->setWindowManager(m_host.windowManager);
    connect(m_hook, &InputHookThread::scriptHotkeyTriggered, this, &GlobalHotkeyManager::onScriptHotkeyFromHook,
            Qt::QueuedConnection);
    connect(m_hook, &InputHookThread::popupKeyPressed, this, &GlobalHotkeyManager::onPopupKey, Qt::QueuedConnection);
    connect(m_hook, &InputHookThread::popupMouseDown, this, &GlobalHotkeyManager::onPopupMouse,
            Qt::QueuedConnection);

    m_targetTimer.setInterval(500);
    m_targetTimer.setSingleShot(false);
    connect(&m_targetTimer, &QTimer::timeout, this, &GlobalHotkeyManager::pushHookTargets);

    s_instance = this;
    m_isInstance = true;
    reloadHotkeys();
}

GlobalHotkeyManager::~GlobalHotkeyManager()
{
    if (!m_isInstance)
        return;
    m_targetTimer.stop();
    dropAllSystemScriptHotkeys();
    // The function hotkeys too: on X the grabs belong to the connection,
    // which outlives this window.
    for (int f = 0; f < FunctionCount; ++f)
        unregisterFunction(f);
    if (m_hook) {
        m_hook->setSnapshot(std::make_shared<const InputHookThread::Snapshot>());
        m_hook->setHookTargets(0, 0);
        m_hook->setKeyboardHookWanted(false);
        m_hook->setMouseHookWanted(false);
        m_hook->setWindowManager(nullptr);
        // The hook thread lives as long as the hotkeys: it is stopped and
        // joined here, within its bound, as the main window goes.
        disconnect(m_hook, nullptr, this, nullptr);
        m_hook = nullptr;
        InputHookThread::destroyInstance();
    }
    QCoreApplication::instance()->removeNativeEventFilter(this);
    s_instance = nullptr;
}

GlobalHotkeyManager *GlobalHotkeyManager::instance()
{
    return s_instance;
}

void GlobalHotkeyManager::setScriptManager(QObject *scriptManager)
{
    m_scriptManager = scriptManager;
    if (m_local)
        m_local->setScriptManager(scriptManager);
}

// ------------------------------------------------------------ function hotkeys

void GlobalHotkeyManager::registerFunction(int f)
{
    FunctionState &st = m_functions[f];
    if (!m_window || st.registered)
        return;
    QString text;
    uint mods = 0, vk = 0;
    resolveFunctionHotkey(f, configuredFunctionHotkey(f), &text, &mods, &vk);
    st.attemptedModifiers = mods;
    st.attemptedVk = vk;
    const QString prefix = QString::fromUtf8(kInfo[f].prefix);
    if (registerSystemHotkey(kInfo[f].id, mods, vk)) {
        st.registered = true;
        st.registeredModifiers = mods;
        st.registeredVk = vk;
        st.error.clear();
        qInfo().noquote() << prefix + QStringLiteral("已注册配置 hotkey =") << text << ", modifiers =" << mods
                          << ", vk =" << vk << (f <= DockAiRecommend ? ", mode = RegisterHotKey" : "");
        emitFunctionRegistration(f, true, QString());
    } else {
        st.registered = false;
        st.registeredModifiers = st.registeredVk = 0;
        const QString message = QCoreApplication::translate("GlobalHotkeyManager", kInfo[f].failure).arg(text);
        if (message != st.error) {
            st.error = message;
            qWarning().noquote() << prefix + QStringLiteral("系统热键注册失败，快捷键不可用 hotkey =") << text
                                 << ", modifiers =" << mods << ", vk =" << vk;
            emitFunctionRegistration(f, false, message);
        }
    }
    if (f <= DockAiRecommend)
        rebuildHookSnapshot();
}

void GlobalHotkeyManager::unregisterFunction(int f)
{
    FunctionState &st = m_functions[f];
    if (!st.registered && st.error.isEmpty() && !st.attemptedModifiers && !st.attemptedVk)
        return;
    qInfo().noquote() << QString::fromUtf8(kInfo[f].prefix) + QStringLiteral("注销配置 modifiers =")
                      << st.registeredModifiers << ", vk =" << st.registeredVk;
    if (st.registered && m_window)
        tivra::platform::current().hotkeys().unregisterHotKey(m_window, kInfo[f].id);
    st = FunctionState();
    if (f <= DockAiRecommend)
        rebuildHookSnapshot();
}

void GlobalHotkeyManager::reapplyFunction(int f)
{
    uint mods = 0, vk = 0;
    resolveFunctionHotkey(f, configuredFunctionHotkey(f), nullptr, &mods, &vk);
    const FunctionState &st = m_functions[f];
    if (st.registered && st.attemptedModifiers == mods && st.attemptedVk == vk)
        return;
    unregisterFunction(f);
    registerFunction(f);
}

void GlobalHotkeyManager::emitFunctionRegistration(int f, bool registered, const QString &error)
{
    switch (f) {
    case DockSearchBar:
        emit dockSearchBarHotkeyRegistrationChanged(registered, error);
        break;
    case DockAiRecommend:
        emit dockAiRecommendHotkeyRegistrationChanged(registered, error);
        break;
    case WindowToggle:
        emit windowToggleHotkeyRegistrationChanged(registered, error);
        break;
    default:
        emit topEdgeAutoHideHotkeyRegistrationChanged(registered, error);
        break;
    }
}

void GlobalHotkeyManager::emitFunctionRequest(int f)
{
    switch (f) {
    case DockSearchBar:
        emit dockSearchBarActivateRequested();
        break;
    case DockAiRecommend:
        emit dockAiRecommendRequested();
        break;
    case WindowToggle:
        emit windowToggleRequested();
        break;
    default:
        emit topEdgeAutoHideToggleRequested();
        break;
    }
}

void GlobalHotkeyManager::registerDockSearchBarHotkey() { registerFunction(DockSearchBar); }
void GlobalHotkeyManager::registerDockAiRecommendHotkey() { registerFunction(DockAiRecommend); }
void GlobalHotkeyManager::registerWindowToggleHotkey() { registerFunction(WindowToggle); }
void GlobalHotkeyManager::registerTopEdgeAutoHideHotkey() { registerFunction(TopEdgeAutoHide); }
void GlobalHotkeyManager::unregisterDockSearchBarHotkey() { unregisterFunction(DockSearchBar); }
void GlobalHotkeyManager::unregisterDockAiRecommendHotkey() { unregisterFunction(DockAiRecommend); }
void GlobalHotkeyManager::unregisterWindowToggleHotkey() { unregisterFunction(WindowToggle); }
void GlobalHotkeyManager::unregisterTopEdgeAutoHideHotkey() { unregisterFunction(TopEdgeAutoHide); }
void GlobalHotkeyManager::setDockSearchBarHotkey() { reapplyFunction(DockSearchBar); }
void GlobalHotkeyManager::setDockAiRecommendHotkey() { reapplyFunction(DockAiRecommend); }
void GlobalHotkeyManager::setWindowToggleHotkey() { reapplyFunction(WindowToggle); }
void GlobalHotkeyManager::setTopEdgeAutoHideHotkey() { reapplyFunction(TopEdgeAutoHide); }

void GlobalHotkeyManager::registerMissingFunctionHotkeys()
{
    if (!m_isInstance || !m_window)
        return;
    if (!m_functions[WindowToggle].registered)
        registerFunction(WindowToggle);
    if (!m_functions[TopEdgeAutoHide].registered)
        registerFunction(TopEdgeAutoHide);
    for (int f : {DockSearchBar, DockAiRecommend}) {
        const FunctionState &st = m_functions[f];
        const bool tried = st.attemptedModifiers || st.attemptedVk || !st.error.isEmpty();
        if (!st.registered && tried)
            registerFunction(f);
    }
}

QString GlobalHotkeyManager::dockSearchBarHotkey()
{
    return s_instance ? s_instance->m_functions[DockSearchBar].error : QString();
}

QString GlobalHotkeyManager::dockAiRecommendHotkey()
{
    return s_instance ? s_instance->m_functions[DockAiRecommend].error : QString();
}

QString GlobalHotkeyManager::windowToggleHotkey()
{
    return s_instance ? s_instance->m_functions[WindowToggle].error : QString();
}

QString GlobalHotkeyManager::topEdgeAutoHideHotkey()
{
    return s_instance ? s_instance->m_functions[TopEdgeAutoHide].error : QString();
}

bool GlobalHotkeyManager::registerSystemHotkey(int id, uint modifiers, uint virtualKey)
{
    if (!m_window) {
        qWarning().noquote() << "【系统热键】❌ 窗口句柄为空，无法注册系统热键";
        return false;
    }
    const auto status =
        tivra::platform::current().hotkeys().registerHotKey(m_window, id, modifiers | w32::MOD_NOREPEAT, virtualKey);
    if (status.ok)
        return true;
    qWarning().noquote() << "【系统热键】❌ RegisterHotKey 失败，错误码:" << status.error;
    if (status.error == tivra::platform::err::HotkeyAlreadyRegistered)
        qWarning().noquote() << "【系统热键】快捷键已被其他程序占用";
    return false;
}

bool GlobalHotkeyManager::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WinIdChange && watched == m_mainWindow && m_isInstance)
        moveToWindow(static_cast<WindowId>(m_mainWindow->internalWinId()));
    return QObject::eventFilter(watched, event);
}

void GlobalHotkeyManager::moveToWindow(WindowId window)
{
    // A change of window flags reports the id gone and back (Qt keeps the
    // native window): only a new id moves anything.
    if (!window || window == m_window)
        return;
    auto &hotkeys = tivra::platform::current().hotkeys();
    // What the old window held is released under the old id (on X the grabs
    // would stay) and registered again under the new one.
    if (m_window) {
        for (int f = 0; f < FunctionCount; ++f) {
            if (m_functions[f].registered)
                hotkeys.unregisterHotKey(m_window, kInfo[f].id);
        }
        for (auto it = m_systemTexts.cbegin(); it != m_systemTexts.cend(); ++it)
            hotkeys.unregisterHotKey(m_window, it.key());
    }
    m_window = window;
    for (int f = 0; f < FunctionCount; ++f) {
        FunctionState &st = m_functions[f];
        if (!st.registered)
            continue;
        st.registered = false;
        registerFunction(f);
    }
    for (auto it = m_systemTexts.cbegin(); it != m_systemTexts.cend(); ++it) {
        uint mods = 0, vk = 0;
        if (!parseHotkey(it.value(), &mods, &vk) || !registerSystemHotkey(it.key(), mods, vk))
            qWarning().noquote() << "【话术热键】新窗口上重新注册系统热键失败:" << it.value();
    }
}

bool GlobalHotkeyManager::canRegisterSystemHotkey(uint modifiers, uint virtualKey, QString *error)
{
    auto &hotkeys = tivra::platform::current().hotkeys();
    const auto status = hotkeys.registerHotKey(0, kTrialId, modifiers | w32::MOD_NOREPEAT, virtualKey);
    if (status.ok) {
        hotkeys.unregisterHotKey(0, kTrialId);
        return true;
    }
    if (error) {
        if (status.error == tivra::platform::err::HotkeyAlreadyRegistered)
            *error = QCoreApplication::translate("GlobalHotkeyManager", "该快捷键已被其他功能或程序占用。");
        else
            *error = QCoreApplication::translate("GlobalHotkeyManager", "系统拒绝注册该快捷键（错误码：%1）。")
                         .arg(status.error);
    }
    return false;
}

bool GlobalHotkeyManager::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_isInstance)
        return false;
    auto &hotkeys = tivra::platform::current().hotkeys();
    const std::optional<int> id = hotkeys.hotkeyId(eventType, message);
    if (!id)
        return false;
    for (int f = 0; f < FunctionCount; ++f) {
        if (kInfo[f].id == *id) {
            QTimer::singleShot(0, this, [this, f] { emitFunctionRequest(f); });
            return true;
        }
    }
    const QString text = m_systemTexts.value(*id);
    if (!text.isEmpty()) {
        const WindowId window = tivra::platform::current().windows().foregroundWindow();
        scheduleHotkeyDispatch(text, window, hotkeys.hotkeyTime(eventType, message));
        return true;
    }
    qWarning().noquote() << "【快捷键处理】hotkeyId 未映射到任何快捷键，跳过";
    return true;
}

void GlobalHotkeyManager::setGlobalHotkeysEnabled(bool on)
{
    if (!m_isInstance || on == m_enabled)
        return;
    m_enabled = on;
    AppSettings &settings = AppSettings::instance();
    if (settings.hotkeyGlobalEnabled() != on)
        settings.setHotkeyGlobalEnabled(on);
    settings.sync();
    if (on) {
        if (m_local)
            m_local->unregisterAllHotkeys();
        reloadHotkeys();
    } else {
        dropAllSystemScriptHotkeys();
        if (m_local)
            m_local->reloadHotkeys();
    }
    rebuildHookSnapshot();
}

// ------------------------------------------------------------ script hotkeys

bool GlobalHotkeyManager::registerScriptHotkey(int scriptId, const QString &hotkey)
{
    if (!m_enabled) {
        qWarning().noquote() << "【热键注册】❌ 全局快捷键未启用，注册失败";
        return false;
    }
    if (!isValidHotkey(hotkey)) {
        qWarning().noquote() << "【热键注册】❌ 快捷键格式无效:" << hotkey;
        return false;
    }
    QString functionName;
    if (functionHotkeyConflict(hotkey, &functionName)) {
        qWarning().noquote() << "【热键注册】❌ 快捷键与功能热键冲突:" << hotkey;
        emit hotkeyConflict(scriptId, hotkey, tr("快捷键已被「%1」占用").arg(functionName));
        return false;
    }
    uint mods = 0, vk = 0, lead = 0, trail = 0;
    const bool chord = parseChordHotkey(hotkey, &lead, &trail);
    if (!chord)
        parseHotkey(hotkey, &mods, &vk);
    if (!chord && mods == 0 && isTypingKey(vk)) {
        // A letter, digit or editing key alone would be taken from every program.
        const QString message = tr("单独的字母、数字或编辑键不能作为全局快捷键，请加上 Ctrl、Alt 或 Shift。");
        qWarning().noquote() << "【热键注册】❌" << message << hotkey;
        emit hotkeyConflict(scriptId, hotkey, message);
        return false;
    }
    unregisterScriptHotkey(scriptId);

    QList<int> &ids = m_scriptsByHotkey[hotkey];
    if (!ids.contains(scriptId))
        ids.append(scriptId);
    m_hotkeyByScript.insert(scriptId, hotkey);

    const bool shared = m_systemIds.contains(hotkey) || m_chords.contains(hotkey)
                        || std::find(m_singleModifiers.cbegin(), m_singleModifiers.cend(), hotkey)
                               != m_singleModifiers.cend();
    if (!shared && !bindSystemHotkey(hotkey, mods, vk, lead, trail)) {
        QList<int> &list = m_scriptsByHotkey[hotkey];
        list.removeAll(scriptId);
        if (list.isEmpty())
            m_scriptsByHotkey.remove(hotkey);
        m_hotkeyByScript.remove(scriptId);
        const QString message = tr("该快捷键已被系统或其他程序占用，未启用。请更换快捷键。");
        qWarning().noquote() << "【热键注册】❌" << message << hotkey;
        emit hotkeyConflict(scriptId, hotkey, message);
        return false;
    }
    qInfo().noquote() << "【话术热键】已注册配置" << "scriptId =" << scriptId << ", hotkey =" << hotkey
                      << ", bindCount =" << m_scriptsByHotkey.value(hotkey).size();
    emit hotkeyRegistered(scriptId, hotkey);
    return true;
}

bool GlobalHotkeyManager::bindSystemHotkey(const QString &text, uint modifiers, uint vk, uint lead, uint trail)
{
    if (lead && trail) {
        m_chords.insert(text, {lead, trail});
        rebuildHookSnapshot();
        qInfo().noquote() << "【话术热键】系统绑定" << text << "mode = MainKeyChordHook" << "leadVk =" << lead
                          << "trailVk =" << trail;
        return true;
    }
    if (modifiers == 0 && vk >= 0xA0 && vk <= 0xA3) {
        m_singleModifiers.insert(vk, text);
        rebuildHookSnapshot();
        qInfo().noquote() << "【话术热键】系统绑定" << text << "mode = SingleModifierHook";
        return true;
    }
    int id = m_nextId++;
    // Script ids stay clear of the function and trial ids.
    while (id == kTrialId || (id >= kWindowToggleId && id <= kDockSearchBarId))
        id = m_nextId++;
    if (!registerSystemHotkey(id, modifiers, vk)) {
        qWarning().noquote() << "【话术热键】系统热键注册失败，不启用该快捷键:" << text;
        return false;
    }
    m_systemIds.insert(text, id);
    m_systemTexts.insert(id, text);
    qInfo().noquote() << "【话术热键】系统绑定" << text << "mode = RegisterHotKey hotkeyId =" << id;
    return true;
}

bool GlobalHotkeyManager::unregisterScriptHotkey(int scriptId)
{
    const auto it = m_hotkeyByScript.find(scriptId);
    if (it == m_hotkeyByScript.end())
        return true;
    const QString text = it.value();
    m_hotkeyByScript.erase(it);
    QList<int> &ids = m_scriptsByHotkey[text];
    ids.removeAll(scriptId);
    if (ids.isEmpty()) {
        m_scriptsByHotkey.remove(text);
        releaseHotkeyBinding(text);
    }
    qInfo().noquote() << "【话术热键】注销配置" << "scriptId =" << scriptId << ", hotkey =" << text;
    emit hotkeyUnregistered(scriptId);
    return true;
}

void GlobalHotkeyManager::releaseHotkeyBinding(const QString &text)
{
    const auto it = m_systemIds.find(text);
    if (it != m_systemIds.end()) {
        const int id = it.value();
        m_systemIds.erase(it);
        m_systemTexts.remove(id);
        tivra::platform::current().hotkeys().unregisterHotKey(m_window, id);
    }
    m_chords.remove(text);
    for (auto m = m_singleModifiers.begin(); m != m_singleModifiers.end();) {
        if (m.value() == text)
            m = m_singleModifiers.erase(m);
        else
            ++m;
    }
    rebuildHookSnapshot();
}

void GlobalHotkeyManager::dropAllSystemScriptHotkeys()
{
    unregisterAllScriptHotkeys();
}

void GlobalHotkeyManager::unregisterAllScriptHotkeys()
{
    const QList<int> ids = m_hotkeyByScript.keys();
    for (int id : ids)
        unregisterScriptHotkey(id);
    auto &hotkeys = tivra::platform::current().hotkeys();
    for (auto it = m_systemTexts.cbegin(); it != m_systemTexts.cend(); ++it)
        hotkeys.unregisterHotKey(m_window, it.key());
    m_scriptsByHotkey.clear();
    m_systemIds.clear();
    m_systemTexts.clear();
    m_singleModifiers.clear();
    m_chords.clear();
    rebuildHookSnapshot();
    m_nextId = 1;
}

void GlobalHotkeyManager::reloadHotkeys()
{
    if (!m_isInstance)
        return;
    if (m_enabled) {
        unregisterAllScriptHotkeys();
        const QList<Script> scripts = m_host.scriptsWithHotkeys ? m_host.scriptsWithHotkeys() : QList<Script>();
        m_failed.clear();
        int successes = 0;
        for (const Script &s : scripts) {
            if (s.hotkey.isEmpty())
                continue;
            if (registerScriptHotkey(s.id, s.hotkey)) {
                ++successes;
            } else {
                m_failed.append({s.id, s.title, s.hotkey});
                qWarning().noquote() << "【热键加载】  ❌ 注册失败" << "scriptId =" << s.id << ", hotkey =" << s.hotkey
                                     << ", title =" << s.title;
            }
        }
        rebuildHookSnapshot();
        m_failedCount = m_failed.size();
        emit hotkeysReloadFinished(successes, m_failedCount);
        return;
    }
    if (m_local)
        m_local->reloadHotkeys();
    else
        qWarning().noquote() << "【热键加载】❌ LocalHotkeyManager 未初始化";
    rebuildHookSnapshot();
    m_failed.clear();
    m_failedCount = 0;
    emit hotkeysReloadFinished(0, 0);
}

bool GlobalHotkeyManager::isHotkeyInUse(const QString &hotkey) const
{
    if (hotkey.isEmpty())
        return false;
    if (m_systemIds.contains(hotkey) || m_chords.contains(hotkey))
        return true;
    for (const QString &t : m_singleModifiers)
        if (t == hotkey)
            return true;
    for (int f = 0; f < FunctionCount; ++f) {
        if (!m_functions[f].registered)
            continue;
        QString resolved;
        resolveFunctionHotkey(f, configuredFunctionHotkey(f), &resolved, nullptr, nullptr);
        if (resolved == hotkey)
            return true;
    }
    return false;
}

ScriptHotkeyPopup *GlobalHotkeyManager::activePopup() const
{
    return m_activePopup.data();
}

void GlobalHotkeyManager::setActivePopup(ScriptHotkeyPopup *popup)
{
    m_activePopup = popup;
    rebuildHookSnapshot();
}

void GlobalHotkeyManager::rebuildHookSnapshot()
{
    if (!m_isInstance || !m_hook)
        return;
    auto snap = std::make_shared<InputHookThread::Snapshot>();
    for (auto it = m_singleModifiers.cbegin(); it != m_singleModifiers.cend(); ++it)
        snap->singleModifiers.insert(it.key(), it.value());
    for (auto it = m_chords.cbegin(); it != m_chords.cend(); ++it)
        snap->chords.append({it.value().lead, it.value().trail, it.key()});
    snap->popupActive = !m_activePopup.isNull();
    const bool keyboard = !snap->singleModifiers.isEmpty() || !snap->chords.isEmpty() || snap->popupActive;
    const bool mouse = snap->popupActive;
    m_hook->setSnapshot(std::move(snap));
    m_hook->setKeyboardHookWanted(keyboard);
    m_hook->setMouseHookWanted(mouse);
    if (!keyboard) {
        m_targetTimer.stop();
        m_hook->setHookTargets(0, 0);
    } else {
        pushHookTargets();
        if (!m_targetTimer.isActive())
            m_targetTimer.start();
    }
}

void GlobalHotkeyManager::pushHookTargets()
{
    if (!m_hook)
        return;
    const WindowId dock = m_host.dockTargetWindow ? m_host.dockTargetWindow() : 0;
    const WindowId last = m_host.lastTargetWindow ? m_host.lastTargetWindow() : 0;
    m_hook->setHookTargets(dock, last);
}

void GlobalHotkeyManager::onScriptHotkeyFromHook(const QString &hotkey, WindowId window)
{
    if (!m_enabled)
        return;
    qInfo().noquote() << "【话术热键】钩子线程触发 hotkey =" << hotkey;
    scheduleHotkeyDispatch(hotkey, window);
}

void GlobalHotkeyManager::scheduleHotkeyDispatch(const QString &hotkey, WindowId window,
                                                 std::optional<quint32> pressedAt)
{
    if (hotkey.isEmpty() || m_activePopup)
        return;
    QTimer::singleShot(0, this, [this, hotkey, window, pressedAt] {
        if (m_activePopup || hotkey.isEmpty())
            return;
        // A send started here was asked for by the press, not when the
        // program got to it: the user's input in between is after the ask.
        const ManualSendLock::AskingPress asking(pressedAt);
        // A press while one of our own windows is in front must not paste
        // into the program itself: the usual target resolution applies.
        WindowId target = window;
        if (target && m_host.windowManager && m_host.windowManager->isOwnProcessWindow(target))
            target = 0;
        emit hotkeyDispatchRequested(hotkey, m_scriptsByHotkey.value(hotkey), target);
        if (m_host.dispatchHotkeyScripts)
            m_host.dispatchHotkeyScripts(hotkey, target);
    });
}

void GlobalHotkeyManager::onPopupKey(int vk)
{
    if (m_activePopup)
        m_activePopup->handleKey(vk, static_cast<int>(w32::WM_KEYDOWN));
}

void GlobalHotkeyManager::onPopupMouse(int x, int y)
{
    if (m_activePopup)
        m_activePopup->handleMouseDown(x, y);
}
