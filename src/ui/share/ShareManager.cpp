#include "ui/share/ShareManager.h"

#include "app/MainWindow.h"
#include "cloud/ApiManager.h"
#include "cloud/ShareService.h"
#include "cloud/sync/ImageDownloadService.h"
#include "cloud/sync/CloudDownloader.h"
#include "cloud/sync/SyncManager.h"
#include "cloud/sync/SyncService.h"
#include "core/DeviceIdManager.h"
#include "library/categories/CategoryManager.h"
#include "platform/Platform.h"
#include "sending/ScriptController.h"
#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"
#include "ui/share/ShareReceiveDialog.h"
#include "ui/share/ShareSendDialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <limits>

namespace {

ShareManager::ModalRunner &modalRunner()
{
    static ShareManager::ModalRunner runner;
    return runner;
}

tivra::platform::Clock &platformClock()
{
    return tivra::platform::current().clock();
}

// A cloud id of the import reply: a JSON number or a text of decimal digits
// that fits a signed 32-bit integer; 0 for anything else.
int cloudIdOf(const QJsonValue &value)
{
    qint64 id = 0;
    if (value.isString()) {
        bool ok = false;
        id = value.toString().toLongLong(&ok);
        if (!ok)
            return 0;
    } else if (value.isDouble()) {
        const double number = value.toDouble();
        if (number != static_cast<double>(static_cast<qint64>(number)))
            return 0;
        id = static_cast<qint64>(number);
    } else {
        return 0;
    }
    if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(id);
}

bool isPersonalGroup(const CategoryGroup &group)
{
    return group.teamId <= 0;
}

} // namespace

ShareManager::ShareManager(QObject *parent)
    : QObject(parent)
{
}

ShareManager::~ShareManager() = default;

void ShareManager::setModalRunner(ModalRunner runner)
{
    modalRunner() = std::move(runner);
}

void ShareManager::setMainWindow(MainWindow *window)
{
    m_mainWindow = window;
}

void ShareManager::setShareService(ShareService *service)
{
    m_shareService = service;
    if (!service)
        return;
    connect(service, &ShareService::shareCodeCreated, this, &ShareManager::onShareCodeCreated);
    connect(service, &ShareService::shareCategoriesRetrieved, this, &ShareManager::onShareCategoriesRetrieved);
    connect(service, &ShareService::shareImportCompleted, this, &ShareManager::onShareImportCompleted);
    connect(service, &ShareService::shareOperationFailed, this, &ShareManager::onShareOperationFailed);
}

// ---------------------------------------------------------------- sending --

void ShareManager::showShareSendDialog(const QList<int> &categoryIds, const QString &categoryName)
{
    if (!m_shareService || categoryIds.isEmpty())
        return;
    auto *dialog = new ShareSendDialog(m_mainWindow);
    dialog->setCategories(categoryIds);
    if (!categoryName.isEmpty())
        dialog->setCategoryName(categoryName);
    const QPointer<ShareService> service = m_shareService;
    connect(dialog, &ShareSendDialog::shareRequested, dialog, [service, categoryIds] {
        if (service)
            service->createShareCode(categoryIds);
    });
    connect(this, &ShareManager::shareCodeGenerated, dialog, &ShareSendDialog::showShareCode);
    // A failed request is shown in the dialog, which offers the button again.
    connect(m_shareService, &ShareService::shareOperationFailed, dialog, &ShareSendDialog::showShareFailed);

    if (modalRunner())
        modalRunner()(dialog);
    else
        dialog->exec();
    dialog->deleteLater();
}

void ShareManager::onShareCodeCreated(const QString &shareCode, const QJsonArray &categories, int totalCount)
{
    emit shareCodeGenerated(shareCode, categories, totalCount);
}

// -------------------------------------------------------------- receiving --

