#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// Saves a new order of categories, cloud first and then locally, in one call.
// sendBatchSortRequest sends one batch-sort request, waits for its reply in a
// local event loop (at most 10 s; the GUI keeps processing events), writes
// the sort orders the cloud reports into the local categories table in one
// transaction, and reports the outcome by reorderDone exactly once before it
// returns. GUI thread only; keeps nothing between calls.
class CategoryDragMoveProcessor : public QObject
{
    Q_OBJECT

public:
    static constexpr int kReplyTimeoutMs = 10000;

    explicit CategoryDragMoveProcessor(QObject *parent = nullptr);

    // request: {"categories": [{"cloud_id", "sort_order"}, ...]}, optionally
    // with "device_id" (added from the device identity when missing).
    void sendBatchSortRequest(const QJsonObject &request);

signals:
    void reorderDone(bool success, const QString &message);

private:
    bool writeLocally(const QJsonArray &affected);
};
