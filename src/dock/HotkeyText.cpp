// The hotkey text format: grammar, key names, chords, function hotkey
// defaults and the function-hotkey conflict test.

#include "dock/GlobalHotkeyManager.h"

#include "core/AppSettings.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringList>

#include <mutex>

namespace {

QMap<QString, uint> buildKeyNames()
{
    QMap<QString, uint> map;
    for (char c = 'A'; c <= 'Z'; ++c)
        map.insert(QString(QLatin1Char(c)), static_cast<uint>(c));
    for (char c = '0'; c <= '9'; ++c)
        map.insert(QString(QLatin1Char(c)), static_cast<uint>(c));
    for (int i = 1; i <= 12; ++i)
        map.insert(QStringLiteral("F%1").arg(i), 0x70u + static_cast<uint>(i - 1));
    map.insert(QStringLiteral("LCONTROL"), 0xA2);
    map.insert(QStringLiteral("RCONTROL"), 0xA3);
    map.insert(QStringLiteral("LSHIFT"), 0xA0);
    map.insert(QStringLiteral("RSHIFT"), 0xA1);
    map.insert(QStringLiteral("INSERT"), 0x2D);
    map.insert(QStringLiteral("DELETE"), 0x2E);
    map.insert(QStringLiteral("HOME"), 0x24);
    map.insert(QStringLiteral("END"), 0x23);
    map.insert(QStringLiteral("PAGEUP"), 0x21);
    map.insert(QStringLiteral("PAGEDOWN"), 0x22);
    map.insert(QStringLiteral("PAUSE"), 0x13);
    map.insert(QStringLiteral("SCROLL"), 0x91);
    map.insert(QStringLiteral("PRINTSCREEN"), 0x2C);
    return map;
}

QMap<QString, uint> buildModifiers()
{
    return {{QStringLiteral("Alt"), 1}, {QStringLiteral("Ctrl"), 2}, {QStringLiteral("Shift"), 4},
            {QStringLiteral("Win"), 8}};
}

const QMap<QString, uint> s_keyNames = buildKeyNames();
const QMap<QString, uint> s_modifiers = buildModifiers();

const QSet<QString> &chordExcluded()
{
    static std::once_flag once;
    static QSet<QString> set;
    std::call_once(once, [] {
        set = {QStringLiteral("LCONTROL"), QStringLiteral("RCONTROL"), QStringLiteral("LSHIFT"),
               QStringLiteral("RSHIFT")};
    });
    return set;
}

struct FunctionDefault
{
    const char *settingsKey;
    const char *defaultText;
    const char *displayName;
};

const FunctionDefault kFunctions[] = {
    {"dock/searchBarActivateHotkey", "Ctrl+Shift+Z", QT_TRANSLATE_NOOP("GlobalHotkeyManager", "激活吸附底部搜索栏")},
    {"dock/aiRecommendHotkey", "Ctrl+Shift+A", QT_TRANSLATE_NOOP("GlobalHotkeyManager", "吸附栏 AI 话术推荐")},
    {"hotkey/windowToggle", "Ctrl+Q", QT_TRANSLATE_NOOP("GlobalHotkeyManager", "显示/隐藏主界面")},
    {"hotkey/topEdgeAutoHide", "Ctrl+Shift+H", QT_TRANSLATE_NOOP("GlobalHotkeyManager", "开启/关闭贴顶隐藏")},
};

} // namespace

const QMap<QString, uint> &GlobalHotkeyManager::keyNameTable()
{
    return s_keyNames;
}

const QMap<QString, uint> &GlobalHotkeyManager::modifierTable()
{
    return s_modifiers;
}

