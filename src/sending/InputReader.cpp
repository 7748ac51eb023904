#include "sending/InputReader.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/ClipboardManager.h"
#include "sending/SyntheticInputGate.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QDebug>
#include <QMimeData>
#include <QPointer>

#include <memory>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

// How long the read waits for the input's copy to be announced.
constexpr int kCopyWaitMs = 120;

// The wait for the input's copy. The clipboard is looked at through the
// platform (off the GUI thread where another program owns it): at once, as
// the copy may have come while the keys went, and at each announced change;
// one look at a time, and one more after it when a change was announced
// meanwhile. The first look that finds a copy ends the wait. When the wait
// is over, the look under way (or a last one, for a copy not announced yet)
// ends it with what it found.
class CopyWait : public std::enable_shared_from_this<CopyWait>
{
public:
    // stillOurs: the clipboard still holds what the read left there (no
    // copy yet, whatever a look would read).
    CopyWait(QObject *context, std::function<void(const p::CopiedContent &)> end,
             std::function<bool()> stillOurs = {})
        : m_context(context)
        , m_end(std::move(end))
        , m_stillOurs(std::move(stillOurs))
    {
    }

    void start()
    {
        if (QClipboard *system = QGuiApplication::clipboard()) {
            m_changed = QObject::connect(system, &QClipboard::dataChanged, m_context, [weak = weak_from_this()] {
                if (const auto self = weak.lock())
                    self->look();
            });
        }
        p::current().clock().singleShot(kCopyWaitMs, m_context, [self = shared_from_this()] { self->timeOut(); });
        look();
    }

private:
    void look()
    {
        if (m_over)
            return;
        if (m_looking) {
            m_again = true;
            return;
        }
        m_looking = true;
        m_again = false;
        if (m_stillOurs && m_stillOurs()) {
            seen(p::CopiedContent::empty());
            return;
        }
        p::current().clipboard().readCopy(m_context, [self = shared_from_this()](p::CopiedContent copy) {
            self->seen(copy);
        });
    }

    void seen(const p::CopiedContent &copy)
    {
        m_looking = false;
        if (m_over)
            return;
        if (copy.state != p::CopiedContent::State::Empty || (m_timedOut && (m_last || !m_again))) {
            finish(copy);
            return;
        }
        if (m_timedOut)
            m_last = true;
        if (m_again || m_timedOut)
            look();
    }

    void timeOut()
    {
        m_timedOut = true;
        if (m_over || m_looking)
            return;
        m_last = true;
        look();
    }

    void finish(const p::CopiedContent &copy)
    {
        m_over = true;
        QObject::disconnect(m_changed);
        const auto end = std::move(m_end);  // what it holds goes with the read
        m_end = nullptr;
        end(copy);
    }

    QObject *m_context;
    std::function<void(const p::CopiedContent &)> m_end;
    std::function<bool()> m_stillOurs;
    QMetaObject::Connection m_changed;
    bool m_over = false;
    bool m_looking = false;
    bool m_again = false;  // a change was announced during the look under way
    bool m_timedOut = false;
    bool m_last = false;  // the look after the wait is under way
};

} // namespace

bool InputReader::keysKeptBack()
{
    return SyntheticInputGate::isBusy()
        || p::current().windows().keyboardRoute() != p::Windows::KeyboardRoute::Reaches;
}

bool InputReader::removeAll(ClipboardManager *clipboard)
{
    return clipboard->simulateKeys("InputReader::removeAll - Ctrl+A BackSpace",
                                   {{w32::VK_CONTROL, true},
                                    {'A', true},
                                    {'A', false},
                                    {w32::VK_CONTROL, false},
                                    {w32::VK_BACK, true},
                                    {w32::VK_BACK, false}});
}

