#pragma once

// Translations between Win32 virtual keys, X keysyms, Qt keys and the set-1
// scan codes that MapVirtualKeyW answers. Pure tables: no display needed.

#include <QVector>
#include <QtGlobal>

namespace tivra::platform::helpers {

// Additional virtual keys the tables know beyond Win32Constants.h.
namespace vk {
constexpr quint32 Clear = 0x0C, Apps = 0x5D, Numpad0 = 0x60, Multiply = 0x6A, Add = 0x6B, Subtract = 0x6D,
                  Decimal = 0x6E, Divide = 0x6F, F24 = 0x87, Oem1 = 0xBA, OemPlus = 0xBB, OemComma = 0xBC,
                  OemMinus = 0xBD, OemPeriod = 0xBE, Oem2 = 0xBF, Oem3 = 0xC0, Oem4 = 0xDB, Oem5 = 0xDC,
                  Oem6 = 0xDD, Oem7 = 0xDE;
}

// MapVirtualKeyW map types.
constexpr quint32 MAPVK_VK_TO_VSC = 0, MAPVK_VSC_TO_VK = 1, MAPVK_VK_TO_CHAR = 2, MAPVK_VSC_TO_VK_EX = 3;

// The keysym a virtual key types first (letters as their lower-case keysym,
// VK_SHIFT/CONTROL/MENU as the left keys); 0 when the table has none.
quint32 keysymForVk(quint32 vk);
// Every keysym that stands for the virtual key, the preferred one first
// (VK_RMENU: Alt_R, then ISO_Level3_Shift; VK_SHIFT: both Shift keys).
QVector<quint32> keysymsForVk(quint32 vk);
// The sided virtual key of a keysym (Shift_R -> VK_RSHIFT, 'a' and 'A' -> 'A');
// 0 when unknown.
quint32 vkForKeysym(quint32 keysym);
// The virtual key of a Qt::Key (for key events without native codes); 0 when unknown.
quint32 vkForQtKey(int qtKey);
// VK_SHIFT -> VK_LSHIFT, VK_CONTROL -> VK_LCONTROL, VK_MENU -> VK_LMENU; others unchanged.
quint32 sidedVk(quint32 vk);
// Whether Windows marks the key as extended (right Ctrl/Alt, the navigation
// block, the Windows keys, numpad Divide …).
bool isExtendedVk(quint32 vk);

// MapVirtualKeyW over the tables: VK_TO_VSC, VSC_TO_VK (unsided), VK_TO_CHAR
// (upper-case letters, digits, punctuation of a US layout), VSC_TO_VK_EX
// (sided; an 0xE0 prefix in the high byte selects the extended key).
// 0 for anything unknown.
quint32 mapVirtualKey(quint32 code, quint32 mapType);

} // namespace tivra::platform::helpers
