#include "cloud/AuthFlowCoordinator.h"

#include "cloud/CloudService.h"
#include "storage/DatabaseManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>

QList<Category> preloadedCategories;

AuthFlowCoordinator::AuthFlowCoordinator(QObject *parent)
    : QObject(parent)
{
}

void AuthFlowCoordinator::prepareAfterLogin()
{
    const CloudService::UserInfo user = CloudService::instance()->currentUser();
    DatabaseManager *database = DatabaseManager::instance();

    // The panel repaints while the file opens, but no click gets through.
    auto repaint = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };

    bool attached = true;
    if (!database->isInitialized()) {
        repaint();
        attached = database->initialize(user.userId, user.username);
    } else if (database->currentUserId() != user.userId) {
        repaint();
        attached = database->reopenForUser(user.userId, user.username);
    }
    if (!attached) {
        qCritical().noquote() << "AuthFlowCoordinator: 本地数据库附着失败 userId=" << user.userId
                              << "username=" << user.username;
        const QString reason = database->userMessage();
        emit failed(reason.isEmpty() ? tr("数据准备失败，请重试") : reason);
        return;
    }
    if (!database->setAsideStorePath().isEmpty())
        emit notice(database->userMessage());

    if (database->hasLocalData()) {
        emit preparingMessage(tr("正在准备数据，请稍等"));
        repaint();
    }
    preloadCategories();
}

void AuthFlowCoordinator::preloadCategories()
{
    DatabaseManager *database = DatabaseManager::instance();
    if (database && database->isInitialized()) {
        preloadedCategories = database->loadAllCategories();
        emit prepared();
        return;
    }
    preloadedCategories.clear();
    emit failed(tr("数据库未初始化，无法加载数据"));
}