namespace {

// The keys that end the read's selection: the caret to the end (Ctrl+End),
// then Right with Ctrl up, which collapses a selection to its end in single-
// and multi-line inputs alike, also where a client takes Ctrl+End for itself
// (to scroll its message log) and leaves the selection standing; then End,
// which takes the caret to the end of its line where such a client left it
// at the start (its Ctrl+Shift+Home taken the input's way, its Ctrl+End its
// own): a single-line entry's caret is at the end then, not one character
// in, and at the end a key changes nothing.
const QList<QPair<quint32, bool>> &collapseKeys()
{
    static const QList<QPair<quint32, bool>> keys = {
        {w32::VK_CONTROL, true}, {w32::VK_END, true},   {w32::VK_END, false}, {w32::VK_CONTROL, false},
        {w32::VK_RIGHT, true},   {w32::VK_RIGHT, false}, {w32::VK_END, true},  {w32::VK_END, false}};
    return keys;
}

// The read's own select-all taken back first, with Ctrl still held: Shift+
// Home moves the selection's moving end back to where the select-all began,
// which leaves nothing selected. Where the focus is on a browser page rather
// than in its box, the select-all covers the page's text and neither
// Ctrl+End nor Right changes a selection there; an input is left with its
// caret at the start, for Ctrl+End to take to the end. Only after the
// read's Ctrl+A: pressed over a selection of the user's, it would extend it.
const QList<QPair<quint32, bool>> &selectAllTakenBack()
{
    static const QList<QPair<quint32, bool>> keys = {
        {w32::VK_SHIFT, true}, {w32::VK_HOME, true}, {w32::VK_HOME, false}, {w32::VK_SHIFT, false}};
    return keys;
}

// Select all, copy, and the selection ended (Ctrl held from A to End,
// pressed once).
const QList<QPair<quint32, bool>> &wholeKeys()
{
    static const QList<QPair<quint32, bool>> keys = [] {
        QList<QPair<quint32, bool>> k = {{w32::VK_CONTROL, true}, {'A', true}, {'A', false}, {'C', true}, {'C', false}};
        k += selectAllTakenBack();
        k += collapseKeys().mid(1);
        return k;
    }();
    return keys;
}

// What stands before the caret: Ctrl+Shift+Home selects from the caret to
// the input's start, Ctrl+C copies it, and Right with nothing held ends the
// selection at its other end, where the caret was: single-line entries,
// rich-text edits and browser inputs all end a selection so.
const QList<QPair<quint32, bool>> &beforeCaretKeys()
{
    static const QList<QPair<quint32, bool>> keys = {
        {w32::VK_CONTROL, true}, {w32::VK_SHIFT, true},  {w32::VK_HOME, true},   {w32::VK_HOME, false},
        {w32::VK_SHIFT, false},  {'C', true},            {'C', false},           {w32::VK_CONTROL, false},
        {w32::VK_RIGHT, true},   {w32::VK_RIGHT, false}};
    return keys;
}

// What stands after the caret, and the caret back where it was, in one
// batch: Ctrl+Shift+End selects from the caret to the end of the input (of
// all its lines), Ctrl+C copies it, Ctrl+Shift+Home moves the selection's
// moving end to the start (from the caret, where it began, to the start:
// at the end of the input, all of it), and Right with nothing held ends the
// selection at its end, where the caret was, as after the read of what
// stands before the caret. No key steps over a character (a step costs a
// long single-line GTK entry a tenth of a second, which would delay the
// copy past its wait). Nothing is copied at the end of the input.
const QList<QPair<quint32, bool>> &afterCaretKeys()
{
    static const QList<QPair<quint32, bool>> keys = {
        {w32::VK_CONTROL, true}, {w32::VK_SHIFT, true},  {w32::VK_END, true},    {w32::VK_END, false},
        {w32::VK_SHIFT, false},  {'C', true},            {'C', false},           {w32::VK_SHIFT, true},
        {w32::VK_HOME, true},    {w32::VK_HOME, false},  {w32::VK_SHIFT, false}, {w32::VK_CONTROL, false},
        {w32::VK_RIGHT, true},   {w32::VK_RIGHT, false}};
    return keys;
}

// The whole input of an input that took the read's keys, the caret at its
// end: Ctrl+A, Ctrl+C, and Right ends the selection at its end (no step
// over a character, which a long single-line GTK entry pays dearly for).
const QList<QPair<quint32, bool>> &allAtTheEndKeys()
{
    static const QList<QPair<quint32, bool>> keys = {{w32::VK_CONTROL, true}, {'A', true},        {'A', false},
                                                      {'C', true},             {'C', false},        {w32::VK_CONTROL, false},
                                                      {w32::VK_RIGHT, true},   {w32::VK_RIGHT, false}};
    return keys;
}

// The whole input read with the probe at its end, in one batch: the caret
// taken where the whole read leaves it (Ctrl+A and the selection ended, the
// same from wherever it stood), the probe, the whole read's keys (which
// leave the caret there again), BackSpace.
const QList<QPair<quint32, bool>> &probeWholeKeys()
{
    static const QList<QPair<quint32, bool>> keys = [] {
        QList<QPair<quint32, bool>> k = {{w32::VK_CONTROL, true}, {'A', true}, {'A', false}};
        k += selectAllTakenBack();
        k += collapseKeys().mid(1);
        k << qMakePair(quint32(InputReader::kProbe.unicode()), true)
          << qMakePair(quint32(InputReader::kProbe.unicode()), false);
        k += wholeKeys();
        k << qMakePair(quint32(w32::VK_BACK), true) << qMakePair(quint32(w32::VK_BACK), false);
        return k;
    }();
    return keys;
}

// The user's clipboard around one read. On X11 another program's content
// may come only after the read (its owner was asked for every format before
// the keys and makes a picture's encoding now): the clipboard is held by the
// program meanwhile with the forms that came (empty while none did), each
// one that comes later joining them, and what was kept goes back when all
// came, unless the clipboard was written since (a paste's content, the
// user's copy).
// A read that begins while the placeholder stands (the probe's read after a
// read that copied nothing) keeps nothing of its own: what comes goes back
// through it, as it would have gone back through the earlier one.
struct ReadKeep : std::enable_shared_from_this<ReadKeep>
{
    ClipboardManager *clipboard = nullptr;
    QPointer<ClipboardManager> manager;  // gone: nothing comes any more
    ClipboardManager::SavedClipboard saved;  // null until kept
    ClipboardManager::SavedClipboard soFar;  // the forms that came while others are waited for
    bool asked = false;
    bool placed = false;  // the placeholder went up for what had not come
    QPointer<QMimeData> holding;  // the placeholder until what was kept comes
    std::shared_ptr<ReadKeep> next;  // the later read that took over the placeholder

