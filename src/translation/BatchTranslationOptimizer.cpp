#include "translation/BatchTranslationOptimizer.h"

#include "platform/Timer.h"

#include <QPointer>
#include <QRegularExpression>

const QString BatchTranslationOptimizer::kSeparator = QStringLiteral("\n---SEPARATOR---\n");

namespace {

// The characters a batch counts for each text beside its length.
constexpr int kPerTextAllowance = 10;

struct ItemTypesRegistration {
    ItemTypesRegistration()
    {
        qRegisterMetaType<BatchTranslationOptimizer::TranslationItem>("BatchTranslationOptimizer::TranslationItem");
        qRegisterMetaType<QList<BatchTranslationOptimizer::TranslationItem>>(
            "QList<BatchTranslationOptimizer::TranslationItem>");
    }
};

} // namespace

BatchTranslationOptimizer::BatchTranslationOptimizer(QObject *parent)
    : QObject(parent)
    , m_batchTimer(new tivra::platform::Timer(this))
{
    static ItemTypesRegistration registration;
    m_batchTimer->setSingleShot(true);
    connect(m_batchTimer, &tivra::platform::Timer::timeout, this, &BatchTranslationOptimizer::processNextBatch);
}

void BatchTranslationOptimizer::translateTexts(const QList<int> &scriptIds, const QStringList &texts,
                                               TranslationService::Language target)
{
    if (m_isProcessing)
        return;
    if (scriptIds.size() != texts.size()) {
        emit errorOccurred(QStringLiteral("Script IDs and texts count mismatch"));
        return;
    }
    ++m_run;
    m_targetLanguage = target;
    m_totalItems = int(scriptIds.size());
    m_isProcessing = true;
    m_completedItems = m_failedItems = m_activeRequests = 0;
    m_pendingBatches.clear();
    m_activeBatches.clear();
    m_failedBatches.clear();
    m_results.clear();
    m_chunkTexts.clear();
    for (int i = 0; i < scriptIds.size(); ++i) {
        TranslationItem item;
        item.scriptId = scriptIds.at(i);
        item.sourceText = texts.at(i);
        m_results.append(item);
    }
    m_pendingBatches += planBatches(scriptIds, texts);
    if (m_pendingBatches.isEmpty()) {
        checkCompletion();
        return;
    }
    processNextBatch();
}

QList<TranslationBatchItem> BatchTranslationOptimizer::planBatches(const QList<int> &scriptIds,
                                                                   const QStringList &texts) const
{
    QList<TranslationBatchItem> batches;
    int i = 0;
    while (i < texts.size()) {
        if (texts.at(i).size() <= kMaxBatchChars) {
            int last = i;
            batches.append(createBatch(scriptIds, texts, i, &last));
            i = last + 1;
        } else {
            batches += splitLongText(scriptIds.at(i), texts.at(i));
            ++i;
        }
    }
    return batches;
}

TranslationBatchItem BatchTranslationOptimizer::createBatch(const QList<int> &scriptIds, const QStringList &texts,
                                                            int start, int *lastIndex) const
{
    TranslationBatchItem batch;
    int counter = 0;
    int last = start;
    for (int i = start; i < texts.size() && batch.texts.size() < kMaxTextsPerBatch; ++i) {
        const int length = int(texts.at(i).size());
        if (i > start && counter + length + kPerTextAllowance > kMaxBatchChars)
            break;
        batch.scriptIds.append(scriptIds.at(i));
        batch.texts.append(texts.at(i));
        counter += length + kPerTextAllowance;
        last = i;
    }
    batch.combinedText = batch.texts.join(kSeparator);
    if (lastIndex)
        *lastIndex = last;
    return batch;
}

