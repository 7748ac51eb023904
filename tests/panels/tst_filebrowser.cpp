#include "support/TestEnvironment.h"

#include "app/FileBrowserSettings.h"
#include "storage/ImageFileManager.h"
#include "ui/panels/AttachmentFolderModel.h"
#include "ui/panels/FileBrowserListView.h"
#include "ui/panels/FileBrowserWidget.h"
#include "ui/panels/InternalSidebar.h"
#include "ui/panels/ThumbnailProvider.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDataStream>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

// The attachment library widgets: the sidebar, the browser's commands, drops
// and pastes, and the tiles.
class TestFileBrowser : public QObject
{
    Q_OBJECT

    QString library;
    QTemporaryDir outside;
    bool answer = true;
    int asked = 0;
    QList<QUrl> opened;

    static void write(const QString &path, const QByteArray &content = "data")
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QStringList libraryFiles() const
    {
        return QDir(library).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                       QDir::Name);
    }
    static QStringList tipsShown()
    {
        QStringList texts;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "FloatingTip")
                for (QLabel *label : w->findChildren<QLabel *>())
                    texts << label->text();
        return texts;
    }
    static void closeTips()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "FloatingTip")
                delete w;
    }
    static QModelIndex waitForRow(FileBrowserWidget &browser, const QString &name)
    {
        QModelIndex found;
        AttachmentFolderModel *model = browser.model();
        const auto look = [&] {
            found = model->index(QDir(browser.currentPath()).filePath(name));
            return found.isValid() && found.parent() == model->index(browser.currentPath());
        };
        // An invalid index tells the caller the row never came.
        if (!QTest::qWaitFor(look, 10000))
            return QModelIndex();
        return found;
    }
    // A synthetic drag: Shift proposes a move, as a file manager does.
    static bool drop(QWidget *target, const QMimeData &data, Qt::DropAction action)
    {
        const QPoint at(10, 10);
        const Qt::KeyboardModifiers keys = action == Qt::MoveAction ? Qt::ShiftModifier : Qt::NoModifier;
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted() || enter.dropAction() != action)
            return false;
        QDropEvent dropEvent(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(target, &dropEvent);
        return dropEvent.isAccepted();
    }

