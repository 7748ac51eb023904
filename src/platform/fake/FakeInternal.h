#pragma once

// Small helpers shared by the fake's source files.

#include "platform/Win32Constants.h"

#include <QString>
#include <QtGlobal>

namespace tivra::platform::testing::detail {

inline QString hex(quintptr v)
{
    return QStringLiteral("0x") + QString::number(static_cast<qulonglong>(v), 16);
}

inline QString hexSigned(qintptr v)
{
    if (v < 0)
        return QString::number(static_cast<qlonglong>(v));
    return hex(static_cast<quintptr>(v));
}

// The key a generic modifier stands for when injected (Windows reports the left one).
inline quint32 sided(quint32 vk)
{
    switch (vk) {
    case w32::VK_SHIFT:
        return w32::VK_LSHIFT;
    case w32::VK_CONTROL:
        return w32::VK_LCONTROL;
    case w32::VK_MENU:
        return w32::VK_LMENU;
    default:
        return vk;
    }
}

inline bool isModifier(quint32 vk)
{
    switch (sided(vk)) {
    case w32::VK_LSHIFT:
    case w32::VK_RSHIFT:
    case w32::VK_LCONTROL:
    case w32::VK_RCONTROL:
    case w32::VK_LMENU:
    case w32::VK_RMENU:
    case w32::VK_LWIN:
    case w32::VK_RWIN:
        return true;
    default:
        return false;
    }
}

// Short readable key names for the journal and the chat input's key events.
inline QString keyName(quint32 vk)
{
    switch (vk) {
    case w32::VK_SHIFT: return QStringLiteral("Shift");
    case w32::VK_LSHIFT: return QStringLiteral("LShift");
    case w32::VK_RSHIFT: return QStringLiteral("RShift");
    case w32::VK_CONTROL: return QStringLiteral("Ctrl");
    case w32::VK_LCONTROL: return QStringLiteral("LCtrl");
    case w32::VK_RCONTROL: return QStringLiteral("RCtrl");
    case w32::VK_MENU: return QStringLiteral("Alt");
    case w32::VK_LMENU: return QStringLiteral("LAlt");
    case w32::VK_RMENU: return QStringLiteral("RAlt");
    case w32::VK_LWIN: return QStringLiteral("LWin");
    case w32::VK_RWIN: return QStringLiteral("RWin");
    case w32::VK_RETURN: return QStringLiteral("Enter");
    case w32::VK_ESCAPE: return QStringLiteral("Esc");
    case w32::VK_SPACE: return QStringLiteral("Space");
    case w32::VK_TAB: return QStringLiteral("Tab");
    case w32::VK_BACK: return QStringLiteral("Backspace");
    case w32::VK_DELETE: return QStringLiteral("Delete");
    case w32::VK_HOME: return QStringLiteral("Home");
    case w32::VK_END: return QStringLiteral("End");
    case w32::VK_LEFT: return QStringLiteral("Left");
    case w32::VK_RIGHT: return QStringLiteral("Right");
    case w32::VK_UP: return QStringLiteral("Up");
    case w32::VK_DOWN: return QStringLiteral("Down");
    default:
        break;
    }
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return QString(QChar(static_cast<char16_t>(vk)));
    if (vk >= w32::VK_F1 && vk <= w32::VK_F1 + 23)
        return QStringLiteral("F%1").arg(vk - w32::VK_F1 + 1);
    return QStringLiteral("vk%1").arg(hex(vk));
}

} // namespace tivra::platform::testing::detail
