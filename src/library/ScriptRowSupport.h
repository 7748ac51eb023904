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

// A signal of the row and the method of the receiver's class it goes to,
// looked up once: rows are built by the thousand.
struct MethodLink
{
    QMetaMethod signal;
    QMetaMethod method;
};

// The links of the given (signal, method) signature pairs that both sides
// have, for rows of ScriptListItem and receivers of the given class.
inline QList<MethodLink> resolveLinks(const QMetaObject *receiverMeta,
                                      const QList<std::pair<const char *, const char *>> &pairs)
{
    QList<MethodLink> links;
    const QMetaObject &rowMeta = ScriptListItem::staticMetaObject;
    for (const auto &pair : pairs) {
        const int signalIndex = rowMeta.indexOfSignal(pair.first);
        const int methodIndex = receiverMeta->indexOfMethod(pair.second);
        if (signalIndex >= 0 && methodIndex >= 0
            && QMetaObject::checkConnectArgs(rowMeta.method(signalIndex), receiverMeta->method(methodIndex)))
            links.append({rowMeta.method(signalIndex), receiverMeta->method(methodIndex)});
    }
    return links;
}

// The links' arguments were checked once when they were resolved: each row
// is connected by index, without the checks QObject::connect makes again
// for every connection (rows are built by the thousand).
inline void connectLinks(ScriptListItem *row, QObject *receiver, const QList<MethodLink> &links)
{
    for (const MethodLink &link : links)
        QMetaObject::connect(row, link.signal.methodIndex(), receiver, link.method.methodIndex());
}

// Shows or hides a row, touching it only when that changes something: a row
// that was never hidden on purpose appears with its parent, and an explicit
// show of a row in a hidden container polishes it for nothing.
inline void setRowShown(QWidget *row, bool shown)
{
    const bool explicitlyHidden = row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide);
    if (shown) {
        if (explicitlyHidden || (row->isHidden() && row->parentWidget() && row->parentWidget()->isVisible()))
            row->show();
    } else if (!explicitlyHidden) {
        row->hide();
    }
}

} // namespace ScriptRowSupport