bool GlobalHotkeyManager::isModifierName(const QString &name)
{
    const QString t = name.trimmed();
    for (auto it = s_modifiers.cbegin(); it != s_modifiers.cend(); ++it)
        if (it.key().compare(t, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool GlobalHotkeyManager::isChordKeyName(const QString &name)
{
    const QString t = name.trimmed().toUpper();
    return s_keyNames.contains(t) && !chordExcluded().contains(t);
}

bool GlobalHotkeyManager::parseHotkey(const QString &text, uint *modifiers, uint *virtualKey)
{
    uint mods = 0, vk = 0;
    if (modifiers)
        *modifiers = 0;
    if (virtualKey)
        *virtualKey = 0;
    if (text.isEmpty())
        return false;
    const QStringList parts = text.split(QLatin1Char('+'), Qt::KeepEmptyParts);
    if (parts.isEmpty())
        return false;
    const QString key = parts.last().trimmed().toUpper();
    const auto k = s_keyNames.constFind(key);
    if (k == s_keyNames.cend())
        return false;
    vk = *k;
    for (int i = 0; i < parts.size() - 1; ++i) {
        const auto m = s_modifiers.constFind(parts.at(i).trimmed());
        if (m == s_modifiers.cend())
            return false;
        mods |= *m;
    }
    if (modifiers)
        *modifiers = mods;
    if (virtualKey)
        *virtualKey = vk;
    return true;
}

bool GlobalHotkeyManager::parseChordHotkey(const QString &text, uint *leadVk, uint *trailVk)
{
    if (leadVk)
        *leadVk = 0;
    if (trailVk)
        *trailVk = 0;
    const QStringList parts = text.split(QLatin1Char('+'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return false;
    const QString a = parts.at(0).trimmed().toUpper();
    const QString b = parts.at(1).trimmed().toUpper();
    if (isModifierName(a) || isModifierName(b))
        return false;
    if (!isChordKeyName(a) || !isChordKeyName(b))
        return false;
    if (a == b)
        return false;
    if (leadVk)
        *leadVk = s_keyNames.value(a);
    if (trailVk)
        *trailVk = s_keyNames.value(b);
    return true;
}

bool GlobalHotkeyManager::isValidHotkey(const QString &text)
{
    if (text.isEmpty())
        return false;
    if (parseHotkey(text, nullptr, nullptr))
        return true;
    return parseChordHotkey(text, nullptr, nullptr);
}

bool GlobalHotkeyManager::resolveFunctionHotkey(int function, const QString &configured, QString *resolved,
                                                uint *modifiers, uint *virtualKey)
{
    uint mods = 0, vk = 0;
    QString text = configured.trimmed();
    if (!(parseHotkey(text, &mods, &vk) && mods != 0)) {
        text = QString::fromLatin1(kFunctions[function].defaultText);
        parseHotkey(text, &mods, &vk);
    }
    if (resolved)
        *resolved = text;
    if (modifiers)
        *modifiers = mods;
    if (virtualKey)
        *virtualKey = vk;
    return mods != 0;
}

QString GlobalHotkeyManager::configuredFunctionHotkey(int function)
{
    AppSettings &s = AppSettings::instance();
    switch (function) {
    case DockSearchBar:
        return s.dockSearchBarActivateHotkey();
    case DockAiRecommend:
        return s.dockAiRecommendHotkey();
    case WindowToggle:
        return s.windowToggleHotkey();
    default:
        return s.topEdgeAutoHideHotkey();
    }
}

QString GlobalHotkeyManager::functionDisplayName(int function)
{
    return QCoreApplication::translate("GlobalHotkeyManager", kFunctions[function].displayName);
}

QString GlobalHotkeyManager::effectiveDockSearchBarHotkey(const QString &configured)
{
    QString out;
    resolveFunctionHotkey(DockSearchBar, configured, &out, nullptr, nullptr);
    return out;
}

QString GlobalHotkeyManager::effectiveDockAiRecommendHotkey(const QString &configured)
{
    QString out;
    resolveFunctionHotkey(DockAiRecommend, configured, &out, nullptr, nullptr);
    return out;
}

QString GlobalHotkeyManager::effectiveWindowToggleHotkey(const QString &configured)
{
    QString out;
    resolveFunctionHotkey(WindowToggle, configured, &out, nullptr, nullptr);
    return out;
}

QString GlobalHotkeyManager::effectiveTopEdgeAutoHideHotkey(const QString &configured)
{
    QString out;
    resolveFunctionHotkey(TopEdgeAutoHide, configured, &out, nullptr, nullptr);
    return out;
}

bool GlobalHotkeyManager::functionHotkeyConflict(const QString &text, QString *functionName)
{
    if (text.isEmpty())
        return false;
    for (int f = 0; f < FunctionCount; ++f) {
        QString resolved;
        resolveFunctionHotkey(f, configuredFunctionHotkey(f), &resolved, nullptr, nullptr);
        if (!resolved.isEmpty() && resolved == text) {
            if (functionName)
                *functionName = functionDisplayName(f);
            return true;
        }
    }
    return false;
}
