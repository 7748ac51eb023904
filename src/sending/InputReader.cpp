#include "sending/InputReader.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/ClipboardManager.h"
#include "sending/SyntheticInputGate.h"

#include <QPointer>
#include <QClipboard>
#include <QGuiApplication>
#include <QDebug>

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
    CopyWait(QObject *context, std::function<void(const p::CopiedContent &)> end)
        : m_context(context)
        , m_end(std::move(end))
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

void InputReader::read(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                       std::function<void(const Content &)> done)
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
    // What the clipboard held goes back once the write takes the place of
    // the input's copy, however recently that came; then then runs (while
    // the read's context lives). The read stays an own write until then.
    QPointer<QObject> reading(context);
    auto putBackThen = [clipboard, reading, scope](ClipboardManager::SavedClipboard saved, std::function<void()> then) {
        p::current().clipboard().whenWritesCurrent(clipboard, [clipboard, reading, scope, saved, then] {
            clipboard->restoreUserClipboard(saved);
            if (reading)
                then();
        });
    };
    // What the clipboard holds (a step's content written for its paste, or
    // the user's own copy) comes back after the read; the read waits until
    // it is kept, and does not begin when it cannot be.
    clipboard->saveUserClipboard(context, [=](ClipboardManager::SavedClipboard saved) {
        if (!saved->ok()) {
            done(Content{QString(), 0, true, false});
            return;
        }
        if (!mayType()) {
            done(Content{QString(), 0, false, true});
            return;
        }
        clipboard->clear();
        // Select all, copy, and the caret back at the end in one batch: the
        // selection never outlives the read's keys, whatever comes after them
        // (the user taking over included).
        const bool typed = clipboard->simulateKeys("InputReader::read - Ctrl+A Ctrl+C Ctrl+End",
                                                   {{w32::VK_CONTROL, true},
                                                    {'A', true},
                                                    {'A', false},
                                                    {'C', true},
                                                    {'C', false},
                                                    {w32::VK_END, true},
                                                    {w32::VK_END, false},
                                                    {w32::VK_CONTROL, false}});
        if (!typed) {
            // A part of the batch may have gone: the selection goes, where the
            // keys may still go to that window.
            if (mayType())
                clipboard->simulateKeys("InputReader::read - Ctrl+End",
                                        {{w32::VK_CONTROL, true}, {w32::VK_END, true}, {w32::VK_END, false},
                                         {w32::VK_CONTROL, false}});
            const bool keptBack = keysKeptBack();
            putBackThen(saved, [=] { done(Content{QString(), 0, !keptBack, keptBack}); });
            return;
        }
        // The copy is taken when the clipboard announces it, or the read ends
        // without one when the wait is over.
        std::make_shared<CopyWait>(context, [=](const p::CopiedContent &copy) {
            (void)scope;  // the read is an own write until it ends
            Content content;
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
            putBackThen(saved, [=]() mutable {
                // The user came back or the target left the front meanwhile.
                if (!mayType())
                    content.interrupted = true;
                done(content);
            });
        })->start();
    });
}