void ShareManager::showShareReceiveDialog()
{
    if (!m_shareService)
        return;
    auto *dialog = new ShareReceiveDialog(m_mainWindow);
    m_currentReceiveDialog = dialog;
    ShareService *service = m_shareService;
    connect(dialog, &ShareReceiveDialog::shareCodeEntered, dialog, [dialog, service](const QString &code) {
        dialog->showError(QString());
        service->getShareCategories(code);
    });
    connect(service, &ShareService::shareCategoriesRetrieved, dialog,
            [dialog, service](const QString &code, const QJsonArray &categories) {
                dialog->showShareCategories(code, categories, service->creatorUsername());
            });
    connect(service, &ShareService::shareOperationFailed, dialog, [dialog](const QString &error) {
        if (!error.isEmpty())
            dialog->showError(error);
    });
    connect(dialog, &QDialog::finished, dialog, [this, dialog] {
        if (m_currentReceiveDialog == dialog)
            m_currentReceiveDialog = nullptr;
        dialog->deleteLater();
    });
    connect(dialog, &ShareReceiveDialog::importConfirmed, this, &ShareManager::handleImportConfirmed);
    dialog->show();
}

void ShareManager::onShareCategoriesRetrieved(const QString &, const QJsonArray &)
{
    // The receive dialog takes the look-up through its own connection.
}

void ShareManager::handleImportConfirmed(const QString &shareCode)
{
    if (!m_shareService)
        return;
    // A sync writes the same tables on the same connection: the import would
    // take its writes into its transaction. It waits until the sync is over.
    if (m_mainWindow && m_mainWindow->syncManager() && m_mainWindow->syncManager()->isSyncing()) {
        if (m_currentReceiveDialog) {
            m_currentReceiveDialog->resetImportButton();
            m_currentReceiveDialog->showError(tr("正在同步数据，请同步完成后再导入"));
        }
        return;
    }
    const QString deviceId = DeviceIdManager::instance() ? DeviceIdManager::instance()->deviceId() : QString();
    // The account whose library the import writes.
    DatabaseManager *databaseManager = DatabaseManager::instance();
    m_importUserId = databaseManager && databaseManager->isInitialized() ? databaseManager->currentUserId() : -1;
    beginShareImportUi(tr("正在从云端导入，请稍候…"));
    m_shareService->importSharedData(shareCode, deviceId);
}

// ------------------------------------------------------------ local import --

void ShareManager::onShareImportCompleted(const QJsonObject &importResults)
{
    const QJsonArray imported = importResults.value(QStringLiteral("imported_categories")).toArray();
    const LocalImport result = importLocally(imported);
    m_importUserId = -1;
    if (!result.failure.isEmpty()) {
        // The share is already in the account (its code is spent): a sync
        // brings it down instead of a second import.
        const bool sync = !result.accountChanged;
        const QString text =
            sync ? result.failure + QLatin1Char('\n') + tr("分享已导入到您的云端账号，正在同步到本机。") : result.failure;
        const QPointer<MainWindow> window = m_mainWindow;
        scheduleShareImportUiEnd([this, text, window, sync] {
            if (m_currentReceiveDialog) {
                m_currentReceiveDialog->resetImportButton();
                m_currentReceiveDialog->showError(text);
            }
            if (window && sync)
                window->onSyncRequested();
        });
        return;
    }
    reloadCategoryStrip(result.lastImportedId);
    finishShareImportSuccess(
        tr("导入完成！\n\n成功导入 %1 个分类，%2 个话术。").arg(result.categories).arg(result.scripts));
}

