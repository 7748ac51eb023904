#include "storage/ImageFileManager.h"
#include "storage/RunOffThread.h"

#include "core/Global.h"
#include "core/Script.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <exception>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

QMutex s_instanceMutex;
std::atomic<ImageFileManager *> s_instance{nullptr};

const QStringList &pictureNameFilters()
{
    static const QStringList filters = {QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                        QStringLiteral("*.webp"), QStringLiteral("*.bmp")};
    return filters;
}

// "jpeg" is stored as "jpg"; anything but the picture suffixes the store
// writes is refused, so a caller's extension can never reach a path.
QString normalizedExtension(const QString &extension)
{
    QString ext = extension.trimmed().toLower();
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    if (ext == QLatin1String("jpeg"))
        ext = QStringLiteral("jpg");
    static const QStringList allowed = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("webp"),
                                        QStringLiteral("bmp")};
    return allowed.contains(ext) ? ext : QString();
}

QString digestName(const QByteArray &data, const QString &normalizedExt)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()) + QLatin1Char('.')
        + normalizedExt;
}

QByteArray encode(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

// The box a picture is shrunk into: the scaled size, but never below 800 on
// either side.
QSize shrinkBox(const QSize &size, double factor)
{
    return QSize(qMax(800, int(size.width() * factor)), qMax(800, int(size.height() * factor)));
}

bool fitsWithin(const QSize &size, const QSize &box)
{
    return size.width() <= box.width() && size.height() <= box.height();
}

} // namespace

// ---------------------------------------------------------------- singleton

ImageFileManager::ImageFileManager()
    : QObject(nullptr)
    , m_supportedFormats{QStringLiteral("PNG"), QStringLiteral("JPG"), QStringLiteral("JPEG"), QStringLiteral("WEBP"),
                         QStringLiteral("BMP")}
{
}

ImageFileManager::~ImageFileManager()
{
    QMutexLocker lock(&s_instanceMutex);
    if (s_instance.load() == this)
        s_instance.store(nullptr);
}

ImageFileManager *ImageFileManager::instance()
{
    ImageFileManager *existing = s_instance.load(std::memory_order_acquire);
    if (existing)
        return existing;
    QMutexLocker lock(&s_instanceMutex);
    existing = s_instance.load();
    if (!existing) {
        existing = new ImageFileManager();
        s_instance.store(existing, std::memory_order_release);
    }
    return existing;
}

// ---------------------------------------------------------------- folders

void ImageFileManager::setCurrentUser(int userId, const QString &userName)
{
    if (userId == m_userId && userName == m_userName)
        return;
    m_userId = userId;
    m_userName = userName;
    m_imageDirectory = userId > 0 ? Global::getImagesPath(userId, userName) : QString();
    ensureImageDirectoryExists();
    removeLeftoverParts();
    if (userId >= 1)
        Global::getAttachmentsPath(userId, userName);
    emit currentUserChanged(userId);
}

void ImageFileManager::setCurrentUser(int userId)
{
    setCurrentUser(userId, QString());
}

QString ImageFileManager::getAttachmentsDirectory() const
{
    return m_userId > 0 ? Global::getAttachmentsPath(m_userId, m_userName) : QString();
}

QString ImageFileManager::resolveAttachmentPath(const QString &path) const
{
    const QString folder = getAttachmentsDirectory();
    if (path.isEmpty() || folder.isEmpty())
        return QString();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFolder.isEmpty())
        return QString();
    const auto inside = [&canonicalFolder](const QString &candidate) {
        const QFileInfo file(candidate);
        const QString canonical = file.isFile() ? file.canonicalFilePath() : QString();
        return canonical.startsWith(canonicalFolder + QLatin1Char('/')) ? canonical : QString();
    };
    if (QFileInfo(path).isAbsolute()) {
        const QString direct = inside(path);
        if (!direct.isEmpty())
            return direct;
    }
    const QString name = QFileInfo(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return inside(QDir(folder).filePath(name));
}

