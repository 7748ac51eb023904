#include "platform/helpers/KeptClipboard.h"

#include <QMimeData>
#include <QSet>
#include <QThread>
#include <QVariant>

#include <memory>
#include <mutex>

namespace tivra::platform {

namespace {

const QString kText = QStringLiteral("text/plain");
const QString kPng = QStringLiteral("image/png");
const QString kQtImage = QStringLiteral("application/x-qt-image");

// The forms of plain text, best first.
const QStringList &textForms()
{
    static const QStringList forms = {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"),
                                      kText, QStringLiteral("STRING")};
    return forms;
}

// Raster encodings an owner makes from one image on request.
bool isRasterEncoding(const QString &lower)
{
    static const QSet<QString> raster = {
        QStringLiteral("image/png"),        QStringLiteral("image/bmp"),         QStringLiteral("image/x-bmp"),
        QStringLiteral("image/x-ms-bmp"),   QStringLiteral("image/x-win-bitmap"), QStringLiteral("image/jpeg"),
        QStringLiteral("image/jpg"),        QStringLiteral("image/pjpeg"),       QStringLiteral("image/tiff"),
        QStringLiteral("image/x-tiff"),     QStringLiteral("image/webp"),        QStringLiteral("image/ico"),
        QStringLiteral("image/x-ico"),      QStringLiteral("image/x-icon"),      QStringLiteral("image/vnd.microsoft.icon"),
        QStringLiteral("image/ppm"),        QStringLiteral("image/pbm"),         QStringLiteral("image/pgm"),
        QStringLiteral("image/x-portable-bitmap"), QStringLiteral("image/x-portable-graymap"),
        QStringLiteral("image/x-portable-pixmap"), QStringLiteral("image/x-portable-anymap"),
        QStringLiteral("image/xbm"),        QStringLiteral("image/xpm"),         QStringLiteral("image/x-xbitmap"),
        QStringLiteral("image/x-xpixmap"),  QStringLiteral("image/x-tga"),       QStringLiteral("image/x-targa"),
        QStringLiteral("image/avif"),       QStringLiteral("image/heif"),        QStringLiteral("image/heic"),
        QStringLiteral("image/jxl"),        QStringLiteral("image/qoi"),
    };
    return raster.contains(lower);
}

} // namespace

QList<KeptFormat> formatsToKeep(const QStringList &offered)
{
    QList<KeptFormat> out;
    QStringList lower;
    for (const QString &f : offered)
        lower << f.toLower();
    for (const QString &form : textForms()) {
        const qsizetype at = lower.indexOf(form.toLower());
        if (at >= 0) {
            out.append({offered.at(at), kText});
            break;
        }
    }
    const bool png = lower.contains(kPng);
    bool raster = false;
    QSet<QString> taken;
    for (qsizetype i = 0; i < offered.size(); ++i) {
        const QString &name = lower.at(i);
        // Protocol targets and the other names of X11's own types carry no
        // content of their own; every form of the text is the text above.
        if (!name.contains(QLatin1Char('/')) || name.startsWith(kText) || name == kQtImage || taken.contains(name))
            continue;
        if (isRasterEncoding(name)) {
            if (png ? name != kPng : raster)
                continue;
            raster = true;
        }
        taken.insert(name);
        out.append({offered.at(i), offered.at(i)});
    }
    return out;
}

QByteArray keptTextBytes(const QString &offered, const QByteArray &bytes)
{
    return offered == QLatin1String("STRING") ? QString::fromLatin1(bytes).toUtf8() : bytes;
}

KeptClipboard keepInProcess(const QMimeData *data)
{
    KeptClipboard kept;
    kept.state = KeptClipboard::State::Empty;
    if (!data)
        return kept;
    const QStringList formats = data->formats();
    bool rawImage = false;
    for (const KeptFormat &f : formatsToKeep(formats)) {
        kept.formats.append({f.as, f.as == kText ? data->text().toUtf8() : data->data(f.offered)});
        rawImage = rawImage || isRasterEncoding(f.as.toLower());
    }
    // An image held as such: the QImage itself, shared, not an encoding of it.
    if (!rawImage && formats.contains(kQtImage)) {
        kept.image = qvariant_cast<QImage>(data->imageData());
        if (kept.image.isNull())
            kept.image = QImage();
    }
    if (!kept.formats.isEmpty() || !kept.image.isNull())
        kept.state = KeptClipboard::State::Kept;
    return kept;
}

QMimeData *mimeDataOf(const KeptClipboard &kept)
{
    if (kept.state != KeptClipboard::State::Kept)
        return nullptr;
    auto *data = new QMimeData;
    for (const auto &format : kept.formats)
        data->setData(format.first, format.second);
    if (!kept.image.isNull())
        data->setImageData(kept.image);
    return data;
}

void keepOnThread(QObject *context, std::function<KeptClipboard()> fetch, std::function<void(KeptClipboard)> done)
{
    // Handed over under a lock of its own: the thread sanitizer sees it,
    // where Qt's own locks behind the finished signal are hidden from it.
    struct Handover
    {
        std::mutex lock;
        KeptClipboard kept;
    };
    auto handover = std::make_shared<Handover>();
    QThread *thread = QThread::create([handover, fetch = std::move(fetch)] {
        KeptClipboard kept = fetch();
        const std::lock_guard<std::mutex> lock(handover->lock);
        handover->kept = std::move(kept);
    });
    thread->setObjectName(QStringLiteral("clipboard-keep"));
    QObject::connect(thread, &QThread::finished, context, [handover, done = std::move(done)] {
        KeptClipboard kept;
        {
            const std::lock_guard<std::mutex> lock(handover->lock);
            kept = std::move(handover->kept);
        }
        done(std::move(kept));
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace tivra::platform
