#include "dock/LocalHotkeyManager.h"

#include "core/Script.h"
#include "dock/GlobalHotkeyManager.h"
#include "platform/Platform.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QWidget>

namespace {

// The Qt key of a key name of the hotkey table; 0 for names with no Qt form.
int qtKeyForName(const QString &name)
{
    const QString n = name.trimmed().toUpper();
    if (n.size() == 1) {
        const QChar c = n.at(0);
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return c.unicode();
        return 0;
    }
    if (n.startsWith(QLatin1Char('F'))) {
        bool ok = false;
        const int f = n.mid(1).toInt(&ok);
        if (ok && f >= 1 && f <= 12)
            return Qt::Key_F1 + f - 1;
    }
    static const QMap<QString, int> named = {
        {QStringLiteral("INSERT"), Qt::Key_Insert},     {QStringLiteral("DELETE"), Qt::Key_Delete},
        {QStringLiteral("HOME"), Qt::Key_Home},         {QStringLiteral("END"), Qt::Key_End},
        {QStringLiteral("PAGEUP"), Qt::Key_PageUp},     {QStringLiteral("PAGEDOWN"), Qt::Key_PageDown},
        {QStringLiteral("PAUSE"), Qt::Key_Pause},       {QStringLiteral("SCROLL"), Qt::Key_ScrollLock},
        {QStringLiteral("PRINTSCREEN"), Qt::Key_Print},
    };
    return named.value(n, 0);
}

bool isTextInput(QWidget *w)
{
    return qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)
           || qobject_cast<QAbstractSpinBox *>(w);
}

} // namespace

LocalHotkeyManager::LocalHotkeyManager(const Host &host, QWidget *window)
    : QObject(window)
    , m_host(host)
    , m_window(window)
{
}

LocalHotkeyManager::~LocalHotkeyManager()
{
    unregisterAllHotkeys();
}

QKeySequence LocalHotkeyManager::keySequenceFor(const QString &hotkey)
{
    uint mods = 0, vk = 0;
    if (!GlobalHotkeyManager::parseHotkey(hotkey, &mods, &vk))
        return QKeySequence();
    const QStringList parts = hotkey.split(QLatin1Char('+'));
    const int key = qtKeyForName(parts.last());
    if (!key)
        return QKeySequence();
    int combined = key;
    if (mods & 1)
        combined |= Qt::AltModifier;
    if (mods & 2)
        combined |= Qt::ControlModifier;
    if (mods & 4)
        combined |= Qt::ShiftModifier;
    if (mods & 8)
        combined |= Qt::MetaModifier;
    return QKeySequence(combined);
}

bool LocalHotkeyManager::hasHotkey(const QString &hotkey) const
{
    return m_shortcutByHotkey.contains(hotkey) || m_chords.contains(hotkey);
}

void LocalHotkeyManager::reloadHotkeys()
{
    unregisterAllHotkeys();
    const QList<Script> scripts = m_host.scriptsWithHotkeys ? m_host.scriptsWithHotkeys() : QList<Script>();
    for (const Script &s : scripts)
        if (!s.hotkey.isEmpty())
            registerHotkey(s.id, s.hotkey);
}

bool LocalHotkeyManager::registerHotkey(int scriptId, const QString &hotkey)
{
    if (!GlobalHotkeyManager::isValidHotkey(hotkey)) {
        qWarning().noquote() << "【应用内热键】❌ 快捷键格式无效:" << hotkey;
        return false;
    }
    QString functionName;
    if (GlobalHotkeyManager::functionHotkeyConflict(hotkey, &functionName)) {
        qWarning().noquote() << "【应用内热键】❌ 快捷键与功能热键冲突:" << hotkey;
        emit hotkeyConflict(scriptId, hotkey, tr("快捷键已被「%1」占用").arg(functionName));
        return false;
    }
    uint lead = 0, trail = 0;
    const bool chord = GlobalHotkeyManager::parseChordHotkey(hotkey, &lead, &trail);
    QKeySequence sequence;
    if (!chord && !hasHotkey(hotkey)) {
        // Checked before the old binding goes, so a text with no Qt form
        // (a lone left/right Ctrl or Shift) leaves the script as it was.
        sequence = keySequenceFor(hotkey);
        if (sequence.isEmpty()) {
            qWarning().noquote() << "【应用内热键】❌ 快捷键解析失败:" << hotkey;
            emit hotkeyConflict(scriptId, hotkey, tr("该快捷键只能在全局快捷键开启时使用。"));
            return false;
        }
    }
    unregisterHotkey(scriptId);
    QList<int> &ids = m_scriptsByHotkey[hotkey];
    if (!ids.contains(scriptId))
        ids.append(scriptId);
    m_hotkeyByScript.insert(scriptId, hotkey);
    if (hasHotkey(hotkey)) {
        emit hotkeyRegistered(scriptId, hotkey);
        return true;
    }
    if (chord) {
        m_chords.insert(hotkey, qMakePair(static_cast<int>(lead), static_cast<int>(trail)));
        installFilter();
        emit hotkeyRegistered(scriptId, hotkey);
        return true;
    }
    auto *shortcut = new QShortcut(sequence, m_window);
    shortcut->setContext(hotkey.contains(QLatin1Char('+')) ? Qt::ApplicationShortcut : Qt::WindowShortcut);
    // A held key sends once.
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, this, &LocalHotkeyManager::onHotkeyTriggered);
    m_shortcutByHotkey.insert(hotkey, shortcut);
    m_hotkeyByShortcut.insert(shortcut, hotkey);
    emit hotkeyRegistered(scriptId, hotkey);
    return true;
}