bool ImageFileManager::ensureImageDirectoryExists()
{
    // No user: there is no folder to create. (An empty path would otherwise
    // stand for the current directory.)
    if (m_imageDirectory.isEmpty()) {
        qWarning() << "ImageFileManager::ensureImageDirectoryExists - Failed to create directory:" << m_imageDirectory;
        return false;
    }
    try {
        QDir dir(m_imageDirectory);
        if (dir.exists())
            return true;
        if (dir.mkpath(QStringLiteral(".")))
            return true;
        qWarning() << "ImageFileManager::ensureImageDirectoryExists - Failed to create directory:" << m_imageDirectory;
        return false;
    } catch (const std::exception &e) {
        qCritical() << "ImageFileManager::ensureImageDirectoryExists - 目录创建异常:" << e.what();
    } catch (...) {
        qCritical() << "ImageFileManager::ensureImageDirectoryExists - 未知异常";
    }
    return false;
}

void ImageFileManager::clearSearchDirectories()
{
    m_searchDirectories.clear();
}

void ImageFileManager::addSearchDirectory(const QString &path)
{
    if (path.isEmpty())
        return;
    QDir().mkpath(path);
    if (!m_searchDirectories.contains(path))
        m_searchDirectories.append(path);
}

bool ImageFileManager::isImageDirectoryEmpty() const
{
    if (m_imageDirectory.isEmpty())
        return true;
    QDir dir(m_imageDirectory);
    if (!dir.exists())
        return true;
    return dir.entryList(pictureNameFilters(), QDir::Files).isEmpty();
}

// ---------------------------------------------------------------- names

bool ImageFileManager::isStoredImageName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{32}\\.(png|jpg|jpeg|webp|bmp)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

QString ImageFileManager::withStoredImageNamesOnly(const QString &jsonData, int *dropped)
{
    if (dropped)
        *dropped = 0;
    Script content;
    content.jsonData = jsonData;
    const QJsonArray items = content.contentItems();
    QJsonArray kept;
    int removed = 0;
    for (const QJsonValue &item : items) {
        const QJsonObject object = item.toObject();
        const QJsonValue type = object.value(QStringLiteral("type"));
        if (type.isDouble() && type.toInt() == 2 && !isStoredImageName(object.value(QStringLiteral("value")).toString())) {
            ++removed;
            continue;
        }
        kept.append(item);
    }
    if (removed == 0)
        return jsonData;
    if (dropped)
        *dropped = removed;
    return QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Indented));
}

QString ImageFileManager::primaryPath(const QString &name) const
{
    return m_imageDirectory + QLatin1Char('/') + name;
}

