#include "platform/helpers/KeyTables.h"

#include "platform/Win32Constants.h"

#include <Qt>

namespace tivra::platform::helpers {

namespace {

using namespace tivra::platform::w32;

struct KeyEntry
{
    quint32 vk;
    quint32 keysym;
};

// Keysym values (X11/keysymdef.h), spelled out so this file needs no X header.
namespace ks {
constexpr quint32 BackSpace = 0xff08, Tab = 0xff09, Return = 0xff0d, Pause = 0xff13, Scroll_Lock = 0xff14,
                  Escape = 0xff1b, Home = 0xff50, Left = 0xff51, Up = 0xff52, Right = 0xff53, Down = 0xff54,
                  Prior = 0xff55, Next = 0xff56, End = 0xff57, Print = 0xff61, Insert = 0xff63, Menu = 0xff67,
                  Num_Lock = 0xff7f, KP_Enter = 0xff8d, KP_Home = 0xff95, KP_Left = 0xff96, KP_Up = 0xff97,
                  KP_Right = 0xff98, KP_Down = 0xff99, KP_Prior = 0xff9a, KP_Next = 0xff9b, KP_End = 0xff9c,
                  KP_Begin = 0xff9d, KP_Insert = 0xff9e, KP_Delete = 0xff9f, KP_Multiply = 0xffaa,
                  KP_Add = 0xffab, KP_Subtract = 0xffad, KP_Decimal = 0xffae, KP_Divide = 0xffaf, KP_0 = 0xffb0,
                  F1 = 0xffbe, Shift_L = 0xffe1, Shift_R = 0xffe2, Control_L = 0xffe3, Control_R = 0xffe4,
                  Caps_Lock = 0xffe5, Meta_L = 0xffe7, Meta_R = 0xffe8, Alt_L = 0xffe9, Alt_R = 0xffea,
                  Super_L = 0xffeb, Super_R = 0xffec, Delete = 0xffff, ISO_Level3_Shift = 0xfe03,
                  ISO_Left_Tab = 0xfe20;
}

// Rows for one virtual key are adjacent; the first row of a key is the keysym
// it types. Rows whose key appeared before only teach keysym -> VK.
const KeyEntry kKeys[] = {
    {VK_BACK, ks::BackSpace},
    {VK_TAB, ks::Tab},
    {VK_TAB, ks::ISO_Left_Tab},
    {vk::Clear, ks::KP_Begin},
    {VK_RETURN, ks::Return},
    {VK_RETURN, ks::KP_Enter},
    {VK_SHIFT, ks::Shift_L},
    {VK_SHIFT, ks::Shift_R},
    {VK_CONTROL, ks::Control_L},
    {VK_CONTROL, ks::Control_R},
    {VK_MENU, ks::Alt_L},
    {VK_MENU, ks::Alt_R},
    {VK_MENU, ks::ISO_Level3_Shift},
    {VK_PAUSE, ks::Pause},
    {VK_CAPITAL, ks::Caps_Lock},
    {VK_ESCAPE, ks::Escape},
    {VK_SPACE, 0x20},
    {VK_PRIOR, ks::Prior},
    {VK_PRIOR, ks::KP_Prior},
    {VK_NEXT, ks::Next},
    {VK_NEXT, ks::KP_Next},
    {VK_END, ks::End},
    {VK_END, ks::KP_End},
    {VK_HOME, ks::Home},
    {VK_HOME, ks::KP_Home},
    {VK_LEFT, ks::Left},
    {VK_LEFT, ks::KP_Left},
    {VK_UP, ks::Up},
    {VK_UP, ks::KP_Up},
    {VK_RIGHT, ks::Right},
    {VK_RIGHT, ks::KP_Right},
    {VK_DOWN, ks::Down},
    {VK_DOWN, ks::KP_Down},
    {VK_SNAPSHOT, ks::Print},
    {VK_INSERT, ks::Insert},
    {VK_INSERT, ks::KP_Insert},
    {VK_DELETE, ks::Delete},
    {VK_DELETE, ks::KP_Delete},
    {VK_LWIN, ks::Super_L},
    {VK_LWIN, ks::Meta_L},
    {VK_RWIN, ks::Super_R},
    {VK_RWIN, ks::Meta_R},
    {vk::Apps, ks::Menu},
    {vk::Multiply, ks::KP_Multiply},
    {vk::Add, ks::KP_Add},
    {vk::Subtract, ks::KP_Subtract},
    {vk::Decimal, ks::KP_Decimal},
    {vk::Divide, ks::KP_Divide},
    {VK_NUMLOCK, ks::Num_Lock},
    {VK_SCROLL, ks::Scroll_Lock},
    {VK_LSHIFT, ks::Shift_L},
    {VK_RSHIFT, ks::Shift_R},
    {VK_LCONTROL, ks::Control_L},
    {VK_RCONTROL, ks::Control_R},
    {VK_LMENU, ks::Alt_L},
    {VK_RMENU, ks::Alt_R},
    {VK_RMENU, ks::ISO_Level3_Shift},
    {vk::Oem1, ';'},
    {vk::Oem1, ':'},
    {vk::OemPlus, '='},
    {vk::OemPlus, '+'},
    {vk::OemComma, ','},
    {vk::OemComma, '<'},
    {vk::OemMinus, '-'},
    {vk::OemMinus, '_'},
    {vk::OemPeriod, '.'},
    {vk::OemPeriod, '>'},
    {vk::Oem2, '/'},
    {vk::Oem2, '?'},
    {vk::Oem3, '`'},
    {vk::Oem3, '~'},
    {vk::Oem4, '['},
    {vk::Oem4, '{'},
    {vk::Oem5, '\\'},
    {vk::Oem5, '|'},
    {vk::Oem6, ']'},
    {vk::Oem6, '}'},
    {vk::Oem7, '\''},
    {vk::Oem7, '"'},
    // The shifted digits of a US layout, for key events that carry them.
    {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'},
    {'6', '^'}, {'7', '&'}, {'8', '*'}, {'9', '('}, {'0', ')'},
};

// Keysyms that name a sided key, for keysym -> VK.
quint32 sidedFromKeysym(quint32 keysym)
{
    switch (keysym) {
    case ks::Shift_L: return VK_LSHIFT;
    case ks::Shift_R: return VK_RSHIFT;
    case ks::Control_L: return VK_LCONTROL;
    case ks::Control_R: return VK_RCONTROL;
    case ks::Alt_L: return VK_LMENU;
    case ks::Alt_R:
    case ks::ISO_Level3_Shift: return VK_RMENU;
    default: return 0;
    }
}

struct ScanEntry
{
    quint32 vk;
    quint32 scan;
    bool extended;
};

// Set-1 make codes. The first row of a scan code (per extended bit) is what
// VSC_TO_VK_EX answers.
const ScanEntry kScans[] = {
    {VK_ESCAPE, 0x01, false},
    {'1', 0x02, false}, {'2', 0x03, false}, {'3', 0x04, false}, {'4', 0x05, false}, {'5', 0x06, false},
    {'6', 0x07, false}, {'7', 0x08, false}, {'8', 0x09, false}, {'9', 0x0A, false}, {'0', 0x0B, false},
    {vk::OemMinus, 0x0C, false}, {vk::OemPlus, 0x0D, false}, {VK_BACK, 0x0E, false}, {VK_TAB, 0x0F, false},
    {'Q', 0x10, false}, {'W', 0x11, false}, {'E', 0x12, false}, {'R', 0x13, false}, {'T', 0x14, false},
    {'Y', 0x15, false}, {'U', 0x16, false}, {'I', 0x17, false}, {'O', 0x18, false}, {'P', 0x19, false},
    {vk::Oem4, 0x1A, false}, {vk::Oem6, 0x1B, false}, {VK_RETURN, 0x1C, false},
    {VK_LCONTROL, 0x1D, false}, {VK_RCONTROL, 0x1D, true}, {VK_CONTROL, 0x1D, false},
    {'A', 0x1E, false}, {'S', 0x1F, false}, {'D', 0x20, false}, {'F', 0x21, false}, {'G', 0x22, false},
    {'H', 0x23, false}, {'J', 0x24, false}, {'K', 0x25, false}, {'L', 0x26, false},
    {vk::Oem1, 0x27, false}, {vk::Oem7, 0x28, false}, {vk::Oem3, 0x29, false},
    {VK_LSHIFT, 0x2A, false}, {VK_SHIFT, 0x2A, false}, {vk::Oem5, 0x2B, false},
    {'Z', 0x2C, false}, {'X', 0x2D, false}, {'C', 0x2E, false}, {'V', 0x2F, false}, {'B', 0x30, false},
    {'N', 0x31, false}, {'M', 0x32, false}, {vk::OemComma, 0x33, false}, {vk::OemPeriod, 0x34, false},
    {vk::Oem2, 0x35, false}, {vk::Divide, 0x35, true}, {VK_RSHIFT, 0x36, false}, {vk::Multiply, 0x37, false},
    {VK_LMENU, 0x38, false}, {VK_RMENU, 0x38, true}, {VK_MENU, 0x38, false},
    {VK_SPACE, 0x39, false}, {VK_CAPITAL, 0x3A, false},
    {VK_F1, 0x3B, false}, {VK_F1 + 1, 0x3C, false}, {VK_F1 + 2, 0x3D, false}, {VK_F1 + 3, 0x3E, false},
    {VK_F1 + 4, 0x3F, false}, {VK_F1 + 5, 0x40, false}, {VK_F1 + 6, 0x41, false}, {VK_F1 + 7, 0x42, false},
    {VK_F1 + 8, 0x43, false}, {VK_F1 + 9, 0x44, false}, {VK_NUMLOCK, 0x45, false}, {VK_PAUSE, 0x45, false},
    {VK_SCROLL, 0x46, false},
    {VK_HOME, 0x47, true}, {VK_UP, 0x48, true}, {VK_PRIOR, 0x49, true}, {vk::Subtract, 0x4A, false},
    {VK_LEFT, 0x4B, true}, {vk::Clear, 0x4C, false}, {VK_RIGHT, 0x4D, true}, {vk::Add, 0x4E, false},
    {VK_END, 0x4F, true}, {VK_DOWN, 0x50, true}, {VK_NEXT, 0x51, true}, {VK_INSERT, 0x52, true},
    {VK_DELETE, 0x53, true},
    {vk::Numpad0 + 7, 0x47, false}, {vk::Numpad0 + 8, 0x48, false}, {vk::Numpad0 + 9, 0x49, false},
    {vk::Numpad0 + 4, 0x4B, false}, {vk::Numpad0 + 5, 0x4C, false}, {vk::Numpad0 + 6, 0x4D, false},
    {vk::Numpad0 + 1, 0x4F, false}, {vk::Numpad0 + 2, 0x50, false}, {vk::Numpad0 + 3, 0x51, false},
    {vk::Numpad0 + 0, 0x52, false}, {vk::Decimal, 0x53, false},
    {VK_SNAPSHOT, 0x54, false},
    {VK_F1 + 10, 0x57, false}, {VK_F12, 0x58, false},
    {VK_LWIN, 0x5B, true}, {VK_RWIN, 0x5C, true}, {vk::Apps, 0x5D, true},
    {VK_F1 + 12, 0x64, false}, {VK_F1 + 13, 0x65, false}, {VK_F1 + 14, 0x66, false}, {VK_F1 + 15, 0x67, false},
    {VK_F1 + 16, 0x68, false}, {VK_F1 + 17, 0x69, false}, {VK_F1 + 18, 0x6A, false}, {VK_F1 + 19, 0x6B, false},
    {VK_F1 + 20, 0x6C, false}, {VK_F1 + 21, 0x6D, false}, {VK_F1 + 22, 0x6E, false}, {vk::F24, 0x76, false},
};

bool isLetter(quint32 v) { return v >= 'A' && v <= 'Z'; }
bool isDigit(quint32 v) { return v >= '0' && v <= '9'; }
bool isFKey(quint32 v) { return v >= VK_F1 && v <= vk::F24; }
bool isNumpadDigit(quint32 v) { return v >= vk::Numpad0 && v <= vk::Numpad0 + 9; }

quint32 unsidedVk(quint32 v)
{
    switch (v) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return v;
    }
}

} // namespace

QVector<quint32> keysymsForVk(quint32 v)
{
    if (isLetter(v))
        return {v + 0x20};  // the lower-case keysym: no Shift implied
    if (isDigit(v))
        return {v};
    if (isFKey(v))
        return {ks::F1 + (v - VK_F1)};
    if (isNumpadDigit(v))
        return {ks::KP_0 + (v - vk::Numpad0)};
    QVector<quint32> out;
    for (const KeyEntry &e : kKeys) {
        if (e.vk == v)
            out.append(e.keysym);
    }
    return out;
}

quint32 keysymForVk(quint32 v)
{
    const QVector<quint32> all = keysymsForVk(v);
    return all.isEmpty() ? 0 : all.first();
}

quint32 vkForKeysym(quint32 keysym)
{
    if (keysym >= 'a' && keysym <= 'z')
        return keysym - 0x20;
    if (isLetter(keysym) || isDigit(keysym))
        return keysym;
    if (keysym >= ks::F1 && keysym <= ks::F1 + (vk::F24 - VK_F1))
        return VK_F1 + (keysym - ks::F1);
    if (keysym >= ks::KP_0 && keysym <= ks::KP_0 + 9)
        return vk::Numpad0 + (keysym - ks::KP_0);
    if (const quint32 sided = sidedFromKeysym(keysym))
        return sided;
    for (const KeyEntry &e : kKeys) {
        if (e.keysym == keysym)
            return e.vk;
    }
    return 0;
}

quint32 vkForQtKey(int key)
{
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<quint32>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + static_cast<quint32>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Clear: return vk::Clear;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return VK_LWIN;
    case Qt::Key_Super_R: return VK_RWIN;
    case Qt::Key_Menu: return vk::Apps;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Asterisk: return vk::Multiply;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return vk::Oem1;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return vk::OemPlus;
    case Qt::Key_Comma:
    case Qt::Key_Less: return vk::OemComma;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return vk::OemMinus;
    case Qt::Key_Period:
    case Qt::Key_Greater: return vk::OemPeriod;
    case Qt::Key_Slash:
    case Qt::Key_Question: return vk::Oem2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return vk::Oem3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return vk::Oem4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return vk::Oem5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return vk::Oem6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return vk::Oem7;
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    default: return 0;
    }
}

