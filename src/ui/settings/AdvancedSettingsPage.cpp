#include "ui/settings/AdvancedSettingsPage.h"

#include "app/MainWindow.h"
#include "app/MainWindowOverlayController.h"
#include "cloud/CloudService.h"
#include "cloud/sync/ImageDownloadService.h"
#include "cloud/sync/SyncManager.h"
#include "cloud/sync/SyncService.h"
#include "core/CustomMessageBox.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kTipMs = 2500;

AdvancedSettingsPage::Prompt &promptHook()
{
    static AdvancedSettingsPage::Prompt prompt;
    return prompt;
}

// The connections of one running repair: whichever end comes first drops
// them all, so none of them answers a later sync or download.
struct RepairConnections
{
    QList<QMetaObject::Connection> all;
    void disconnectAll()
    {
        for (const QMetaObject::Connection &c : std::as_const(all))
            QObject::disconnect(c);
        all.clear();
    }
};

// The end of a repair, however it ends: its handlers go, the overlay goes
// and the main window shows the tip.
auto repairFinisher(QPointer<MainWindow> mainWindow, QPointer<MainWindowOverlayController> overlay,
                    std::shared_ptr<RepairConnections> connections)
{
    return [mainWindow, overlay, connections](const QString &tip) {
        connections->disconnectAll();
        if (overlay)
            overlay->hideMaintenanceLoading();
        if (mainWindow)
            showFloatingTip(mainWindow, tip, kTipMs);
    };
}

// Rows the full download would throw away without a cloud copy.
int localOnlyRowCount()
{
    DatabaseManager *db = DatabaseManager::instance();
    if (!db)
        return 0;
    QSqlQuery query(db->database());
    int total = 0;
    for (const char *table : {"scripts", "categories", "category_groups"}) {
        if (query.exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE cloud_id IS NULL OR cloud_id <= 0")
                           .arg(QLatin1String(table)))
            && query.next())
            total += query.value(0).toInt();
    }
    return total;
}

// Moves an unreadable image into the quarantine folder under a name that
// never overwrites an earlier copy; the path it went to, or empty.
QString moveAside(const QString &name)
{
    ImageFileManager *store = ImageFileManager::instance();
    const QString from = store->resolveImagePath(name);
    const QString folder = AdvancedSettingsPage::quarantineDirectory();
    if (from.isEmpty() || folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    // Only a file inside the images folder is moved.
    const QString images = QDir(store->getImageDirectory()).canonicalPath();
    if (images.isEmpty() || QFileInfo(QFileInfo(from).canonicalFilePath()).absolutePath() != images)
        return QString();
    const QString to = folder + u'/' + name + u'.'
                       + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    return QFile::rename(from, to) ? to : QString();
}

// Whether a stored image is fine: readable, or present in a format this
// build cannot decode (such a file is not judged, so never moved aside).
bool isGoodImage(ImageFileManager *store, const QString &name)
{
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    if (!formats.contains(QFileInfo(name).suffix().toLower().toLatin1()))
        return store->imageExists(name);
    return store->isImageReadable(name);
}

} // namespace

void AdvancedSettingsPage::setPromptForTesting(Prompt prompt)
{
    promptHook() = std::move(prompt);
}

AdvancedSettingsPage::AdvancedSettingsPage(QWidget *parent) : QWidget(parent)
{
    setupUi();
}

AdvancedSettingsPage::~AdvancedSettingsPage() = default;

void AdvancedSettingsPage::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *group = new QGroupBox(tr("数据修复"), this);
    auto *column = new QVBoxLayout(group);
    column->setSpacing(6);
    auto *description = new QLabel(
        tr("当出现图片显示不全、话术缺失等异常时，可在此重新从云端下载修复。此功能为不常用的维护操作。"), group);
    description->setWordWrap(true);
    description->setStyleSheet(QStringLiteral("color: #666; font-size: 13px; margin-bottom: 6px;"));
    column->addWidget(description);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    const QString style = QStringLiteral(
        "QPushButton { background: #4D6BFE; border: none; color: white; font-weight: bold; font-size: 13px;"
        " padding: 8px 12px; border-radius: 6px; min-width: 100px; }"
        "QPushButton:hover { background: #1976D2; }"
        "QPushButton:disabled { background: #CCCCCC; color: #666666; }");
    m_repairImagesButton = new QPushButton(tr("修复图片"), group);
    m_repairScriptsButton = new QPushButton(tr("修复话术"), group);
    for (QPushButton *button : {m_repairImagesButton, m_repairScriptsButton}) {
        button->setStyleSheet(style);
        row->addWidget(button);
    }
    row->addStretch();
    column->addLayout(row);
    layout->addWidget(group);
    layout->addStretch();
    connect(m_repairImagesButton, &QPushButton::clicked, this, &AdvancedSettingsPage::onRepairImagesClicked);
    connect(m_repairScriptsButton, &QPushButton::clicked, this, &AdvancedSettingsPage::onRepairScriptsClicked);
}

MainWindow *AdvancedSettingsPage::findMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window;
    }
    return nullptr;
}