private slots:
    void initTestCase()
    {
        ImageFileManager::instance()->setCurrentUser(7, QStringLiteral("panels"));
        library = ImageFileManager::instance()->getAttachmentsDirectory();
        QVERIFY(QDir().mkpath(library));
        FileBrowserWidget::setAsker([this](QWidget *, const QString &, const QString &) {
            ++asked;
            return answer;
        });
        FileBrowserWidget::setUrlOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }

    void init()
    {
        QDir(library).removeRecursively();
        QDir().mkpath(library);
        closeTips();
        asked = 0;
        opened.clear();
        FileBrowserSettings::instance()->setTwoColumns(false);
    }

    void sidebarOpensClosesAndFollowsColumns()
    {
        write(library + "/a.txt");
        write(library + "/b.txt");
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new QWidget(&window), 1);
        auto *sidebar = new InternalSidebar(&window);
        row->addWidget(sidebar);
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy toggled(sidebar, &InternalSidebar::sidebarToggled);

        QVERIFY(!sidebar->isVisible());
        QCOMPARE(sidebar->maximumWidth(), 0);
        QCOMPARE(sidebar->currentPath(), library);
        sidebar->hideSidebar();
        QCOMPARE(toggled.count(), 0);

        QVERIFY(!sidebar->fileBrowser()->listView());
        sidebar->showSidebar();
        sidebar->showSidebar();
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QVERIFY(sidebar->isSidebarVisible());
        QCOMPARE(sidebar->maximumWidth(), 97);
        // The list is built only after the panel was opened.
        QVERIFY(!sidebar->fileBrowser()->listView());
        QTRY_VERIFY(sidebar->fileBrowser()->listView());
        QVERIFY(!window.findChild<QWidget *>("fileBrowserDropPlaceholder") ||
                !window.findChild<QWidget *>("fileBrowserDropPlaceholder")->isVisible());

        // One tile a row in the narrow panel, two side by side when wide.
        FileBrowserListView *list = sidebar->fileBrowser()->listView();
        const QModelIndex first = waitForRow(*sidebar->fileBrowser(), "a.txt");
        const QModelIndex second = waitForRow(*sidebar->fileBrowser(), "b.txt");
        QTRY_VERIFY(list->visualRect(second).top() > list->visualRect(first).top());
        const int base = window.width();
        sidebar->setTwoColumns(true);
        QCOMPARE(sidebar->maximumWidth(), 166);
        QTRY_COMPARE(window.width(), base + 69);
        QCOMPARE(sidebar->fileBrowser()->listView()->gridSize().width(), 78);
        QTRY_COMPARE(list->visualRect(second).top(), list->visualRect(first).top());
        QVERIFY(list->visualRect(second).left() >= list->visualRect(first).right());
        sidebar->setTwoColumns(true); // the settings' echo: no change
        QTRY_COMPARE(window.width(), base + 69);
        sidebar->setTwoColumns(false);
        QTRY_COMPARE(window.width(), base);
        QCOMPARE(sidebar->fileBrowser()->listView()->gridSize().width(), 88);

        // The browser's own button reaches the sidebar's width as well.
        sidebar->fileBrowser()->findChild<QPushButton *>("fileBrowserColumnsButton")->click();
        QCOMPARE(sidebar->maximumWidth(), 166);
        QTRY_COMPARE(window.width(), base + 69);

        sidebar->hideSidebar();
        sidebar->hideSidebar();
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.at(1).at(0).toBool(), false);
        QCOMPARE(sidebar->maximumWidth(), 0);
        QVERIFY(!sidebar->isSidebarVisible());
        // Closed: only the width for the next opening changes.
        const int closedWidth = window.width();
        sidebar->setTwoColumns(false);
        QCOMPARE(window.width(), closedWidth);
        QCOMPARE(sidebar->expandedWidth(), 97);
        sidebar->toggleSidebar();
        QCOMPARE(sidebar->maximumWidth(), 97);
        QCOMPARE(toggled.count(), 3);
    }

    void headerNamesTheFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("header");
        QTest::newRow("library") << "attachments" << "附件库";
        QTest::newRow("any case") << "AttachMENTS" << "附件库";
        QTest::newRow("other") << "Docs" << "Docs";
        QTest::newRow("mark-up shown as text") << "<img src=x>" << "<img src=x>";
    }
    void headerNamesTheFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, header);
        InternalSidebar sidebar;
        emit sidebar.fileBrowser()->pathChanged("/somewhere/" + folder);
        auto *label = sidebar.findChild<QLabel *>("sidebarHeaderLabel");
        QCOMPARE(label->text(), header);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QTextDocument tooltip;
        tooltip.setHtml(label->toolTip());
        QCOMPARE(tooltip.toPlainText().trimmed(), QString("当前文件夹: %1").arg(folder));
    }

    void sortCyclesAndColumnsFollowSettings()
    {
        write(library + "/a_old.txt");
        write(library + "/b_new.txt");
        QFile old(library + "/a_old.txt");
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        old.close();

        FileBrowserWidget browser;
        browser.ensureListView();
        auto *sort = browser.findChild<QPushButton *>("fileBrowserSortButton");
        QVERIFY(waitForRow(browser, "a_old.txt").isValid());
        QVERIFY(waitForRow(browser, "b_new.txt").isValid());
        const QModelIndex root = browser.model()->index(library);
        QCOMPARE(browser.model()->index(0, 0, root).data().toString(), QString("a_old.txt"));
        QCOMPARE(sort->toolTip(), QString("当前排序: 名称 (点击切换)"));
        sort->click();
        QCOMPARE(sort->toolTip(), QString("当前排序: 日期 (点击切换)"));
        QTRY_COMPARE(browser.model()->index(0, 0, root).data().toString(), QString("b_new.txt"));
        sort->click();
        sort->click();
        QCOMPARE(sort->toolTip(), QString("当前排序: 名称 (点击切换)"));

        auto *columns = browser.findChild<QPushButton *>("fileBrowserColumnsButton");
        QSignalSpy mode(&browser, &FileBrowserWidget::columnsModeChanged);
        QCOMPARE(columns->text(), QString("▦"));
        columns->click();
        QCOMPARE(mode.count(), 1);
        QVERIFY(FileBrowserSettings::instance()->isTwoColumns());
        QCOMPARE(columns->text(), QString("▦▦"));
        QCOMPARE(columns->toolTip(), QString("当前: 双列 (点击切换到单列)"));
        QCOMPARE(browser.listView()->gridSize().width(), 78);
        // A change from the settings window: switched, not re-announced.
        FileBrowserSettings::instance()->setTwoColumns(false);
        QCOMPARE(mode.count(), 1);
        QCOMPARE(columns->text(), QString("▦"));
        QCOMPARE(browser.listView()->gridSize().width(), 88);
    }

    void drops_data()
    {
        QTest::addColumn<bool>("onList");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("fromLibrary");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("sourceKept");
        QTest::newRow("placeholder copy") << false << int(Qt::CopyAction) << false << true << true;
        QTest::newRow("placeholder move") << false << int(Qt::MoveAction) << false << true << false;
        QTest::newRow("list copy") << true << int(Qt::CopyAction) << false << true << true;
        QTest::newRow("list move") << true << int(Qt::MoveAction) << false << true << false;
        QTest::newRow("library file on list") << true << int(Qt::MoveAction) << true << false << true;
        QTest::newRow("library file on placeholder") << false << int(Qt::CopyAction) << true << false << true;
    }
    void drops()
    {
        QFETCH(bool, onList);
        QFETCH(int, action);
        QFETCH(bool, fromLibrary);
        QFETCH(bool, accepted);
        QFETCH(bool, sourceKept);
        const QString source = fromLibrary ? library + "/in.txt" : outside.filePath("dropped.txt");
        write(source, "dropped");
        const QStringList before = libraryFiles();

        FileBrowserWidget browser;
        if (onList)
            browser.ensureListView();
        QWidget *target = onList ? browser.listView()->viewport()
                                 : browser.findChild<QWidget *>("fileBrowserDropPlaceholder");
        QVERIFY(target);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(source)});
        QCOMPARE(drop(target, data, Qt::DropAction(action)), accepted);
        // The copy runs on a worker.
        QTRY_COMPARE(QFileInfo::exists(source), sourceKept);
        if (accepted) {
            QTRY_COMPARE(libraryFiles(), before + QStringList{"dropped.txt"});
            QTRY_VERIFY(browser.listView()); // built after a drop on the placeholder
        } else {
            QCOMPARE(libraryFiles(), before);
        }
        QFile::remove(source);
    }

    // A folder is never put where the browser would not list it: dropped
    // (copy or Shift-move) it stays where it was and a tip names it; the
    // files of the same drop still come in.
    void foldersAreRefusedWithATip_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("copy") << int(Qt::CopyAction);
        QTest::newRow("move") << int(Qt::MoveAction);
    }
    void foldersAreRefusedWithATip()
    {
        QFETCH(int, action);
        const QString folder = outside.filePath("pack");
        QVERIFY(QDir().mkpath(folder));
        write(folder + "/inner.txt", "inner");
        const QString file = outside.filePath("loose.txt");
        write(file, "loose");

        FileBrowserWidget browser;
        browser.ensureListView();
        QMimeData onlyFolder;
        onlyFolder.setUrls({QUrl::fromLocalFile(folder)});
        QVERIFY(!drop(browser.listView()->viewport(), onlyFolder, Qt::DropAction(action)));
        QVERIFY(libraryFiles().isEmpty());
        QVERIFY(QFileInfo::exists(folder + "/inner.txt"));
        QTRY_VERIFY(tipsShown().join('|').contains("pack"));
        closeTips();

        QMimeData both;
        both.setUrls({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(file)});
        QVERIFY(drop(browser.listView()->viewport(), both, Qt::DropAction(action)));
        QTRY_COMPARE(libraryFiles(), QStringList{"loose.txt"});
        QVERIFY(QFileInfo::exists(folder + "/inner.txt"));
        QTRY_VERIFY(tipsShown().join('|').contains("pack"));
        // Every item in the library is one the browser lists.
        QVERIFY(waitForRow(browser, "loose.txt").isValid());
        QDir(folder).removeRecursively();
        QFile::remove(file);
        QFile::remove(library + "/loose.txt");
    }

    // Another account signs in: the browser shows, takes drops into and
    // opens from that account's folder, never the previous one's.
    void browserFollowsTheSignedInAccount()
    {
        write(library + "/mine.txt", "first account");
        FileBrowserWidget browser;
        browser.ensureListView();
        QCOMPARE(browser.currentPath(), library);
        QVERIFY(waitForRow(browser, "mine.txt").isValid());

        ImageFileManager::instance()->setCurrentUser(8, QStringLiteral("other"));
        const QString second = ImageFileManager::instance()->getAttachmentsDirectory();
        QVERIFY(second != library);
        QCOMPARE(browser.currentPath(), second);
        write(outside.filePath("for-second.txt"), "second");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(outside.filePath("for-second.txt"))});
        QVERIFY(drop(browser.listView()->viewport(), data, Qt::CopyAction));
        QTRY_VERIFY(QFileInfo::exists(second + "/for-second.txt"));
        QVERIFY(!QFileInfo::exists(library + "/for-second.txt"));

        // Signed out: nothing is taken in.
        ImageFileManager::instance()->setCurrentUser(0, QString());
        QVERIFY(browser.currentPath().isEmpty());
        QVERIFY(!drop(browser.listView()->viewport(), data, Qt::CopyAction));

        ImageFileManager::instance()->setCurrentUser(7, QStringLiteral("panels"));
        QCOMPARE(browser.currentPath(), library);
        QVERIFY(browser.listView()->isVisibleTo(&browser));
        QDir(second).removeRecursively();
        QFile::remove(outside.filePath("for-second.txt"));
    }

    void textDropIsNotTaken()
    {
        FileBrowserWidget browser;
        QMimeData data;
        data.setText("just words");
        QVERIFY(!drop(browser.findChild<QWidget *>("fileBrowserDropPlaceholder"), data, Qt::CopyAction));
        QVERIFY(libraryFiles().isEmpty());
    }

    void pasteTakesFilesElseImage()
    {
        FileBrowserWidget browser;
        write(outside.filePath("copied.txt"), "c");
        auto *files = new QMimeData;
        files->setUrls({QUrl::fromLocalFile(outside.filePath("copied.txt"))});
        files->setImageData(QImage(4, 4, QImage::Format_RGB32));
        QApplication::clipboard()->setMimeData(files);
        browser.pasteFromClipboard();
        QTRY_COMPARE(libraryFiles(), QStringList{"copied.txt"});

        QImage shot(6, 3, QImage::Format_RGB32);
        shot.fill(Qt::red);
        QApplication::clipboard()->setImage(shot);
        browser.pasteFromClipboard();
        browser.pasteClipboardImage();
        const QStringList images = QDir(library).entryList({"clipboard_image_*.png"}, QDir::Files, QDir::Name);
        QCOMPARE(images.size(), 2);
        QVERIFY(QRegularExpression("^clipboard_image_\\d{8}_\\d{6}_\\d{3}(_1)?\\.png$").match(images.at(0)).hasMatch());
        QCOMPARE(QImage(library + "/" + images.at(0)).size(), QSize(6, 3));

        QApplication::clipboard()->setText("only text");
        browser.pasteFromClipboard();
        QCOMPARE(tipsShown(), QStringList{"剪贴板中没有图片"});
        QCOMPARE(libraryFiles().size(), 3);
    }

    void importViaDialog()
    {
        write(outside.filePath("pick.txt"), "p");
        FileBrowserWidget browser;
        // The tips each copy left, read as the copy ends (its tip is up then)
        // and closed, so that a copy's tip is never taken for another's and
        // none can close before it is read.
        QList<QStringList> tipsPerCopy;
        connect(&browser, &FileBrowserWidget::filesCopied, this, [&tipsPerCopy] {
            tipsPerCopy << tipsShown();
            closeTips();
        });
        QString askedIn;
        FileBrowserWidget::setFileChooser([&](QWidget *, const QString &caption, const QString &dir) {
            askedIn = dir;
            return caption == "导入文件" ? QStringList{outside.filePath("pick.txt")} : QStringList{};
        });
        browser.importFilesViaDialog();
        browser.importFilesViaDialog();
        QCOMPARE(askedIn, library);
        QTRY_COMPARE(tipsPerCopy.size(), 2);
        QCOMPARE(libraryFiles(), (QStringList{"pick.txt", "pick（1）.txt"}));
        QCOMPARE(tipsPerCopy, (QList<QStringList>{{"文件已导入"}, {"文件已导入"}}));
        FileBrowserWidget::setFileChooser([&](QWidget *, const QString &, const QString &) {
            return QStringList{outside.filePath("missing.txt")};
        });
        browser.importFilesViaDialog();
        QTRY_COMPARE(tipsPerCopy.size(), 3);
        QCOMPARE(tipsPerCopy.last(), QStringList{"导入文件失败"});
    }

    void deleteRemovesOnlyFilesInside()
    {
        write(library + "/keep.txt");
        write(library + "/go.txt");
        write(outside.filePath("target.txt"), "outside");
        QVERIFY(QFile::link(outside.filePath("target.txt"), library + "/link.txt"));
        QDir(library).mkdir("folder");
        write(library + "/folder/inner.txt");
        FileBrowserWidget browser;

        answer = false;
        browser.deleteFile(library + "/keep.txt");
        QCOMPARE(asked, 1);
        QVERIFY(QFileInfo::exists(library + "/keep.txt"));

        answer = true;
        browser.deleteFile(library + "/go.txt");
        QVERIFY(!QFileInfo::exists(library + "/go.txt"));
        QVERIFY(tipsShown().isEmpty());

        browser.deleteFile(library + "/link.txt");
        browser.deleteFile(library + "/folder");
        browser.deleteFile(outside.filePath("target.txt"));
        QVERIFY(QFileInfo::exists(outside.filePath("target.txt")));
        QVERIFY(QFileInfo(library + "/link.txt").isSymLink());
        QVERIFY(QFileInfo::exists(library + "/folder/inner.txt"));
        QCOMPARE(tipsShown().size(), 3);
        QVERIFY(tipsShown().contains("无法删除文件 \"folder\""));
    }

    void clicksOpenAndShowInFolder()
    {
        write(library + "/a.txt");
        write(library + "/run.sh", "#!/bin/sh\n");
        FileBrowserWidget browser;
        browser.resize(200, 400);
        browser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser));
        browser.ensureListView();
        const QModelIndex index = waitForRow(browser, "a.txt");
        QVERIFY(index.isValid());
        QSignalSpy selected(&browser, &FileBrowserWidget::fileSelected);
        QSignalSpy doubled(&browser, &FileBrowserWidget::fileDoubleClicked);
        QTRY_VERIFY(browser.listView()->visualRect(index).isValid());
        const QPoint centre = browser.listView()->visualRect(index).center();
        QTest::mouseClick(browser.listView()->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(browser.listView()->viewport(), Qt::LeftButton, {}, centre);
        QVERIFY(selected.count() >= 1);
        QCOMPARE(selected.at(0).at(0).toString(), library + "/a.txt");
        QCOMPARE(doubled.count(), 1);
        QCOMPARE(doubled.at(0).at(0).toString(), library + "/a.txt");

        browser.showInFolder(library + "/a.txt");
        browser.openFile(library + "/a.txt");
        browser.openFile(library + "/run.sh");
        QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(library), QUrl::fromLocalFile(library + "/a.txt")}));

        browser.copyPath(library + "/a.txt");
        QCOMPARE(QApplication::clipboard()->text(), library + "/a.txt");
    }

    void tilesMeasureNamesAndShareTheTallest()
    {
        const QString longName = QString(60, QChar('w')) + ".txt";
        write(library + "/s.txt");
        write(library + "/" + longName);
        FileBrowserWidget browser;
        browser.ensureListView();
        QVERIFY(waitForRow(browser, "s.txt").isValid());
        QVERIFY(waitForRow(browser, longName).isValid());

        const QFont font = browser.listView()->font();
        const QFontMetrics metrics(font);
        QCOMPARE(FileNameDelegate::nameHeight("s.txt", font, 74), metrics.lineSpacing());
        QCOMPARE(FileNameDelegate::nameHeight(longName, font, 74), 4 * metrics.lineSpacing());
        QCOMPARE(FileNameDelegate::nameHeight(longName, font, 0), 0);
        QTRY_COMPARE(browser.listView()->gridSize().height(),
                     qMax(metrics.height(), 4 * metrics.lineSpacing()) + 56);
    }

    void thumbnailsKeepAspectAndSkipFakes()
    {
        QImage red(80, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(outside.filePath("red.png")));
        write(outside.filePath("fake.png"), "not a picture");
        QVERIFY(ThumbnailProvider::decode(outside.filePath("fake.png")).isNull());
        QCOMPARE(ThumbnailProvider::decode(outside.filePath("red.png")).size(), QSize(40, 20));
        const QIcon thumb(QPixmap::fromImage(ThumbnailProvider::decode(outside.filePath("red.png"))));
        // The model's icons stay the ordinary ones: pictures are drawn by
        // the tile from the thumbnail cache.
        FileKindIconProvider provider;
        QCOMPARE(provider.icon(QFileInfo(outside.filePath("red.png"))).cacheKey(),
                 provider.icon(QFileInfo(outside.filePath("fake.png"))).cacheKey());

        // Paint a tile: the picture sits centred in the 40 x 40 box 7 px
        // below the tile's top, without distortion.
        QStandardItemModel model;
        model.appendRow(new QStandardItem(thumb, "red.png"));
        FileNameDelegate delegate;
        QImage canvas(88, 100, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 88, 100);
        option.state = QStyle::State_Enabled;
        option.palette.setColor(QPalette::Text, Qt::black);
        {
            QPainter painter(&canvas);
            delegate.paint(&painter, option, model.index(0, 0));
        }
        const int centreX = 87 / 2;
        QCOMPARE(canvas.pixelColor(centreX, 7 + 20), QColor(Qt::red));
        QCOMPARE(canvas.pixelColor(centreX, 9), QColor(Qt::white));   // above the 40 x 20 picture
        QCOMPARE(canvas.pixelColor(centreX - 19, 27), QColor(Qt::red)); // full 40 px width
        QCOMPARE(canvas.pixelColor(centreX - 21, 27), QColor(Qt::white));
    }

    // A thumbnail is made on a worker (the request answers Pending at once)
    // and then served from the cache; a file changed on disk is decoded
    // again; the cache keeps at most its capacity.
    void thumbnailsAreMadeOnAWorkerAndCached()
    {
        ThumbnailProvider *cache = ThumbnailProvider::instance();
        cache->clear();
        const QString path = outside.filePath("photo.png");
        QImage picture(300, 150, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(path));
        QSignalSpy ready(cache, &ThumbnailProvider::thumbnailReady);
        QCOMPARE(cache->request(QFileInfo(path)).state, ThumbnailProvider::Pending);
        QVERIFY(ready.wait());
        QCOMPARE(ready.at(0).at(0).toString(), QFileInfo(path).absoluteFilePath());

        const int decodes = cache->decodeCount();
        const ThumbnailProvider::Entry cached = cache->request(QFileInfo(path));
        QCOMPARE(cached.state, ThumbnailProvider::Ready);
        QCOMPARE(cached.pixmap.size(), QSize(40, 20));
        QCOMPARE(cached.pixmap.toImage().pixelColor(20, 10), QColor(Qt::red));
        QCOMPARE(cache->decodeCount(), decodes);

        picture.fill(Qt::blue);
        QVERIFY(picture.save(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(cache->request(QFileInfo(path)).state, ThumbnailProvider::Pending);
        QTRY_COMPARE(cache->lookup(QFileInfo(path)).state, ThumbnailProvider::Ready);
        QCOMPARE(cache->lookup(QFileInfo(path)).pixmap.toImage().pixelColor(20, 10), QColor(Qt::blue));
        QCOMPARE(cache->decodeCount(), decodes + 1);

        cache->setCapacity(2);
        QStringList paths;
        for (const char *name : {"one.png", "two.png", "three.png"}) {
            paths << outside.filePath(name);
            QVERIFY(picture.save(paths.last()));
            cache->request(QFileInfo(paths.last()));
            QTRY_COMPARE(cache->lookup(QFileInfo(paths.last())).state, ThumbnailProvider::Ready);
        }
        QCOMPARE(cache->cachedCount(), 2);
        QCOMPARE(cache->lookup(QFileInfo(paths.first())).state, ThumbnailProvider::Missing);
        QCOMPARE(cache->lookup(QFileInfo(paths.last())).state, ThumbnailProvider::Ready);
        cache->setCapacity(ThumbnailProvider::kDefaultCapacity);
        cache->clear();
    }

    // Whatever the file holds, a picture that cannot be shown small gets
    // the placeholder (the ordinary file icon), never a crash or a stall.
    void unreadablePicturesGetThePlaceholder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImage(64, 64, QImage::Format_RGB32).save(&buffer, "PNG");
        }
        // A bitmap header that claims 40000 x 40000 pixels (6.4 GB decoded).
        QByteArray huge("BM");
        QDataStream header(&huge, QIODevice::Append);
        header.setByteOrder(QDataStream::LittleEndian);
        header << quint32(54 + 16) << quint32(0) << quint32(54) << quint32(40) << qint32(40000) << qint32(40000)
               << quint16(1) << quint16(24) << quint32(0) << quint32(0) << qint32(2835) << qint32(2835) << quint32(0)
               << quint32(0);
        huge.append(16, '\xff');
        QTest::newRow("text named like a picture") << "fake.png" << QByteArray("not a picture");
        QTest::newRow("empty") << "empty.jpg" << QByteArray();
        QTest::newRow("cut short") << "cut.png" << png.left(png.size() / 2);
        QTest::newRow("huge") << "huge.bmp" << huge;
    }
    void unreadablePicturesGetThePlaceholder()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = outside.filePath(name);
        write(path, content);
        QVERIFY(ThumbnailProvider::decode(path).isNull());
        ThumbnailProvider *cache = ThumbnailProvider::instance();
        cache->request(QFileInfo(path));
        QTRY_COMPARE(cache->lookup(QFileInfo(path)).state, ThumbnailProvider::Failed);
        QVERIFY(cache->lookup(QFileInfo(path)).pixmap.isNull());
        QFile::remove(path);
    }

    // A folder of some hundreds of files: every file is listed and sorted,
    // the grid is fitted to the tallest name (measured away from the GUI
    // thread) and follows a drop and a delete, and a picture's tile shows
    // its thumbnail once the worker made it.
    void largeFolderListsSortsAndFollowsChanges()
    {
        const int count = 400;
        for (int i = 0; i < count; ++i)
            write(library + QString("/f%1.txt").arg(i, 3, 10, QChar('0')), QByteArray(count - i, 'x'));
        const QString longName = "z_" + QString(60, QChar('w')) + ".txt";
        write(library + "/" + longName);
        QImage red(80, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(library + "/a.png"));
        write(library + "/b.png", "not a picture");
        const int files = count + 3;

        FileBrowserWidget browser;
        browser.resize(200, 600);
        browser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser));
        browser.ensureListView();
        AttachmentFolderModel *model = browser.model();
        const auto root = [&] { return model->index(browser.currentPath()); };
        const auto names = [&] {
            QStringList shown;
            for (int row = 0; row < model->rowCount(root()); ++row)
                shown << model->index(row, 0, root()).data().toString();
            return shown;
        };
        QTRY_COMPARE(model->rowCount(root()), files);
        QStringList expected = libraryFiles();
        QTRY_COMPARE(names(), expected);

        const QFontMetrics metrics(browser.listView()->font());
        const int tallTile = qMax(metrics.height(), 4 * metrics.lineSpacing()) + 56;
        const int shortTile = qMax(metrics.height(), metrics.lineSpacing()) + 56;
        QVERIFY(shortTile < tallTile);
        QTRY_COMPARE(browser.listView()->gridSize().height(), tallTile);

        // The picture's tile shows the thumbnail; the broken one keeps the
        // ordinary icon.
        const QModelIndex picture = waitForRow(browser, "a.png");
        QTRY_COMPARE(ThumbnailProvider::instance()->lookup(model->fileInfo(picture)).state, ThumbnailProvider::Ready);
        const QRect tile = browser.listView()->visualRect(picture);
        QTRY_COMPARE(browser.listView()->viewport()->grab().toImage().pixelColor(tile.center().x(), tile.top() + 27),
                     QColor(Qt::red));
        QTRY_COMPARE(ThumbnailProvider::instance()->lookup(model->fileInfo(waitForRow(browser, "b.png"))).state,
                     ThumbnailProvider::Failed);
        // Changed on disk: the tile gets the new picture.
        red.fill(Qt::blue);
        QVERIFY(red.save(library + "/a.png"));
        QFile changed(library + "/a.png");
        QVERIFY(changed.open(QIODevice::ReadWrite));
        QVERIFY(changed.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        changed.close();
        QTRY_COMPARE(model->lastModified(waitForRow(browser, "a.png")), QFileInfo(library + "/a.png").lastModified());
        QTRY_COMPARE(browser.listView()->viewport()->grab().toImage().pixelColor(tile.center().x(), tile.top() + 27),
                     QColor(Qt::blue));

        // Renamed in place: a name within the folder only, never over
        // another file; the row moves to its place in the order.
        const QModelIndex renamed = waitForRow(browser, "f000.txt");
        QVERIFY(!model->setData(renamed, "../f000.txt"));
        QVERIFY(!model->setData(renamed, "f001.txt"));
        QVERIFY(!model->setData(renamed, ""));
        QVERIFY(model->setData(renamed, "y.txt"));
        QVERIFY(QFileInfo::exists(library + "/y.txt"));
        QVERIFY(!QFileInfo::exists(library + "/f000.txt"));
        QVERIFY(QFileInfo::exists(library + "/f001.txt"));
        expected.replace(expected.indexOf("f000.txt"), "y.txt");
        expected.sort();
        QTRY_COMPARE(names(), expected);

        // Sorted by size: the smallest first.
        browser.findChild<QPushButton *>("fileBrowserSortButton")->click();
        browser.findChild<QPushButton *>("fileBrowserSortButton")->click();
        QCOMPARE(browser.findChild<QPushButton *>("fileBrowserSortButton")->toolTip(),
                 QString("当前排序: 大小 (点击切换)"));
        QTRY_COMPARE(model->index(files - 1, 0, root()).data().toString(), QString("y.txt"));
        QTRY_COMPARE(model->size(model->index(0, 0, root())), qint64(1));
        browser.findChild<QPushButton *>("fileBrowserSortButton")->click();
        QTRY_COMPARE(names(), expected);

        write(outside.filePath("d.txt"), "d");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(outside.filePath("d.txt"))});
        QVERIFY(drop(browser.listView()->viewport(), data, Qt::CopyAction));
        QTRY_COMPARE(model->rowCount(root()), files + 1);
        QVERIFY(waitForRow(browser, "d.txt").isValid());

        browser.deleteFile(library + "/" + longName);
        QTRY_COMPARE(model->rowCount(root()), files);
        QVERIFY(!model->index(library + "/" + longName).isValid());
        QTRY_COMPARE(browser.listView()->gridSize().height(), shortTile);
        expected.removeOne(longName);
        expected << "d.txt";
        expected.sort();
        QTRY_COMPARE(names(), expected);
        QFile::remove(outside.filePath("d.txt"));
    }
};

TIVRA_TEST_MAIN(TestFileBrowser)
#include "tst_filebrowser.moc"
