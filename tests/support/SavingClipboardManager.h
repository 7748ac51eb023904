#pragma once

// A clipboard manager as desktops run one: another X client (a thread with a
// connection of its own) that owns CLIPBOARD_MANAGER and answers a program's
// SAVE_TARGETS request, as programs make one when they quit, by fetching the
// clipboard from that program (its formats to keep), taking CLIPBOARD with
// what it fetched and saying so: the content outlives the program.

#include "support/ForeignClipboard.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <thread>

#include <xcb/xcb.h>

namespace tivra::test {

class SavingClipboardManager
{
public:
    // Connects to display (empty: $DISPLAY) and takes CLIPBOARD_MANAGER.
    explicit SavingClipboardManager(const QByteArray &display = {});
    ~SavingClipboardManager();
    SavingClipboardManager(const SavingClipboardManager &) = delete;
    SavingClipboardManager &operator=(const SavingClipboardManager &) = delete;

    bool ok() const { return m_ok; }
    // The SAVE_TARGETS requests answered with a save.
    int saves() const { return m_saves.load(); }

private:
    void run();
    void save(const xcb_selection_request_event_t &request);

    QByteArray m_display;
    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_manager = 0;
    xcb_atom_t m_saveTargets = 0;
    bool m_ok = false;
    std::unique_ptr<ForeignClipboard> m_holder;  // what it saved, on CLIPBOARD
    std::atomic<int> m_saves{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace tivra::test
