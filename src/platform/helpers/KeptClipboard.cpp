#include "platform/helpers/KeptClipboard.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <atomic>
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

const QString kHtml = QStringLiteral("text/html");
const QString kUriList = QStringLiteral("text/uri-list");
const QString kMozUrl = QStringLiteral("text/x-moz-url");

// Text that may come as UTF-16 (with its byte order mark, or little endian
// without one, as some browsers send HTML and their URL lists) or UTF-8.
QString decodedText(const QByteArray &bytes)
{
    if (bytes.size() >= 2) {
        const auto b0 = uchar(bytes.at(0));
        const auto b1 = uchar(bytes.at(1));
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF) || (b1 == 0 && b0 != 0))
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
                .remove(QChar(0xFEFF))
                .remove(QChar(0xFFFE));
    }
    return QString::fromUtf8(bytes);
}

int imgCount(const QString &html)
{
    return int(html.count(QLatin1String("<img"), Qt::CaseInsensitive));
}

// The URLs of a URL list: a line each, comments left out.
int urlCount(const QString &list)
{
    int count = 0;
    for (QStringView line : QStringView(list).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        count += !line.isEmpty() && !line.startsWith(QLatin1Char('#'));
    }
    return count;
}

// A bare image, told by a format it offers: an encoding, the X11 pixmap, or
// an image this process holds.
bool offersImage(const QStringList &offered)
{
    for (const QString &f : offered) {
        if (f.startsWith(QLatin1String("image/"), Qt::CaseInsensitive) || f.compare(kQtImage, Qt::CaseInsensitive) == 0
            || f == QLatin1String("PIXMAP"))
            return true;
    }
    return false;
}

// Runs fetch on a thread of its own and hands its result to done on
// context's thread. Handed over under a lock of its own: the thread
// sanitizer sees it, where Qt's own locks behind the finished signal are
// hidden from it.
std::atomic<bool> g_stopping{false};