QString ImageFileManager::resolveImagePath(const QString &name) const
{
    if (name.isEmpty() || m_imageDirectory.isEmpty())
        return QString();
    // Script content comes from the cloud, teams, shares and imports: a path
    // in it (absolute or relative) would read any file of the user's. Only
    // stored names resolve, and only inside the store's folders.
    if (!isStoredImageName(name)) {
        qWarning() << "ImageFileManager::resolveImagePath - 拒绝不合法的图片名:" << name.left(80);
        return QString();
    }
    const QString primary = primaryPath(name);
    if (QFileInfo::exists(primary))
        return primary;
    for (const QString &folder : m_searchDirectories) {
        if (folder.isEmpty())
            continue;
        const QString candidate = folder + QLatin1Char('/') + name;
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return primary;
}

bool ImageFileManager::imageExists(const QString &name) const
{
    if (name.isEmpty())
        return false;
    const QString path = resolveImagePath(name);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool ImageFileManager::isImageReadable(const QString &name) const
{
    if (!imageExists(name))
        return false;
    QImageReader reader(resolveImagePath(name));
    reader.setDecideFormatFromContent(true);
    return !reader.read().isNull();
}

QImage ImageFileManager::loadImage(const QString &name) const
{
    if (name.isEmpty())
        return QImage();
    const QString path = resolveImagePath(name);
    QImage image;
    if (!path.isEmpty()) {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        image = reader.read();
    }
    if (image.isNull())
        qWarning() << "ImageFileManager::loadImage - Failed to load image:" << path;
    return image;
}

QString ImageFileManager::getImageUrl(const QString &name) const
{
    return toFileUrlString(resolveImagePath(name));
}

QString ImageFileManager::toFileUrlString(const QString &path)
{
    if (path.isEmpty())
        return QString();
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// ---------------------------------------------------------------- deleting

bool ImageFileManager::deleteImage(const QString &name)
{
    if (name.isEmpty())
        return false;
    // Deletes follow cloud and maintenance decisions: only a stored name,
    // and only in the user's own images folder (never a search folder).
    if (!isStoredImageName(name) || m_imageDirectory.isEmpty()) {
        qWarning() << "ImageFileManager::deleteImage - 拒绝删除不合法的图片名:" << name.left(80);
        return false;
    }
    try {
        const QString path = primaryPath(name);
        if (!QFileInfo::exists(path))
            return true;
        if (QFile::remove(path))
            return true;
        qWarning() << "ImageFileManager::deleteImage - Failed to delete:" << name;
        return false;
    } catch (const std::exception &e) {
        qCritical() << "ImageFileManager::deleteImage - 文件删除异常:" << e.what() << "文件:" << name;
    } catch (...) {
        qCritical() << "ImageFileManager::deleteImage - 未知异常，文件:" << name;
    }
    return false;
}

bool ImageFileManager::deleteImages(const QStringList &names)
{
    bool all = true;
    for (const QString &name : names)
        all = deleteImage(name) && all;
    return all;
}

// ---------------------------------------------------------------- saving

void ImageFileManager::beginSaveBatch()
{
    endSaveBatch();
    removeLeftoverParts();
    m_batch.reset(new SaveBatch);
    m_batch->thread = QThread::currentThread();
}

QStringList ImageFileManager::endSaveBatch()
{
    return placeSavedFiles(takeSaveBatch());
}

ImageFileManager::SavedFiles ImageFileManager::takeSaveBatch()
{
    if (!m_batch)
        return {};
    const std::unique_ptr<SaveBatch> batch = std::move(m_batch);
    return batch->files;
}

namespace {

std::function<void(const QString &)> &flushObserver()
{
    static std::function<void(const QString &)> observer;
    return observer;
}

// Brings a file's data, or a folder's entries, to the disk; false when it
// could not. Folders are flushed where the system has them as files.
bool flushPath(const QString &path, bool folder)
{
    if (flushObserver())
        flushObserver()(path);
#if defined(Q_OS_WIN)
    if (folder)
        return true;
    QFile file(path);
    return file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) && ::_commit(file.handle()) == 0;
#else
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? O_RDONLY | O_DIRECTORY : O_RDWR);
    if (fd < 0)
        return false;
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
#endif
}

} // namespace

namespace {

// Batches handed to placeSavedFiles and not yet in place: their files are
// not leftovers.
std::atomic<int> &placing()
{
    static std::atomic<int> count{0};
    return count;
}

} // namespace

int ImageFileManager::removeLeftoverParts()
{
    if (m_imageDirectory.isEmpty() || (m_batch && !m_batch->files.isEmpty()) || placing() > 0)
        return 0;
    static const QRegularExpression part(QStringLiteral("^(.+)\\.\\d+\\.part$"));
    QDir folder(m_imageDirectory);
    int removed = 0;
    for (const QString &name : folder.entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = part.match(name);
        if (!match.hasMatch() || !isStoredImageName(match.captured(1)))
            continue;
        if (folder.remove(name))
            ++removed;
        else
            qWarning().noquote() << "ImageFileManager - cannot remove a picture a cut-off restore left:" << name;
    }
    if (removed > 0)
        qInfo().noquote() << "ImageFileManager - removed" << removed << "picture files a cut-off restore left";
    return removed;
}

void ImageFileManager::setFlushObserverForTesting(std::function<void(const QString &)> observer)
{
    flushObserver() = std::move(observer);
}

namespace {

std::function<void(const QString &)> &writeObserver()
{
    static std::function<void(const QString &)> observer;
    return observer;
}

} // namespace

void ImageFileManager::setWriteObserverForTesting(std::function<void(const QString &target)> observer)
{
    writeObserver() = std::move(observer);
}

QStringList ImageFileManager::placeSavedFiles(const SavedFiles &files)
{
    QStringList failed;
    if (files.isEmpty())
        return failed;
    ++placing();
    const auto placed = qScopeGuard([] { --placing(); });
    // Each file of the batch reaches the disk, then takes its name; then the
    // folder's entries reach the disk.
    const QString folder = QFileInfo(files.first().second).absolutePath();
    for (const auto &file : std::as_const(files)) {
        // The same picture twice in one batch: the first took the name.
        if (QFileInfo::exists(file.second)) {
            QFile::remove(file.first);
            continue;
        }
        if (!flushPath(file.first, false) || !QFile::rename(file.first, file.second)) {
            qWarning().noquote() << "ImageFileManager::endSaveBatch - cannot put the picture in place:" << file.second;
            QFile::remove(file.first);
            failed << QFileInfo(file.second).fileName();
        }
    }
    flushPath(folder, true);
    return failed;
}

QString ImageFileManager::storedName(const QString &digest, const QString &extension)
{
    const QString ext = normalizedExtension(extension);
    return ext.isEmpty() ? QString() : digest.toLower() + QLatin1Char('.') + ext;
}

QString ImageFileManager::writeBatchPart(const QString &target, int part, const QByteArray &data, bool *present)
{
    *present = QFileInfo::exists(target);
    if (*present)
        return {};
    if (data.size() > picturebound::kMaxPictureBytes)
        return {};
    if (writeObserver())
        writeObserver()(target);
    // Beside the target under a name no reader takes for a picture.
    const QString written = target + QStringLiteral(".%1.part").arg(part);
    QFile file(written);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        file.close();
        QFile::remove(written);
        return {};
    }
    return written;
}

