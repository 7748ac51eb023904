#include "ui/panels/ThumbnailProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMutexLocker>

ThumbnailProvider *ThumbnailProvider::instance()
{
    static ThumbnailProvider provider;
    return &provider;
}

ThumbnailProvider::ThumbnailProvider()
{
    m_cache.setMaxCost(kDefaultCapacity);
    // Two workers: a screenful of tiles decodes quickly without taking the
    // machine from the rest of the program.
    m_pool.setMaxThreadCount(2);
}

ThumbnailProvider::~ThumbnailProvider()
{
    {
        QMutexLocker lock(&m_queueLock);
        m_queue.clear();
    }
    m_pool.waitForDone();
}

QImage ThumbnailProvider::decode(const QString &path)
{
    static const QMimeDatabase database;
    const QFileInfo info(path);
    if (!info.isFile() || !database.mimeTypeForFile(info).name().startsWith(QLatin1String("image/")))
        return QImage();
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid()) {
        const qint64 pixels = qint64(size.width()) * size.height();
        const bool decodesSmall = reader.supportsOption(QImageIOHandler::ScaledSize);
        if (pixels > (decodesSmall ? kMaxScaledPixels : kMaxPixels))
            return QImage();
        reader.setScaledSize(size.scaled(kSide, kSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    if (!size.isValid() || image.width() > kSide || image.height() > kSide)
        image = image.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QString ThumbnailProvider::keyFor(const QString &path, qint64 modified, qint64 size)
{
    return path + QChar(0) + QString::number(modified) + QChar(0) + QString::number(size);
}

QString ThumbnailProvider::keyFor(const QFileInfo &info)
{
    return keyFor(info.absoluteFilePath(), info.lastModified().toMSecsSinceEpoch(), info.size());
}

ThumbnailProvider::Entry ThumbnailProvider::request(const QFileInfo &info)
{
    return request(info.absoluteFilePath(), info.lastModified().toMSecsSinceEpoch(), info.size());
}

ThumbnailProvider::Entry ThumbnailProvider::request(const QString &path, qint64 modified, qint64 size)
{
    const QString key = keyFor(path, modified, size);
    if (const Entry *entry = m_cache.object(key))
        return *entry;
    if (!m_pending.contains(key)) {
        m_pending.insert(key);
        enqueue({key, path, m_epoch, 0});
    }
    return {Pending, QPixmap()};
}

ThumbnailProvider::Entry ThumbnailProvider::lookup(const QFileInfo &info) const
{
    const QString key = keyFor(info);
    if (const Entry *entry = m_cache.object(key))
        return *entry;
    return {m_pending.contains(key) ? Pending : Missing, QPixmap()};
}

void ThumbnailProvider::prefetchFolder(const QString &folder, int count)
{
    if (!folder.isEmpty() && count > 0)
        enqueue({QString(), folder, m_epoch, count});
}

void ThumbnailProvider::setCapacity(int entries)
{
    m_cache.setMaxCost(qMax(1, entries));
}

void ThumbnailProvider::clear()
{
    {
        QMutexLocker lock(&m_queueLock);
        m_queue.clear();
    }
    ++m_epoch;
    m_pending.clear();
    m_cache.clear();
}

void ThumbnailProvider::enqueue(Job job)
{
    {
        QMutexLocker lock(&m_queueLock);
        m_queue.push_back(std::move(job));
        while (m_queue.size() > size_t(kMaxQueued)) {
            m_pending.remove(m_queue.front().key);
            m_queue.pop_front();
        }
    }
    m_pool.start([this] { runOne(); });
}

void ThumbnailProvider::runOne()
{
    Job job;
    {
        QMutexLocker lock(&m_queueLock);
        if (m_queue.empty())
            return;
        job = std::move(m_queue.back());
        m_queue.pop_back();
    }
    if (!job.key.isEmpty()) {
        decodeAndPost(job.key, job.path, job.epoch);
        return;
    }
    static const QStringList pictures = {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"),
                                         QStringLiteral("*.bmp"), QStringLiteral("*.gif"),  QStringLiteral("*.tiff"),
                                         QStringLiteral("*.webp")};
    const QFileInfoList files = QDir(job.path).entryInfoList(pictures, QDir::Files, QDir::Unsorted);
    for (int i = 0; i < qMin(job.count, int(files.size())); ++i)
        decodeAndPost(keyFor(files.at(i)), files.at(i).absoluteFilePath(), job.epoch);
}

void ThumbnailProvider::decodeAndPost(const QString &key, const QString &path, quint64 epoch)
{
    const QImage image = decode(path);
    ++m_decodes;
    QMetaObject::invokeMethod(
        this, [this, key, path, epoch, image] { store(key, path, epoch, image); }, Qt::QueuedConnection);
}

void ThumbnailProvider::store(const QString &key, const QString &path, quint64 epoch, const QImage &image)
{
    if (epoch != m_epoch)
        return;
    m_pending.remove(key);
    const bool made = !image.isNull();
    m_cache.insert(key, new Entry{made ? Ready : Failed, made ? QPixmap::fromImage(image) : QPixmap()});
    if (made)
        emit thumbnailReady(path);
}