bool LocalHotkeyManager::unregisterHotkey(int scriptId)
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
        if (QShortcut *s = m_shortcutByHotkey.take(text)) {
            m_hotkeyByShortcut.remove(s);
            s->deleteLater();
        }
        if (m_chords.remove(text) > 0 && m_pendingKey)
            flushPendingChordKey();
        if (m_chords.isEmpty())
            removeFilter();
    }
    emit hotkeyUnregistered(scriptId);
    return true;
}

void LocalHotkeyManager::unregisterAllHotkeys()
{
    const QList<int> ids = m_hotkeyByScript.keys();
    for (int id : ids)
        unregisterHotkey(id);
    m_scriptsByHotkey.clear();
    for (QShortcut *s : std::as_const(m_shortcutByHotkey))
        s->deleteLater();
    m_shortcutByHotkey.clear();
    m_hotkeyByShortcut.clear();
    m_chords.clear();
    m_pendingKey = 0;
    m_chordFired = false;
    m_pendingQtKey = 0;
    m_pendingText.clear();
    m_swallowedRelease = 0;
    removeFilter();
}

void LocalHotkeyManager::installFilter()
{
    if (!m_filterInstalled && qApp) {
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
}

void LocalHotkeyManager::removeFilter()
{
    if (m_filterInstalled && qApp) {
        qApp->removeEventFilter(this);
        m_filterInstalled = false;
    }
}

void LocalHotkeyManager::dispatch(const QString &hotkey)
{
    emit hotkeyDispatchRequested(hotkey);
    if (m_host.dispatchHotkeyScripts)
        m_host.dispatchHotkeyScripts(hotkey, 0);
}

void LocalHotkeyManager::onHotkeyTriggered()
{
    auto *shortcut = qobject_cast<QShortcut *>(sender());
    if (!shortcut || !m_hotkeyByShortcut.contains(shortcut)) {
        qWarning().noquote() << "【应用内热键】❌ 未知的快捷键触发";
        return;
    }
    // The main window takes the foreground back when the send engine reports
    // the send done (its owner listens to hotkeyDispatchRequested and the
    // engine); doing it on a fixed delay would cut long sends short.
    dispatch(m_hotkeyByShortcut.value(shortcut));
}

bool LocalHotkeyManager::findChordHotkey(int keyA, int keyB, QString *out) const
{
    for (auto it = m_chords.cbegin(); it != m_chords.cend(); ++it) {
        const auto &p = it.value();
        if ((p.first == keyA && p.second == keyB) || (p.first == keyB && p.second == keyA)) {
            if (out)
                *out = it.key();
            return true;
        }
    }
    return false;
}

bool LocalHotkeyManager::isApplicationWidget(QWidget *widget) const
{
    if (!widget)
        return false;
    const QWidget *top = widget->window();
    return QApplication::topLevelWidgets().contains(const_cast<QWidget *>(top));
}

void LocalHotkeyManager::flushPendingChordKey()
{
    const int qtKey = m_pendingQtKey;
    const QString text = m_pendingText;
    m_pendingKey = 0;
    m_chordFired = false;
    m_pendingQtKey = 0;
    m_pendingText.clear();
    m_swallowedRelease = 0;
    if (!qtKey)
        return;
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = m_window;
    if (!target)
        return;
    m_replaying = true;
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text, false, 1);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text, false, 1);
    QCoreApplication::sendEvent(target, &release);
    m_replaying = false;
}

bool LocalHotkeyManager::eventFilter(QObject *object, QEvent *event)
{
    if (m_chords.isEmpty() || m_replaying
        || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QObject::eventFilter(object, event);
    auto *widget = qobject_cast<QWidget *>(object);
    if (!isApplicationWidget(widget))
        return QObject::eventFilter(object, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Typing in a text field and shortcuts with Ctrl, Alt or Meta are left
    // alone: chords of plain keys would otherwise eat words and select-all.
    const bool typingContext = isTextInput(QApplication::focusWidget()) || isTextInput(widget)
                               || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const int vk = static_cast<int>(tivra::platform::current().input().virtualKeyForKeyEvent(
        key->nativeVirtualKey(), key->nativeScanCode(), key->key()));

    if (event->type() == QEvent::KeyRelease) {
        if (m_swallowedRelease && vk == m_swallowedRelease) {
            m_swallowedRelease = 0;
            return true;
        }
        if (!m_pendingKey || vk != m_pendingKey)
            return QObject::eventFilter(object, event);
        if (key->isAutoRepeat())
            return true;
        if (!m_chordFired) {
            flushPendingChordKey();
            return true;
        }
        m_pendingKey = 0;
        m_chordFired = false;
        m_pendingQtKey = 0;
        m_pendingText.clear();
        return true;
    }

    if (m_pendingKey) {
        if (vk == m_pendingKey)
            return true;
        QString chord;
        if (findChordHotkey(m_pendingKey, vk, &chord)) {
            if (!m_chordFired) {
                m_chordFired = true;
                m_swallowedRelease = vk;
                dispatch(chord);
            }
            return true;
        }
        flushPendingChordKey();
    }
    if (typingContext)
        return QObject::eventFilter(object, event);
    for (auto it = m_chords.cbegin(); it != m_chords.cend(); ++it) {
        if (it.value().first == vk || it.value().second == vk) {
            m_pendingKey = vk;
            m_chordFired = false;
            m_pendingQtKey = key->key();
            m_pendingText = key->text();
            return true;
        }
    }
    return QObject::eventFilter(object, event);
}
