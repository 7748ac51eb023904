#pragma once

#include "platform/Types.h"
#include "sending/InputReader.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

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
// Only the target's own reads count: the platform's clipboard names the
// process of each client that read what this program holds
// (tivra::platform::Clipboard::ContentRead), and a read of another process
// (a clipboard manager reads every new content) says nothing of the paste,
// however many of them come. A read that names no reader (a backend that
// cannot tell) counts as the target's. Armed just before the paste keys,
// this answers once the target's reads took the content: taken. A target's
// reads of one paste are judged together, however spread: one that asked
// only for formats the content does not offer, or took none of a picture or
// file the content offers beside its text, may still read them, and the
// wait goes on; when the bound kBoundMs passes, it says refused (an input
// that takes only text, offered a picture) or picture refused, or not taken
// when no read of the target's came. A target whose reads of one paste may
// be spread out over its page's handlers (readsMaySpread) and that took a
// picture's content without the picture is not taken in time then.
//
// A target may read through a go-between that the platform names: a
// clipboard manager that took the clipboard over with a copy of the content
// (ContentRead::keepsCopy; the target's read is then the manager's to
// answer, unseen here), or a process that reads on the target's behalf
// (Clipboard::readsOnBehalfOf: Wine's desktop process). Such a read counts
// for the target only once a read of the target's input (InputReader) finds
// the paste there; a read-back that does not leaves the wait to go on.
//
// A page's read of a text paste (readsMaySpread) is heard when its browser
// read the clipboard, which may be before the page put the text in its
// input (its paste handler runs later, on a busy renderer much later): the
// next part put on the clipboard then takes the text's place. Such a read
// counts once the input read back holds the text; a read-back that copied
// an input without it is done again (kPageReadAgainMs) until the bound, and
// one that copied nothing (a page's empty input) is done again too, except
// where the client's inputs are known not to copy in time
// (LeftoverBook::clientCopies), where the heard read is all there is. A
// read-back that shows the paste among more text may have copied no input
// at all (the keys on a page's messages: the page's text, where the paste's
// words may stand already); a digit typed at the end and read again tells
// the input (the digit at the end of the same copy, taken back at once)
// from text the keys do not reach, and the paste is refused then.
//
// A backend that cannot see reads never answers taken: the bound passes.
// One paste waited for at a time; GUI thread.
class PasteTaken
{
public:
    using WindowId = tivra::platform::WindowId;
    static constexpr int kBoundMs = 5000;

    enum class Outcome {
        Taken,
        PictureRefused,  // the target took no picture (or file) of those offered
        Refused,         // the target read and took nothing the content offers
        NotTaken,        // no read of the target's within kBoundMs
        TextMissing,     // the pictures arrived, the text pasted before them did not (a read-back's finding)
    };

    PasteTaken() = default;
    ~PasteTaken();
    PasteTaken(const PasteTaken &) = delete;
    PasteTaken &operator=(const PasteTaken &) = delete;

    // The paste keys into target through clipboard
    // (ClipboardManager::simulatePaste), armed just before them: the
    // content on the clipboard now must be read by target's process after
    // them. A paste that is a Shift+Enter (a lone line break) reads nothing
    // and arms nothing. False when the keys were not taken.
    bool paste(ClipboardManager *clipboard, WindowId target);
    // Just before other paste keys into target.
    void arm(WindowId target);
    // A send of several pastes begins: none of its read-backs has found its
    // input yet.
    void beginSend();
    // Nothing is waited for any more (the keys were not sent, the send
    // ended); a wait in progress never answers.
    void reset();
    // Armed, and the target's read did not come yet.
    bool pending() const;
    // done(outcome) once what was pasted since arm() was read by the target
    // (at once when it was, or Taken when nothing is armed), or when the
    // bound passed first. Neither when context is gone or reset() came
    // first; a later call takes the place of an earlier one still waiting.
    void whenTaken(QObject *context, std::function<void(Outcome)> done);
    // The wait as a send takes it: go when the paste was taken; otherwise
    // the reason is logged for who, kept for the target (shortfall), and
    // stop runs. Neither while wanted() says no any more.
    void then(QObject *context, const char *who, std::function<bool()> wanted, std::function<void()> go,
              std::function<void()> stop);