QList<TranslationBatchItem> BatchTranslationOptimizer::splitLongText(int scriptId, const QString &text) const
{
    static const QRegularExpression marks(QStringLiteral("[.!?。！？]"));
    const QStringList sentences = text.split(marks, Qt::SkipEmptyParts);
    QList<TranslationBatchItem> chunks;
    QStringList current;
    int counter = 0;
    const auto close = [&] {
        if (current.isEmpty())
            return;
        TranslationBatchItem chunk;
        chunk.scriptIds = {scriptId};
        chunk.texts = current;
        chunk.combinedText = current.join(QString());
        chunks.append(chunk);
        current.clear();
        counter = 0;
    };
    for (const QString &sentence : sentences) {
        if (!current.isEmpty() && counter + sentence.size() > kMaxBatchChars)
            close();
        current.append(sentence);
        counter += int(sentence.size());
    }
    close();
    for (int k = 0; k < chunks.size(); ++k) {
        chunks[k].chunkIndex = k;
        chunks[k].chunkCount = int(chunks.size());
    }
    return chunks;
}

void BatchTranslationOptimizer::processNextBatch()
{
    if (!m_isProcessing || m_pendingBatches.isEmpty() || m_activeRequests >= kMaxConcurrentRequests)
        return;
    const TranslationBatchItem batch = m_pendingBatches.takeFirst();
    m_activeBatches.append(batch);
    ++m_activeRequests;
    sendBatch(batch);
    scheduleNext();
}

void BatchTranslationOptimizer::scheduleNext()
{
    if (m_isProcessing && !m_pendingBatches.isEmpty() && m_activeRequests < kMaxConcurrentRequests
        && !m_batchTimer->isActive())
        m_batchTimer->start(kRequestDelayMs);
}

void BatchTranslationOptimizer::sendBatch(const TranslationBatchItem &batch)
{
    const quint64 run = m_run;
    QPointer<BatchTranslationOptimizer> self(this);
    auto done = [self, run, batch](const QList<TranslationService::TranslationTask> &tasks) {
        if (self)
            self->onBatchDone(run, batch, tasks);
    };
    auto failed = [self, run, batch](const QString &error) {
        if (self)
            self->onBatchFailed(run, batch, error);
    };
    if (m_sender)
        m_sender(batch, m_targetLanguage, done, failed);
    else
        defaultSend(batch, m_targetLanguage, done, failed);
}

void BatchTranslationOptimizer::defaultSend(
    const TranslationBatchItem &batch, TranslationService::Language target,
    std::function<void(const QList<TranslationService::TranslationTask> &)> done,
    std::function<void(const QString &)> failed)
{
    // A client per batch: its signals then belong to this batch alone.
    auto *client = new TranslationService(this);
    connect(client, &TranslationService::translationCompleted, client,
            [client, done](const QList<TranslationService::TranslationTask> &tasks) {
                client->deleteLater();
                done(tasks);
            });
    connect(client, &TranslationService::translationError, client, [client, failed](const QString &error) {
        client->deleteLater();
        failed(error);
    });
    const bool chunk = batch.chunkIndex >= 0;
    client->translateScriptsBatch(batch.scriptIds, chunk ? QStringList{batch.combinedText} : batch.texts, target);
}

void BatchTranslationOptimizer::onBatchDone(quint64 run, const TranslationBatchItem &batch,
                                            const QList<TranslationService::TranslationTask> &tasks)
{
    if (run != m_run || !m_isProcessing)
        return;
    for (int i = 0; i < m_activeBatches.size(); ++i) {
        const TranslationBatchItem &active = m_activeBatches.at(i);
        if (active.scriptIds == batch.scriptIds && active.chunkIndex == batch.chunkIndex) {
            m_activeBatches.removeAt(i);
            break;
        }
    }
    --m_activeRequests;
    if (batch.chunkIndex >= 0) {
        const int id = batch.scriptIds.value(0);
        const TranslationService::TranslationTask task = tasks.value(0);
        QStringList &parts = m_chunkTexts[id];
        if (parts.size() < batch.chunkCount)
            parts.resize(batch.chunkCount);
        parts[batch.chunkIndex] = task.success ? task.translatedText : QString();
        bool allIn = true;
        for (const QString &part : std::as_const(parts))
            allIn = allIn && !part.isNull();
        if (!task.success)
            markResult(id, QString(), false);
        else if (allIn)
            markResult(id, parts.join(QString()), true);
    } else {
        for (const TranslationService::TranslationTask &task : tasks)
            if (batch.scriptIds.contains(task.scriptId))
                markResult(task.scriptId, task.translatedText, task.success);
        // A script the reply left out counts as failed.
        for (int id : batch.scriptIds)
            markResult(id, QString(), false);
    }
    updateProgress();
    checkCompletion();
    scheduleNext();
}

