#pragma once

#include "storage/PictureBound.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPair>

#include <functional>
#include <memory>
#include <QString>
#include <QStringList>

// The process-wide store of the pictures inside scripts. Files live in the
// signed-in user's images folder and are named by the MD5 digest of their
// bytes ("<32 hex>.<png|jpg|webp|bmp>"), so equal pictures share one file.
//
// No picture over picturebound::kMaxPictureBytes (the cloud's bound) is
// stored: the device never keeps a picture the cloud refuses.
//
// Image names that reach the store from outside (cloud, team, share, import,
// backup, script content) are data, not paths: only a bare stored name
// (isStoredImageName) is looked up, and it resolves inside the images folder
// or one of the extra search folders. A path (absolute or relative) resolves
// to nothing, is never read, deleted or written: a picture the user picks is
// saved into the store first and known by its stored name. Without a current
// user every operation fails.
//
// GUI thread only; only the creation of the singleton is locked.
class QThread;

class ImageFileManager : public QObject
{
    Q_OBJECT

public:
    struct ImageInfo
    {
        QString fileName;
        QString filePath;       // only when the file exists
        qint64 size = 0;
        QDateTime created;
        QDateTime modified;
        bool readable = false;
    };

    struct StorageStats
    {
        int fileCount = 0;
        qint64 totalBytes = 0;
        QStringList fileNames;
    };

    static ImageFileManager *instance();
    ~ImageFileManager() override;

    // ---- User and folders ----

    void setCurrentUser(int userId, const QString &userName);
    void setCurrentUser(int userId);
    int currentUserId() const { return m_userId; }
    QString getImageDirectory() const { return m_imageDirectory; }
    // The user's attachments folder (created); empty without a user.
    QString getAttachmentsDirectory() const;
    // The one resolver of a script's attachment, for every way it is sent or
    // shown: an absolute path inside the attachments folder, or the file name
    // of any other path (a bare name, as the cloud carries it, or a path of
    // another device) looked up in the folder. The canonical path of an
    // existing file inside the folder; empty for anything else ("..", links
    // out of the folder, missing files, no user).
    QString resolveAttachmentPath(const QString &path) const;
    bool ensureImageDirectoryExists();
    void clearSearchDirectories();
    void addSearchDirectory(const QString &path);
    // True when there is no images folder or it holds no picture file.
    bool isImageDirectoryEmpty() const;

    // ---- Names, paths, URLs ----

    // Whether name is a bare stored image name: 32 hexadecimal digits, a full
    // stop and one of png, jpg, jpeg, webp, bmp (any letter case).
    static bool isStoredImageName(const QString &name);
    // Script content items (jsonData) without the picture items whose name is
    // not a stored image name; the text comes back unchanged when every name
    // is one (or when it is not content JSON at all). *dropped counts the
    // items taken out.
    static QString withStoredImageNamesOnly(const QString &jsonData, int *dropped = nullptr);
    // The file a name stands for: the images folder first, then the search
    // folders; the images-folder path when the file exists nowhere. Empty for
    // an empty or refused name (any path) and while no user is set.
    QString resolveImagePath(const QString &name) const;
    bool imageExists(const QString &name) const;
    bool isImageReadable(const QString &name) const;
    QImage loadImage(const QString &name) const;
    // The resolved path as a fully encoded file URL; empty when unresolved.
    QString getImageUrl(const QString &name) const;
    static QString toFileUrlString(const QString &path);

    // ---- Deleting (stored names in the images folder only) ----

    bool deleteImage(const QString &name);
    bool deleteImages(const QStringList &names);

    // ---- Saving ----

    // Where a save outside a batch writes the file: on the calling thread,
    // or (OffThread, for the GUI thread's saves) on a pool thread while the
    // calling thread's events other than user input go on; the save returns
    // when the write has ended, also when the program is quitting.
    enum class WriteOn { CallingThread, OffThread };