int ImageFileManager::saveBatchSize() const
{
    return m_batch && m_batch->thread == QThread::currentThread() ? int(m_batch->files.size()) : 0;
}

bool ImageFileManager::addToSaveBatch(const QString &written, const QString &target)
{
    if (!m_batch || m_batch->thread != QThread::currentThread()) {
        QFile::remove(written);
        return false;
    }
    m_batch->files.append({written, target});
    return true;
}

namespace {

// False (and logged) for a picture over the bound.
bool withinBound(const char *operation, qsizetype size)
{
    if (size <= picturebound::kMaxPictureBytes)
        return true;
    qWarning().noquote() << QStringLiteral("ImageFileManager::%1 - picture of %2 bytes over the bound of %3")
                                .arg(QLatin1String(operation))
                                .arg(size)
                                .arg(picturebound::kMaxPictureBytes);
    return false;
}

} // namespace

bool ImageFileManager::writeFile(const char *operation, const QString &path, const QByteArray &data, WriteOn writeOn)
{
    if (!withinBound(operation, data.size()))
        return false;
    if (m_batch && m_batch->thread == QThread::currentThread()) {
        bool present = false;
        const QString written = writeBatchPart(path, int(m_batch->files.size()), data, &present);
        if (present)
            return true;
        if (written.isEmpty()) {
            qWarning().noquote()
                << QStringLiteral("ImageFileManager::%1 - Failed to write complete data").arg(QLatin1String(operation));
            return false;
        }
        m_batch->files.append({written, path});
        return true;
    }
    if (writeOn == WriteOn::OffThread)
        return tivra::runOffThread([op = operation, path, data] { return writeWholeFile(op, path, data); });
    return writeWholeFile(operation, path, data);
}

bool ImageFileManager::writeWholeFile(const char *operation, const QString &path, const QByteArray &data)
{
    if (!withinBound(operation, data.size()))
        return false;
    // Written beside the target and renamed into place: readers never see a
    // partial file, and a failed write leaves none behind.
    if (writeObserver())
        writeObserver()(path);
    try {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            qWarning().noquote() << QStringLiteral("ImageFileManager::%1 - Failed to open file for writing:")
                                        .arg(QLatin1String(operation))
                                 << path;
            return false;
        }
        if (file.write(data) != data.size() || !file.commit()) {
            file.cancelWriting();
            qWarning().noquote()
                << QStringLiteral("ImageFileManager::%1 - Failed to write complete data").arg(QLatin1String(operation));
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        qCritical().noquote() << QStringLiteral("ImageFileManager::%1 - 文件写入异常:").arg(QLatin1String(operation))
                              << e.what();
    } catch (...) {
        qCritical().noquote() << QStringLiteral("ImageFileManager::%1 - 未知异常").arg(QLatin1String(operation));
    }
    return false;
}

