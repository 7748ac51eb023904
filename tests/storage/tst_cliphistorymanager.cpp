// The clipboard recorder on a real QClipboard (offscreen platform): what the
// user copies is filed as text, images, files or text with an image; the
// program's own writes and content marked as secret are left out; the history
// keeps ten entries and its image files.

#include "support/TestEnvironment.h"

#include "CategoryFixtures.h"
#include "core/AppSettings.h"
#include "platform/fake/FakePlatform.h"
#include "sending/ClipboardManager.h"
#include "storage/ClipHistoryManager.h"
#include "storage/ClipHistoryStore.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "support/PictureWriteWatch.h"

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>

using namespace categorytest;

namespace {

const int kUser = 51;
const QChar kSep(0x1F);

class ManualClock : public tivra::platform::RealClock
{
public:
    qint64 monotonicMs() override { return now.load(); }
    qint64 wallMs() override { return now.load(); }
    std::atomic<qint64> now{5000000};
};

class ManualTimePlatform : public tivra::platform::testing::FakePlatform
{
public:
    tivra::platform::Clock &clock() override { return manualClock; }
    ManualClock manualClock;
};

QByteArray pngBytes(QRgb color, int size = 6)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString digestName(const QByteArray &bytes, const QString &suffix)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) + QLatin1Char('.')
           + suffix;
}

// Entries as "kind|payload|key", newest first.
QStringList entries()
{
    QStringList result;
    for (const ClipHistoryItem &item : ClipHistoryStore::recentEntries(20))
        result << QStringLiteral("%1|%2|%3").arg(item.kind).arg(item.payload, item.dedupeKey);
    return result;
}

QStringList clipFolder()
{
    QStringList names = QDir(ClipHistoryStore::clipImagesDir()).entryList(QDir::Files);
    names.sort();
    return names;
}

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("data") == 4;
}

} // namespace

class TestClipHistoryManager : public QObject
{
    Q_OBJECT

public:
    TestClipHistoryManager()
        : m_scope(m_platform)
    {
    }

private:
    QClipboard *clipboard() { return QGuiApplication::clipboard(); }
    ClipHistoryManager *recorder() { return ClipHistoryManager::instance(); }
    void advance(qint64 ms) { m_platform.manualClock.now += ms; }

    // What another program (or the user) puts on the clipboard.
    void userCopies(QMimeData *data) { clipboard()->setMimeData(data); }
    void userCopiesText(const QString &text)
    {
        auto *data = new QMimeData;
        data->setText(text);
        userCopies(data);
    }
    void userCopiesFiles(const QStringList &paths, const QString &text = QString())
    {
        auto *data = new QMimeData;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        data->setUrls(urls);
        if (!text.isEmpty())
            data->setText(text);
        userCopies(data);
    }

    ManualTimePlatform m_platform;
    tivra::platform::ScopedPlatform m_scope;
    QTemporaryDir m_files;

private slots:
    void initTestCase()
    {
        QVERIFY(DatabaseManager::instance()->initialize(kUser));
        ImageFileManager::instance()->setCurrentUser(kUser, QString());
    }

    // Runs before the recorder is bound to the user.
    void nothingIsRecordedBeforeBinding()
    {
        QVERIFY(recorder());
        userCopiesText(QStringLiteral("too early"));
        QCOMPARE(count(QStringLiteral("clip_history")), 0);
        recorder()->reloadForCurrentUser();
        userCopiesText(QStringLiteral("bound"));
        QCOMPARE(entries(), QStringList{QStringLiteral("0|bound|bound")});
    }

    void init()
    {
        advance(60 * 1000);
        recorder()->setEnabled(true);
        AppSettings::instance().setClipHistoryEnabled(true);
        QVERIFY(recorder()->clearHistory());
    }

    // ---- Text ----

    void text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("recorded");

