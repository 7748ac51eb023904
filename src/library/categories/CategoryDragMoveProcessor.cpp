#include "library/categories/CategoryDragMoveProcessor.h"

#include "cloud/ApiManager.h"
#include "core/DeviceIdManager.h"
#include "platform/Timer.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QEventLoop>
#include <QJsonArray>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

CategoryDragMoveProcessor::CategoryDragMoveProcessor(QObject *parent)
    : QObject(parent)
{
}

void CategoryDragMoveProcessor::sendBatchSortRequest(const QJsonObject &request)
{
    QJsonObject body = request;
    if (!body.contains(QStringLiteral("device_id"))) {
        QString deviceId = DeviceIdManager::instance()->deviceId();
        if (deviceId.isEmpty()) {
            qWarning() << "CategoryDragMoveProcessor: 无法获取设备ID";
            deviceId = QStringLiteral("unknown_device");
        }
        body.insert(QStringLiteral("device_id"), deviceId);
    }
    if (!body.contains(QStringLiteral("categories"))) {
        qWarning() << "CategoryDragMoveProcessor: 请求缺少categories字段";
    } else {
        const QJsonArray categories = body.value(QStringLiteral("categories")).toArray();
        for (int i = 0; i < categories.size(); ++i) {
            const QJsonObject entry = categories.at(i).toObject();
            if (!entry.contains(QStringLiteral("cloud_id")) || !entry.contains(QStringLiteral("sort_order")))
                qWarning() << "CategoryDragMoveProcessor: 分类" << i << "缺少必要字段";
        }
    }

    bool success = false;
    QString error;
    QJsonArray affected;

    ApiManager *api = ApiManager::instance();
    const ApiManager::RequestId id = api->sendRequest(ApiManager::SortCategories, ApiManager::Post, body);
    if (id != 0) {
        QEventLoop loop;
        tivra::platform::Timer timer;
        timer.setSingleShot(true);
        bool answered = false;
        connect(&timer, &tivra::platform::Timer::timeout, &loop, [&] {
            error = tr("批量排序请求超时");
            loop.quit();
        });
        // The reply of this request only, recognised by its id; the guard
        // drops it when it arrives after the wait has ended.
        QObject guard;
        api->whenFinished(id, &guard, [&](const ApiManager::Outcome &outcome) {
            answered = true;
            if (outcome.httpStatus == 200 && outcome.error.isEmpty()) {
                const int code = outcome.code(0);
                if (code != 1 && code != 200) {
                    const QString msg = outcome.message();
                    qWarning() << "CategoryDragMoveProcessor: 服务器返回错误，代码:" << code << "消息:" << msg;
                    error = msg.isEmpty() ? tr("服务器处理失败") : msg;
                } else {
                    const QJsonObject data = outcome.data();
                    if (data.contains(QStringLiteral("affected_categories")))
                        affected = data.value(QStringLiteral("affected_categories")).toArray();
                    success = true;
                }
            } else {
                qWarning().noquote() << "CategoryDragMoveProcessor: 网络请求失败" << " httpStatus=" << outcome.httpStatus
                                     << " rawError=" << outcome.error;
                error = outcome.error.isEmpty() ? tr("网络异常，请稍后重试") : outcome.error;
            }
            loop.quit();
        });
        timer.start(kReplyTimeoutMs);
        if (!answered)
            loop.exec();
        timer.stop();
        // A request still in flight is given up: its late reply must not be
        // taken for the answer of a later call.
        if (!answered)
            api->abortRequest(id);
    }

    if (!success) {
        emit reorderDone(false, error.isEmpty() ? tr("批量排序失败") : error);
        return;
    }
    if (affected.isEmpty()) {
        emit reorderDone(true, tr("分类批量排序成功"));
        return;
    }
    if (!DatabaseManager::instance()) {
        qWarning() << "CategoryDragMoveProcessor: 无法获取数据库管理器实例";
        emit reorderDone(false, tr("云端排序成功，但本地数据库更新失败"));
        return;
    }
    if (!writeLocally(affected)) {
        emit reorderDone(false, tr("云端排序成功，但本地数据库更新失败"));
        return;
    }
    emit reorderDone(true, tr("分类批量排序成功"));
}

bool CategoryDragMoveProcessor::writeLocally(const QJsonArray &affected)
{
    // All rows or none: a half-written order would show categories with
    // duplicate positions until the next sync.
    QSqlDatabase db = DatabaseManager::instance()->database();
    if (!db.transaction()) {
        qWarning() << "CategoryDragMoveProcessor: 开启事务失败" << db.lastError().text();
        return false;
    }
    bool allWritten = true;
    QSqlQuery query(db);
    for (const QJsonValue &value : affected) {
        const QJsonObject entry = value.toObject();
        const qint64 cloudId = entry.value(QStringLiteral("cloud_id")).toVariant().toLongLong();
        // A missing cloud id reads as 0, which every local-only category
        // carries: such an entry must not touch them.
        if (cloudId < 1) {
            qWarning() << "CategoryDragMoveProcessor: 更新分类排序失败:" << "cloud_id:" << cloudId << "错误:"
                       << "无效的云端ID";
            allWritten = false;
            continue;
        }
        query.prepare(QStringLiteral("UPDATE categories SET sort_order = ?, updated_at = ? WHERE cloud_id = ?"));
        query.addBindValue(entry.value(QStringLiteral("sort_order")).toInt());
        query.addBindValue(entry.value(QStringLiteral("updated_at")).toString());
        query.addBindValue(cloudId);
        if (!query.exec()) {
            qWarning() << "CategoryDragMoveProcessor: 更新分类排序失败:" << "cloud_id:" << cloudId << "错误:"
                       << query.lastError().text();
            allWritten = false;
        }
    }
    if (!allWritten) {
        db.rollback();
        qWarning() << "CategoryDragMoveProcessor: 部分分类的本地数据库更新失败";
        return false;
    }
    if (!db.commit()) {
        qWarning() << "CategoryDragMoveProcessor: 提交事务失败" << db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}