QString ImageFileManager::saveImageFromData(const QByteArray &data, const QString &extension, WriteOn writeOn)
{
    if (data.isEmpty()) {
        qWarning() << "ImageFileManager::saveImageFromData - Image data is empty";
        return QString();
    }
    const QString ext = normalizedExtension(extension);
    if (ext.isEmpty()) {
        qWarning() << "ImageFileManager::saveImageFromData - Invalid format:" << extension.left(20);
        return QString();
    }
    if (!ensureImageDirectoryExists()) {
        qWarning() << "ImageFileManager::saveImageFromData - Failed to create image directory";
        return QString();
    }
    const QString name = digestName(data, ext);
    // Only the images folder counts as "already stored": a copy in a search
    // folder (the clipboard history's) may be removed with its entry.
    const QString path = primaryPath(name);
    if (QFileInfo::exists(path))
        return name;
    return writeFile("saveImageFromData", path, data, writeOn) ? name : QString();
}

QString ImageFileManager::originalNameTarget(const QByteArray &data, const QString &fileName, bool *present)
{
    *present = false;
    if (data.isEmpty()) {
        qWarning() << "ImageFileManager::saveImageWithOriginalName - Image data is empty";
        return QString();
    }
    if (fileName.isEmpty()) {
        qWarning() << "ImageFileManager::saveImageWithOriginalName - File name is empty";
        return QString();
    }
    if (!isStoredImageName(fileName)) {
        qWarning() << "ImageFileManager::saveImageWithOriginalName - 拒绝不合法的图片名:" << fileName.left(80);
        return QString();
    }
    if (!ensureImageDirectoryExists()) {
        qWarning() << "ImageFileManager::saveImageWithOriginalName - Failed to create image directory";
        return QString();
    }
    const QString path = primaryPath(fileName);
    *present = QFileInfo::exists(path);
    return path;
}

bool ImageFileManager::saveImageWithOriginalName(const QByteArray &data, const QString &fileName)
{
    bool present = false;
    const QString path = originalNameTarget(data, fileName, &present);
    if (path.isEmpty() || present)
        return present;
    return writeFile("saveImageWithOriginalName", path, data);
}

QList<bool> ImageFileManager::saveImagesWithOriginalNames(const QList<NamedPicture> &pictures)
{
    QList<bool> stored(pictures.size(), false);
    // Checked here; written in one task, which is given its paths and bytes.
    QList<std::pair<qsizetype, std::pair<QString, QByteArray>>> writes;
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        bool present = false;
        const QString path = originalNameTarget(pictures.at(i).data, pictures.at(i).name, &present);
        if (present)
            stored[i] = true;
        else if (!path.isEmpty())
            writes.append({i, {path, pictures.at(i).data}});
    }
    if (writes.isEmpty())
        return stored;
    const QList<bool> written = tivra::runOffThread([writes] {
        QList<bool> results;
        for (const auto &write : writes)
            results.append(writeWholeFile("saveImageWithOriginalName", write.second.first, write.second.second));
        return results;
    });
    for (qsizetype i = 0; i < writes.size(); ++i)
        stored[writes.at(i).first] = written.at(i);
    return stored;
}

QByteArray ImageFileManager::compressToJpg(const QImage &image, int quality) const
{
    const QByteArray bytes = encode(image, "jpg", quality);
    if (bytes.isEmpty())
        qWarning() << "ImageFileManager::compressToJpg - Failed to compress image with quality:" << quality;
    return bytes;
}

QByteArray ImageFileManager::compressToPng(const QImage &image) const
{
    const QByteArray bytes = encode(image, "png", -1);
    if (bytes.isEmpty())
        qWarning() << "ImageFileManager::compressToPng - Failed to encode PNG";
    return bytes;
}

int ImageFileManager::estimateJpegSize(const QImage &image) const
{
    return int(compressToJpg(image, 85).size());
}

QString ImageFileManager::saveImageWithSizeLimit(const QImage &image, int maxKB, const QString &format,
                                                 WriteOn writeOn)
{
    const Encoded encoded = encodeWithinLimit(image, maxKB, format);
    return encoded.bytes.isEmpty() ? QString() : saveImageFromData(encoded.bytes, encoded.format, writeOn);
}