    void putBack();

    void kept(const ClipboardManager::SavedClipboard &content);
    void answered(const ClipboardManager::SavedClipboard &content);

    // Whether the placeholder still stands, or the clipboard was emptied
    // since (a late copy of the input given way to the placeholder's empty).
    bool untouched() const
    {
        QClipboard *system = QGuiApplication::clipboard();
        return (holding && system && system->ownsClipboard() && system->mimeData() == holding.data())
            || p::current().clipboard().ownerWindow() == 0;
    }

    // The placeholder: what came so far, nothing while nothing did.
    void hold() { holding = clipboard->holdUserClipboard(soFar); }

    void putLate(const ClipboardManager::SavedClipboard &content)
    {
        const bool stands = untouched();
        holding = nullptr;
        if (!stands) {
            qInfo().noquote() << "InputReader::read - 剪贴板在原内容取回前已被写入，不再放回";
            return;
        }
        if (!content->ok()) {
            qWarning().noquote() << "InputReader::read - 剪贴板原来的内容未能取回:" << content->error;
            return;
        }
        clipboard->restoreUserClipboard(content);
    }
};

// The read whose placeholder stands for what has not come yet. GUI thread.
std::weak_ptr<ReadKeep> g_waiting;

void ReadKeep::putBack()
{
    if (saved) {
        if (!clipboard->restoreUserClipboard(saved))
            clipboard->clear();  // what was kept is lost: at least no copy of the input stays
        return;
    }
    hold();
    placed = true;
    g_waiting = shared_from_this();
}

void ReadKeep::answered(const ClipboardManager::SavedClipboard &content)
{
    soFar = content;
    if (next) {
        next->answered(content);  // its placeholder stands for this one's
        return;
    }
    if (!placed)
        return;  // the read's put-back offers it
    p::current().clipboard().whenWritesCurrent(clipboard, [self = shared_from_this()] {
        if (!self->saved && self->holding && self->untouched())
            self->hold();
    });
}

void ReadKeep::kept(const ClipboardManager::SavedClipboard &content)
{
    saved = content;
    if (const std::shared_ptr<ReadKeep> later = std::exchange(next, nullptr)) {
        later->kept(content);  // it goes back through the read that took over
        return;
    }
    if (!placed)
        return;  // the read's own put-back writes it
    if (g_waiting.lock().get() == this)
        g_waiting.reset();
    // Written once a write is sure to take the place of what came since.
    p::current().clipboard().whenWritesCurrent(clipboard, [self = shared_from_this(), content] {
        self->putLate(content);
    });
}

// The read that waits for what it kept with its placeholder still up (or
// the clipboard emptied since), which a new read of this clipboard manager
// takes over instead of keeping the placeholder's nothing.
std::shared_ptr<ReadKeep> waitingOver(ClipboardManager *clipboard)
{
    const std::shared_ptr<ReadKeep> waiting = g_waiting.lock();
    if (!waiting || waiting->saved || waiting->next || waiting->manager.data() != clipboard)
        return nullptr;
    QClipboard *system = QGuiApplication::clipboard();
    const bool standing = waiting->holding && system && system->ownsClipboard()
        && system->mimeData() == waiting->holding.data();
    if (!standing && p::current().clipboard().ownerWindow() != 0)
        return nullptr;
    return waiting;
}

// The clipboard's earlier content back, then then (while context lives):
// the put-back is written once it takes the place of the input's copy,
// however recently that came, and before anything after the read writes.
void putBackThen(const std::shared_ptr<ReadKeep> &keep, QObject *context, std::function<void()> then)
{
    QPointer<QObject> reading(context);
    p::current().clipboard().whenWritesCurrent(keep->clipboard, [keep, reading, then = std::move(then)] {
        keep->putBack();
        if (reading)
            then();
    });
}

} // namespace

