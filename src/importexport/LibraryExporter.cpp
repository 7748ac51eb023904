#include "importexport/LibraryExporter.h"

#include "app/MainWindow.h"
#include "cloud/sync/SyncManager.h"
#include "cloud/sync/SyncService.h"
#include "core/CustomMessageBox.h"
#include "importexport/ImportAccount.h"
#include "importexport/ImportExportTexts.h"
#include "importexport/TivraBackupHandler.h"
#include "importexport/XLSXImporter.h"
#include "storage/DatabaseManager.h"

#include <QApplication>
#include <QDebug>
#include <QEventLoop>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <memory>

LibraryExporter::LibraryExporter(DatabaseManager *database, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_findSync(&LibraryExporter::mainWindowSyncService)
{
}

LibraryExporter::~LibraryExporter()
{
    if (m_box)
        m_box->deleteLater();
}

void LibraryExporter::setSyncServiceFinder(std::function<SyncService *()> finder)
{
    m_findSync = std::move(finder);
}

SyncService *LibraryExporter::mainWindowSyncService()
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (auto *main = qobject_cast<MainWindow *>(w))
            return main->syncManager() ? main->syncManager()->syncService() : nullptr;
    }
    return nullptr;
}

void LibraryExporter::reportProgress(int current, int total, const QString &text)
{
    if (m_box) {
        m_box->setText(text);
        m_box->setProgress(total > 0 ? current * 100 / total : 0, 100);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    emit operationProgress(current, total, text);
}

LibraryExporter::Result LibraryExporter::exportData(const ExportOptions &options, QWidget *parent)
{
    m_result = Result();
    if (m_box)
        m_box->deleteLater();
    if (m_showBox) {
        m_box = new CustomMessageBox(CustomMessageBox::Information, tr("导出中..."), tr("导出中..."), 0, parent);
        m_box->setWindowModality(Qt::WindowModal);
        m_box->setProgressVisible(true);
        m_box->setProgress(0, 100);
        m_box->show();
    }
    // A folder that cannot take the file is told before anything is done,
    // with the path and the reason.
    const QString unwritable = ImportExportTexts::writeProblem(options.filePath);
    if (!unwritable.isEmpty())
        m_result.message = ImportExportTexts::cannotWrite(options.filePath, unwritable);
    if (unwritable.isEmpty() && syncBeforeExport()) {
        if (m_box)
            m_box->setText(tr("导出中..."));
        auto forward = [this](int current, int total, const QString &text) { reportProgress(current, total, text); };
        bool known = true;
        bool success = false;
        QString message;
        QStringList errors;
        // Both writers' records carry the same fields in the same order.
        auto take = [&](const auto &r) {
            success = r.success;
            message = r.message;
            errors = r.errors;
            m_result.categories = r.categoryCount;
            m_result.scripts = r.scriptCount;
            m_result.frequentPhrases = r.frequentPhraseCount;
            m_result.images = r.imageCount;
        };
        if (options.format == BackupFile) {
            TivraBackupHandler handler(m_database);
            handler.setProgressCallback(forward);
            take(handler.exportBackup({options.filePath, options.categoryIds}));
        } else if (options.format == Workbook) {
            XLSXImporter writer(m_database);
            writer.setProgressCallback(forward);
            take(writer.exportToXLSX({options.filePath, options.categoryIds}));
        } else {
            known = false;
        }
        m_result.success = known && success;
        if (m_result.success) {
            m_result.message = tr("导出了 %1")
                                   .arg(ImportExportTexts::counts(m_result.categories, m_result.scripts,
                                                                  m_result.frequentPhrases));
            m_result.errors = errors;
        } else if (known) {
            // The folder may have turned unwritable meanwhile (or the disk
            // full): then that is the reason, not the writer's own words.
            const QString problem = ImportExportTexts::writeProblem(options.filePath);
            m_result.message = problem.isEmpty() ? message : ImportExportTexts::cannotWrite(options.filePath, problem);
            m_result.errors = errors;
        }
    }
    if (m_box) {
        m_box->accept();
        m_box->deleteLater();
        m_box.clear();
    }
    emit operationCompleted(m_result);
    return m_result;
}

bool LibraryExporter::syncBeforeExport()
{
    if (!ImportAccount::current().loggedIn)
        return true;
    SyncService *service = m_findSync ? m_findSync() : nullptr;
    if (!service)
        return true;
    if (m_box) {
        m_box->setText(tr("正在从云端同步最新数据..."));
        m_box->setProgress(0, 100);
    }
    // The handlers share their state with the wait, not its stack: a queued
    // signal delivered after the wait ended finds the state and does nothing.
    struct Wait
    {
        QEventLoop loop;
        bool done = false;
        bool ok = false;
        QString error; // the sync's reason when it failed
    };
    auto wait = std::make_shared<Wait>();
    auto finish = [wait](bool ok) {
        if (wait->done)
            return;
        wait->done = true;
        wait->ok = ok;
        wait->loop.quit();
    };
    QList<QMetaObject::Connection> connections;
    connections << connect(service, &SyncService::fullSyncProgress, this, [this](const QString &text) {
        if (m_box)
            m_box->setText(text);
    }, Qt::QueuedConnection);
    connections << connect(service, &SyncService::fullSyncCompleted, this, [finish] { finish(true); },
                           Qt::QueuedConnection);
    connections << connect(service, &SyncService::fullSyncFailed, this, [finish, wait](const QString &error) {
        qWarning().noquote() << "[ImportExport] Pre-export cloud sync failed:" << error;
        if (!wait->done)
            wait->error = error.trimmed();
        finish(false);
    }, Qt::QueuedConnection);
    // The wait is bounded: a sync that never ends must not hold the export
    // (and the window behind its box) for ever.
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &wait->loop, &QEventLoop::quit);
    timeout.start(m_syncTimeoutMs);
    if (!service->isSyncInProgress())
        service->performSync();
    if (!wait->done)
        wait->loop.exec();
    const bool signalled = wait->done;
    wait->done = true;
    for (const QMetaObject::Connection &c : std::as_const(connections))
        disconnect(c);
    const bool ok = wait->ok;
    if (!ok) {
        if (!signalled)
            qWarning() << "[ImportExport] Pre-export sync: quit without fullSyncCompleted/fullSyncFailed (possible "
                          "stuck state)";
        m_result.success = false;
        m_result.message = tr("云端同步失败，已取消导出，请稍后重试") + QLatin1Char('\n')
                           + tr("原因：%1").arg(signalled ? (wait->error.isEmpty() ? tr("未知错误")
                                                                                : ImportExportTexts::serverReason(wait->error))
                                                         : tr("云端同步没有在限定时间内结束"));
    }
    return ok;
}

