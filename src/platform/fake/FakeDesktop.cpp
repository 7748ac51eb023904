// Window events, the native clipboard, captures and file drags of the fake desktop.

#include "platform/fake/FakePlatform.h"

#include "platform/Errors.h"
#include "platform/fake/FakeInternal.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <utility>

namespace tivra::platform::testing {

using detail::hex;

namespace {

constexpr quint32 NotEnoughMemory = 8;  // ERROR_NOT_ENOUGH_MEMORY

bool onGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QClipboard *guiClipboard()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !onGuiThread())
        return nullptr;
    return QGuiApplication::clipboard();
}

QString describeMime(const QMimeData *data)
{
    if (!data)
        return QStringLiteral("empty");
    QStringList parts;
    if (data->hasText()) {
        QString text = data->text();
        text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        if (text.size() > 40)
            text = text.left(40) + QStringLiteral("...");
        parts << QStringLiteral("text '%1'").arg(text);
    }
    if (data->hasHtml())
        parts << QStringLiteral("html");
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        parts << QStringLiteral("image %1x%2").arg(image.width()).arg(image.height());
    }
    if (data->hasUrls()) {
        QStringList names;
        for (const QUrl &url : data->urls())
            names << (url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toString());
        parts << QStringLiteral("urls [%1]").arg(names.join(QStringLiteral(", ")));
    }
    for (const QString &format : data->formats()) {
        if (format.startsWith(QLatin1String("image/")) && format != QLatin1String("image/png"))
            parts << format;
    }
    return parts.isEmpty() ? QStringLiteral("empty") : parts.join(QStringLiteral(", "));
}

} // namespace

// ------------------------------------------------------------- WinEvents

void FakePlatform::queueWinEvent(quint32 event, WindowId window, qint32 idObject, qint32 idChild)
{
    const std::optional<FakeWindow> w = lookup(window);
    const ProcessId pid = w ? w->pid : 0;
    const ThreadId tid = w ? w->tid : 0;
    for (auto it = m_winEventHooks.constBegin(); it != m_winEventHooks.constEnd(); ++it) {
        const WinEventHook &hook = it.value();
        if (event < hook.eventMin || event > hook.eventMax)
            continue;
        if (hook.pid && hook.pid != pid)
            continue;
        if (hook.tid && hook.tid != tid)
            continue;
        if ((hook.flags & w32::WINEVENT_SKIPOWNPROCESS) && pid == m_system.m_pid)
            continue;
        const quintptr id = it.key();
        // Out-of-context events are posted: never delivered inside the call that caused them.
        m_clock.post(0, [this, id, event, window, idObject, idChild] {
            WinEventCallback callback;
            {
                QMutexLocker lock(&m_lock);
                auto found = m_winEventHooks.constFind(id);
                if (found == m_winEventHooks.constEnd())
                    return;  // unhooked meanwhile
                callback = found->callback;
            }
            log(QStringLiteral("WinEvent"), QStringLiteral("%1, %2, %3").arg(hex(event), hex(window), hex(id)));
            if (callback)
                callback(event, window, idObject, idChild);
        });
    }
}

void FakePlatform::raiseWinEvent(quint32 event, WindowId window, qint32 idObject, qint32 idChild)
{
    QMutexLocker lock(&m_lock);
    queueWinEvent(event, window, idObject, idChild);
}

int FakePlatform::winEventHookCount() const
{
    QMutexLocker lock(&m_lock);
    return static_cast<int>(m_winEventHooks.size());
}

void FakePlatform::flash(WindowId window)
{
    std::function<void(int, WindowId)> callback;
    {
        QMutexLocker lock(&m_lock);
        callback = m_shellCallback;
    }
    log(QStringLiteral("Flash"), hex(window), callback ? QStringLiteral("delivered") : QStringLiteral("no hook"));
    if (callback)
        callback(w32::HSHELL_FLASH, window);
}

quintptr FakeWinEvents::setWinEventHook(quint32 eventMin, quint32 eventMax, ProcessId pid, ThreadId tid, quint32 flags,
                                        WinEventCallback callback)
{
    quintptr id = 0;
    if (!m_owner.faultHit(Fault::WinEventHookFails)) {
        QMutexLocker lock(&m_owner.m_lock);
        id = m_owner.m_nextHook++;
        m_owner.m_winEventHooks.insert(id, {eventMin, eventMax, pid, tid, flags, std::move(callback)});
    }
    m_owner.log(QStringLiteral("SetWinEventHook"),
                QStringLiteral("%1-%2, %3, %4, %5").arg(hex(eventMin), hex(eventMax)).arg(pid).arg(tid).arg(hex(flags)),
                hex(id));
    return id;
}

