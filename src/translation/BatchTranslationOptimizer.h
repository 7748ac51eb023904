#pragma once

#include "translation/TranslationService.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace tivra::platform {
class Timer;
}

// One batch of a run: the scripts it carries and the text that is sent.
struct TranslationBatchItem {
    QList<int> scriptIds;
    QStringList texts;      // one text per script, or the sentences of one long text
    QString combinedText;
    bool reserved = false;
    int retryCount = 0;
    // For a chunk of one long text: its place among the text's chunks and
    // their number; -1 and 0 for a batch of whole texts.
    int chunkIndex = -1;
    int chunkCount = 0;
};

// Plans and paces the translation of many texts: short texts are packed into
// batches of at most 10 texts and about 2,000 counted characters, a longer
// text is cut into chunks of whole sentences, and batches are sent with at
// most three in flight, one further batch per second. A batch of whole texts
// is sent as one text per script, so the client's count check holds and each
// reply marks its scripts; the chunks of a long text are joined again in
// order once all have come back. A failed batch is put back up to three
// times, then its scripts are marked failed.
//
// The main window keeps one; no command starts a run.
class BatchTranslationOptimizer : public QObject
{
    Q_OBJECT

public:
    struct TranslationItem {
        int scriptId = -1;
        QString sourceText;
        QString translatedText;
        bool processed = false;
        bool success = false;
        int reserved = 0;
    };

    // How a batch reaches the cloud; tests replace it. The sender calls
    // exactly one of done (the tasks of the reply) and failed (an error text).
    using Sender = std::function<void(const TranslationBatchItem &batch, TranslationService::Language target,
                                      std::function<void(const QList<TranslationService::TranslationTask> &)> done,
                                      std::function<void(const QString &)> failed)>;

    explicit BatchTranslationOptimizer(QObject *parent = nullptr);

    void translateTexts(const QList<int> &scriptIds, const QStringList &texts, TranslationService::Language target);
    void cancel();
    void checkCompletion();
    void enqueueBatch(const TranslationBatchItem &batch);
    static QStringList splitResponse(const QString &response, int expectedCount);

    QList<TranslationBatchItem> planBatches(const QList<int> &scriptIds, const QStringList &texts) const;
    // The batch from start on; *lastIndex the index of its last text.
    TranslationBatchItem createBatch(const QList<int> &scriptIds, const QStringList &texts, int start,
                                     int *lastIndex) const;
    QList<TranslationBatchItem> splitLongText(int scriptId, const QString &text) const;

    void setSender(Sender sender) { m_sender = std::move(sender); }

    bool isProcessing() const { return m_isProcessing; }
    int activeRequests() const { return m_activeRequests; }
    const QList<TranslationBatchItem> &pendingBatches() const { return m_pendingBatches; }
    const QList<TranslationBatchItem> &activeBatches() const { return m_activeBatches; }
    const QList<TranslationBatchItem> &failedBatches() const { return m_failedBatches; }
    const QList<TranslationItem> &results() const { return m_results; }

    static constexpr int kMaxConcurrentRequests = 3;
    static constexpr int kMaxBatchChars = 2000;
    static constexpr int kMaxTextsPerBatch = 10;
    static constexpr int kMaxRetries = 3;
    static constexpr int kRequestDelayMs = 1000;
    static const QString kSeparator;

signals:
    void progressUpdated(int completed, int total);
    void itemCompleted(int scriptId, const QString &translatedText, bool success);
    void batchCompleted(const QList<BatchTranslationOptimizer::TranslationItem> &results);
    void errorOccurred(const QString &error);

public slots:
    void processNextBatch();
    void handleTranslationResponse(const QString &response, const QList<int> &scriptIds);
    void handleTranslationError(const QString &error, const QList<int> &scriptIds);

private:
    void sendBatch(const TranslationBatchItem &batch);
    void onBatchDone(quint64 run, const TranslationBatchItem &batch,
                     const QList<TranslationService::TranslationTask> &tasks);
    void onBatchFailed(quint64 run, const TranslationBatchItem &batch, const QString &error);
    void markResult(int scriptId, const QString &text, bool success);
    void scheduleNext();
    void updateProgress();
    void defaultSend(const TranslationBatchItem &batch, TranslationService::Language target,
                     std::function<void(const QList<TranslationService::TranslationTask> &)> done,
                     std::function<void(const QString &)> failed);

    tivra::platform::Timer *m_batchTimer = nullptr;
    Sender m_sender;
    bool m_isProcessing = false;
    TranslationService::Language m_targetLanguage = TranslationService::English;
    QList<TranslationBatchItem> m_pendingBatches;
    QList<TranslationBatchItem> m_activeBatches;
    QList<TranslationBatchItem> m_failedBatches;
    QList<TranslationItem> m_results;
    // Translated chunks of long texts, by script id, in sentence order.
    QHash<int, QStringList> m_chunkTexts;
    int m_totalItems = 0;
    int m_completedItems = 0;
    int m_failedItems = 0;
    int m_activeRequests = 0;
    quint64 m_run = 0;   // replies of an earlier run or of a cancelled one are dropped
};

Q_DECLARE_METATYPE(BatchTranslationOptimizer::TranslationItem)
