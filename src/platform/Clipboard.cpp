// The clipboard interface's own members: the count of the reads of what
// this program offered, and the default keeping and reading of another
// program's content.

#include "platform/Platform.h"
#include "platform/helpers/KeptClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

namespace tivra::platform {

int Clipboard::watchContentReads(std::function<void(const ContentRead &)> read)
{
    m_readWatches.emplace_back(++m_lastWatch, std::move(read));
    return m_lastWatch;
}

void Clipboard::unwatchContentReads(int id)
{
    for (auto it = m_readWatches.begin(); it != m_readWatches.end(); ++it) {
        if (it->first == id) {
            m_readWatches.erase(it);
            return;
        }
    }
}

void Clipboard::noteContentRead(const ContentRead &read)
{
    ++m_contentReads;
    // A watcher may unwatch itself, or others, from its callback.
    const auto watches = m_readWatches;
    for (const auto &[id, watch] : watches) {
        const bool still = std::any_of(m_readWatches.begin(), m_readWatches.end(),
                                       [id = id](const auto &w) { return w.first == id; });
        if (still && watch)
            watch(read);
    }
}

void Clipboard::keepContent(QObject *context, std::function<void(KeptClipboard)> done)
{
    QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::clipboard()
        : nullptr;
    KeptClipboard kept = clipboard ? keepInProcess(clipboard->mimeData())
                                   : KeptClipboard::failed(QStringLiteral("no clipboard"));
    current().clock().singleShot(0, context, [done = std::move(done), kept] { done(kept); });
}

void Clipboard::placeContent(QMimeData *data)
{
    QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::clipboard()
        : nullptr;
    if (clipboard)
        clipboard->setMimeData(data);
    else
        delete data;
}

void Clipboard::keepContentAhead(QObject *context, std::function<void()> asked,
                                 std::function<void(KeptClipboard)> kept, std::function<void(KeptClipboard)>)
{
    keepContent(context, [asked = std::move(asked), kept = std::move(kept)](KeptClipboard content) {
        const bool ok = content.ok();
        kept(std::move(content));
        if (ok)
            asked();
    });
}

void Clipboard::whenWritesCurrent(QObject *, std::function<void()> then)
{
    then();
}

void Clipboard::readCopy(QObject *context, std::function<void(CopiedContent)> done)
{
    QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::clipboard()
        : nullptr;
    CopiedContent copy = clipboard ? copiedInProcess(clipboard->mimeData())
                                   : CopiedContent::failed(QStringLiteral("no clipboard"));
    current().clock().singleShot(0, context, [done = std::move(done), copy] { done(copy); });
}

} // namespace tivra::platform