    // How the last paste into target's window fell short (Taken when it did
    // not), until the next paste into it.
    static Outcome shortfall(WindowId target);
    // Whether that shortfall was a paste whose keys reached no input (a
    // read-back's probe showed it): nothing of that paste is in an input.
    static bool reachedNoInput(WindowId target);
    // What the user is told of it ("" for Taken), naming the window.
    static QString shortfallMessage(WindowId target);
    // A new send into target: the shortfall of an earlier one is not its.
    static void forget(WindowId target);
    // A shortfall found otherwise than by the wait (a read-back of the
    // input), told as one of the wait's.
    static void noteShortfall(WindowId target, Outcome outcome, bool picture);
    // Whether target's reads of one paste may be spread out so that the
    // read heard first is not its last: a window Chromium draws (a browser,
    // an Electron or CEF client) reads one paste in several reads with its
    // page's paste handler between them, which a busy machine stalls. Its
    // paste of a picture over a text not yet sent has the input read back
    // before the Enter (SendLeftover::pastingOver), and its read of a
    // picture's content without the picture does not end the wait. A client
    // that reads one paste in one go (a native, Qt or GTK input) has read
    // what it inserts by the time its read is heard, and needs neither.
    static bool readsMaySpread(WindowId target);

private:
    void armFor(ClipboardManager *clipboard, WindowId target);
    // A read of the armed content (Clipboard::ContentRead).
    void heard(tivra::platform::ProcessId reader, bool took, bool tookPicture, bool keepsCopy, bool ofKeptCopy);
    // Outcome once the target's reads so far are all it reads.
    Outcome judged() const;
    // The go-between read the paste (or the target read the go-between's
    // copy, settleMs 0): the target's input is read back after settleMs, and
    // holding the paste it counts as taken.
    void confirmByReadBack(int settleMs);
    // One read of the target's input for the read-back (m_readBack its
    // context), then(content) with its answer.
    void readTheInput(std::function<bool()> mayType, std::function<void(const InputReader::Content &)> then);
    bool inputHoldsPaste(const QString &text, int objects) const;
    // Whether a read-back's copy is the paste's text and nothing more.
    bool onlyThePaste(const InputReader::Content &content) const;
    // A read-back found the paste among more text: a digit typed at the
    // input's end (where the read-back left the caret) and read again tells
    // the input's copy (the digit at its end, taken back at once; taken)
    // from text the keys do not reach (unchanged: refused).
    void probeTheInput(const InputReader::Content &looked, std::function<bool()> mayType);
    static bool probedCopy(const QString &before, const QString &after);
    // A page's read-back did not show the text (m_pageRead): read again
    // later, or count the browser's read where the input cannot show it.
    void pageNotShown(const InputReader::Content &content);
    void answer(Outcome outcome);
    void unwatch();
    // Counts the target's copies while its page's input is read back.
    void countPageCopies();

    // From the go-between's read (or the arm, where a keeper holds the
    // clipboard already and its readers are not seen) to the read-back: the
    // target's own read through it, when the keys reached it, is done by
    // then. Where the target's reads of a keeper's copy are seen, the
    // read-back waits for them instead.
    static constexpr int kGoBetweenSettleMs = 300;
    // Between two read-backs of a page that has not shown the text yet.
    static constexpr int kPageReadAgainMs = 250;

    bool m_armed = false;
    bool m_heard = false;  // the target's reads took the content since arm()
    Outcome m_outcome = Outcome::Taken;  // what it took, once heard
    bool m_targetRead = false;  // a read of the target's came, whatever it took
    bool m_took = false;  // the target's reads asked for a format the content offers
    bool m_tookPicture = false;  // … for its picture's or file's
    bool m_keptTook = false;  // the same of its reads of a keeper's copy
    bool m_keptTookPicture = false;
    ClipboardManager *m_clipboard = nullptr;  // the paste's, for the read-back
    QString m_pastedText;  // the armed content's text
    quint32 m_armTick = 0;
    bool m_readBackUsed = false;  // one read-back per paste
    bool m_readingBack = false;  // the clipboard holds the read-back's own content
    std::unique_ptr<QObject> m_readBack;  // bounds the read-back's waits
    bool m_spreadReads = false;  // readsMaySpread(m_target)
    bool m_noInput = false;  // the read-back's probe showed that the keys reach no input
    // A read-back of this send's found the input its keys reach (the paste
    // alone, or a probe at its end): a later paste's read-back need not
    // tell it from a page's messages again.
    bool m_inputFound = false;
    bool m_textTaken = false;  // a text paste of this send's was taken
    bool m_pageRead = false;     // the page's browser read the text: its input is read back until it shows it
    int m_pageReadsTyped = 0;    // the read-backs whose keys went to the page
    int m_pageCopies = 0;        // the target's copies since the page's read
    bool m_shownOwingCopies = false;  // the page shows the paste; copies of earlier reads are still to come
    QMetaObject::Connection m_copies;
    WindowId m_target = 0;
    tivra::platform::ProcessId m_targetProcess = 0;
    bool m_offersPicture = false;  // the armed content holds a picture or a file
    quint64 m_install = 0;  // the platform the reads are heard on
    int m_watch = 0;
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);  // a watch left behind on another platform does nothing
    quint64 m_wait = 0;  // bumped for each wait: a late bound of an old one does nothing
    QPointer<QObject> m_context;
    std::function<void(Outcome)> m_done;
};
