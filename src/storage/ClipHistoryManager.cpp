#include "storage/ClipHistoryManager.h"

#include "core/AppSettings.h"
#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "storage/ClipHistoryStore.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "storage/RunOffThread.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSet>
#include <QUrl>
#include <QtEndian>

namespace {

struct ImageMimeType
{
    const char *mimeType;
    const char *suffix;
};

// Tried in this order; the suffix names the stored file.
const ImageMimeType kImageMimeTypes[] = {
    {"image/png", "png"}, {"image/jpeg", "jpg"}, {"image/jpg", "jpg"}, {"image/bmp", "bmp"}, {"image/webp", "webp"},
};

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

bool isImageSuffix(const QString &suffix)
{
    static const QSet<QString> suffixes = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                           QStringLiteral("bmp"), QStringLiteral("webp")};
    return suffixes.contains(suffix.toLower());
}

bool hasImageMimeType(const QMimeData *data)
{
    for (const ImageMimeType &type : kImageMimeTypes) {
        if (data->hasFormat(QLatin1String(type.mimeType)))
            return true;
    }
    return false;
}

QClipboard *applicationClipboard()
{
    // Only a GUI application has a clipboard.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

ClipHistoryManager *ClipHistoryManager::instance()
{
    static ClipHistoryManager manager;
    return &manager;
}

ClipHistoryManager::ClipHistoryManager()
    : QObject(nullptr)
    , m_clipboard(applicationClipboard())
    , m_enabled(AppSettings::instance().clipHistoryEnabled())
{
    if (m_clipboard)
        connect(m_clipboard.data(), &QClipboard::dataChanged, this, &ClipHistoryManager::onClipboardDataChanged);
}

ClipHistoryManager::~ClipHistoryManager() = default;

void ClipHistoryManager::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

bool ClipHistoryManager::clearHistory()
{
    if (!ClipHistoryStore::clear())
        return false;
    emit clipHistoryChanged();
    return true;
}

void ClipHistoryManager::notifyHistoryChanged()
{
    emit clipHistoryChanged();
}

bool ClipHistoryManager::isExcludedFromHistory(const QMimeData *data)
{
    if (!data)
        return false;
    const QStringList formats = data->formats();
    for (const QString &format : formats) {
        // X11 password managers offer this target with the value "secret".
        if (format.contains(QLatin1String("x-kde-passwordManagerHint"), Qt::CaseInsensitive)) {
            if (data->data(format).trimmed() == "secret")
                return true;
        }
        // Windows: the presence of this format alone asks monitors to look away.
        if (format.contains(QLatin1String("ExcludeClipboardContentFromMonitorProcessing"), Qt::CaseInsensitive))
            return true;
        // Windows: a DWORD 0 under this format keeps the content out of histories.
        if (format.contains(QLatin1String("CanIncludeInClipboardHistory"), Qt::CaseInsensitive)) {
            const QByteArray value = data->data(format);
            if (value.size() >= 4 && qFromLittleEndian<quint32>(value.constData()) == 0)
                return true;
        }
    }
    return false;
}

void ClipHistoryManager::onClipboardDataChanged()
{
    if (!m_enabled || !m_ready || m_busy)
        return;
    if (!AppSettings::instance().clipHistoryEnabled())
        return;
    if (ClipboardManager::isInternalWriteActive())
        return;
    DatabaseManager *database = DatabaseManager::instance();
    if (!database || !database->isInitialized() || !m_clipboard)
        return;
    const QMimeData *data = m_clipboard->mimeData();
    if (!data || isExcludedFromHistory(data))
        return;

    m_busy = true;
    QStringList copiedFiles;
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        for (const QUrl &url : urls) {
            if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                copiedFiles << url.toLocalFile();
        }
    }

    bool recorded = false;
    if (!copiedFiles.isEmpty()) {
        // Both run: files first, then a text that is more than their names.
        const bool files = recordFileUrls();
        const bool text = recordClipboardText(copiedFiles);
        recorded = files || text;
    } else {
        recorded = recordTextOrImage();
    }
    m_busy = false;
    if (recorded)
        emit clipHistoryChanged();
}