bool FakeWinEvents::awaitManager(int timeoutMs)
{
    const bool answered = !m_owner.faultHit(Fault::ManagerSilent);
    m_owner.log(QStringLiteral("AwaitManager"), QString::number(timeoutMs),
                answered ? QStringLiteral("answered") : QStringLiteral("silent"));
    return answered;
}

bool FakeWinEvents::unhookWinEvent(quintptr hook)
{
    bool ok;
    {
        QMutexLocker lock(&m_owner.m_lock);
        ok = m_owner.m_winEventHooks.remove(hook) > 0;
    }
    m_owner.log(QStringLiteral("UnhookWinEvent"), hex(hook), ok ? QStringLiteral("true") : QStringLiteral("false"));
    return ok;
}

WinEvents::ShellStart FakeWinEvents::startShellHook(const QString &windowClass, std::function<void(int, WindowId)> callback)
{
    ShellStart start;
    quint32 error = 0;
    if (m_owner.faultHit(Fault::ShellHookFails, &error)) {
        start.error = error ? error : err::AccessDenied;
    } else {
        QMutexLocker lock(&m_owner.m_lock);
        m_owner.m_shellCallback = std::move(callback);
        start.ok = true;
        start.messageWindow = 0x10020;
    }
    m_owner.log(QStringLiteral("StartShellHook"), windowClass,
                start.ok ? QStringLiteral("ok") : QStringLiteral("error %1").arg(start.error));
    return start;
}

void FakeWinEvents::stopShellHook()
{
    {
        QMutexLocker lock(&m_owner.m_lock);
        m_owner.m_shellCallback = nullptr;
    }
    m_owner.log(QStringLiteral("StopShellHook"));
}

// ------------------------------------------------------------- Clipboard

void FakePlatform::watchClipboard()
{
    QClipboard *clipboard = guiClipboard();
    if (!clipboard)
        return;
    m_clipboardWatcher = std::make_unique<QObject>();
    QObject::connect(clipboard, &QClipboard::dataChanged, m_clipboardWatcher.get(), [this] {
        QClipboard *cb = QGuiApplication::clipboard();
        log(QStringLiteral("Clipboard"), describeMime(cb->mimeData()));
        {
            QMutexLocker lock(&m_lock);
            m_clipboardOwner = std::exchange(m_copyingAs, 0);
            if (m_overwritingClipboard)
                return;
        }
        if (!faultHit(Fault::ClipboardTakenAfterWrite))
            return;
        {
            QMutexLocker lock(&m_lock);
            m_overwritingClipboard = true;
        }
        // Another program takes the clipboard right after our write.
        cb->setText(QStringLiteral("[another program]"));
        QMutexLocker lock(&m_lock);
        m_overwritingClipboard = false;
    });
}

void FakePlatform::putCopy(WindowId root, QMimeData *data)
{
    QClipboard *clipboard = guiClipboard();
    if (!clipboard) {
        delete data;
        return;
    }
    {
        QMutexLocker lock(&m_lock);
        m_copyingAs = root;
    }
    clipboard->setMimeData(data);
    QMutexLocker lock(&m_lock);
    m_copyingAs = 0;
}

void FakePlatform::copyFrom(WindowId window, const QString &text)
{
    WindowId root = 0;
    {
        QMutexLocker lock(&m_lock);
        root = rootOf(window);
    }
    auto *data = new QMimeData;
    data->setText(text);
    putCopy(root ? root : window, data);
}

WindowId FakeClipboard::ownerWindow()
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.m_clipboardOwner;
}

void FakePlatform::setRegisteredPng(const QByteArray &bytes)
{
    QMutexLocker lock(&m_lock);
    m_registeredPng = bytes;
}

Clipboard::DropWrite FakeClipboard::writeFileDrop(WindowId owner, const QString &pathAsHeld)
{
    DropWrite write;
    quint32 error = 0;
    if (m_owner.faultHit(Fault::ClipboardBusy, &error)) {
        write.failedAt = DropStage::Open;
        write.error = error ? error : err::AccessDenied;
    } else if (m_owner.faultHit(Fault::ClipboardAllocFails, &error)) {
        write.failedAt = DropStage::Alloc;
        write.error = error ? error : NotEnoughMemory;
    } else if (m_owner.faultHit(Fault::ClipboardLockFails, &error)) {
        write.failedAt = DropStage::Lock;
        write.error = error ? error : NotEnoughMemory;
    } else if (m_owner.faultHit(Fault::ClipboardSetDataFails, &error)) {
        write.failedAt = DropStage::SetData;
        write.error = error ? error : err::ClipboardNotOpen;
    }
    static const char *stages[] = {"None", "Open", "Alloc", "Lock", "SetData"};
    m_owner.log(QStringLiteral("WriteFileDrop"), QStringLiteral("%1, %2").arg(hex(owner), pathAsHeld),
                write.ok() ? QStringLiteral("ok")
                           : QStringLiteral("failed at %1 error %2").arg(QLatin1String(stages[static_cast<int>(write.failedAt)])).arg(write.error));
    if (!write.ok())
        return write;
    if (QClipboard *clipboard = guiClipboard()) {
        QString path = pathAsHeld;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(path)});
        clipboard->setMimeData(data);
    }
    return write;
}

