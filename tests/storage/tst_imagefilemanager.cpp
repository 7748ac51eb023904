#include "support/TestEnvironment.h"

#include "core/Global.h"
#include "storage/ImageFileManager.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>

namespace {

// Noise does not compress, so its encoded size is predictable enough to
// cross a byte limit on purpose.
QImage noise(int w, int h, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    QRandomGenerator rng(42);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = rng.generate() | (format == QImage::Format_RGB32 ? 0xFF000000u : 0u);
    }
    return image;
}

QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

QString md5Name(const QByteArray &data, const QString &ext)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()) + QLatin1Char('.') + ext;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kDigest = QStringLiteral("0123456789abcdef0123456789abcdef");

} // namespace

class TestImageFileManager : public QObject
{
    Q_OBJECT

private:
    ImageFileManager *store() { return ImageFileManager::instance(); }
    QString imagesDir() { return store()->getImageDirectory(); }

private slots:
    // Runs first, before any user is set.
    void withoutUserEverythingFails()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ensureImageDirectoryExists")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("saveImageFromData - Failed to create")));
        QCOMPARE(store()->saveImageFromData(QByteArrayLiteral("abc"), QStringLiteral("png")), QString());
        QCOMPARE(store()->resolveImagePath(kDigest + QStringLiteral(".png")), QString());
        QVERIFY(!store()->imageExists(kDigest + QStringLiteral(".png")));
        QCOMPARE(store()->getImageUrl(kDigest + QStringLiteral(".png")), QString());
        QCOMPARE(store()->getAttachmentsDirectory(), QString());
        QVERIFY(store()->isImageDirectoryEmpty());
    }

    void setUserCreatesFolders()
    {
        store()->setCurrentUser(7, QStringLiteral("alice"));
        QCOMPARE(imagesDir(), Global::getImagesPath(7, QStringLiteral("alice")));
        QVERIFY(QDir(imagesDir()).exists());
        QVERIFY(QDir(store()->getAttachmentsDirectory()).exists());
        QVERIFY(store()->isImageDirectoryEmpty());
    }

    void digestNamingAndNoRewrite()
    {
        const QByteArray data = encoded(noise(8, 8), "png");
        const QString name = store()->saveImageFromData(data, QStringLiteral("PNG"));
        QCOMPARE(name, md5Name(data, QStringLiteral("png")));
        QCOMPARE(readAll(imagesDir() + QLatin1Char('/') + name), data);

        // A second save of the same bytes is an existence test: the file is
        // not written again (a marker written in between survives).
        QFile f(imagesDir() + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("marker");
        f.close();
        QCOMPARE(store()->saveImageFromData(data, QStringLiteral("png")), name);
        QCOMPARE(readAll(f.fileName()), QByteArray("marker"));

        QCOMPARE(store()->saveImageFromData(data, QStringLiteral("JPEG")), md5Name(data, QStringLiteral("jpg")));
    }

    void extensionCannotBecomePath()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("saveImageFromData - Invalid format")));
        QCOMPARE(store()->saveImageFromData(QByteArrayLiteral("x"), QStringLiteral("png/../../evil")), QString());
    }

    void hostileNamesRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << QStringLiteral("../") + kDigest + QStringLiteral(".png");
        QTest::newRow("subfolder") << QStringLiteral("sub/") + kDigest + QStringLiteral(".png");
        QTest::newRow("backslash") << QStringLiteral("..\\") + kDigest + QStringLiteral(".png");
        QTest::newRow("dotdot") << QStringLiteral("..");
        QTest::newRow("not a digest") << QStringLiteral("photo.png");
        QTest::newRow("wrong suffix") << kDigest + QStringLiteral(".exe");
        QTest::newRow("suffix with path") << kDigest + QStringLiteral(".png/../../x.png");
        QTest::newRow("quote") << kDigest + QStringLiteral("\".png");
        QTest::newRow("drive") << QStringLiteral("C:") + kDigest + QStringLiteral(".png");
    }

    void hostileNamesRefused()
    {
        QFETCH(QString, name);
        QVERIFY(!ImageFileManager::isStoredImageName(name));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("拒绝")));
        QVERIFY(!store()->saveImageWithOriginalName(QByteArrayLiteral("bytes"), name));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("拒绝")));
        QVERIFY(!store()->deleteImage(name));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("拒绝")));
        QCOMPARE(store()->resolveImagePath(name), QString());
        // Nothing was written next to or above the images folder.
        QVERIFY(!QFile::exists(QFileInfo(imagesDir()).absolutePath() + QLatin1Char('/') + kDigest + QStringLiteral(".png")));
    }

    void absolutePathsAreNeverResolvedDeletedOrWritten()
    {
        const QString victim = QFileInfo(imagesDir()).absolutePath() + QLatin1Char('/') + kDigest + QStringLiteral(".png");
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
        f.close();

        // A path never resolves (script content is outside data) ...
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("拒绝")));
        QCOMPARE(store()->resolveImagePath(victim), QString());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("拒绝")));
        QVERIFY(!store()->imageExists(victim));
        // ... and is never deleted or overwritten through the store.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("拒绝")));
        QVERIFY(!store()->deleteImage(victim));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("拒绝")));
        QVERIFY(!store()->saveImageWithOriginalName(QByteArrayLiteral("x"), victim));
        QCOMPARE(readAll(victim), QByteArray("keep me"));
        QFile::remove(victim);
    }

    void originalNameStoredOnce()
    {
        const QString name = QStringLiteral("ABCDEF0123456789abcdef0123456789.JPG");
        QVERIFY(store()->saveImageWithOriginalName(QByteArrayLiteral("first"), name));
        QVERIFY(store()->saveImageWithOriginalName(QByteArrayLiteral("second"), name));
        QCOMPARE(readAll(imagesDir() + QLatin1Char('/') + name), QByteArray("first"));
        QVERIFY(store()->imageExists(name));
    }

    void searchFoldersAndClipImages()
    {
        const QString clipDir = QFileInfo(imagesDir()).absolutePath() + QStringLiteral("/clip_images");
        store()->clearSearchDirectories();
        store()->addSearchDirectory(clipDir);
        store()->addSearchDirectory(clipDir);
        QVERIFY(QDir(clipDir).exists());

        const QByteArray data = encoded(noise(5, 5), "png");
        const QString name = md5Name(data, QStringLiteral("png"));
        QFile f(clipDir + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();

        QCOMPARE(store()->resolveImagePath(name), clipDir + QLatin1Char('/') + name);
        QVERIFY(store()->imageExists(name));
        // A picture present only in the clipboard history's folder is still
        // written to the images folder: that copy may go with its entry.
        QCOMPARE(store()->saveImageFromData(data, QStringLiteral("png")), name);
        QVERIFY(QFile::exists(imagesDir() + QLatin1Char('/') + name));
        QCOMPARE(store()->resolveImagePath(name), imagesDir() + QLatin1Char('/') + name);

        // Deleting touches the images folder only.
        QVERIFY(store()->deleteImage(name));
        QVERIFY(!QFile::exists(imagesDir() + QLatin1Char('/') + name));
        QVERIFY(QFile::exists(clipDir + QLatin1Char('/') + name));

        const QString missing = kDigest + QStringLiteral(".webp");
        QCOMPARE(store()->resolveImagePath(missing), imagesDir() + QLatin1Char('/') + missing);
        store()->clearSearchDirectories();
    }

    void urlsAndLoading()
    {
        const QString name = store()->saveImageFromData(encoded(noise(3, 2), "png"), QStringLiteral("png"));
        const QString url = store()->getImageUrl(name);
        QVERIFY(url.startsWith(QLatin1String("file:///")));
        QCOMPARE(QUrl(url).toLocalFile(), imagesDir() + QLatin1Char('/') + name);
        QCOMPARE(ImageFileManager::toFileUrlString(QStringLiteral("/tmp/a b/图.png")),
                 QStringLiteral("file:///tmp/a%20b/%E5%9B%BE.png"));
        QCOMPARE(store()->loadImage(name).size(), QSize(3, 2));
        QVERIFY(store()->isImageReadable(name));

        // Bytes that do not decode: present but not readable.
        QVERIFY(store()->saveImageWithOriginalName(QByteArrayLiteral("not an image"), kDigest + QStringLiteral(".png")));
        QVERIFY(store()->imageExists(kDigest + QStringLiteral(".png")));
        QVERIFY(!store()->isImageReadable(kDigest + QStringLiteral(".png")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("loadImage - Failed to load image")));
        QVERIFY(store()->loadImage(kDigest + QStringLiteral(".png")).isNull());
        QVERIFY(store()->deleteImage(kDigest + QStringLiteral(".png")));
    }

    void smartKeepsSmallOriginals()
    {
        const QByteArray png = encoded(noise(600, 600), "png");
        QVERIFY(png.size() > 1000 * 1024 && png.size() <= 2048 * 1024);
        const QString kept = store()->saveImageSmart(png, QStringLiteral(".PNG"), 2048);
        QCOMPARE(kept, md5Name(png, QStringLiteral("png")));
        QCOMPARE(readAll(imagesDir() + QLatin1Char('/') + kept), png);

        // A BMP suffix is never kept: decoded and stored as PNG.
        const QByteArray bmp = encoded(noise(30, 20), "bmp");
        const QString reencoded = store()->saveImageSmart(bmp, QStringLiteral("bmp"), 2048);
        QVERIFY(reencoded.endsWith(QLatin1String(".png")));
        QVERIFY(readAll(imagesDir() + QLatin1Char('/') + reencoded).startsWith("\x89PNG"));
        QCOMPARE(store()->loadImage(reencoded).size(), QSize(30, 20));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("saveImageSmart - Failed to decode")));
        QCOMPARE(store()->saveImageSmart(QByteArray(3 * 1024 * 1024, 'x'), QStringLiteral("jpg"), 2048), QString());
    }

    // No picture over the cloud's bound is stored, whichever way it comes;
    // one at the bound is.
    void storesNoPictureOverTheCloudsBound_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("stored");
        QTest::newRow("at the bound") << picturebound::kMaxPictureBytes << true;
        QTest::newRow("a byte over") << picturebound::kMaxPictureBytes + 1 << false;
    }

    void storesNoPictureOverTheCloudsBound()
    {
        QFETCH(qint64, size);
        QFETCH(bool, stored);
        QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
        bytes += QByteArray(size - bytes.size(), 'p');
        const QString name = md5Name(bytes, QStringLiteral("png"));
        if (!stored)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("over the bound")));
        QCOMPARE(store()->saveImageFromData(bytes, QStringLiteral("png")), stored ? name : QString());
        if (!stored)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("over the bound")));
        QCOMPARE(store()->saveImageWithOriginalName(bytes, name), stored);
        QCOMPARE(QFileInfo::exists(imagesDir() + QLatin1Char('/') + name), stored);
        QFile::remove(imagesDir() + QLatin1Char('/') + name);
    }

    void largeJpegReencodedUnderLimit()
    {
        const QByteArray jpeg = encoded(noise(1600, 1200), "jpg", 100);
        QVERIFY2(jpeg.size() > 2048 * 1024, "fixture must exceed the limit");
        const QString name = store()->saveImageSmart(jpeg, QStringLiteral("jpeg"), 2048);
        QVERIFY(name.endsWith(QLatin1String(".jpg")));
        const qint64 size = QFileInfo(imagesDir() + QLatin1Char('/') + name).size();
        QVERIFY2(size <= 2048 * 1024, qPrintable(QString::number(size)));
        QCOMPARE(QImageReader(imagesDir() + QLatin1Char('/') + name).format(), QByteArray("jpeg"));
    }

    void jpegAboveLimitEvenAtLowestQualityIsStored()
    {
        // 600 x 400 already fits the 800 x 800 shrink box: only the quality
        // search works on it, and it bottoms out at quality 30.
        const QImage image = noise(600, 400);
        const QString name = store()->saveImageWithSizeLimit(image, 1, QStringLiteral("JPG"));
        QVERIFY(!name.isEmpty());
        const QString path = imagesDir() + QLatin1Char('/') + name;
        QCOMPARE(QImageReader(path).size(), QSize(600, 400));
        QCOMPARE(readAll(path), store()->compressToJpg(image, 30));
    }

    void shrinkBoxAppliesToTheBoxNotTheResult()
    {
        const QString name = store()->saveImageWithSizeLimit(noise(4000, 1000), 50, QStringLiteral("jpeg"));
        QCOMPARE(QImageReader(imagesDir() + QLatin1Char('/') + name).size(), QSize(800, 200));
    }

    void formatChoice_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("webp opaque") << QStringLiteral("WEBP") << false << QStringLiteral(".jpg");
        QTest::newRow("webp transparent") << QStringLiteral("webp") << true << QStringLiteral(".png");
        QTest::newRow("jpg transparent") << QStringLiteral("JPG") << true << QStringLiteral(".png");
        QTest::newRow("bmp") << QStringLiteral("BMP") << false << QStringLiteral(".png");
        QTest::newRow("png opaque") << QStringLiteral("png") << false << QStringLiteral(".png");
    }

    void formatChoice()
    {
        QFETCH(QString, format);
        QFETCH(bool, alpha);
        QFETCH(QString, suffix);
        QImage image(20, 10, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.fill(alpha ? QColor(10, 20, 30, 100) : QColor(10, 20, 30));
        QVERIFY(store()->saveImageWithSizeLimit(image, 2048, format).endsWith(suffix));
    }

    void invalidInputsToSizeLimit()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Image is null")));
        QCOMPARE(store()->saveImageWithSizeLimit(QImage(), 2048, QStringLiteral("PNG")), QString());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Invalid format")));
        QCOMPARE(store()->saveImageWithSizeLimit(noise(2, 2), 2048, QStringLiteral("GIF")), QString());
    }

    void pngShrinksToTheFloorAndStops()
    {
        const QString name = store()->saveImageWithSizeLimit(noise(3000, 2000, QImage::Format_ARGB32), 10,
                                                             QStringLiteral("PNG"));
        QVERIFY(!name.isEmpty());
        // The box never goes below 800: the picture ends at 800 on its short
        // side's box and is stored although still above the limit.
        const QSize size = QImageReader(imagesDir() + QLatin1Char('/') + name).size();
        QVERIFY2(size.width() <= 1200 && size.height() <= 800, qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        QVERIFY(QFileInfo(imagesDir() + QLatin1Char('/') + name).size() > 10 * 1024);
    }

    void deleting()
    {
        QVERIFY(store()->deleteImage(kDigest + QStringLiteral(".jpg")));  // nothing there
        QVERIFY(store()->deleteImages({}));
        QVERIFY(!store()->deleteImage(QString()));

        // One name that cannot be removed (a folder stands there): both names
        // are tried, the result is false.
        const QString stuck = QStringLiteral("ffffffffffffffffffffffffffffffff.png");
        QVERIFY(QDir(imagesDir()).mkdir(stuck));
        const QString removable = store()->saveImageFromData(QByteArrayLiteral("r"), QStringLiteral("png"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("deleteImage - Failed to delete")));
        QVERIFY(!store()->deleteImages({stuck, removable}));
        QVERIFY(!QFile::exists(imagesDir() + QLatin1Char('/') + removable));
        QVERIFY(QDir(imagesDir()).rmdir(stuck));
    }

    void saveToOtherDirectoryRestoresFolders()
    {
        QCOMPARE(store()->saveImageSmartToDirectory(QByteArrayLiteral("x"), QStringLiteral("png"), QString(), 2048),
                 QString());
        const QString before = imagesDir();
        const QString other = QDir::tempPath() + QStringLiteral("/tivra_clip_test");
        QDir(other).removeRecursively();
        const QByteArray data = encoded(noise(4, 4), "png");
        const QString name = store()->saveImageSmartToDirectory(data, QStringLiteral("png"), other, 2048);
        QCOMPARE(name, md5Name(data, QStringLiteral("png")));
        QVERIFY(QFile::exists(other + QLatin1Char('/') + name));
        QCOMPARE(imagesDir(), before);
        QDir(other).removeRecursively();
    }

    void directoryEmptiness()
    {
        store()->setCurrentUser(8);
        QVERIFY(store()->isImageDirectoryEmpty());
        QFile txt(imagesDir() + QStringLiteral("/notes.txt"));
        QVERIFY(txt.open(QIODevice::WriteOnly));
        txt.close();
        QVERIFY(store()->isImageDirectoryEmpty());
        QFile webp(imagesDir() + QLatin1Char('/') + kDigest + QStringLiteral(".webp"));
        QVERIFY(webp.open(QIODevice::WriteOnly));
        webp.close();
        QVERIFY(!store()->isImageDirectoryEmpty());
        QCOMPARE(store()->findOrphanedFiles({}), QStringList{kDigest + QStringLiteral(".webp")});
        QCOMPARE(store()->getStorageStats().fileCount, 1);
    }
};

TIVRA_TEST_MAIN_GUI(TestImageFileManager)
#include "tst_imagefilemanager.moc"