ShareManager::LocalImport ShareManager::importLocally(const QJsonArray &imported)
{
    LocalImport result;
    DatabaseManager *databaseManager = DatabaseManager::instance();
    if (!databaseManager || !databaseManager->isInitialized()) {
        qWarning() << "ShareManager::onShareImportCompleted - DatabaseManager is null!";
        result.failure = tr("导入失败：数据库管理器未初始化");
        return result;
    }

    // What the cloud created; an id that cannot be a category's is left out
    // (a row without a usable cloud id could never sync; the next sync brings
    // the category down with its real id).
    QList<FetchedCategory> categories;
    for (const QJsonValue &value : imported) {
        const QJsonObject category = value.toObject();
        FetchedCategory entry;
        entry.name = category.value(QStringLiteral("name")).toString();
        entry.cloudId = cloudIdOf(category.value(QStringLiteral("id")));
        if (entry.cloudId < 1) {
            qWarning() << "ShareManager::onShareImportCompleted - 跳过云端ID无效的分类:" << entry.name
                       << category.value(QStringLiteral("id"));
            continue;
        }
        categories << entry;
    }

    // First every category's scripts, with nothing written while the replies
    // are awaited: no transaction stays open across the waits, so writes of
    // other parts of the program in the meantime are never taken into this
    // import's transaction or undone by its rollback.
    for (FetchedCategory &category : categories) {
        updateShareImportStatus(tr("正在同步分类：%1").arg(category.name));
        category.fetched = fetchCategoryScripts(&category);
        if (!category.fetched)
            qWarning() << "ShareManager::onShareImportCompleted - Failed to download scripts for category:"
                       << category.name;
    }

    // The store may belong to another account by now: its library is not
    // this import's to change.
    if (!databaseManager->isInitialized()
        || (m_importUserId >= 0 && databaseManager->currentUserId() != m_importUserId)) {
        qWarning() << "ShareManager::onShareImportCompleted - 导入期间账号已切换，本地不写入";
        result.failure = tr("导入失败：导入期间账号已切换");
        result.accountChanged = true;
        return result;
    }

    // Then one short transaction without waits: all categories and their
    // scripts, or nothing.
    DatabaseTransaction transaction(databaseManager);
    if (!transaction.isActive()) {
        qWarning() << "ShareManager::onShareImportCompleted - Failed to begin database transaction";
        result.failure = tr("导入失败：数据库事务失败");
        return result;
    }
    const ImportTargetGroup target = resolveImportTargetGroup(m_mainWindow, databaseManager);
    if (target.groupId < 1) {
        qWarning() << "ShareManager::onShareImportCompleted - 无法确定目标一级分组";
        result.failure = tr("导入失败：无法确定目标一级分组");
        return result;  // the transaction rolls back
    }

    QSqlDatabase db = databaseManager->database();
    int baseSortOrder = 0;
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT COALESCE(MAX(sort_order), 0) FROM categories WHERE group_id = ?"));
        query.addBindValue(target.groupId);
        if (query.exec() && query.next())
            baseSortOrder = query.value(0).toInt();
    }

    CloudDownloader writer;
    writer.setDatabaseManager(databaseManager);
    const QString now = QDateTime::fromMSecsSinceEpoch(platformClock().wallMs()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    int lastImportedId = 0;
    for (const FetchedCategory &category : std::as_const(categories)) {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO categories (name, color, group_id, sort_order, created_at, updated_at,"
                                      " cloud_id, team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        insert.addBindValue(category.name);
        insert.addBindValue(QStringLiteral("#4D6BFE"));
        insert.addBindValue(target.groupId);
        insert.addBindValue(baseSortOrder + result.categories + 1);
        insert.addBindValue(now);
        insert.addBindValue(now);
        insert.addBindValue(category.cloudId);
        insert.addBindValue(target.teamId);
        if (!insert.exec()) {
            qWarning() << "ShareManager::onShareImportCompleted - Failed to create local category:"
                       << insert.lastError().text();
            result.failure = tr("导入失败：创建本地分类失败");
            return result;
        }
        const int localId = insert.lastInsertId().toInt();
        if (category.fetched) {
            const QString failure = writer.writeFetchedCategoryScripts(localId, category.scripts, category.replyCategoryId);
            if (!failure.isEmpty()) {
                qWarning().noquote() << "ShareManager::onShareImportCompleted - 写入分类话术失败:" << category.name
                                     << failure;
                result.failure = tr("导入失败：写入话术失败");
                return result;
            }
            QSqlQuery count(db);
            count.prepare(QStringLiteral("SELECT COUNT(*) FROM scripts WHERE category_id = ?"));
            count.addBindValue(localId);
            if (count.exec() && count.next())
                result.scripts += count.value(0).toInt();
        }
        ++result.categories;
        lastImportedId = localId;
    }

    if (!transaction.commit()) {
        qWarning() << "ShareManager::onShareImportCompleted - Failed to commit database transaction";
        result.failure = tr("导入失败：提交数据库事务失败");
        return result;
    }
    result.lastImportedId = lastImportedId;
    downloadImportedImages(categories);
    return result;
}

bool ShareManager::fetchCategoryScripts(FetchedCategory *category)
{
    ApiManager *api = ApiManager::instance();
    const ApiManager::RequestId id =
        api ? api->sendRequest(ApiManager::Scripts, ApiManager::Get, QJsonObject(), {},
                               {{QStringLiteral("category_id"), QString::number(category->cloudId)}})
            : 0;
    if (id == 0)
        return false;
    QEventLoop loop;
    bool finished = false;
    bool success = false;
    // This request's own reply, whatever else of the endpoint is in flight.
    api->whenFinished(id, &loop, [&](const ApiManager::Outcome &outcome) {
        finished = true;
        if (outcome.reportedStatus() == 200) {
            const QJsonObject payload = outcome.envelope.value(QStringLiteral("data")).toObject();
            category->scripts = payload.value(QStringLiteral("data")).toArray();
            category->replyCategoryId = cloudIdOf(payload.value(QStringLiteral("category_id")));
            success = true;
        } else {
            qWarning().noquote() << "ShareManager - Failed to download scripts for category"
                                 << category->name + QStringLiteral(":") << outcome.error;
        }
        loop.quit();
    });
    // A reply that never comes must not hold the overlay.
    platformClock().singleShot(kCategoryDownloadTimeoutMs, &loop, [&] {
        if (finished)
            return;
        qWarning().noquote() << "ShareManager - 下载分类话术超时:" << category->name;
        api->abortRequest(id);
        finished = true;
        loop.quit();
    });
    if (!finished)
        loop.exec();
    return success;
}

void ShareManager::downloadImportedImages(const QList<FetchedCategory> &categories)
{
    ImageDownloadService *images = nullptr;
    if (m_mainWindow && m_mainWindow->syncManager() && m_mainWindow->syncManager()->syncService())
        images = m_mainWindow->syncManager()->syncService()->imageDownloadService();
    if (!images)
        return;
    QList<QJsonObject> scripts;
    for (const FetchedCategory &category : categories) {
        for (const QJsonValue &value : category.scripts) {
            if (value.isObject())
                scripts.append(value.toObject());
        }
    }
    if (scripts.isEmpty())
        return;
    // The rows are committed; the files follow (the script list shows a
    // placeholder until an image is there).
    images->collectScriptImageFiles(scripts);
}

void ShareManager::reloadCategoryStrip(int lastImportedId)
{
    CategoryManager *categories = m_mainWindow ? m_mainWindow->categoryManager() : nullptr;
    if (!categories)
        return;
    if (lastImportedId >= 1) {
        categories->loadCategoriesSelecting(lastImportedId);
        return;
    }
    categories->loadCategories();
    const QPointer<MainWindow> window = m_mainWindow;
    QTimer::singleShot(100, this, [window] {
        if (window)
            window->refreshCurrentScripts();
    });
}

ShareManager::ImportTargetGroup ShareManager::resolveImportTargetGroup(MainWindow *window,
                                                                        DatabaseManager *databaseManager)
{
    // The cloud puts an imported share into the receiver's personal library,
    // so the local rows go into a personal group too.
    ImportTargetGroup result;
    CategoryManager *categories = window ? window->categoryManager() : nullptr;
    ScriptController *controller = window ? window->scriptController() : nullptr;
    if (categories && controller) {
        const QList<CategoryGroup> groups = controller->categoryModel()->getAllCategoryGroups();
        const int current = categories->currentGroupId();
        for (const CategoryGroup &group : groups) {
            if (group.id == current && current >= 1 && isPersonalGroup(group)
                && !controller->isAiTempCategoryGroup(current))
                result.groupId = current;
        }
        for (int i = 0; result.groupId < 1 && i < groups.size(); ++i) {
            if (isPersonalGroup(groups.at(i)) && !controller->isAiTempCategoryGroup(groups.at(i).id))
                result.groupId = groups.at(i).id;
        }
        if (result.groupId < 1) {
            const int fallback = controller->getDefaultCategoryGroupId();
            if (fallback >= 1)
                result.groupId = fallback;
        }
    }
    if (result.groupId < 1 && databaseManager) {
        QSqlQuery query(databaseManager->database());
        query.prepare(QStringLiteral("SELECT id FROM category_groups WHERE (team_id IS NULL OR team_id <= 0)"
                                     " AND TRIM(name) <> ? ORDER BY sort_order ASC, id ASC LIMIT 1"));
        query.addBindValue(CategoryModel::aiTempGroupName());
        if (query.exec() && query.next())
            result.groupId = query.value(0).toInt();
    }
    if (result.groupId >= 1 && databaseManager) {
        QSqlQuery query(databaseManager->database());
        query.prepare(QStringLiteral("SELECT team_id FROM category_groups WHERE id = ?"));
        query.addBindValue(result.groupId);
        if (query.exec() && query.next() && !query.value(0).isNull() && query.value(0).toInt() >= 1)
            result.teamId = query.value(0).toInt();
    }
    if (result.teamId.isNull())
        result.teamId = QVariant(QMetaType::fromType<int>());
    return result;
}

// -------------------------------------------------------------- failures --

void ShareManager::onShareOperationFailed(const QString &error)
{
    const auto report = [this, error] {
        if (!m_currentReceiveDialog)
            return;
        m_currentReceiveDialog->resetImportButton();
        if (!error.isEmpty())
            m_currentReceiveDialog->showError(error);
    };
    if (m_importUiActive)
        scheduleShareImportUiEnd(report);
    else
        report();
}

// -------------------------------------------------------------- import UI --

void ShareManager::beginShareImportUi(const QString &message)
{
    m_importUiActive = true;
    m_importUiShownAtMs = platformClock().monotonicMs();
    if (m_mainWindow)
        m_mainWindow->showShareImportOverlay(message);
    if (m_currentReceiveDialog)
        m_currentReceiveDialog->setImportInProgress(true);
    qInfo().noquote() << "[ShareImport][Status]" << message;
}

void ShareManager::updateShareImportStatus(const QString &message)
{
    if (message.isEmpty())
        return;
    qInfo().noquote() << "[ShareImport][Status]" << message;
    if (m_mainWindow)
        m_mainWindow->updateShareImportOverlay(message);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ShareManager::hideShareImportUi()
{
    if (!m_importUiActive)
        return;
    m_importUiActive = false;
    m_importUiShownAtMs = -1;
    if (m_mainWindow)
        m_mainWindow->hideShareImportOverlay();
    if (m_currentReceiveDialog)
        m_currentReceiveDialog->setImportInProgress(false);
    qInfo().noquote() << "[ShareImport][Status] 导入蒙层已关闭";
}

void ShareManager::runAfterMinimumImportUiTime(std::function<void()> action)
{
    if (m_importUiShownAtMs >= 0) {
        const qint64 elapsed = platformClock().monotonicMs() - m_importUiShownAtMs;
        if (elapsed < kMinimumImportUiMs) {
            platformClock().singleShot(int(kMinimumImportUiMs - elapsed), this, std::move(action));
            return;
        }
    }
    action();
}

void ShareManager::scheduleShareImportUiEnd(std::function<void()> action)
{
    runAfterMinimumImportUiTime([this, action = std::move(action)] {
        hideShareImportUi();
        action();
    });
}

void ShareManager::finishShareImportSuccess(const QString &message)
{
    runAfterMinimumImportUiTime([this, message] {
        qInfo().noquote() << "[ShareImport][Status]" << message;
        if (m_mainWindow)
            m_mainWindow->updateShareImportOverlay(message);
        if (ShareReceiveDialog *dialog = m_currentReceiveDialog) {
            dialog->setImportInProgress(false);
            dialog->resetImportButton();
            dialog->accept();
        }
        platformClock().singleShot(kResultShownMs, this, [this] { hideShareImportUi(); });
    });
}