void InputReader::read(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                       std::function<void(const Content &)> done)
{
    readInput(clipboard, context, std::move(mayType), std::move(done), false);
}

void InputReader::readLeavingPaste(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                                   std::function<void(const Content &)> done)
{
    readInput(clipboard, context, std::move(mayType), std::move(done), true);
}

namespace {

bool sameCopy(const InputReader::Content &a, const InputReader::Content &b)
{
    return a.copied == b.copied && a.text == b.text && a.objects == b.objects && a.unknown == b.unknown;
}

// Two reads of one input that found different copies: one was an earlier
// Ctrl+C's, come late.
InputReader::Content notSure(InputReader::Content content)
{
    qWarning().noquote() << "InputReader::read - 两次读取输入框得到的内容不同（迟到的复制），内容无法确认";
    content.unknown = true;
    return content;
}

} // namespace

void InputReader::readKeepingCaret(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                                   std::function<bool(const Content &)> isInput,
                                   std::function<void(const Content &)> done, std::function<bool()> mayProbe)
{
    // The caret back at the start, where the user left it, from the end
    // where the whole read left it (an input that holds something); then
    // done. Only into an input, with no key of the user's since the read
    // looked: a key of the user's during the read leaves the caret where
    // that key left it.
    auto caretToStart = [=](const Content &content, p::Input::PressStamp lookedAt) {
        if ((content.text.isEmpty() && content.objects == 0) || !isInput(content) || !mayType()
            || p::Input::pressedAfter(p::current().input().lastUserPress(), lookedAt)) {
            done(content);
            return;
        }
        if (!clipboard->simulateKeys("InputReader::read - Ctrl+Home (the caret back)",
                                     {{w32::VK_CONTROL, true},
                                      {w32::VK_HOME, true},
                                      {w32::VK_HOME, false},
                                      {w32::VK_CONTROL, false}})) {
            qWarning().noquote() << "InputReader::read - 光标未能放回原处";
            Content told = content;
            if (!mayType())
                told.interrupted = true;
            done(told);
            return;
        }
        done(content);
    };
    // Nothing before the caret, and whole the input's copy: the caret at the
    // start, an input that keeps Ctrl+Shift+Home for itself, or a copy later
    // than the read waited - which may be what the whole read took. From the
    // end, Ctrl+Shift+Home selects all of an input that takes it: the same
    // copy again puts the caret back at the start; another copy is not the
    // input's for sure. No copy: the whole input is read once more, and taken
    // only where both reads found the same (the caret stays at the end).
    auto nothingBefore = [=](const Content &whole, p::Input::PressStamp lookedAt) {
        readInput(clipboard, context, mayType, [=](Content all) {
            all.lookedAt = lookedAt;
            all.copyMayCome = true;
            if (all.interrupted || all.unknown) {
                done(all);
                return;
            }
            if (all.copied) {
                if (sameCopy(all, whole)) {
                    caretToStart(whole, lookedAt);
                    return;
                }
                done(notSure(all));
                return;
            }
            readInput(clipboard, context, mayType, [=](Content again) {
                again.lookedAt = lookedAt;
                again.copyMayCome = true;
                done(again.interrupted || sameCopy(again, whole) ? again : notSure(again));
            }, false);
        }, false, Part::BeforeCaret);
    };
    // Something before the caret: what stands after it is read, the caret
    // back in the same batch, and the input is the two copies joined. No
    // key goes after one of the user's since the read looked. A copy that
    // is the first one again, where that is not all the input holds, is
    // what copies alike whatever the keys selected (a conversation's
    // message log with the focus on it), or the first read's copy once
    // more, come late: not the input's.
    // No copy: nothing after the caret (at the end of the input), or a copy
    // later than the wait. The whole input is read, twice, each leaving the
    // caret at the end: both the same as what stands before the caret is the
    // caret at the end (a late copy of what stands after it, were it the
    // same, takes the place of one of them only); anything else is not
    // known for the input's, and the caret stays at the end.
    auto fromCaret = [=](const Content &before) {
        auto untouched = [lookedAt = before.lookedAt] {
            return !p::Input::pressedAfter(p::current().input().lastUserPress(), lookedAt);
        };
        readInput(clipboard, context, mayType, [=](Content after) {
            after.lookedAt = before.lookedAt;
            after.copyMayCome = !after.copied;
            if (after.interrupted || after.unknown) {
                done(after);
                return;
            }
            if (after.copied) {
                if (after.text == before.text && after.objects == before.objects) {
                    done(notSure(after));
                    return;
                }
                Content whole = after;
                whole.text = before.text + after.text;
                whole.objects = before.objects + after.objects;
                done(whole);
                return;
            }
            // The whole input as read from the end: before, or not known.
            auto atTheEnd = [=](Content all) {
                all.lookedAt = before.lookedAt;
                all.copyMayCome = true;
                if (all.interrupted || all.unknown || !all.copied) {
                    done(all);
                    return;
                }
                done(all.text == before.text && all.objects == before.objects ? all : notSure(all));
            };
            readInput(clipboard, context, mayType, [=](const Content &all) {
                if (all.interrupted || all.unknown || !all.copied || all.text != before.text
                    || all.objects != before.objects) {
                    atTheEnd(all);
                    return;
                }
                readInput(clipboard, context, mayType, atTheEnd, false, Part::AllAtTheEnd);
            }, false, Part::AllAtTheEnd);
        }, false, Part::AfterCaret, untouched);
    };
    readInput(clipboard, context, mayType, [=](const Content &before) {
        if (before.interrupted || before.unknown) {
            done(before);
            return;
        }
        if (before.copied && (!before.text.isEmpty() || before.objects > 0)) {
            fromCaret(before);
            return;
        }
        // Where nothing copied out before the caret, the whole read goes with
        // the probe at the end, where the probe may go: its copy is never
        // empty, and an empty input's is the probe.
        readInput(clipboard, context, mayType, [=](Content whole) {
            whole.lookedAt = before.lookedAt;
            whole.copyMayCome = !before.copied;
            if (whole.probe == Content::Probe::Copied && !whole.unknown) {
                whole.text.chop(1);
                if (whole.text.isEmpty() && whole.objects == 0) {
                    done(whole);  // an empty input
                    return;
                }
            }
            // A copy without the probe at its end: a copy of what stands before
            // the caret come late, the keys reached what is not an input (a
            // page's messages, where the probe went nowhere), or a client
            // whose End ends only a line put it inside the text. It goes on as
            // a whole read's copy: the look from the end tells the late one
            // and the probe inside from the input as BackSpace left it, and
            // the messages are what the read without the probe found too.
            if (whole.probe == Content::Probe::Missing)
                whole.probe = Content::Probe::None;
            if (whole.interrupted || whole.unknown || !whole.copied) {
                done(whole);
                return;
            }
            nothingBefore(whole, before.lookedAt);
        }, false, Part::ProbeWhole, mayProbe);
    }, false, Part::BeforeCaret);
}