void FakeClipboard::keepContent(QObject *context, std::function<void(KeptClipboard)> done)
{
    if (m_owner.faultHit(Fault::ClipboardNotKept)) {
        m_owner.log(QStringLiteral("KeepClipboard"), QString(), QStringLiteral("failed"));
        m_owner.clock().singleShot(0, context, [done = std::move(done)] {
            done(KeptClipboard::failed(QStringLiteral("the owner did not answer")));
        });
        return;
    }
    m_owner.log(QStringLiteral("KeepClipboard"), QString(), QStringLiteral("ok"));
    Clipboard::keepContent(context, std::move(done));
}

bool FakeClipboard::hasFileDrop()
{
    bool has = false;
    if (!m_owner.faultHit(Fault::FileDropReadBackFalse)) {
        if (QClipboard *clipboard = guiClipboard()) {
            if (const QMimeData *data = clipboard->mimeData())
                for (const QUrl &url : data->urls())
                    has = has || url.isLocalFile();
        }
    }
    m_owner.log(QStringLiteral("IsClipboardFormatAvailable"), QStringLiteral("CF_HDROP"), has ? QStringLiteral("true") : QStringLiteral("false"));
    return has;
}

Status FakeClipboard::probeOpen()
{
    quint32 error = 0;
    const Status status = m_owner.faultHit(Fault::ClipboardBusy, &error) ? Status::failure(error ? error : err::AccessDenied)
                                                                         : Status::success();
    m_owner.log(QStringLiteral("OpenClipboard"), QStringLiteral("probe"),
                status.ok ? QStringLiteral("ok") : QStringLiteral("busy %1").arg(status.error));
    return status;
}

Clipboard::RawPng FakeClipboard::readRegisteredPng(WindowId owner, bool enumerateByName)
{
    RawPng png;
    quint32 error = 0;
    if (m_owner.faultHit(Fault::ClipboardBusy, &error)) {
        png.openError = error ? error : err::AccessDenied;
    } else {
        png.opened = true;
        std::optional<QByteArray> scripted;
        {
            QMutexLocker lock(&m_owner.m_lock);
            scripted = m_owner.m_registeredPng;
        }
        if (scripted) {
            png.bytes = *scripted;
        } else if (QClipboard *clipboard = guiClipboard()) {
            if (const QMimeData *data = clipboard->mimeData()) {
                if (data->hasFormat(QStringLiteral("image/png"))) {
                    png.bytes = data->data(QStringLiteral("image/png"));
                } else if (data->hasImage()) {
                    QBuffer buffer(&png.bytes);
                    buffer.open(QIODevice::WriteOnly);
                    qvariant_cast<QImage>(data->imageData()).save(&buffer, "PNG");
                }
            }
        }
    }
    m_owner.log(QStringLiteral("ReadRegisteredPng"), QStringLiteral("%1, %2").arg(hex(owner)).arg(enumerateByName ? 1 : 0),
                png.opened ? QStringLiteral("%1 bytes").arg(png.bytes.size()) : QStringLiteral("open error %1").arg(png.openError));
    return png;
}

void FakeClipboard::setHtmlFormat(QMimeData &data, const QByteArray &cfHtml, const QString &bareHtml)
{
    data.setHtml(bareHtml);
    data.setData(QStringLiteral("application/x-tivra-cf-html"), cfHtml);
}

// --------------------------------------------------------------- Capture

void FakePlatform::setCaptureImage(WindowId window, const QImage &image)
{
    QMutexLocker lock(&m_lock);
    m_captures.insert(window, image);
}