QJsonArray LibraryExporter::getCategories() const
{
    QJsonArray result;
    if (!m_database)
        return result;
    QSqlQuery q(m_database->database());
    // With its group's name: categories of the same name under two groups are
    // told apart by it.
    if (!q.exec(QStringLiteral("SELECT c.id, c.name, c.color, c.sort_order, g.name FROM categories c"
                               " LEFT JOIN category_groups g ON g.id = c.group_id ORDER BY c.sort_order, c.id"))) {
        qWarning().noquote() << "Failed to get categories:" << q.lastError().text();
        return result;
    }
    while (q.next())
        result.append(QJsonObject{{QStringLiteral("id"), q.value(0).toInt()},
                                  {QStringLiteral("name"), q.value(1).toString()},
                                  {QStringLiteral("color"), q.value(2).toString()},
                                  {QStringLiteral("sort_order"), q.value(3).toInt()},
                                  {QStringLiteral("group_name"), q.value(4).toString()}});
    return result;
}

int LibraryExporter::countFrequentPhrases() const
{
    if (!m_database || !m_database->isInitialized())
        return 0;
    QSqlQuery q(m_database->database());
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM frequent_phrases")) && q.next())
        return q.value(0).toInt();
    return 0;
}

bool LibraryExporter::generateImportTemplate(const QString &filePath)
{
    return XLSXImporter::writeImportTemplate(filePath);
}
