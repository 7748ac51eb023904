#pragma once

#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <deque>

class QFileInfo;

// The process-wide maker and cache of the 40 x 40 file thumbnails (GUI
// thread; created on first use).
//
// Pictures are decoded on worker threads, never on the caller's: request()
// answers at once from the cache, or queues the file and answers Pending;
// thumbnailReady follows when the thumbnail is there. The cache is keyed by
// path, modification time and size, so a file changed on disk is decoded
// again, and holds at most capacity() entries (the least recently used go
// first). Files that are not pictures, cannot be read or are too large to
// decode are remembered as Failed: their tile keeps the ordinary file icon.
class ThumbnailProvider : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSide = 40;
    // Pictures above this many pixels are not decoded, unless their format
    // decodes straight to a small size (JPEG), which has the larger limit.
    static constexpr qint64 kMaxPixels = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxScaledPixels = 512LL * 1024 * 1024;
    static constexpr int kDefaultCapacity = 1000;
    // Files waiting for a worker; beyond this the oldest requests are
    // forgotten (their tiles have long scrolled away; a new paint asks again).
    static constexpr int kMaxQueued = 256;

    enum State { Missing, Pending, Ready, Failed };
    struct Entry
    {
        State state = Missing;
        QPixmap pixmap;
    };

    static ThumbnailProvider *instance();

    // The picture in `path` scaled to fit 40 x 40 (aspect kept, smooth), or
    // a null image when the file is not a picture, cannot be decoded or is
    // too large. Any thread.
    static QImage decode(const QString &path);

    // The cached thumbnail of the file as `info` describes it; when there is
    // none yet the file is queued for a worker (Pending).
    Entry request(const QFileInfo &info);
    // The same for a file known by its path, time (ms since the epoch) and size.
    Entry request(const QString &path, qint64 modified, qint64 size);
    // The same without queueing anything (Missing when never asked for).
    Entry lookup(const QFileInfo &info) const;
    // Decodes up to `count` pictures of `folder` (chosen by their names)
    // into the cache; the folder is listed on a worker.
    void prefetchFolder(const QString &folder, int count);

    void setCapacity(int entries);
    int capacity() const { return int(m_cache.maxCost()); }
    int cachedCount() const { return int(m_cache.count()); }
    // Files decoded (or found unreadable) by the workers since the start.
    int decodeCount() const { return m_decodes.load(); }
    // Forgets every thumbnail and every queued file.
    void clear();

signals:
    // A thumbnail of `path` was put in the cache.
    void thumbnailReady(const QString &path);

private:
    struct Job
    {
        QString key;  // empty: list `path` as a folder and decode `count` pictures
        QString path;
        quint64 epoch = 0;
        int count = 0;
    };

    ThumbnailProvider();
    ~ThumbnailProvider() override;

    static QString keyFor(const QString &path, qint64 modified, qint64 size);
    static QString keyFor(const QFileInfo &info);
    void enqueue(Job job);
    void runOne();
    void decodeAndPost(const QString &key, const QString &path, quint64 epoch);
    void store(const QString &key, const QString &path, quint64 epoch, const QImage &image);

    QCache<QString, Entry> m_cache;
    QSet<QString> m_pending;
    // Bumped by clear(): results of jobs queued before are dropped.
    quint64 m_epoch = 0;

    QMutex m_queueLock;
    std::deque<Job> m_queue; // newest at the back; workers take the newest first
    QThreadPool m_pool;
    std::atomic<int> m_decodes{0};
};