bool ClipHistoryManager::recordFileUrls()
{
    if (!m_clipboard || ClipboardManager::isInternalWriteActive())
        return false;
    const QMimeData *data = m_clipboard->mimeData();
    if (!data || !data->hasUrls())
        return false;

    QStringList all;
    QStringList images;
    QStringList files;
    const QList<QUrl> urls = data->urls();
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (path.isEmpty() || !info.exists() || info.isDir())
            continue;
        all << path;
        if (isImageSuffix(info.suffix()))
            images << path;
        else
            files << path;
    }

    // The program signs a file write once with its whole list, whatever the
    // kinds of the files in it.
    const bool ownWrite = ClipboardManager::isRecentInternalWrite(ClipboardManager::filesSignature(all),
                                                                  kInternalWriteWindowMs);
    bool recorded = false;
    if (!images.isEmpty() && !ownWrite
        && !ClipboardManager::isRecentInternalWrite(ClipboardManager::filesSignature(images),
                                                    kInternalWriteWindowMs)) {
        const QString payload = ClipHistoryStore::joinFileList(images);
        const QString key = images.size() == 1 ? images.first() : QStringLiteral("images:") + payload;
        recorded = ClipHistoryStore::recordEntry(ClipHistoryItem::Images, payload, key) || recorded;
    }
    if (!files.isEmpty() && !ownWrite
        && !ClipboardManager::isRecentInternalWrite(ClipboardManager::filesSignature(files),
                                                    kInternalWriteWindowMs)) {
        const QString payload = ClipHistoryStore::joinFileList(files);
        recorded = ClipHistoryStore::recordEntry(ClipHistoryItem::Files, payload, payload) || recorded;
    }
    return recorded;
}

bool ClipHistoryManager::recordClipboardText(const QStringList &copiedFiles)
{
    if (!m_clipboard || ClipboardManager::isInternalWriteActive())
        return false;
    const QString text = m_clipboard->text();
    if (!shouldRecordText(text, copiedFiles))
        return false;
    return ClipHistoryStore::recordEntry(ClipHistoryItem::Text, text, text);
}

bool ClipHistoryManager::shouldRecordText(const QString &text, const QStringList &copiedFiles)
{
    if (text.trimmed().isEmpty())
        return false;
    if (text.size() > kMaxTextLength)
        return false;
    if (ClipboardManager::isRecentInternalWrite(text, kInternalWriteWindowMs))
        return false;
    return !textMatchesFileList(text, copiedFiles);
}

bool ClipHistoryManager::textMatchesFileList(const QString &text, const QStringList &files)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    if (files.isEmpty())
        return false;

    QStringList candidates;
    for (const QString &path : files) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        const QString absolute = info.absoluteFilePath();
        const QString encodedUrl = QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded);
        candidates << path << absolute << QDir::toNativeSeparators(absolute) << info.fileName() << encodedUrl
                   << QUrl::fromPercentEncoding(encodedUrl.toUtf8());
    }
    if (pathListContains(candidates, trimmed))
        return true;

    const QStringList lines = trimmed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() >= 2) {
        bool all = true;
        for (const QString &line : lines) {
            if (!pathListContains(candidates, line.trimmed())) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return trimmed.compare(files.join(QLatin1Char('\n')), Qt::CaseInsensitive) == 0;
}

bool ClipHistoryManager::pathListContains(const QStringList &candidates, const QString &text)
{
    if (text.isEmpty())
        return false;
    if (candidates.contains(text, Qt::CaseInsensitive))
        return true;
    QString local = text;
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        local = QUrl(text).toLocalFile();
        if (local.isEmpty())
            return false;
    }
    return candidates.contains(local, Qt::CaseInsensitive)
           || candidates.contains(QFileInfo(local).absoluteFilePath(), Qt::CaseInsensitive);
}

bool ClipHistoryManager::recordTextOrImage()
{
    if (!m_clipboard || ClipboardManager::isInternalWriteActive())
        return false;
    const QMimeData *data = m_clipboard->mimeData();
    if (!data)
        return false;
    const QString text = m_clipboard->text();
    const bool usableText = shouldRecordText(text, QStringList());
    const bool imageFormat = hasImageMimeType(data);

    if (usableText) {
        const bool mixed = imageFormat
                           || (data->hasHtml() && data->html().contains(QLatin1String("<img"), Qt::CaseInsensitive));
        if (!mixed)
            return ClipHistoryStore::recordEntry(ClipHistoryItem::Text, text, text);
        const QString image = captureClipboardImage();
        if (image.isEmpty())
            return ClipHistoryStore::recordEntry(ClipHistoryItem::Text, text, text);
        return ClipHistoryStore::recordEntry(ClipHistoryItem::Mixed,
                                             ClipHistoryStore::buildMixedPayload(text, QStringList{image}),
                                             QStringLiteral("mixed:") + text + QLatin1Char('\n') + image);
    }

    if (!imageFormat && !data->hasImage())
        return false;
    const QString image = captureClipboardImage();
    if (image.isEmpty())
        return false;
    return ClipHistoryStore::recordEntry(ClipHistoryItem::Images, image, image);
}