void InputReader::readInput(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                            std::function<void(const Content &)> done, bool leavePaste, Part part,
                            std::function<bool()> askFirst)
{
    if (!clipboard) {
        done(Content{QString(), 0, true, false});
        return;
    }
    if (!mayType()) {
        done(Content{QString(), 0, false, true});
        return;
    }
    // What the clipboard held before (our last paste, as often as not) must
    // not read as the input's content: it is emptied first, as an own write.
    struct OwnRead
    {
        OwnRead() { ClipboardManager::beginInternalWrite(); }
        ~OwnRead() { ClipboardManager::endInternalWrite(); }
    };
    auto scope = std::make_shared<OwnRead>();
    auto keep = std::make_shared<ReadKeep>();
    keep->clipboard = clipboard;
    keep->manager = clipboard;
    // What the clipboard holds (a step's content written for its paste, or
    // the user's own copy) comes back after the read; the read begins once
    // its owner was asked for it, and does not begin when it cannot be kept.
    auto begin = [=] {
        if (!mayType()) {
            done(Content{QString(), 0, false, true});
            return;
        }
        // The program's own content left standing: a copy is what takes its
        // place (the same data object means none came).
        QClipboard *system = QGuiApplication::clipboard();
        const QMimeData *ours = leavePaste && system && system->ownsClipboard() ? system->mimeData() : nullptr;
        std::function<bool()> stillOurs;
        if (ours)
            stillOurs = [ours] {
                QClipboard *now = QGuiApplication::clipboard();
                return now && now->ownsClipboard() && now->mimeData() == ours;
            };
        else
            clipboard->clear();
        const p::Input::PressStamp lookedAt{p::current().clock().tickCount(), std::nullopt};
        // The probe only where it may go right now (the keys reaching the
        // window, nothing of the user's since the read looked: now).
        const bool probing = part == Part::ProbeWhole && askFirst && askFirst() && !keysKeptBack();
        const bool whole = part == Part::Whole || part == Part::ProbeWhole;
        if (part == Part::AfterCaret && askFirst && !askFirst()) {
            // Not a key (the user's came since the read looked).
            putBackThen(keep, context, [=] { done(Content{QString(), 0, false, true}); });
            return;
        }
        // Select, copy, and the selection ended in one batch: the selection
        // never outlives the read's keys, whatever comes after them (the
        // user taking over included).
        const bool typed = probing
            ? clipboard->simulateKeys("InputReader::read - Ctrl+A Ctrl+End Right End 1 Ctrl+A Ctrl+C Ctrl+Shift+Home "
                                      "Ctrl+End Right End BackSpace",
                                      probeWholeKeys())
            : part == Part::BeforeCaret
            ? clipboard->simulateKeys("InputReader::read - Ctrl+Shift+Home Ctrl+C Right", beforeCaretKeys())
            : part == Part::AfterCaret
            ? clipboard->simulateKeys("InputReader::read - Ctrl+Shift+End Ctrl+C Ctrl+Shift+Home Right", afterCaretKeys())
            : part == Part::AllAtTheEnd
            ? clipboard->simulateKeys("InputReader::read - Ctrl+A Ctrl+C Right", allAtTheEndKeys())
            : clipboard->simulateKeys("InputReader::read - Ctrl+A Ctrl+C Ctrl+Shift+Home Ctrl+End Right End",
                                      wholeKeys());
        if (!typed) {
            // A part of the batch may have gone: the selection goes, where the
            // keys may still go to that window.
            // (Shift and Ctrl released first: neither stays down.)
            // After the caret: Ctrl+Shift+Home and Right take the caret back
            // where it was from wherever the batch stopped (a selection from
            // it to the end or to the start, or none).
            QList<QPair<quint32, bool>> ended = {{w32::VK_SHIFT, false}, {w32::VK_CONTROL, false}};
            if (part == Part::AfterCaret)
                ended = {{w32::VK_SHIFT, false}, {w32::VK_CONTROL, false}, {w32::VK_CONTROL, true},
                         {w32::VK_SHIFT, true},  {w32::VK_HOME, true},     {w32::VK_HOME, false},
                         {w32::VK_SHIFT, false}, {w32::VK_CONTROL, false}};
            ended += {{w32::VK_RIGHT, true}, {w32::VK_RIGHT, false}};
            if (mayType() && !whole)
                clipboard->simulateKeys("InputReader::read - Right / Ctrl+Shift+Home Right", ended);
            else if (mayType())
                clipboard->simulateKeys("InputReader::read - Ctrl+End Right End", collapseKeys());
            const bool keptBack = keysKeptBack();
            putBackThen(keep, context, [=] { done(Content{QString(), 0, !keptBack, keptBack}); });
            return;
        }
        // The copy is taken when the clipboard announces it, or the read ends
        // without one when the wait is over.
        std::make_shared<CopyWait>(context, [=](const p::CopiedContent &copy) {
            (void)scope;  // the read is an own write until it ends
            Content content;
            content.lookedAt = lookedAt;
            content.copied = copy.state != p::CopiedContent::State::Empty;
            content.text = copy.text;
            content.objects = copy.objects;
            if (copy.state == p::CopiedContent::State::Failed) {
                // A copy came, and no whole answer of it.
                qWarning().noquote() << "InputReader::read - 输入框复制的内容无法读取:" << copy.error;
                content.unknown = true;
            } else if (content.copied && content.text.isEmpty() && content.objects == 0 && !copy.plain) {
                content.unknown = true;  // a form the read cannot compare
            }
            if (probing) {
                content.probe = !content.copied ? Content::Probe::NoCopy
                    : !content.text.isEmpty() && isProbe(content.text.back()) ? Content::Probe::Copied
                                                                              : Content::Probe::Missing;
            }
            if (stillOurs && stillOurs()) {
                // Nothing took the program's content's place: it stays as
                // it stands (a write of it anew, even the same, would end a
                // read of it under way: a late chat's paste would get nothing).
                if (!mayType())
                    content.interrupted = true;
                done(content);
                return;
            }
            putBackThen(keep, context, [=]() mutable {
                (void)scope;  // and until its put-back
                // The user came back or the target left the front meanwhile.
                if (!mayType())
                    content.interrupted = true;
                done(content);
            });
        }, stillOurs)->start();
    };
    // The keep lives with the clipboard manager, not with the read: what
    // comes after the read's end still goes back.
    QPointer<QObject> reading(context);
    if (const std::shared_ptr<ReadKeep> waiting = waitingOver(clipboard)) {
        waiting->next = keep;
        g_waiting.reset();
        keep->asked = true;
        keep->soFar = waiting->soFar;
        p::current().clipboard().whenWritesCurrent(clipboard, [=] {
            if (reading)
                begin();
        });
        return;
    }
    clipboard->saveUserClipboardAhead(
        clipboard,
        [=] {
            keep->asked = true;
            // The read's emptying of the clipboard takes the place of the
            // content kept, however recently it came.
            p::current().clipboard().whenWritesCurrent(clipboard, [=] {
                if (reading)
                    begin();
            });
        },
        [=](ClipboardManager::SavedClipboard saved) {
            if (!keep->asked && !saved->ok()) {
                if (reading)
                    done(Content{QString(), 0, true, false});
                return;
            }
            keep->kept(saved);
        },
        [keep](ClipboardManager::SavedClipboard soFar) { keep->answered(soFar); });
}
