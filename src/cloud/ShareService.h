#pragma once

#include "cloud/ApiManager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class CategoryModel;
class DatabaseManager;

// The network side of sharing categories through a six-digit share code:
// asks the cloud for a code for chosen categories, looks up what a code
// shares, and asks the cloud to import a shared set into the receiving
// user's cloud library. Each outcome is one signal; the share manager shows
// the dialogs and imports the shared categories locally.
//
// Each request's own reply reaches its handler (ApiManager::whenFinished),
// so two requests of the same kind never take each other's reply.
// GUI thread only.
class ShareService : public QObject {
    Q_OBJECT

public:
    explicit ShareService(QObject *parent = nullptr);

    void setApiManager(ApiManager *apiManager);
    void setDatabaseManager(DatabaseManager *databaseManager);
    // The script controller's category model: local category ids to cloud ids.
    void setCategoryModel(CategoryModel *categoryModel);

    // The sharer's user name from the last successful look-up.
    QString creatorUsername() const { return m_creatorUsername; }

    // categoryIds: local ids (at most 100).
    void createShareCode(const QList<int> &categoryIds);
    void getShareCategories(const QString &shareCode);
    void importSharedData(const QString &shareCode, const QString &deviceId);

    // Exactly six ASCII digits.
    static bool isValidShareCode(const QString &shareCode);

signals:
    void shareCodeCreated(const QString &shareCode, const QJsonArray &categories, int totalCount);
    // The code is always empty: the caller keeps the code it asked about.
    void shareCategoriesRetrieved(const QString &shareCode, const QJsonArray &categories);
    void shareImportCompleted(const QJsonObject &importResults);
    void shareOperationFailed(const QString &error);

public slots:
    // Hands a share reply to its handler; replies of other endpoints are ignored.
    void onApiResponse(ApiManager::ApiEndpoint endpoint, int httpStatus, const QJsonObject &envelope,
                       const QString &error);

private:
    QJsonObject buildCreateShareBody(const QList<int> &categoryIds) const;
    int cloudIdForCategory(int localId) const;
    void send(ApiManager::ApiEndpoint endpoint, const QJsonObject &body);


    QPointer<ApiManager> m_apiManager;
    QPointer<DatabaseManager> m_databaseManager;
    QPointer<CategoryModel> m_categoryModel;
    QString m_creatorUsername;
};