QString ClipHistoryManager::captureClipboardImage()
{
    if (!m_clipboard)
        return QString();
    const QMimeData *data = m_clipboard->mimeData();
    if (!data)
        return QString();

    // The raw "PNG" format first, where the system has one (screenshot tools
    // put lossless data there beside a bitmap).
    const tivra::platform::Clipboard::RawPng raw = tivra::platform::current().clipboard().readRegisteredPng(0, false);
    if (raw.bytes.size() > 7 && raw.bytes.size() <= kMaxImageBytes && raw.bytes.startsWith(kPngSignature)) {
        if (ClipboardManager::isInternalWriteActive())
            return QString();
        return saveClipImage(raw.bytes, QStringLiteral("png"));
    }

    for (const ImageMimeType &type : kImageMimeTypes) {
        const QString mimeType = QLatin1String(type.mimeType);
        if (!data->hasFormat(mimeType))
            continue;
        const QByteArray bytes = data->data(mimeType);
        if (bytes.isEmpty() || bytes.size() > kMaxImageBytes)
            continue;
        if (ClipboardManager::isInternalWriteActive())
            return QString();
        return saveClipImage(bytes, QLatin1String(type.suffix));
    }

    if (data->hasImage() && !ClipboardManager::isInternalWriteActive()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull())
            return QString();
        // A copied screen's worth of pixels takes a while to encode.
        const QByteArray png = tivra::runOffThread([image] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
                return QByteArray();
            return bytes;
        });
        if (png.isEmpty())
            return QString();
        return saveClipImage(png, QStringLiteral("png"));
    }
    return QString();
}

QString ClipHistoryManager::saveClipImage(const QByteArray &bytes, const QString &suffix)
{
    if (bytes.isEmpty() || bytes.size() > kMaxImageBytes)
        return QString();
    ImageFileManager *images = ImageFileManager::instance();
    const QString folder = clipImagesDirectory();
    if (!images || folder.isEmpty())
        return QString();
    return images->saveImageSmartToDirectory(bytes, suffix, folder, kImageSizeLimitKb);
}

bool ClipHistoryManager::recordImageBytes(const QByteArray &bytes, const QString &suffix)
{
    const QString name = saveClipImage(bytes, suffix);
    if (name.isEmpty())
        return false;
    return ClipHistoryStore::recordEntry(ClipHistoryItem::Images, name, name);
}

QString ClipHistoryManager::clipImagesDirectory()
{
    ImageFileManager *images = ImageFileManager::instance();
    const QString imageDirectory = images ? images->getImageDirectory() : QString();
    if (imageDirectory.isEmpty() || !QFileInfo(imageDirectory).isDir())
        return QString();
    QDir parent(imageDirectory);
    if (!parent.cdUp())
        return QString();
    const QString path = parent.absoluteFilePath(QStringLiteral("clip_images"));
    QDir().mkpath(path);
    return path;
}

void ClipHistoryManager::reloadForCurrentUser()
{
    ImageFileManager *images = ImageFileManager::instance();
    DatabaseManager *database = DatabaseManager::instance();
    if (!images || !database || !database->isInitialized()) {
        m_ready = false;
        return;
    }
    images->clearSearchDirectories();
    const QString folder = clipImagesDirectory();
    if (!folder.isEmpty())
        images->addSearchDirectory(folder);
    m_ready = true;
    removeOrphanClipImages();
}

void ClipHistoryManager::removeOrphanClipImages()
{
    const QString folder = clipImagesDirectory();
    if (folder.isEmpty())
        return;
    const QStringList referenced = ClipHistoryStore::referencedImageFiles();
    const QSet<QString> keep(referenced.cbegin(), referenced.cend());
    QDir dir(folder);
    const QStringList files = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &file : files) {
        if (!keep.contains(file))
            dir.remove(file);
    }
}
