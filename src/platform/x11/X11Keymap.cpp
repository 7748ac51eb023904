#include "platform/x11/X11Keymap.h"

#include "platform/helpers/KeyTables.h"

#include <cstdlib>

namespace tivra::platform::x11 {

namespace {
constexpr quint32 kNumLockKeysym = 0xff7f;
}

X11Keymap::X11Keymap(xcb_connection_t *connection)
    : m_conn(connection)
{
    reload();
}

bool X11Keymap::reload()
{
    if (!m_conn)
        return false;
    const xcb_setup_t *setup = xcb_get_setup(m_conn);
    const int minKc = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
        m_conn, xcb_get_keyboard_mapping(m_conn, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    if (!map)
        return false;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
    const int n = xcb_get_keyboard_mapping_keysyms_length(map);
    QVector<quint32> table(n);
    for (int i = 0; i < n; ++i)
        table[i] = syms[i];
    const int per = map->keysyms_per_keycode;
    std::free(map);

    quint16 numLock = 0;
    xcb_get_modifier_mapping_reply_t *mods =
        xcb_get_modifier_mapping_reply(m_conn, xcb_get_modifier_mapping(m_conn), nullptr);
    if (mods) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mods);
        const int perMod = mods->keycodes_per_modifier;
        for (int mod = 0; mod < 8 && !numLock; ++mod) {
            for (int k = 0; k < perMod; ++k) {
                const int kc = codes[mod * perMod + k];
                if (kc < minKc || per <= 0)
                    continue;
                const int base = (kc - minKc) * per;
                for (int col = 0; col < per && base + col < table.size(); ++col) {
                    if (table[base + col] == kNumLockKeysym)
                        numLock = static_cast<quint16>(1u << mod);
                }
            }
        }
        std::free(mods);
    }

    QMutexLocker lock(&m_lock);
    m_minKeycode = minKc;
    m_perKeycode = per;
    m_syms = table;
    m_numLockMask = numLock;
    return true;
}

bool X11Keymap::isValid() const
{
    QMutexLocker lock(&m_lock);
    return m_perKeycode > 0;
}

QVector<xcb_keycode_t> X11Keymap::keycodes(quint32 sym) const
{
    QVector<xcb_keycode_t> first;
    QVector<xcb_keycode_t> other;
    if (sym == 0)
        return first;
    QMutexLocker lock(&m_lock);
    if (m_perKeycode <= 0)
        return first;
    const int count = m_syms.size() / m_perKeycode;
    for (int i = 0; i < count; ++i) {
        for (int col = 0; col < m_perKeycode; ++col) {
            if (m_syms[i * m_perKeycode + col] == sym) {
                (col == 0 ? first : other).append(static_cast<xcb_keycode_t>(m_minKeycode + i));
                break;
            }
        }
    }
    return first + other;
}

xcb_keycode_t X11Keymap::keycode(quint32 sym) const
{
    const QVector<xcb_keycode_t> all = keycodes(sym);
    return all.isEmpty() ? 0 : all.first();
}

quint32 X11Keymap::keysym(xcb_keycode_t kc, int column) const
{
    QMutexLocker lock(&m_lock);
    if (m_perKeycode <= 0 || column < 0 || column >= m_perKeycode || kc < m_minKeycode)
        return 0;
    const int index = (kc - m_minKeycode) * m_perKeycode + column;
    return index < m_syms.size() ? m_syms[index] : 0;
}

quint16 X11Keymap::numLockMask() const
{
    QMutexLocker lock(&m_lock);
    return m_numLockMask;
}

xcb_keycode_t X11Keymap::spareKeycode() const
{
    QMutexLocker lock(&m_lock);
    if (m_perKeycode <= 0)
        return 0;
    const int count = m_syms.size() / m_perKeycode;
    for (int i = count - 1; i >= 0; --i) {
        bool empty = true;
        for (int col = 0; col < m_perKeycode && empty; ++col)
            empty = m_syms[i * m_perKeycode + col] == 0;
        if (empty)
            return static_cast<xcb_keycode_t>(m_minKeycode + i);
    }
    return 0;
}

QVector<xcb_keycode_t> X11Keymap::keycodesForVk(quint32 vk) const
{
    QVector<xcb_keycode_t> out;
    for (quint32 sym : helpers::keysymsForVk(vk)) {
        for (xcb_keycode_t kc : keycodes(sym)) {
            if (!out.contains(kc))
                out.append(kc);
        }
    }
    return out;
}

quint32 X11Keymap::vkForKeycode(xcb_keycode_t kc) const
{
    if (const quint32 vk = helpers::vkForKeysym(keysym(kc, 0)))
        return vk;
    return helpers::vkForKeysym(keysym(kc, 1));
}

} // namespace tivra::platform::x11
