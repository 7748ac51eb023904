#pragma once

#include <QPointer>

#include <functional>
#include <memory>

class ClipboardManager;
class QObject;

// Whether the target took what a paste offered. The keys of a paste reach
// the target at once, but the target reads the clipboard when it gets to
// them, which on a busy machine may be long after; until then what the paste
// offered must stay on the clipboard, or the target receives whatever the
// next step put there, and the send must not say it arrived.
//
// The platform's clipboard counts the reads other programs make of what this
// program holds (tivra::platform::Clipboard::contentReads). Armed just before
// the paste keys, this answers once a read came after them, or, when none
// comes within kBoundMs, that the paste was not taken. A backend that cannot
// see reads never answers yes: the bound passes and the paste counts as not
// taken. One paste waited for at a time; GUI thread.
class PasteTaken
{
public:
    static constexpr int kBoundMs = 5000;

    PasteTaken() = default;
    ~PasteTaken();
    PasteTaken(const PasteTaken &) = delete;
    PasteTaken &operator=(const PasteTaken &) = delete;

    // The paste keys through clipboard (ClipboardManager::simulatePaste),
    // armed just before them: the content on the clipboard now must be read
    // after them. A paste that is a Shift+Enter (a lone line break) reads
    // nothing and arms nothing. False when the keys were not taken.
    bool paste(ClipboardManager *clipboard);
    // Just before other paste keys.
    void arm();
    // Nothing is waited for any more (the keys were not sent, the send
    // ended); a wait in progress never answers.
    void reset();
    // Armed, and no read came after the keys yet.
    bool pending() const;
    // done(true) once what was pasted since arm() was read (at once when it
    // was, or when nothing is armed); done(false) when the bound passed
    // first. Neither when context is gone or reset() came first; a later
    // call takes the place of an earlier one still waiting.
    void whenTaken(QObject *context, std::function<void(bool taken)> done);

private:
    void answer(bool taken);
    void unwatch();

    bool m_armed = false;
    quint64 m_readsAtPaste = 0;
    quint64 m_install = 0;  // the platform the reads are counted on
    int m_watch = 0;
    quint64 m_watchInstall = 0;  // the platform whose clipboard holds the watch
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);  // a watch left behind on another platform does nothing
    quint64 m_wait = 0;  // bumped for each wait: a late bound of an old one does nothing
    QPointer<QObject> m_context;
    std::function<void(bool)> m_done;
};