// The thread is waited for at the application's quit, and told to give up
// waiting for its owner first.
template<typename T>
void runOnThread(QObject *context, std::function<T(QThread *self)> fetch, std::function<void(T)> done,
                 const QString &name)
{
    struct Handover
    {
        std::mutex lock;
        T result;
    };
    auto handover = std::make_shared<Handover>();
    auto self = std::make_shared<QThread *>(nullptr);
    QThread *thread = QThread::create([handover, self, fetch = std::move(fetch)] {
        T result = fetch(*self);
        const std::lock_guard<std::mutex> lock(handover->lock);
        handover->result = std::move(result);
    });
    *self = thread;
    thread->setObjectName(name);
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, thread, [thread] {
            g_stopping = true;
            thread->wait();
        });
    QObject::connect(thread, &QThread::finished, context, [handover, done = std::move(done)] {
        T result;
        {
            const std::lock_guard<std::mutex> lock(handover->lock);
            result = std::move(handover->result);
        }
        done(std::move(result));
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace

bool clipboardThreadsStopping()
{
    return g_stopping.load();
}

QList<KeptFormat> formatsToRead(const QStringList &offered)
{
    QList<KeptFormat> out;
    auto named = [&](const QString &name) -> QString {
        for (const QString &f : offered) {
            if (f.compare(name, Qt::CaseInsensitive) == 0)
                return f;
        }
        return QString();
    };
    for (const QString &form : textForms()) {
        if (const QString f = named(form); !f.isEmpty()) {
            out.append({f, kText});
            break;
        }
    }
    if (const QString f = named(kHtml); !f.isEmpty())
        out.append({f, kHtml});
    if (const QString f = named(kUriList); !f.isEmpty())
        out.append({f, kUriList});
    else if (const QString moz = named(kMozUrl); !moz.isEmpty())
        out.append({moz, kMozUrl});
    return out;
}

CopiedContent copiedContent(const QStringList &offered, const QList<QPair<QString, QByteArray>> &taken)
{
    CopiedContent c;
    c.state = offered.isEmpty() ? CopiedContent::State::Empty : CopiedContent::State::Copied;
    for (const auto &[format, bytes] : taken) {
        if (format == kText) {
            c.plain = true;
            c.text = QString::fromUtf8(bytes);
        } else if (format == kHtml) {
            c.objects += imgCount(decodedText(bytes));
        } else if (format == kUriList) {
            c.objects += urlCount(decodedText(bytes));
        } else if (format == kMozUrl) {
            // A URL and its title, a line each.
            c.objects += (urlCount(decodedText(bytes)) + 1) / 2;
        }
    }
    if (c.objects == 0 && offersImage(offered))
        c.objects = 1;
    return c;
}

CopiedContent copiedInProcess(const QMimeData *data)
{
    const QStringList formats = data ? data->formats() : QStringList();
    if (formats.isEmpty())
        return CopiedContent::empty();
    CopiedContent c;
    c.state = CopiedContent::State::Copied;
    // Only a text of its own: copied file URLs also read as text.
    for (const QString &format : formats)
        c.plain = c.plain || format.startsWith(kText);
    c.text = c.plain ? data->text() : QString();
    c.objects = int(data->urls().size());
    if (data->hasHtml())
        c.objects += imgCount(data->html());
    if (c.objects == 0 && data->hasImage())
        c.objects = 1;
    return c;
}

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
    // One form of a picture: its PNG where offered, else the first raster
    // encoding, else the first picture form of any kind. The others are the
    // same picture again, each made on request (a large one may take its
    // owner long), and a reader takes one of them.
    qsizetype picture = lower.indexOf(kPng);
    for (qsizetype i = 0; picture < 0 && i < lower.size(); ++i) {
        if (isRasterEncoding(lower.at(i)))
            picture = i;
    }
    for (qsizetype i = 0; picture < 0 && i < lower.size(); ++i) {
        if (lower.at(i).startsWith(QLatin1String("image/")))
            picture = i;
    }
    QSet<QString> taken;
    for (qsizetype i = 0; i < offered.size(); ++i) {
        const QString &name = lower.at(i);
        // Protocol targets and the other names of X11's own types carry no
        // content of their own; every form of the text is the text above.
        if (!name.contains(QLatin1Char('/')) || name.startsWith(kText) || name == kQtImage
            || name.startsWith(QLatin1String("image/")) || taken.contains(name))
            continue;
        taken.insert(name);
        out.append({offered.at(i), offered.at(i)});
    }
    // The picture last: an owner that answers in turn answers the text and
    // the HTML before it makes the picture's encoding.
    if (picture >= 0)
        out.append({offered.at(picture), offered.at(picture)});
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
    runOnThread<KeptClipboard>(
        context, [fetch = std::move(fetch)](QThread *) { return fetch(); }, std::move(done),
        QStringLiteral("clipboard-keep"));
}

void readOnThread(QObject *context, std::function<CopiedContent()> fetch, std::function<void(CopiedContent)> done)
{
    runOnThread<CopiedContent>(
        context, [fetch = std::move(fetch)](QThread *) { return fetch(); }, std::move(done),
        QStringLiteral("clipboard-read"));
}

void keepAheadOnThread(QObject *context, KeepAheadFetch fetch, std::function<void()> asked,
                       std::function<void(KeptClipboard)> done, std::function<void(KeptClipboard)> answered)
{
    // The word that the owner was asked, and each of what came so far, goes
    // through the thread's own object (it lives on context's thread until
    // after the fetch has returned, and its posted events come in order,
    // before its deletion and before done).
    QPointer<QObject> guard(context);
    runOnThread<KeptClipboard>(
        context,
        [fetch = std::move(fetch), guard, asked = std::move(asked), answered = std::move(answered)](QThread *self) {
            return fetch(
                [self, guard, asked] {
                    QMetaObject::invokeMethod(
                        self,
                        [guard, asked] {
                            if (guard)
                                asked();
                        },
                        Qt::QueuedConnection);
                },
                [self, guard, answered](const KeptClipboard &soFar) {
                    if (!answered)
                        return;
                    QMetaObject::invokeMethod(
                        self,
                        [guard, answered, soFar] {
                            if (guard)
                                answered(soFar);
                        },
                        Qt::QueuedConnection);
                });
        },
        std::move(done), QStringLiteral("clipboard-keep"));
}

} // namespace tivra::platform
