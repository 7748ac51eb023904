#include "platform/x11/X11FileDrag.h"

#include "platform/Win32Constants.h"

#include <QCoreApplication>
#include <QDrag>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace tivra::platform::x11 {

namespace {

class UrlDragData : public FileDrag::Data
{
public:
    explicit UrlDragData(QString path)
        : path(std::move(path))
    {
    }
    QString path;
};

// A small picture beside the pointer, never under it: the window that shows
// it must not hide the drop target from the hit tests at the pointer.
QPixmap dragPicture()
{
    QPixmap picture(16, 20);
    picture.fill(QColor(0xE6, 0xA2, 0x3C));
    return picture;
}

} // namespace

bool X11FileDrag::isAvailable()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

std::unique_ptr<FileDrag::Data> X11FileDrag::createData(const QString &nativePath, DataKind *kind)
{
    const QFileInfo file(nativePath);
    const bool ok = isAvailable() && file.isAbsolute() && file.isFile();
    if (kind)
        *kind = ok ? DataKind::Shell : DataKind::Failed;
    if (!ok)
        return nullptr;
    return std::make_unique<UrlDragData>(file.absoluteFilePath());
}

quint32 X11FileDrag::doDragDrop(Data &data, const Control &control, quint32 allowedEffects)
{
    if (!isAvailable())
        return 0;
    Qt::DropActions actions;
    if (allowedEffects & w32::DROPEFFECT_COPY)
        actions |= Qt::CopyAction;
    if (allowedEffects & w32::DROPEFFECT_MOVE)
        actions |= Qt::MoveAction;
    if (allowedEffects & w32::DROPEFFECT_LINK)
        actions |= Qt::LinkAction;
    if (!actions)
        return 0;

    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(static_cast<UrlDragData &>(data).path)});
    // Qt's X11 drag owns the object after exec and deletes it once the drop
    // target has fetched the data, which may be after exec returns.
    QPointer<QDrag> drag = new QDrag(QCoreApplication::instance());
    drag->setMimeData(mime);
    drag->setPixmap(dragPicture());
    drag->setHotSpot(QPoint(-12, -12));

    // The drag's own loop runs our timers: a cancel request ends it at once.
    // A drop request is followed by the button's release, which drops; should
    // the release not reach the drag (the pointer grab was lost), the drag
    // gives up after 2 s, and any drag after 20 s, rather than hanging.
    QTimer watch;
    watch.setInterval(10);
    QElapsedTimer total;
    total.start();
    QElapsedTimer sinceDropRequest;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&control, &total, &sinceDropRequest] {
        if (control.dropRequested.load() && !sinceDropRequest.isValid())
            sinceDropRequest.start();
        if (control.cancelRequested.load() || total.hasExpired(20000)
            || (sinceDropRequest.isValid() && sinceDropRequest.hasExpired(2000)))
            QDrag::cancel();
    });
    watch.start();
    const Qt::DropAction action = drag->exec(actions, Qt::CopyAction);
    watch.stop();

    if (control.cancelRequested.load() || !control.dropRequested.load())
        return 0;
    switch (action) {
    case Qt::CopyAction: return w32::DROPEFFECT_COPY;
    case Qt::MoveAction: return w32::DROPEFFECT_MOVE;
    case Qt::LinkAction: return w32::DROPEFFECT_LINK;
    default: return 0;
    }
}

} // namespace tivra::platform::x11
