#pragma once

#include "platform/Platform.h"

#include <QString>

#include <functional>
#include <memory>

class ClipboardManager;
class QMimeData;
class QObject;

// Reads what a chat input holds, through the clipboard (readKeepingCaret
// first reads what stands before the caret, below): Ctrl+A, Ctrl+C,
// Ctrl+Shift+Home (the select-all taken back, a browser page's included),
// Ctrl+End, Right and End (the caret back at the end, the selection collapsed
// there also where a client keeps Ctrl+End for itself) in one batch into an
// emptied clipboard (an own write), the copy taken when the clipboard
// announces it (a wait of at most kCopyWaitMs on the platform clock), and the
// clipboard's earlier content put back. The keys go once that content's
// owner was asked for it (X11: for every format at once, not waited for);
// what comes only after the read goes back then, unless the clipboard was
// written meanwhile. The answer can be "unknown": the keys were not taken,
// or the copy came in a form the read cannot compare.
// Pictures and files are counted: the <img> elements of a copied HTML, the
// copied file URLs.
//
// GUI thread only.
class InputReader
{
public:
    // The probe: a digit, which every chat input takes as it is (an input
    // method with nothing composed commits it, no input sends on it, and no
    // input trims it from a copy as it may a space), typed where a read
    // left the caret and read back, to tell an input's copy from none.
    static constexpr QChar kProbe{u'1'};
    // Whether c is the probe as an input may copy it out (an input method in
    // its full-width form types the full-width digit).
    static bool isProbe(QChar c) { return c == kProbe || c == QChar(0xFF11); }

    // What a read found in the input.
    struct Content
    {
        QString text;
        int objects = 0;           // pictures and files
        bool unknown = false;      // the keys were not taken, or a form it cannot compare
        bool interrupted = false;  // mayType said no, or the keys could not reach the window
        // A copy came. No copy is not an empty input: an input that does
        // not copy, the focus elsewhere, or a copy later than the wait.
        bool copied = false;
        // A Ctrl+C of this read got no copy in time (an input that copies
        // nothing before its caret): its copy may still come.
        bool copyMayCome = false;
        // The read's look at the input: right before its keys. What the
        // user pressed after it, the read did not see.
        tivra::platform::Input::PressStamp lookedAt{};
        // What the probe a read typed showed (readKeepingCaret).
        enum class Probe {
            None,     // not typed
            Copied,   // copied out where it was typed: the copy is the input's
            NoCopy,   // not even the probe copied out in time
            Missing,  // a copy came without the probe where it was typed
        };
        Probe probe = Probe::None;
    };

    // Reads the input in front; done gets what it found. mayType is asked
    // before every key (the sender's foreground check); context bounds the
    // waits.
    static void read(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                     std::function<void(const Content &)> done);
    // The same, with the clipboard left holding the program's own content
    // (a paste's) until the input's copy takes its place: a chat that has
    // not read that paste yet still gets it. Only the program's own content
    // may stand so (what takes its place is the copy); another owner's is
    // read as read() does.
    static void readLeavingPaste(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                                 std::function<void(const Content &)> done);
    // The same, with the caret put back where the user left it: what stands
    // before the caret is read first (Ctrl+Shift+Home, Ctrl+C, Right), then
    // what stands after it, the caret back in the same batch (Ctrl+Shift+End,
    // Ctrl+C, Ctrl+Shift+Home, Right): no key steps over a character, and
    // the caret never leaves its place for more than a batch, at any
    // distance from the ends. The input is the two copies joined; a second
    // copy that is the first again is not this input's (a late copy, a
    // message log's): "unknown". No key of it goes after one of the user's
    // since the read looked (interrupted). No second copy is the caret at
    // the end or a late copy: the whole input is read twice (Ctrl+A, Ctrl+C,
    // Right), and taken where both are what stands before the caret
    // ("unknown" otherwise; the caret at the end).
    // Where nothing copied out before the caret, the whole input is read, and
    // the read looks again from the end: a copy of all of it there was the
    // caret at the start (it goes back there: Ctrl+Home, where isInput says
    // the copy is an input's and no key of the user's came since the read
    // looked); no copy, an input that keeps Ctrl+Shift+Home for itself (the
    // caret stays at the end), and the whole input is read once more. A copy
    // of the first read that came only later than it waited is so not taken
    // for the input: two copies that differ are "unknown".
    // Where nothing copied out before the caret and mayProbe allows (asked
    // right before the keys, besides mayType and keysKeptBack), the whole
    // read goes with the probe at the end, in one batch: Ctrl+A and the
    // selection ended (the caret where the whole read leaves it, from
    // wherever it stood), the probe, the whole read's keys, BackSpace - the
    // probe never stands in the input for a key of the user's. Its copy is
    // never empty, and an empty input's is the probe; one without the probe
    // at its end, or none, ends the read (Content::probe says which).
    static void readKeepingCaret(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                                 std::function<bool(const Content &)> isInput,
                                 std::function<void(const Content &)> done, std::function<bool()> mayProbe = {});
    // Ctrl+A, BackSpace: the whole input goes. False when the keys did not go.
    static bool removeAll(ClipboardManager *clipboard);
    // The read's keys were not typed for a reason of the moment (the keyboard
    // elsewhere, a synthetic drag), not because the system refused them.
    static bool keysKeptBack();

private:
    // Whole: Ctrl+A and the rest; BeforeCaret: from the caret to the start;
    // AfterCaret: from the caret to the end; AllAtTheEnd: Ctrl+A of an input
    // that took the read's keys, the caret left at the end; ProbeWhole: the
    // whole read with the probe.
    enum class Part { Whole, BeforeCaret, ProbeWhole, AfterCaret, AllAtTheEnd };
    // askFirst, asked right before the keys: ProbeWhole types the probe only
    // where it says yes; AfterCaret types nothing where it says no (the read
    // interrupted).
    static void readInput(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                          std::function<void(const Content &)> done, bool leavePaste, Part part = Part::Whole,
                          std::function<bool()> askFirst = {});
};
