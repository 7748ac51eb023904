#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

struct Script;

// The manual-send lock of the send entries: one manual send at a time, the
// same script not twice within 500 ms, and a 15 s watchdog for a completion
// that never comes. It also keeps the moment the user asked for the send
// that holds it: the input (the double-click, the key) whose handling
// started it, however late the program got to it.
//
// Each send that takes the lock gets its own token, and only that token
// releases it: the completion of another send (a file follow-up, a late
// completion of an earlier send) cannot free a lock it does not hold. The
// run-time auto-send override belongs to the holder too: a refused send
// never touches the override of the send in progress.
class ManualSendLock : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDedupeWindowMs = 500;
    static constexpr int kWatchdogMs = 15000;
    // An input event handled later than this after it came is not taken
    // for the moment the user asked.
    static constexpr int kLateInputMs = 3000;

    explicit ManualSendLock(QObject *parent = nullptr);
    ~ManualSendLock() override;

    // The de-duplication key: the script id when > 0, else -hint when the
    // hint is > 0, else the content key.
    static qint32 dedupeKey(const Script &script, int hint = 0);
    // -1 for a zero hash, else -1,000,000 - (low 31 bits of the text's hash)
    // in 32-bit arithmetic; 0 for an empty text.
    static qint32 contentDedupeKey(const QString &text);

    // A token (> 0) when the lock was taken, 0 when refused (a send running
    // for less than 15 s, the same key within 500 ms, or the busy predicate).
    quint64 tryBegin(qint32 key);
    // The user confirmed a send again (a question answered): the next
    // tryBegin is no repeat of the last one, however soon it comes.
    void forgetLastKey() { m_lastKey = 0; }
    // Releases the lock when token holds it; false (and nothing changes)
    // otherwise. Clears the holder's auto-send override.
    bool end(quint64 token);
    // The holder sets an auto-send override for its send; refused for any
    // other token.
    bool setAutoSendOverride(quint64 token, bool value);

    bool isActive() const { return m_active; }
    // The tick at which the user asked for the send that holds the lock (the
    // clock's tickCount base); the start of tryBegin where no input of the
    // user's was being handled.
    quint32 askedAt() const { return m_askedAt; }
    // The window system's own stamp of the input that asked (its
    // QInputEvent's timestamp); nullopt where no input of the user's was
    // being handled.
    std::optional<quint32> askedEventTime() const { return m_askedEventTime; }
    // The user's presses that input was made of, stamped with its time (two
    // for a double-click whose presses share one millisecond, else one).
    int askedOwnPresses() const { return m_askedOwnPresses; }
    // The user's input that the program is handling now: a press or release
    // of a button or a key in one of the program's windows, with the tick of
    // the window system's stamp and that stamp itself (in the 32 bits every
    // backend stamps with); nullopt when none is being handled. GUI; the
    // lock's constructor starts the watch of those events.
    struct HandledInput
    {
        quint32 tick = 0;
        quint32 eventTime = 0;
        int ownPresses = 1;  // the user's presses stamped with eventTime that it was made of
    };
    static std::optional<HandledInput> inputBeingHandled();
    // While it lives (GUI), the input being handled is the press of this
    // window-system stamp, where it has one: a global hotkey's press, which
    // reaches none of the program's windows as an input event and is handled
    // on a later turn of the event loop.
    class AskingPress
    {
    public:
        explicit AskingPress(std::optional<quint32> eventTime);
        ~AskingPress();
        AskingPress(const AskingPress &) = delete;
        AskingPress &operator=(const AskingPress &) = delete;

    private:
        std::optional<quint64> m_outer;
    };
    quint64 activeToken() const { return m_active ? m_token : 0; }
    qint32 activeKey() const { return m_activeKey; }

    // While it answers true, new sends are refused (an attachment drag of
    // a client sender is running).
    void setBusyPredicate(std::function<bool()> busy) { m_busy = std::move(busy); }

signals:
    // The watchdog let the send with this token go without its completion.
    void expired(quint64 token);

private:
    void release();

    std::function<bool()> m_busy;
    qint32 m_lastKey = 0;
    qint64 m_lastTime = 0;
    bool m_active = false;
    qint32 m_activeKey = 0;
    qint64 m_startedAt = 0;
    quint32 m_askedAt = 0;
    std::optional<quint32> m_askedEventTime;
    int m_askedOwnPresses = 1;
    quint64 m_token = 0;
    quint64 m_nextToken = 0;
    bool m_overrideHeld = false;
};
