#pragma once

// Scripted stand-ins for the cloud sync handlers, for model tests that must
// run without a cloud. Each records what it was asked and answers as the test
// programs it (by default: the cloud accepts and hands out fresh cloud ids).

#include "cloud/sync/CategorySyncHandler.h"
#include "cloud/sync/FrequentPhraseSyncHandler.h"
#include "cloud/sync/ScriptSyncHandler.h"
#include "cloud/sync/SyncService.h"

#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QVariant>

#include <functional>

namespace tivra::test {

class FakeScriptSyncHandler : public ScriptSyncHandler {
    Q_OBJECT
public:
    using ScriptSyncHandler::ScriptSyncHandler;

    struct SaveResult {
        bool accept = true;
        QString error;              // when refused
        int cloudId = 0;            // 0: next free id (update: the script's own)
        int sortOrder = 0;
        QString createdAt = QStringLiteral("2026-01-01 10:00:00");
        QString updatedAt = QStringLiteral("2026-01-01 10:00:00");
        QJsonArray affectedScripts;
        QVariant teamId;
    };

    // Programs the next save (consumed in order); unprogrammed saves accept.
    QList<SaveResult> nextSaves;
    // What happens on delete: by default the test completes it by hand.
    enum class DeleteMode { Manual, Succeed, Fail };
    DeleteMode deleteMode = DeleteMode::Manual;
    QString deleteError = QStringLiteral("网络异常，请稍后重试");

    // Runs inside every save, where the real handler waits for the cloud
    // with the event loop running (tests switch accounts here, for example).
    std::function<void()> duringSave;

    QList<QPair<Script, bool>> saves;  // script, reorder flag
    QList<QPair<int, int>> deletes;    // local id, cloud id
    int nextCloudId = 1000;

    bool saveScriptToCloud(const Script &script, bool reorder) override;
    void deleteScriptFromCloud(int localId, int cloudId) override;

    // Delivers the outcome of a delete the way the real handler does: later,
    // on the event loop, and only while the model exists.
    void completeDelete(int cloudId, bool success, const QString &error = QString(),
                        const QJsonArray &affected = QJsonArray());
};

class FakeCategorySyncHandler : public CategorySyncHandler {
    Q_OBJECT
public:
    using CategorySyncHandler::CategorySyncHandler;

    struct Result {
        bool accept = true;
        QString error;
        int cloudId = 0;          // 0: next free id (update: the record's own)
        int sortOrder = 0;
        QString createdAt = QStringLiteral("2026-01-01 10:00:00");
        QString updatedAt = QStringLiteral("2026-01-01 10:00:00");
        QVariant teamId;
        int groupLocalId = 0;
    };

    QList<Result> nextResults;       // consumed by every operation, in order
    QList<Category> categorySaves;
    QList<CategoryGroup> groupSaves;
    QList<QPair<int, int>> categoryDeletes;
    QList<QPair<int, int>> groupDeletes;
    QList<QPair<int, int>> moves;          // cloud id, offset
    QList<QPair<int, int>> conversions;    // group cloud id, team id
    int nextCloudId = 500;

    bool saveCategoryToCloud(const Category &category) override;
    bool deleteCategoryFromCloud(int localId, int cloudId) override;
    bool moveCategoryInCloud(int localId, int cloudId, int offset) override;
    bool saveCategoryGroupToCloud(const CategoryGroup &group) override;
    bool deleteCategoryGroupFromCloud(int localId, int cloudId) override;
    bool convertGroupScope(int groupCloudId, int targetTeamId) override;

private:
    Result take();
};

class FakeFrequentPhraseSyncHandler : public FrequentPhraseSyncHandler {
    Q_OBJECT
public:
    using FrequentPhraseSyncHandler::FrequentPhraseSyncHandler;

    struct Operation {
        enum Type { Save, Reorder, Delete, Download } type = Save;
        qint64 requestId = 0;
        int localId = 0;
        int cloudId = 0;
        FrequentPhrase phrase;
        QList<FrequentPhrase> phrases;
    };

    bool ready = true;               // false: calls fail with lastError
    QString notReadyError = QStringLiteral("用户未登录");
    QList<Operation> pending;        // queued, waiting for the test to complete them
    int nextCloudId = 700;

    bool savePhrase(const FrequentPhrase &phrase, int localId, qint64 requestId) override;
    bool reorderPhrases(const QList<FrequentPhrase> &phrases, qint64 requestId) override;
    bool deletePhrase(int localId, int cloudId, qint64 requestId) override;
    bool requestDownload() override;

    // Completes the oldest pending operation with the given outcome.
    void completeNext(bool success, const QString &error = QString());
    void completeAll(bool success, const QString &error = QString());

protected:
    bool ensureReady() override;
};

// A SyncService whose handlers are the fakes above.
class FakeSyncService : public SyncService {
    Q_OBJECT
public:
    explicit FakeSyncService(QObject *parent = nullptr);

    FakeScriptSyncHandler *scripts() const { return m_fakeScripts; }
    FakeCategorySyncHandler *categories() const { return m_fakeCategories; }
    FakeFrequentPhraseSyncHandler *phrases() const { return m_fakePhrases; }

    // Simulates a set-up without a phrase handler (local-only phrases).
    void dropPhraseHandler();

private:
    FakeScriptSyncHandler *m_fakeScripts;
    FakeCategorySyncHandler *m_fakeCategories;
    FakeFrequentPhraseSyncHandler *m_fakePhrases;
};

} // namespace tivra::test