ImageFileManager::Encoded ImageFileManager::encodeWithinLimit(const QImage &image, int maxKB,
                                                              const QString &format) const
{
    if (image.isNull()) {
        qWarning() << "ImageFileManager::saveImageWithSizeLimit - Image is null";
        return {};
    }
    if (!isSupportedFormat(format)) {
        qWarning() << "ImageFileManager::saveImageWithSizeLimit - Invalid format:" << format;
        return {};
    }
    const qint64 limit = qint64(maxKB) * 1024;
    QString kind = format.toUpper();
    if (kind == QLatin1String("JPEG"))
        kind = QStringLiteral("JPG");
    if ((kind == QLatin1String("JPG") || kind == QLatin1String("WEBP")) && image.hasAlphaChannel())
        kind = QStringLiteral("PNG");
    if (kind == QLatin1String("PNG") || kind == QLatin1String("BMP"))
        return {pngWithinLimit(image, limit), QStringLiteral("PNG")};
    return {jpegWithinLimit(image, limit), QStringLiteral("JPG")};
}

QByteArray ImageFileManager::jpegWithinLimit(QImage image, qint64 limit) const
{
    const QByteArray first = compressToJpg(image, 90);
    if (!first.isEmpty() && first.size() <= limit)
        return first;

    const qint64 size85 = estimateJpegSize(image);
    if (size85 > 0) {
        const double factor = std::sqrt(double(limit) * 0.9 / double(size85));
        if (factor < 1.0) {
            const QSize box = shrinkBox(image.size(), factor);
            if (!fitsWithin(image.size(), box))
                image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    }

    int low = 30;
    int high = 90;
    int best = 30;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const QByteArray bytes = compressToJpg(image, mid);
        if (!bytes.isEmpty() && bytes.size() <= limit) {
            best = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return compressToJpg(image, best);
}

QByteArray ImageFileManager::pngWithinLimit(QImage image, qint64 limit) const
{
    QByteArray bytes = compressToPng(image);
    if (bytes.isEmpty())
        return {};
    for (int round = 0; round < 5 && bytes.size() > limit; ++round) {
        const double factor = std::sqrt(double(limit) * 0.95 / double(bytes.size()));
        if (factor >= 1.0)
            break;
        const QSize box = shrinkBox(image.size(), factor);
        if (fitsWithin(image.size(), box))
            break;
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        bytes = compressToPng(image);
        if (bytes.isEmpty())
            return {};
    }
    return bytes;
}

QString ImageFileManager::saveImageSmart(const QByteArray &data, const QString &suffix, int maxKB, WriteOn writeOn)
{
    const Encoded encoded = smartEncoding(data, suffix, maxKB);
    return encoded.bytes.isEmpty() ? QString() : saveImageFromData(encoded.bytes, encoded.format, writeOn);
}

ImageFileManager::Encoded ImageFileManager::smartEncoding(const QByteArray &data, const QString &suffix,
                                                          int maxKB) const
{
    if (data.isEmpty()) {
        qWarning() << "ImageFileManager::saveImageSmart - Original data is empty";
        return {};
    }
    QString s = suffix.trimmed().toLower();
    if (s.startsWith(QLatin1Char('.')))
        s.remove(0, 1);
    if (s == QLatin1String("jpeg"))
        s = QStringLiteral("jpg");

    const bool keepable = s == QLatin1String("jpg") || s == QLatin1String("png") || s == QLatin1String("webp");
    if (keepable && data.size() <= qint64(maxKB) * 1024)
        return {data, s.toUpper()};

    QImage image;
    if (!image.loadFromData(data)) {
        qWarning() << "ImageFileManager::saveImageSmart - Failed to decode image, suffix:" << s << "size:"
                   << data.size();
        return {};
    }
    QString target;
    if (s == QLatin1String("png") || s == QLatin1String("bmp") || s.isEmpty())
        target = QStringLiteral("PNG");
    else
        target = image.hasAlphaChannel() ? QStringLiteral("PNG") : QStringLiteral("JPG");
    return encodeWithinLimit(image, maxKB, target);
}

QString ImageFileManager::saveImageSmartToDirectory(const QByteArray &data, const QString &suffix,
                                                    const QString &directory, int maxKB)
{
    if (directory.isEmpty())
        return QString();
    // Decoded, re-encoded and written off the GUI thread; the folder is the
    // call's own, the store's folders are not touched.
    const Encoded encoded = tivra::runOffThread([this, data, suffix, maxKB] { return smartEncoding(data, suffix, maxKB); });
    const QString ext = normalizedExtension(encoded.format);
    if (encoded.bytes.isEmpty() || ext.isEmpty())
        return QString();
    if (!QDir().mkpath(directory)) {
        qWarning() << "ImageFileManager::saveImageSmartToDirectory - Failed to create the folder";
        return QString();
    }
    const QString name = digestName(encoded.bytes, ext);
    const QString path = QDir(directory).filePath(name);
    if (QFileInfo::exists(path))
        return name;
    return writeFile("saveImageSmartToDirectory", path, encoded.bytes, WriteOn::OffThread) ? name : QString();
}

QString ImageFileManager::saveImage(const QImage &image, const QString &format)
{
    if (image.isNull()) {
        qWarning() << "ImageFileManager::saveImage - Image is null";
        return QString();
    }
    if (!isSupportedFormat(format)) {
        qWarning() << "ImageFileManager::saveImage - Invalid format:" << format;
        return QString();
    }
    QString fmt = format.toLower();
    if (fmt == QLatin1String("jpeg"))
        fmt = QStringLiteral("jpg");
    const QByteArray bytes = encode(image, fmt.toLatin1().constData(), -1);
    if (bytes.isEmpty()) {
        qWarning() << "ImageFileManager::saveImage - Failed to convert image to bytes";
        return QString();
    }
    return saveImageFromData(bytes, fmt);
}

// ---------------------------------------------------------------- maintenance

bool ImageFileManager::isSupportedFormat(const QString &extension) const
{
    return m_supportedFormats.contains(extension.toUpper());
}

ImageFileManager::ImageInfo ImageFileManager::getImageInfo(const QString &name) const
{
    ImageInfo info;
    info.fileName = name;
    const QString path = resolveImagePath(name);
    const QFileInfo fi(path);
    if (!path.isEmpty() && fi.isFile()) {
        info.filePath = path;
        info.size = fi.size();
        info.created = fi.birthTime();
        info.modified = fi.lastModified();
    }
    info.readable = isImageReadable(name);
    return info;
}

QStringList ImageFileManager::filterReadableImages(const QStringList &names) const
{
    QStringList result;
    for (const QString &name : names) {
        if (isImageReadable(name))
            result.append(name);
    }
    return result;
}

QStringList ImageFileManager::findOrphanedFiles(const QStringList &usedNames) const
{
    QStringList orphans;
    if (m_imageDirectory.isEmpty())
        return orphans;
    try {
        QDir dir(m_imageDirectory);
        if (!dir.exists())
            return orphans;
        const QSet<QString> used(usedNames.begin(), usedNames.end());
        const QStringList files = dir.entryList(pictureNameFilters(), QDir::Files, QDir::NoSort);
        for (const QString &file : files) {
            if (!used.contains(file))
                orphans.append(file);
        }
    } catch (const std::exception &e) {
        qCritical() << "ImageFileManager::findOrphanedFiles - 文件系统操作异常:" << e.what();
    } catch (...) {
        qCritical() << "ImageFileManager::findOrphanedFiles - 未知异常";
    }
    return orphans;
}

int ImageFileManager::cleanupOrphanedFiles(const QStringList &usedNames)
{
    int deleted = 0;
    for (const QString &name : findOrphanedFiles(usedNames)) {
        if (deleteImage(name))
            ++deleted;
    }
    return deleted;
}

ImageFileManager::StorageStats ImageFileManager::getStorageStats() const
{
    StorageStats stats;
    if (m_imageDirectory.isEmpty())
        return stats;
    try {
        QDir dir(m_imageDirectory);
        if (!dir.exists())
            return stats;
        const QFileInfoList files = dir.entryInfoList(pictureNameFilters(), QDir::Files);
        for (const QFileInfo &fi : files) {
            ++stats.fileCount;
            stats.totalBytes += fi.size();
            stats.fileNames.append(fi.fileName());
        }
    } catch (const std::exception &e) {
        qCritical() << "ImageFileManager::getStorageStats - 文件统计异常:" << e.what();
    } catch (...) {
        qCritical() << "ImageFileManager::getStorageStats - 未知异常";
    }
    return stats;
}