    // Stores bytes under their digest name; returns the name, or empty.
    QString saveImageFromData(const QByteArray &data, const QString &extension,
                              WriteOn writeOn = WriteOn::CallingThread);
    // Stores bytes under a stored name given from outside (cloud, backup).
    bool saveImageWithOriginalName(const QByteArray &data, const QString &fileName);
    // Pictures under stored names given from outside (a download), all
    // written in one pool task (see WriteOn::OffThread); whether each was
    // stored, in the order given.
    struct NamedPicture
    {
        QString name;
        QByteArray data;
    };
    QList<bool> saveImagesWithOriginalNames(const QList<NamedPicture> &pictures);
    // Many pictures at once (a restore): the pictures this thread saves
    // between beginSaveBatch and endSaveBatch are written beside their
    // targets; at the end of the batch each reaches the disk and takes its
    // name, then the folder's entries reach the disk. Until endSaveBatch
    // they are not in the folder.
    // endSaveBatch gives the names that could not be put in place.
    void beginSaveBatch();
    QStringList endSaveBatch();
    // endSaveBatch in two halves, so that the flush can run on another
    // thread: takeSaveBatch ends this thread's batch and hands over its files
    // (written, target), placeSavedFiles flushes them and puts them in place
    // on any thread, giving the names that could not be put in place.
    using SavedFiles = QList<QPair<QString, QString>>;
    SavedFiles takeSaveBatch();
    // A batch's picture written on another thread (a restore's reader), so
    // that the write holds no window. Any thread: the stored name of bytes
    // whose MD5 digest (lower-case hex) is digest, with the extension's
    // suffix; empty for an extension the store does not take.
    static QString storedName(const QString &digest, const QString &extension);
    // Any thread: data written beside target (a path in the images folder)
    // as a batch's file number `part`; the path written, or empty when it
    // could not be written. Nothing is written, and *present is set, when
    // the target is there already.
    static QString writeBatchPart(const QString &target, int part, const QByteArray &data, bool *present);
    // The calling thread's batch: how many files it holds, and a file that
    // writeBatchPart wrote for it (the number it was given was the count);
    // without a batch of this thread the file is removed and false returned.
    int saveBatchSize() const;
    bool addToSaveBatch(const QString &written, const QString &target);
    static QStringList placeSavedFiles(const SavedFiles &files);
    // Removes the pictures' ".<n>.part" files that a batch cut off (the
    // program killed before it put them in place) left in the images
    // folder; a batch being put in place keeps its own. Run at the start of
    // every batch and when a user's folder is set. How many went.
    int removeLeftoverParts();
    // Tests: called with each file and folder placeSavedFiles flushes.
    static void setFlushObserverForTesting(std::function<void(const QString &)> observer);
    // Tests: called on the writing thread with the target of every picture
    // about to be written (set while no picture is being written).
    static void setWriteObserverForTesting(std::function<void(const QString &target)> observer);
    // Encodes a picture to fit maxKB KiB where it can (JPEG quality search or
    // PNG shrinking); returns the stored name, or empty.
    QString saveImageWithSizeLimit(const QImage &image, int maxKB, const QString &format,
                                   WriteOn writeOn = WriteOn::CallingThread);
    // Keeps small JPEG/PNG/WEBP bytes as they are; re-encodes the rest (on
    // the calling thread; writeOn tells where the file is written).
    QString saveImageSmart(const QByteArray &data, const QString &suffix, int maxKB,
                           WriteOn writeOn = WriteOn::CallingThread);
    // saveImageSmart into another folder (the clipboard history's), the
    // decoding, encoding and writing off the GUI thread.
    QString saveImageSmartToDirectory(const QByteArray &data, const QString &suffix, const QString &directory,
                                      int maxKB);
    // What saveImageSmart / saveImageWithSizeLimit store: the bytes and their
    // format ("PNG", "JPG", ...); empty bytes when nothing can be stored.
    // Reads no state that changes: any thread.
    struct Encoded
    {
        QByteArray bytes;
        QString format;
    };
    Encoded smartEncoding(const QByteArray &data, const QString &suffix, int maxKB) const;
    Encoded encodeWithinLimit(const QImage &image, int maxKB, const QString &format) const;
    QByteArray compressToJpg(const QImage &image, int quality) const;
    QByteArray compressToPng(const QImage &image) const;

    // ---- Maintenance ----

    QStringList getSupportedFormats() const { return m_supportedFormats; }
    bool isSupportedFormat(const QString &extension) const;
    ImageInfo getImageInfo(const QString &name) const;
    QStringList filterReadableImages(const QStringList &names) const;
    // Picture files of the images folder whose names are not in usedNames.
    QStringList findOrphanedFiles(const QStringList &usedNames) const;
    // Deletes findOrphanedFiles(usedNames); returns how many were deleted.
    int cleanupOrphanedFiles(const QStringList &usedNames);
    StorageStats getStorageStats() const;
    int estimateJpegSize(const QImage &image) const;
    QString saveImage(const QImage &image, const QString &format);

signals:
    // setCurrentUser switched to another user (0: none).
    void currentUserChanged(int userId);

private:
    ImageFileManager();
    Q_DISABLE_COPY_MOVE(ImageFileManager)

    QString primaryPath(const QString &name) const;
    QByteArray jpegWithinLimit(QImage image, qint64 limit) const;
    QByteArray pngWithinLimit(QImage image, qint64 limit) const;
    bool writeFile(const char *operation, const QString &path, const QByteArray &data,
                   WriteOn writeOn = WriteOn::CallingThread);
    // Any thread: data written to path through a file renamed into place.
    static bool writeWholeFile(const char *operation, const QString &path, const QByteArray &data);
    // The path a picture under an outside stored name is saved to; empty
    // (and logged) when it cannot be saved. *present when it is there.
    QString originalNameTarget(const QByteArray &data, const QString &fileName, bool *present);

    struct SaveBatch
    {
        QThread *thread = nullptr;
        SavedFiles files;
    };
    std::unique_ptr<SaveBatch> m_batch;

    int m_userId = 0;
    QString m_userName;
    QString m_imageDirectory;
    QStringList m_searchDirectories;
    QStringList m_supportedFormats;
};