quint32 sidedVk(quint32 v)
{
    switch (v) {
    case VK_SHIFT: return VK_LSHIFT;
    case VK_CONTROL: return VK_LCONTROL;
    case VK_MENU: return VK_LMENU;
    default: return v;
    }
}

bool isExtendedVk(quint32 v)
{
    switch (v) {
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_SNAPSHOT:
    case VK_LWIN:
    case VK_RWIN:
    case vk::Apps:
    case vk::Divide:
    case VK_NUMLOCK: return true;
    default: return false;
    }
}

quint32 mapVirtualKey(quint32 code, quint32 mapType)
{
    switch (mapType) {
    case MAPVK_VK_TO_VSC:
        for (const ScanEntry &e : kScans) {
            if (e.vk == code)
                return e.scan;
        }
        return 0;
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX: {
        const bool extended = (code & 0xFF00) == 0xE000;
        const quint32 scan = code & 0xFF;
        for (const ScanEntry &e : kScans) {
            if (e.scan == scan && e.extended == extended)
                return mapType == MAPVK_VSC_TO_VK ? unsidedVk(e.vk) : e.vk;
        }
        return 0;
    }
    case MAPVK_VK_TO_CHAR:
        if (isLetter(code) || isDigit(code) || code == VK_SPACE)
            return code;
        if (isNumpadDigit(code))
            return '0' + (code - vk::Numpad0);
        for (const KeyEntry &e : kKeys) {
            if (e.vk == code && e.keysym >= 0x20 && e.keysym < 0x7F)
                return e.keysym;  // the unshifted character comes first
        }
        return 0;
    default:
        return 0;
    }
}

} // namespace tivra::platform::helpers
