#pragma once

// Calls of the script list into its rows that the row widget may not offer
// in every build: each forwards to the ScriptListItem member of that name
// when the row has it and does nothing otherwise, so the list works with
// the row as it is and picks the members up as the row gains them.

#include "library/ScriptListItem.h"

#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QString>

#include <utility>

namespace ScriptRowSupport {
namespace detail {

template <typename Row>
auto syncWidths(const QList<Row *> &rows, int) -> decltype(Row::syncOrderLabelWidths(rows), void())
{
    Row::syncOrderLabelWidths(rows);
}
template <typename Row>
void syncWidths(const QList<Row *> &, long)
{
}

template <typename Row>
auto batchOverride(bool on, int) -> decltype(Row::setBatchSingleLineOverride(on), void())
{
    Row::setBatchSingleLineOverride(on);
}
template <typename Row>
void batchOverride(bool, long)
{
}

template <typename Row>
auto clearOverride(int) -> decltype(Row::clearBatchSingleLineOverride(), void())
{
    Row::clearBatchSingleLineOverride();
}
template <typename Row>
void clearOverride(long)
{
}

template <typename Row>
auto resetStats(int) -> decltype(Row::resetCreationStats(), void())
{
    Row::resetCreationStats();
}
template <typename Row>
void resetStats(long)
{
}

template <typename Row>
auto statsSummary(int) -> decltype(QString(Row::creationStatsSummary()))
{
    return Row::creationStatsSummary();
}
template <typename Row>
QString statsSummary(long)
{
    return QStringLiteral("count=0");
}

template <typename Row>
auto refreshLabel(Row *row, int) -> decltype(row->refreshContentLabel(), void())
{
    row->refreshContentLabel();
}
template <typename Row>
void refreshLabel(Row *, long)
{
}

template <typename Row>
auto hoverPreview(Row *row, bool on, int) -> decltype(row->setHoverPreviewEnabled(on), void())
{
    row->setHoverPreviewEnabled(on);
}
template <typename Row>
void hoverPreview(Row *, bool, long)
{
}

template <typename Row>
auto toggleVisible(Row *row, bool on, int) -> decltype(row->setBookmarkToggleVisible(on), void())
{
    row->setBookmarkToggleVisible(on);
}
template <typename Row>
void toggleVisible(Row *, bool, long)
{
}

template <typename Row>
auto expanded(Row *row, bool on, int) -> decltype(row->setBookmarkExpanded(on), void())
{
    row->setBookmarkExpanded(on);
}
template <typename Row>
void expanded(Row *, bool, long)
{
}

} // namespace detail

inline void syncOrderLabelWidths(const QList<ScriptListItem *> &rows) { detail::syncWidths<ScriptListItem>(rows, 0); }
inline void setBatchSingleLineOverride(bool on) { detail::batchOverride<ScriptListItem>(on, 0); }
inline void clearBatchSingleLineOverride() { detail::clearOverride<ScriptListItem>(0); }
inline void resetCreationStats() { detail::resetStats<ScriptListItem>(0); }
inline QString creationStatsSummary() { return detail::statsSummary<ScriptListItem>(0); }
inline void refreshContentLabel(ScriptListItem *row) { detail::refreshLabel(row, 0); }
inline void setHoverPreviewEnabled(ScriptListItem *row, bool on) { detail::hoverPreview(row, on, 0); }
inline void setBookmarkToggleVisible(ScriptListItem *row, bool on) { detail::toggleVisible(row, on, 0); }
inline void setBookmarkExpanded(ScriptListItem *row, bool on) { detail::expanded(row, on, 0); }

// Connects a row signal, given by its normalised signature, to a slot or
// signal of the receiver given the same way; false when the row has no such
// signal.
inline bool connectIfPresent(ScriptListItem *row, const char *signalSignature, QObject *receiver,
                             const char *methodSignature)
{
    const QMetaObject *rowMeta = row->metaObject();
    const int signalIndex = rowMeta->indexOfSignal(signalSignature);
    if (signalIndex < 0)
        return false;
    const QMetaObject *receiverMeta = receiver->metaObject();
    const int methodIndex = receiverMeta->indexOfMethod(methodSignature);
    if (methodIndex < 0)
        return false;
    return QObject::connect(row, rowMeta->method(signalIndex), receiver, receiverMeta->method(methodIndex));
}

} // namespace ScriptRowSupport
