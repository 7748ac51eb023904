#pragma once

#include "core/JsonListReader.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class DatabaseManager;
class ImageDownloadService;
class QSqlQuery;

namespace CloudRecords {
class StatementCache;
}

// Applies one incremental change set of the cloud to the local tables:
// deletions first, then category groups, categories, scripts and frequent
// phrases, each matched to its local row by cloud id (found: updated; not
// found: inserted; a group first takes over the local default group).
//
// It runs inside the transaction that its caller opened on the main
// connection and neither begins nor ends one. A row that the store refuses is
// logged and skipped, and counted in skippedRowCount(): the caller then knows
// that the local library does not hold the whole change set.
class IncrementalProcessor : public QObject {
    Q_OBJECT
public:
    explicit IncrementalProcessor(DatabaseManager *databaseManager, QObject *parent = nullptr);

    void setImageDownloadService(ImageDownloadService *service) { m_imageDownloadService = service; }

    // True when the change set was processed (also when it held nothing and
    // when single rows were skipped); false without a database manager or
    // when an exception stopped the processing.
    bool processIncrementalData(const QJsonObject &data);
    // The same with the change set's "scripts" array as text, where the reply
    // left it unparsed (data holds null in its place): the span of that array
    // in scriptText. The scripts are then read from the text one at a time,
    // so that a large change set is not held as one document.
    bool processIncrementalData(const QJsonObject &data, QByteArrayView scriptText, JsonListReader::Span scriptSpan);

    // Rows of the last change set that could not be written: refused
    // statements and scripts whose category has no local row.
    int skippedRowCount() const { return m_skippedRows; }

signals:
    void processingProgress(const QString &message);
    void categoriesChanged();
    void scriptsChanged();
    void frequentPhrasesChanged();

private:
    void processDeletions(const QJsonArray &deletions);
    void processCategoryGroups(const QJsonArray &groups);
    void processCategories(const QJsonArray &categories);
    class ChangedScripts;
    void processScripts(const ChangedScripts &scripts);
    void processFrequentPhrases(const QJsonArray &phrases);

    void deleteCategoryByCloudId(int cloudId);
    void deleteScriptByCloudId(int cloudId);
    void deleteCategoryGroupByCloudId(int cloudId);
    void deleteFrequentPhraseByCloudId(int cloudId);

    void insertCategory(const QJsonObject &category);
    void updateCategory(const QJsonObject &category, int localId);
    // A local script row as the change set's apply knows it; id -1 when none.
    struct LocalScript {
        int id = -1;
        QVariant textColor;
    };
    // Both return what they wrote: the new row, and the text colour the row
    // now has (invalid when the write failed).
    LocalScript insertScript(const QJsonObject &script, const std::function<int(int)> &localCategory);
    QVariant updateScript(const QJsonObject &script, const LocalScript &local,
                          const std::function<int(int)> &localCategory);
    int ensureDefaultGroupId();
    QVariant resolveCategoryGroupId(const QJsonObject &category, int categoryCloudId, const QString &categoryName);

    void skipRow() { ++m_skippedRows; }
    QSqlQuery &stmt(const QString &sql);
    // Runs a prepared write; a refused one is logged with failedLine and
    // counted as skipped.
    bool execOrSkip(QSqlQuery &query, const char *failedLine);

    DatabaseManager *m_databaseManager = nullptr;
    ImageDownloadService *m_imageDownloadService = nullptr;
    CloudRecords::StatementCache *m_statements = nullptr;
    int m_skippedRows = 0;
};