bool AdvancedSettingsPage::inform(const QString &title, const QString &text)
{
    if (promptHook())
        return promptHook()(window(), 0, title, text);
    CustomMessageBox::information(window(), title, text);
    return true;
}

bool AdvancedSettingsPage::confirm(const QString &title, const QString &text)
{
    if (promptHook())
        return promptHook()(window(), 1, title, text);
    CustomMessageBox box(CustomMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, window());
    box.setButtonText(QMessageBox::Ok, tr("开始修复"));
    return box.exec() == QMessageBox::Ok;
}

QString AdvancedSettingsPage::quarantineDirectory()
{
    ImageFileManager *store = ImageFileManager::instance();
    const QString images = store ? store->getImageDirectory() : QString();
    return images.isEmpty() ? QString() : images + QStringLiteral("/quarantine");
}

QStringList AdvancedSettingsPage::collectReferencedImageFileNames()
{
    QStringList names;
    DatabaseManager *db = DatabaseManager::instance();
    if (!db)
        return names;
    QSqlQuery query(db->database());
    if (!query.exec(QStringLiteral("SELECT image_files FROM scripts"))) {
        qWarning().noquote() << "AdvancedSettingsPage::collectReferencedImageFileNames - 查询失败:"
                             << query.lastError().text();
        return names;
    }
    QSet<QString> seen;
    while (query.next()) {
        const QString value = query.value(0).toString().trimmed();
        if (value.isEmpty())
            continue;
        for (const QString &part : value.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QString name = part.trimmed();
            if (name.isEmpty() || seen.contains(name))
                continue;
            seen.insert(name);
            names << name;
        }
    }
    return names;
}

QString AdvancedSettingsPage::repairProgressText(const QString &message)
{
    struct Rule
    {
        QStringList keys;
        const char *text;
    };
    static const Rule kRules[] = {
        {{QStringLiteral("常用短语")}, QT_TR_NOOP("正在同步常用短语…")},
        {{QStringLiteral("下载话术"), QStringLiteral("同步话术"), QStringLiteral("批量下载"), QStringLiteral("话术数据"),
          QStringLiteral("话术下载")},
         QT_TR_NOOP("正在下载话术…")},
        {{QStringLiteral("下载分类"), QStringLiteral("同步分类"), QStringLiteral("一级分类"), QStringLiteral("加载分类")},
         QT_TR_NOOP("正在下载分类…")},
        {{QStringLiteral("从云端同步"), QStringLiteral("准备"), QStringLiteral("修复")}, QT_TR_NOOP("正在准备修复…")},
    };
    for (const Rule &rule : kRules) {
        for (const QString &key : rule.keys) {
            if (message.contains(key))
                return tr(rule.text);
        }
    }
    return QString();
}

bool AdvancedSettingsPage::findRepairTargets(const QString &title, const QString &signInFirst, bool images,
                                             RepairTargets *targets)
{
    CloudService *cloud = CloudService::instance();
    if (!cloud || !cloud->isLoggedIn()) {
        inform(title, signInFirst);
        return false;
    }
    targets->window = findMainWindow();
    targets->overlay = targets->window ? targets->window->overlayController() : nullptr;
    targets->syncManager = targets->window ? targets->window->syncManager() : nullptr;
    targets->service = targets->syncManager ? targets->syncManager->syncService() : nullptr;
    targets->images = targets->service ? targets->service->imageDownloadService() : nullptr;
    const bool ready = images ? targets->images && ImageFileManager::instance() : targets->service != nullptr;
    if (!targets->window || !targets->overlay || !ready) {
        inform(title, tr("服务尚未就绪，请稍后再试。"));
        return false;
    }
    if (targets->overlay->isMaintenanceLoading()) {
        inform(title, tr("已有数据修复任务在进行中，请稍后再试。"));
        return false;
    }
    return true;
}

void AdvancedSettingsPage::onRepairScriptsClicked()
{
    const QString title = tr("修复话术");
    RepairTargets targets;
    if (!findRepairTargets(title, tr("请先登录后再进行话术修复。"), false, &targets))
        return;
    MainWindow *window = targets.window;
    const QPointer<MainWindowOverlayController> overlay = targets.overlay;
    SyncManager *syncManager = targets.syncManager;
    SyncService *service = targets.service;
    if (syncManager->isSyncing() || service->isSyncInProgress()) {
        inform(title, tr("正在同步数据，请等待当前同步完成后再修复。"));
        return;
    }
    QString question = tr("此操作会清除本地缓存的话术和分类，并从云端重新下载全部数据。\n"
                          "您的话术内容以云端为准，不会丢失。修复需要联网，过程中请勿关闭程序。");
    if (const int localOnly = localOnlyRowCount(); localOnly > 0)
        question = tr("此操作会清除本地缓存的话术和分类，并从云端重新下载全部数据。\n"
                      "注意：本地有 %1 项话术或分类尚未同步到云端，修复后将会丢失。修复需要联网，过程中请勿关闭程序。")
                       .arg(localOnly);
    if (!confirm(title, question))
        return;

    const QPointer<MainWindow> mainWindow(window);
    auto connections = std::make_shared<RepairConnections>();
    const auto finish = repairFinisher(mainWindow, overlay, connections);
    connections->all << connect(service, &SyncService::fullSyncProgress, window, [overlay](const QString &message) {
        const QString text = repairProgressText(message);
        if (!text.isEmpty() && overlay)
            overlay->setMaintenanceMessage(text);
    });
    connections->all << connect(service, &SyncService::fullSyncCompleted, window,
                                [finish] { finish(tr("话术修复完成")); });
    connections->all << connect(service, &SyncService::fullSyncFailed, window,
                                [finish](const QString &error) { finish(tr("话术修复失败：%1").arg(error)); });
    overlay->showMaintenanceLoading(tr("正在准备修复…"));
    this->window()->close();
    if (!service->performStartupFullSync() && !connections->all.isEmpty()) {
        // Not started and nothing reported: say so rather than leave the
        // handlers waiting for somebody else's sync.
        finish(tr("正在同步数据，请等待当前同步完成后再修复。"));
    }
}