Capture::Result FakeCapture::captureWindow(WindowId window)
{
    Result result;
    quint32 error = 0;
    std::optional<FakeWindow> w;
    QImage scripted;
    {
        QMutexLocker lock(&m_owner.m_lock);
        w = m_owner.lookup(window);
        scripted = m_owner.m_captures.value(window);
    }
    if (m_owner.faultHit(Fault::CaptureFails, &error)) {
        result.error = error ? error : err::GenFailure;
        result.printWindowFailed = true;
    } else if (!w || w->rect.isEmpty()) {
        result.error = err::InvalidWindowHandle;
    } else {
        result.printWindowFailed = m_owner.faultHit(Fault::CaptureNeedsBitBlt);
        if (!scripted.isNull()) {
            result.image = scripted.convertToFormat(QImage::Format_ARGB32);
        } else {
            // A recognisable picture: a colour of its own per window, the title bar darker.
            result.image = QImage(w->rect.width(), w->rect.height(), QImage::Format_ARGB32);
            const QColor base = QColor::fromHsv(static_cast<int>((window * 47) % 360), 90, 230);
            result.image.fill(base);
            QPainter painter(&result.image);
            painter.fillRect(0, 0, w->rect.width(), std::min(30, w->rect.height()), base.darker(150));
        }
    }
    m_owner.log(QStringLiteral("CaptureWindow"), hex(window),
                result.image.isNull() ? QStringLiteral("failed %1").arg(result.error)
                                      : QStringLiteral("%1x%2%3").arg(result.image.width()).arg(result.image.height())
                                            .arg(result.printWindowFailed ? QStringLiteral(" bitblt") : QString()));
    return result;
}

// -------------------------------------------------------------- FileDrag

namespace {
class FakeDragData : public FileDrag::Data
{
public:
    explicit FakeDragData(QString path)
        : path(std::move(path))
    {
    }
    QString path;
};
} // namespace

void FakePlatform::setDragDataKind(FileDrag::DataKind kind)
{
    QMutexLocker lock(&m_lock);
    m_dragKind = kind;
}

std::unique_ptr<FileDrag::Data> FakeFileDrag::createData(const QString &nativePath, DataKind *kind)
{
    DataKind made;
    {
        QMutexLocker lock(&m_owner.m_lock);
        made = m_owner.m_dragKind;
    }
    if (m_owner.faultHit(Fault::DragDataFails))
        made = DataKind::Failed;
    if (kind)
        *kind = made;
    static const char *names[] = {"shell", "fallback", "failed"};
    m_owner.log(QStringLiteral("CreateDragData"), nativePath, QLatin1String(names[static_cast<int>(made)]));
    if (made == DataKind::Failed)
        return nullptr;
    return std::make_unique<FakeDragData>(nativePath);
}

quint32 FakeFileDrag::doDragDrop(Data &data, const Control &control, quint32 allowedEffects)
{
    const QString path = static_cast<FakeDragData &>(data).path;
    m_owner.log(QStringLiteral("DoDragDrop"), QStringLiteral("%1, %2").arg(path, hex(allowedEffects)), QStringLiteral("started"));
    const qint64 sleptBefore = m_owner.m_clock.otherThreadSleepMs();
    // The modal drag loop: runs until the driver thread drops or cancels.
    QDeadlineTimer timeout(2000);
    while (!control.dropRequested.load() && !control.cancelRequested.load() && !timeout.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::yieldCurrentThread();
    }
    quint32 effect = w32::DROPEFFECT_NONE;
    QString where;
    if (control.dropRequested.load() && !control.cancelRequested.load()) {
        QMutexLocker lock(&m_owner.m_lock);
        const WindowId target = m_owner.hitTest(m_owner.m_cursor);
        const WindowId root = target ? m_owner.rootOf(target) : 0;
        FakeChatInput *chat = m_owner.findChatInput(root);
        where = hex(root);
        if (chat && chat->m_acceptsDrops && (allowedEffects & w32::DROPEFFECT_COPY) && !m_owner.faultHit(Fault::DropRefused)) {
            effect = w32::DROPEFFECT_COPY;
            ChatPart part;
            part.type = QStringLiteral("file");
            part.file = path;
            chat->insertParts({part});
            chat->addEvent(m_owner.m_clock.now(), QStringLiteral("drop"), QFileInfo(path).fileName());
        }
    }
    // The driver's sleeps were real waits inside the drag: time moves on by them.
    const qint64 slept = m_owner.m_clock.otherThreadSleepMs() - sleptBefore;
    if (slept > 0 && m_owner.m_clock.isVirtualTime())
        m_owner.m_clock.advance(slept);
    m_owner.log(QStringLiteral("DoDragDrop"), QStringLiteral("%1, %2").arg(path, hex(allowedEffects)),
                QStringLiteral("effect %1%2").arg(effect).arg(where.isEmpty() ? QString() : QStringLiteral(" on ") + where));
    return effect;
}

} // namespace tivra::platform::testing