void BatchTranslationOptimizer::onBatchFailed(quint64 run, const TranslationBatchItem &batch, const QString &error)
{
    if (run != m_run || !m_isProcessing)
        return;
    --m_activeRequests;
    emit errorOccurred(error);
    handleTranslationError(error, batch.scriptIds);
    scheduleNext();
}

void BatchTranslationOptimizer::markResult(int scriptId, const QString &text, bool success)
{
    for (TranslationItem &item : m_results) {
        if (item.scriptId != scriptId || item.processed)
            continue;
        item.processed = true;
        item.success = success;
        item.translatedText = text;
        if (!success)
            ++m_failedItems;
        emit itemCompleted(scriptId, text, success);
        return;
    }
}

void BatchTranslationOptimizer::handleTranslationResponse(const QString &response, const QList<int> &scriptIds)
{
    Q_UNUSED(response);
    Q_UNUSED(scriptIds);
}

void BatchTranslationOptimizer::handleTranslationError(const QString &error, const QList<int> &scriptIds)
{
    Q_UNUSED(error);
    for (int i = 0; i < m_activeBatches.size(); ++i) {
        if (m_activeBatches.at(i).scriptIds != scriptIds)
            continue;
        TranslationBatchItem batch = m_activeBatches.takeAt(i);
        ++batch.retryCount;
        if (batch.retryCount > kMaxRetries) {
            m_failedBatches.append(batch);
            for (int id : batch.scriptIds)
                markResult(id, QString(), false);
        } else {
            m_pendingBatches.append(batch);
        }
        break;
    }
    updateProgress();
    checkCompletion();
}

void BatchTranslationOptimizer::updateProgress()
{
    int processed = 0;
    for (const TranslationItem &item : std::as_const(m_results))
        processed += item.processed ? 1 : 0;
    m_completedItems = processed - m_failedItems;
    emit progressUpdated(processed, m_totalItems);
}

void BatchTranslationOptimizer::checkCompletion()
{
    if (!m_isProcessing || m_completedItems + m_failedItems < m_totalItems || m_activeRequests != 0)
        return;
    m_isProcessing = false;
    m_batchTimer->stop();
    emit batchCompleted(m_results);
}

void BatchTranslationOptimizer::cancel()
{
    if (!m_isProcessing)
        return;
    m_isProcessing = false;
    ++m_run;
    m_pendingBatches.clear();
    m_activeBatches.clear();
    m_activeRequests = 0;
    m_batchTimer->stop();
}

void BatchTranslationOptimizer::enqueueBatch(const TranslationBatchItem &batch)
{
    m_pendingBatches.append(batch);
    if (m_activeRequests < kMaxConcurrentRequests && !m_batchTimer->isActive())
        m_batchTimer->start(kRequestDelayMs);
}

QStringList BatchTranslationOptimizer::splitResponse(const QString &response, int expectedCount)
{
    if (expectedCount < 1)
        return {};
    const QStringList bySeparator = response.split(kSeparator, Qt::KeepEmptyParts);
    if (bySeparator.size() == expectedCount)
        return bySeparator;
    const QStringList byLine = response.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (byLine.size() == expectedCount)
        return byLine;
    QStringList repeated;
    for (int i = 0; i < expectedCount; ++i)
        repeated.append(response);
    return repeated;
}
