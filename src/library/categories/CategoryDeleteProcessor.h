#pragma once

#include "cloud/ApiManager.h"
#include "core/Category.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

class CategoryModel;
class CloudService;
class DatabaseManager;
class ScriptModel;

// Deletes one second-level category with all its scripts: the cloud first
// (DELETE /api/v1/categories), then the local store, then the new sort
// orders the cloud reports for the categories behind it. One deletion at a
// time; the outcome arrives exactly once per started deletion as
// deleteCompleted.
//
// The reply is the one of this deletion's own request (matched by request
// id, not by endpoint), and the local step removes the category that was
// asked for: a reply naming another category is refused, and one naming
// none still deletes the requested one.
class CategoryDeleteProcessor : public QObject
{
    Q_OBJECT

public:
    struct AffectedCategory {
        int cloudId = 0;
        int sortOrder = 0;
        QString updatedAt;
    };

    struct DeleteResult {
        bool success = false;
        QString message;                  // failure text for the user; empty on success
        int deletedCategoryCloudId = 0;   // the cloud id that was deleted (the requested one)
        QString deletedCategoryName;
        int deletedCategorySortOrder = 0;
        int deletedScriptsCount = 0;
        QString operation;
        QString deletedAt;
        QList<AffectedCategory> affectedCategories;
        int deletedCategoryId = 0;        // local id of the requested category
    };

    explicit CategoryDeleteProcessor(QObject *parent = nullptr);
    ~CategoryDeleteProcessor() override;

    void setDatabaseManager(DatabaseManager *databaseManager) { m_databaseManager = databaseManager; }
    void setCloudService(CloudService *cloudService) { m_cloudService = cloudService; }
    void setCategoryModel(CategoryModel *categoryModel) { m_categoryModel = categoryModel; }
    void setScriptModel(ScriptModel *scriptModel) { m_scriptModel = scriptModel; }
    // The client the request goes through; ApiManager::instance() by default.
    void setApiManager(ApiManager *api) { m_api = api; }

    bool isBusy() const { return m_requestId != 0; }

    // Starts the deletion; the outcome arrives by deleteCompleted. Reads the
    // record's local id and cloud id.
    void deleteCategory(const Category &category);

    // Checks a reply envelope and fills the result from it; false with
    // *error set when the envelope is refused.
    static bool readReply(const QJsonObject &envelope, DeleteResult *result, QString *error);

signals:
    void deleteProgress(const QString &stage, const QString &message);
    void deleteCompleted(const CategoryDeleteProcessor::DeleteResult &result);
    void categoriesChanged();
    void scriptsChanged();

private:
    void onReply(const ApiManager::Outcome &outcome);
    void finish(const DeleteResult &result);
    bool deleteLocally(const DeleteResult &result);
    bool renumberAffected(const QList<AffectedCategory> &affected);

    // Borrowed; they outlive the processor (their owner creates it).
    DatabaseManager *m_databaseManager = nullptr;
    CloudService *m_cloudService = nullptr;
    CategoryModel *m_categoryModel = nullptr;
    ScriptModel *m_scriptModel = nullptr;
    QPointer<ApiManager> m_api;
    ApiManager::RequestId m_requestId = 0;
    int m_userId = 0;   // the account whose library the deletion is for
    Category m_category;
};

Q_DECLARE_METATYPE(CategoryDeleteProcessor::DeleteResult)