void AdvancedSettingsPage::onRepairImagesClicked()
{
    const QString title = tr("修复图片");
    RepairTargets targets;
    if (!findRepairTargets(title, tr("请先登录后再进行图片修复。"), true, &targets))
        return;
    MainWindow *window = targets.window;
    const QPointer<MainWindowOverlayController> overlay = targets.overlay;
    ImageDownloadService *images = targets.images;
    ImageFileManager *store = ImageFileManager::instance();
    if (images->isDownloading()) {
        inform(title, tr("正在同步图片，请等待当前下载完成后再修复。"));
        return;
    }
    if (!confirm(title, tr("此操作会重新下载缺失或损坏的图片，用于修复显示不全的图片。\n"
                           "您的话术内容不会受影响。修复需要联网，过程中请勿关闭程序。")))
        return;
    const QStringList names = collectReferencedImageFileNames();
    if (names.isEmpty()) {
        inform(title, tr("当前没有需要修复的图片。"));
        return;
    }

    QStringList wanted;
    QHash<QString, QString> setAside;  // name -> quarantined copy
    int refused = 0;
    for (const QString &name : names) {
        // A name from the library is data: only a stored image name is
        // looked up, moved or fetched.
        if (!ImageFileManager::isStoredImageName(name)) {
            ++refused;
            qWarning().noquote() << "AdvancedSettingsPage - 跳过无效图片名:" << name.left(120);
            continue;
        }
        if (store->imageExists(name)) {
            if (isGoodImage(store, name))
                continue;
            const QString copy = moveAside(name);
            if (copy.isEmpty()) {
                qWarning().noquote() << "AdvancedSettingsPage - 无法移出损坏图片:" << name;
                continue;
            }
            setAside.insert(name, copy);
        }
        wanted << name;
    }
    if (wanted.isEmpty()) {
        inform(title, refused ? tr("本地图片完整，无需修复（%1 个无效的图片名已跳过）。").arg(refused)
                              : tr("本地图片完整，无需修复。"));
        return;
    }

    const QPointer<MainWindow> mainWindow(window);
    auto connections = std::make_shared<RepairConnections>();
    // A copy set aside comes back when no good file replaced it.
    const auto restore = [setAside] {
        ImageFileManager *files = ImageFileManager::instance();
        for (auto it = setAside.constBegin(); it != setAside.constEnd(); ++it) {
            if (files && !files->imageExists(it.key()))
                QFile::rename(it.value(), QDir(files->getImageDirectory()).filePath(it.key()));
        }
    };
    const auto finish = repairFinisher(mainWindow, overlay, connections);
    const int total = wanted.size();
    connections->all << connect(images, &ImageDownloadService::imageDownloadProgress, window,
                                [overlay, total](int done, int, const QString &) {
                                    if (overlay)
                                        overlay->setMaintenanceMessage(tr("正在修复图片 %1/%2…").arg(done).arg(total));
                                });
    connections->all << connect(images, &ImageDownloadService::imageDownloadCompleted, window, [finish, wanted, restore] {
        // The download ends also when some files could not be fetched:
        // count what is readable now.
        int repaired = 0;
        ImageFileManager *files = ImageFileManager::instance();
        for (const QString &name : wanted) {
            if (files && isGoodImage(files, name))
                ++repaired;
        }
        restore();
        if (repaired == wanted.size())
            finish(tr("图片修复完成，已重新下载 %1 张图片").arg(repaired));
        else
            finish(tr("图片修复未完成：已重新下载 %1 张，%2 张仍无法读取").arg(repaired).arg(wanted.size() - repaired));
    });
    connections->all << connect(images, &ImageDownloadService::imageDownloadFailed, window,
                                [finish, restore](const QString &error) {
                                    restore();
                                    finish(tr("图片修复失败：%1").arg(error));
                                });
    overlay->showMaintenanceLoading(tr("正在修复图片…"));
    this->window()->close();
    if (!images->downloadImages(wanted) && !connections->all.isEmpty()) {
        restore();
        finish(tr("图片修复失败：%1").arg(tr("下载未能开始")));
    }
}
