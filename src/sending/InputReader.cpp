#include "sending/InputReader.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/ClipboardManager.h"
#include "sending/SyntheticInputGate.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

// How long the read waits for the input's copy to be announced.
constexpr int kCopyWaitMs = 120;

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
            clipboard->restoreUserClipboard(saved);
            const bool keptBack = keysKeptBack();
            done(Content{QString(), 0, !keptBack, keptBack});
            return;
        }
        // The copy is taken when the clipboard announces it, or the read ends
        // without one when the wait is over.
        struct Wait
        {
            bool over = false;
            QMetaObject::Connection changed;
        };
        auto wait = std::make_shared<Wait>();
        auto finish = [=] {
            (void)scope;  // the read is an own write until it ends
            if (wait->over)
                return;
            wait->over = true;
            QObject::disconnect(wait->changed);
            const QMimeData *data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
            const bool something = data && !data->formats().isEmpty();
            // The text, and the pictures and files: an <img> of the HTML each, a
            // URL each, or one for a bare image.
            Content content;
            content.copied = something;
            if (something) {
                // Only a text of its own: copied file URLs also read as text.
                bool plain = false;
                for (const QString &format : data->formats())
                    plain = plain || format.startsWith(QLatin1String("text/plain"));
                content.text = plain ? data->text() : QString();
                content.objects = int(data->urls().size());
                if (data->hasHtml())
                    content.objects += int(data->html().count(QLatin1String("<img"), Qt::CaseInsensitive));
                if (content.objects == 0 && data->hasImage())
                    content.objects = 1;
                if (content.text.isEmpty() && content.objects == 0 && !plain)
                    content.unknown = true;  // a form the read cannot compare
            }
            clipboard->restoreUserClipboard(saved);
            // The user came back or the target left the front meanwhile.
            if (!mayType())
                content.interrupted = true;
            done(content);
        };
        if (QClipboard *system = QGuiApplication::clipboard()) {
            wait->changed = QObject::connect(system, &QClipboard::dataChanged, context, [finish] {
                const QMimeData *data = QGuiApplication::clipboard()->mimeData();
                if (data && !data->formats().isEmpty())
                    finish();
            });
        }
        p::current().clock().singleShot(kCopyWaitMs, context, finish);
        // The copy may have come while the keys went.
        const QMimeData *now = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
        if (now && !now->formats().isEmpty())
            finish();
    });
}