        QTest::newRow("5000 characters") << QString(5000, QLatin1Char('x')) << true;
        QTest::newRow("5001 characters") << QString(5001, QLatin1Char('x')) << false;
        QTest::newRow("white space only") << QStringLiteral(" \n\t ") << false;
        QTest::newRow("kept as copied") << QStringLiteral("  您好，\n请稍等 ") << true;
    }

    void text()
    {
        QFETCH(QString, text);
        QFETCH(bool, recorded);
        QSignalSpy changed(recorder(), &ClipHistoryManager::clipHistoryChanged);
        userCopiesText(text);
        QCOMPARE(entries(), recorded ? QStringList{QStringLiteral("0|%1|%1").arg(text)} : QStringList());
        QCOMPARE(changed.count(), recorded ? 1 : 0);
    }

    void sameTextTwiceIsOneEntry()
    {
        userCopiesText(QStringLiteral("重复"));
        userCopiesText(QStringLiteral("别的"));
        userCopiesText(QStringLiteral("重复"));
        QCOMPARE(count(QStringLiteral("clip_history")), 2);
    }

    // ---- The program's own writes ----

    void ownWritesAreIgnored()
    {
        ClipboardManager manager;
        QVERIFY(manager.setText(QStringLiteral("话术回复")));
        QCOMPARE(count(QStringLiteral("clip_history")), 0);

        // Any change within 3 s of the write is taken for part of it.
        advance(2999);
        userCopiesText(QStringLiteral("另一段"));
        QCOMPARE(count(QStringLiteral("clip_history")), 0);

        // After that only the written text itself is still recognised.
        advance(1);
        userCopiesText(QStringLiteral("话术回复"));
        QCOMPARE(count(QStringLiteral("clip_history")), 0);
        userCopiesText(QStringLiteral("用户自己复制"));
        QCOMPARE(entries(), QStringList{QStringLiteral("0|用户自己复制|用户自己复制")});

        QVERIFY(manager.setImage(QImage(4, 4, QImage::Format_RGB32)));
        QCOMPARE(count(QStringLiteral("clip_history")), 1);
    }

    void ownFileWriteOfMixedKindsIsRecognised()
    {
        const QString picture = m_files.filePath(QStringLiteral("own.png"));
        const QString document = m_files.filePath(QStringLiteral("own.pdf"));
        QVERIFY(touch(picture) && touch(document));
        ClipboardManager manager;
        QVERIFY(manager.setFiles({picture, document}));
        advance(3000);
        // The same list announced again after the write's span: still ours.
        userCopiesFiles({picture, document});
        QCOMPARE(count(QStringLiteral("clip_history")), 0);
    }

    // ---- Files ----

    void copiedFiles()
    {
        const QString a = m_files.filePath(QStringLiteral("a.png"));
        const QString b = m_files.filePath(QStringLiteral("b.JPG"));
        const QString doc = m_files.filePath(QStringLiteral("报价.pdf"));
        const QString folder = m_files.filePath(QStringLiteral("文件夹"));
        QVERIFY(touch(a) && touch(b) && touch(doc) && QDir().mkpath(folder));

        // File managers put the paths beside the URLs as text, one per line.
        userCopiesFiles({a, folder, b, doc}, QStringList{a, folder, b, doc}.join(QLatin1Char('\n')));
        const QString images = a + kSep + b;
        QCOMPARE(entries(), (QStringList{QStringLiteral("2|%1|%1").arg(doc),
                                         QStringLiteral("1|%1|images:%1").arg(images)}));
    }

    void fileSpellingsAreNotText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("the path") << QStringLiteral("%path");
        QTest::newRow("the file name") << QStringLiteral("单个 文件.txt");
        QTest::newRow("an encoded file URL") << QStringLiteral("%url");
        QTest::newRow("a decoded file URL") << QStringLiteral("file://%path");
        QTest::newRow("upper case") << QStringLiteral("%PATH");
    }

    void fileSpellingsAreNotText()
    {
        QFETCH(QString, text);
        const QString file = m_files.filePath(QStringLiteral("单个 文件.txt"));
        QVERIFY(touch(file));
        text.replace(QLatin1String("%path"), file);
        text.replace(QLatin1String("%PATH"), file.toUpper());
        text.replace(QLatin1String("%url"), QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
        userCopiesFiles({file}, text);
        QCOMPARE(entries(), QStringList{QStringLiteral("2|%1|%1").arg(file)});
    }

    void textBesideFilesIsKept()
    {
        const QString file = m_files.filePath(QStringLiteral("x.png"));
        QVERIFY(touch(file));
        userCopiesFiles({file}, QStringLiteral("请查收图片"));
        QCOMPARE(entries(), (QStringList{QStringLiteral("0|请查收图片|请查收图片"),
                                         QStringLiteral("1|%1|%1").arg(file)}));
    }

    void aFolderAloneIsNothing()
    {
        const QString folder = m_files.filePath(QStringLiteral("only-folder"));
        QVERIFY(QDir().mkpath(folder));
        userCopiesFiles({folder});
        QCOMPARE(count(QStringLiteral("clip_history")), 0);
    }

    // ---- Images and mixed content ----

    // Stored by its encoding, or encoded as PNG, and written off the GUI
    // thread either way.
    void imageDataIsStoredAsAClipImage()
    {
        tivra::test::PictureWriteWatch watch;
        const QByteArray bytes = pngBytes(qRgb(10, 20, 30));
        auto *data = new QMimeData;
        data->setData(QStringLiteral("image/png"), bytes);
        userCopies(data);
        const QString name = digestName(bytes, QStringLiteral("png"));
        QCOMPARE(entries(), QStringList{QStringLiteral("1|%1|%1").arg(name)});
        QCOMPARE(clipFolder(), QStringList{name});

        // The same picture again refreshes its entry.
        auto *again = new QMimeData;
        again->setData(QStringLiteral("image/png"), bytes);
        userCopies(again);
        QCOMPARE(count(QStringLiteral("clip_history")), 1);

        // A decoded image only (no encoded format) is stored as PNG.
        QImage image(5, 5, QImage::Format_RGB32);
        image.fill(Qt::yellow);
        auto *decoded = new QMimeData;
        decoded->setImageData(image);
        userCopies(decoded);
        QCOMPARE(count(QStringLiteral("clip_history")), 2);
        QCOMPARE(clipFolder().size(), 2);
        QCOMPARE(watch.sortedNames().size(), 2);
        QVERIFY(!watch.anyOnGuiThread());
    }

    void textWithImage_data()
    {
        QTest::addColumn<bool>("imageData");
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("expectedKind");

        QTest::newRow("text and image data") << true << QString() << 3;
        QTest::newRow("web page with a picture") << true << QStringLiteral("<p>商品<IMG src=\"x.png\"></p>") << 3;
        QTest::newRow("picture tag but no image to take") << false << QStringLiteral("<img src=\"x.png\">") << 0;
    }

    void textWithImage()
    {
        QFETCH(bool, imageData);
        QFETCH(QString, html);
        QFETCH(int, expectedKind);
        const QByteArray bytes = pngBytes(qRgb(200, 0, 0));
        auto *data = new QMimeData;
        data->setText(QStringLiteral("商品说明"));
        if (!html.isEmpty())
            data->setHtml(html);
        if (imageData)
            data->setData(QStringLiteral("image/png"), bytes);
        userCopies(data);

        const QList<ClipHistoryItem> items = ClipHistoryStore::recentEntries(10);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().kind, expectedKind);
        if (expectedKind == 3) {
            const QString name = digestName(bytes, QStringLiteral("png"));
            QString text;
            QStringList images;
            QVERIFY(ClipHistoryStore::parseMixedPayload(items.first().payload, &text, &images));
            QCOMPARE(text, QStringLiteral("商品说明"));
            QCOMPARE(images, QStringList{name});
            QCOMPARE(items.first().dedupeKey, QStringLiteral("mixed:商品说明\n") + name);
        } else {
            QCOMPARE(items.first().payload, QStringLiteral("商品说明"));
        }
    }

    // ---- Content that asks to stay out of histories ----

    void secretsAreNotRecorded_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("recorded");

        QByteArray zero(4, '\0');
        QByteArray one(4, '\0');
        qToLittleEndian<quint32>(1, one.data());
        QTest::newRow("password manager hint") << QStringLiteral("x-kde-passwordManagerHint") << QByteArray("secret")
                                               << false;
        QTest::newRow("other hint value") << QStringLiteral("x-kde-passwordManagerHint") << QByteArray("public") << true;
        QTest::newRow("exclude from monitors")
            << QStringLiteral("application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\"")
            << QByteArray("1") << false;
        QTest::newRow("not for clipboard history")
            << QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\"") << zero << false;
        QTest::newRow("allowed in clipboard history")
            << QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\"") << one << true;
    }

    void secretsAreNotRecorded()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, value);
        QFETCH(bool, recorded);
        auto *data = new QMimeData;
        data->setText(QStringLiteral("S3cr3t!pass"));
        data->setData(format, value);
        userCopies(data);
        QCOMPARE(count(QStringLiteral("clip_history")), recorded ? 1 : 0);
    }

    // ---- Switches, cap, folder ----

    void switchedOff()
    {
        recorder()->setEnabled(false);
        userCopiesText(QStringLiteral("off by flag"));
        recorder()->setEnabled(true);
        AppSettings::instance().setClipHistoryEnabled(false);
        userCopiesText(QStringLiteral("off by setting"));
        QCOMPARE(count(QStringLiteral("clip_history")), 0);
    }

    void tenEntriesAndTheirImages()
    {
        QStringList names;
        for (int i = 0; i < 11; ++i) {
            const QByteArray bytes = pngBytes(qRgb(i * 20, 0, 0), 4 + i);
            names << digestName(bytes, QStringLiteral("png"));
            auto *data = new QMimeData;
            data->setData(QStringLiteral("image/png"), bytes);
            userCopies(data);
        }
        QCOMPARE(count(QStringLiteral("clip_history")), 10);
        QStringList expected = names.mid(1);
        expected.sort();
        QCOMPARE(clipFolder(), expected);  // the first picture went with its entry
    }

    void bindingRemovesUnreferencedImages()
    {
        const QByteArray bytes = pngBytes(qRgb(0, 99, 0));
        recorder()->recordImageBytes(bytes, QStringLiteral("png"));
        QVERIFY(touch(ClipHistoryStore::clipImagesDir() + QStringLiteral("/stray.png")));
        recorder()->reloadForCurrentUser();
        QCOMPARE(clipFolder(), QStringList{digestName(bytes, QStringLiteral("png"))});
    }

    void clearingEmptiesTheHistory()
    {
        userCopiesText(QStringLiteral("a"));
        recorder()->recordImageBytes(pngBytes(qRgb(1, 2, 3)), QStringLiteral("png"));
        QSignalSpy changed(recorder(), &ClipHistoryManager::clipHistoryChanged);
        QVERIFY(recorder()->clearHistory());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(count(QStringLiteral("clip_history")), 0);
        QVERIFY(clipFolder().isEmpty());
    }
};

TIVRA_TEST_MAIN_GUI(TestClipHistoryManager)
#include "tst_cliphistorymanager.moc"
