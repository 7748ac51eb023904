// The rows of a large category beyond its first page. A category of more
// than kBuildWholeUpTo scripts shows first the rows that fill the view; the
// rest are built while the event loop idles, a few milliseconds at a time,
// and join the page's layout in batches of a fixed size, each placed and
// shown with the page's layout held (one layout pass a batch). What the rows
// show, their numbers, colours, hidden state under collapsed bookmarks, is
// what a whole build gives. Every command that looks rows up or reorders them first
// builds the rest (completePendingRows), so it always sees the whole list.
//
// Only the shown category has pending rows. Leaving it keeps the rows on
// its page (a prefix of the category) and sets aside, unseen and off the
// page's layout, those built but not yet mounted: showing them on a page
// being left would hold up the switch. Showing the category again mounts
// the rows set aside with the next batch and builds the missing rows the
// same way.
//
// A row with its labels holds some 60 KB under the application's style
// sheets, so the idle slices build the whole of a category only up to
// kIdleBuiltRows rows; of a longer one, the rows beyond come as the view
// nears them (scrolled to within kLookaheadViews view heights of the last
// built row). Meanwhile the page keeps room below its rows for the rows to
// come (its layout's bottom margin, an estimate from the rows built), so the
// scroll bar spans the whole category.

#include "library/ScriptManager.h"

#include "core/AppSettings.h"
#include "library/ScriptListHelpers.h"
#include "library/ScriptListItem.h"
#include "library/ScriptRowSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

constexpr int kBuildWholeUpTo = 200;      // categories this small are built in one go
constexpr int kMinFirstPageRows = 12;
constexpr int kFallbackFirstPageHeight = 1200;   // px, when the view has no size yet
constexpr int kSliceBudgetMs = 6;
// Rows shown on a shown page are each repainted against their siblings:
// batches of this size keep every repaint short. A wrapped row lays its
// text out several times as it joins the page (its size hints and its
// height at the page's width), so its batches are smaller: the loop turn
// that mounts one, which a category switch or a keystroke may wait for,
// stays short.
constexpr int kMountBatch = 150;
constexpr int kWrappedMountBatch = 50;
constexpr int kIdleBuiltRows = 500;
constexpr int kLookaheadViews = 2;

int mountBatch()
{
    return AppSettings::instance().scriptSingleLineDisplay() ? kMountBatch : kWrappedMountBatch;
}

} // namespace

int ScriptManager::pendingRowCount() const
{
    if (m_pending.categoryId < 1)
        return 0;
    return int(m_pending.scripts.size()) - m_pending.next + int(m_pending.unmounted.size());
}

namespace {

int viewHeight(const QScrollArea *area)
{
    const int height = area ? area->viewport()->height() : 0;
    return height > 40 ? height : kFallbackFirstPageHeight;
}

int rowHeight(QWidget *row, int width)
{
    if (row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide))
        return 0;
    row->ensurePolished();
    return row->hasHeightForWidth() && width > 0 ? row->heightForWidth(width) : row->sizeHint().height();
}

} // namespace

// Builds rows of scripts[from..] onto page until the page's rows fill the
// view (all of a small category); returns the index of the first script
// left without a row. The rows are appended to m_scriptItems (by
// createScriptItem) and to the page's layout.
int ScriptManager::buildFirstPageRows(const QList<Script> &scripts, int from, QWidget *page, QVBoxLayout *layout,
                                      QList<ScriptListItem *> *rows)
{
    const int total = int(scripts.size());
    const bool whole = total <= kBuildWholeUpTo;
    const int budget = viewHeight(m_scrollArea);
    const int width = m_scrollArea ? m_scrollArea->viewport()->width() : 0;
    int filled = 0;
    if (!whole) {
        for (ScriptListItem *row : std::as_const(*rows)) {
            if (row)
                filled += rowHeight(row, width);
        }
    }
    int i = from;
    for (; i < total; ++i) {
        if (!whole && i >= kMinFirstPageRows && filled >= budget)
            break;
        const Script &script = scripts.at(i);
        ScriptListItem *row = createScriptItem(script, page);
        if (!row)
            continue;
        if (m_hiddenScriptIds.contains(script.id))
            row->hide();
        layout->addWidget(row);
        rows->append(row);
        if (!whole)
            filled += rowHeight(row, width);
    }
    return i;
}

// The rows of scripts from `from` on come later, for the category about to
// be shown. Reads the build state (hidden rows, the AI category) of the
// build in progress.
void ScriptManager::startPendingRows(int categoryId, const QList<Script> &scripts, int from)
{
    stopPendingRows();
    const QList<QPointer<ScriptListItem>> setAside = m_rowsSetAside.take(categoryId);
    if (from >= scripts.size()) {
        discardRows(setAside);
        return;
    }
    m_pending.categoryId = categoryId;
    m_pending.scripts = scripts;
    m_pending.next = from;
    m_pending.unmounted.clear();
    m_pending.hiddenIds = m_hiddenScriptIds;
    m_pending.collapsedIds = m_collapsedBookmarkIds;
    m_pending.aiTempCategoryId = m_aiTempCategoryId;
    takeBackRowsSetAside(setAside);
    qInfo().noquote() << "ScriptManager: first page" << from << "rows of" << scripts.size()
                      << ", the rest follow, categoryId =" << categoryId;
    if (!m_pending.sliceScheduled)
        schedulePendingRowSlice();
}

// The next slice runs after the events already posted, a repaint of the
// list among them: a zero timer rather than a posted call, which would be
// delivered before the repaint (posted at low priority), so that a
// category just shown would wait a slice for its first frame.
void ScriptManager::schedulePendingRowSlice()
{
    m_pending.sliceScheduled = true;
    if (!m_sliceTimer) {
        m_sliceTimer = new QTimer(this);
        m_sliceTimer->setSingleShot(true);
        m_sliceTimer->setInterval(0);
        connect(m_sliceTimer, &QTimer::timeout, this, &ScriptManager::buildPendingRowSlice);
    }
    m_sliceTimer->start();
}

// The pending rows may be built only onto the shown page of their category
// while the list (not the search view) is shown.
bool ScriptManager::pendingRowsBuildable() const
{
    return m_pending.categoryId > 0 && m_shownPageCategoryId == m_pending.categoryId && m_shownPage
           && !m_showingSearchResults;
}

bool ScriptManager::buildNextPendingRow()
{
    if (m_pending.next >= m_pending.scripts.size())
        return false;
    const Script &script = m_pending.scripts.at(m_pending.next++);
    // createScriptItem appends the row to the shown rows: it joins them when mounted.
    ScriptListItem *row = createScriptItem(script, m_shownPage);
    if (!row)
        return true;
    m_scriptItems.removeLast();
    queuePendingRow(row);
    return true;
}

// A row built for the script before m_pending.next waits for its mount.
// A child of a shown page stays out of sight until shown when mounted.
void ScriptManager::queuePendingRow(ScriptListItem *row)
{
    if (m_pending.hiddenIds.contains(row->scriptId()))
        row->hide();
    if (row->isBookmark()) {
        const int index = m_pending.next;
        const bool hasSection = index < m_pending.scripts.size() && m_pending.scripts.at(index).itemType != 1;
        ScriptRowSupport::setBookmarkToggleVisible(row, hasSection);
        ScriptRowSupport::setBookmarkExpanded(row, !m_pending.collapsedIds.contains(row->scriptId()));
    }
    m_pending.unmounted.append(row);
}

// The rows set aside when the category was left, as far as they still show
// the scripts that come next, on the page about to be shown: they are the
// next rows to mount. The others go.
void ScriptManager::takeBackRowsSetAside(const QList<QPointer<ScriptListItem>> &rows)
{
    QWidget *page = m_categoryPages.value(m_pending.categoryId);
    const bool sameSettings = m_pageDisplayKeys.value(m_pending.categoryId) == displaySettingsKey();
    int taken = 0;
    for (; taken < rows.size() && sameSettings && m_pending.next < m_pending.scripts.size(); ++taken) {
        ScriptListItem *row = rows.at(taken);
        const Script &script = m_pending.scripts.at(m_pending.next);
        if (!row || row->parentWidget() != page || !sameShownScript(row->script(), script))
            break;
        ++m_pending.next;
        queuePendingRow(row);
    }
    discardRows(rows.mid(taken));
}

void ScriptManager::discardRows(const QList<QPointer<ScriptListItem>> &rows)
{
    for (const QPointer<ScriptListItem> &row : rows) {
        if (row)
            discardRow(row.data());
    }
}

// Puts the built rows onto the page's layout, after the rows already there:
// the first `count` of them (all by default).
void ScriptManager::mountPendingRows(int count)
{
    QVBoxLayout *layout = categoryPageLayout(m_pending.categoryId);
    if (!layout || m_pending.unmounted.isEmpty())
        return;
    const qsizetype taken = count < 0 ? m_pending.unmounted.size() : qMin<qsizetype>(count, m_pending.unmounted.size());
    QList<ScriptListItem *> added;
    added.reserve(taken);
    for (qsizetype i = 0; i < taken; ++i) {
        ScriptListItem *row = m_pending.unmounted.at(i);
        if (!row)
            continue;
        layout->addWidget(row);
        added.append(row);
    }
    m_pending.unmounted.remove(0, taken);
    const bool shown = pendingRowsBuildable();
    if (shown) {
        placeRowsBelowShownRows(added);
        // A child shown on a shown page lays out the page and the list above
        // it (the page's height over all its rows): both are laid out once
        // after all of them instead.
        const bool listLayoutEnabled = m_scriptListLayout && m_scriptListLayout->isEnabled();
        if (listLayoutEnabled)
            m_scriptListLayout->setEnabled(false);
        layout->setEnabled(false);
        for (ScriptListItem *row : std::as_const(added)) {
            if (!m_pending.hiddenIds.contains(row->scriptId()))
                row->show();
        }
        layout->setEnabled(true);
        layout->invalidate();
        if (listLayoutEnabled) {
            m_scriptListLayout->setEnabled(true);
            m_scriptListLayout->invalidate();
        }
        holdShownPage();
    }
    QList<QPointer<ScriptListItem>> kept = m_categoryItemCache.value(m_pending.categoryId);
    for (ScriptListItem *row : std::as_const(added))
        kept.append(row);
    m_categoryItemCache.insert(m_pending.categoryId, kept);
    for (ScriptListItem *row : std::as_const(added))
        m_cachedItemSet.insert(row);
    if (shown) {
        m_scriptItems.append(added);
        refreshDisplayOrder();
    }
}

// Gives rows about to join a shown page the places the page's layout will
// give them, below its last shown row, and the page the height they need:
// rows that appear elsewhere and are then moved on a shown page each redraw
// the region of their siblings, which for a long page costs far more than
// building them.
void ScriptManager::placeRowsBelowShownRows(const QList<ScriptListItem *> &rows)
{
    QWidget *page = m_shownPage;
    QVBoxLayout *layout = categoryPageLayout(m_pending.categoryId);
    if (!page || !layout || !page->isVisible())
        return;
    const int spacing = qMax(0, layout->spacing());
    const QRect area = page->contentsRect().marginsRemoved(layout->contentsMargins());
    int x = area.x();
    int width = area.width();
    int y = area.y();
    for (auto it = m_scriptItems.crbegin(); it != m_scriptItems.crend(); ++it) {
        ScriptListItem *row = *it;
        if (row && !row->isHidden()) {
            x = row->x();
            width = row->width();
            y = row->geometry().bottom() + 1 + spacing;
            break;
        }
    }
    if (width < 1)
        return;
    for (ScriptListItem *row : rows) {
        if (m_pending.hiddenIds.contains(row->scriptId()))
            continue;
        row->ensurePolished();
        const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
        row->setGeometry(x, y, width, qMax(height, 1));
        y += height + spacing;
    }
    if (y > page->height())
        page->resize(page->width(), y);
}

// The list made as tall as the shown page's rows need now. Laid out shorter
// than that (the scroll area grows it only a few turns later) the list would
// press every row of the page into its height, and lay them all out again
// once grown: twice a batch, and once more when the page is shown next if
// it was left meanwhile.
void ScriptManager::holdShownPage()
{
    QWidget *page = m_shownPage;
    if (!page || !page->isVisible() || !m_scriptListWidget || !m_scriptListLayout)
        return;
    page->updateGeometry();   // the list's layout reads the page's new size
    const int height = page->hasHeightForWidth() ? page->heightForWidth(page->width()) : page->sizeHint().height();
    const int needed = page->y() + height + m_scriptListLayout->contentsMargins().bottom();
    if (m_scriptListWidget->height() < needed)
        m_scriptListWidget->resize(m_scriptListWidget->width(), needed);
}

// Whether the slices go on: the first kIdleBuiltRows rows always, later
// ones while the view is near the last built row.
bool ScriptManager::pendingRowsWanted() const
{
    if (!pendingRowsBuildable())
        return false;
    if (m_pending.next < kIdleBuiltRows || !m_scrollArea)
        return true;
    QWidget *page = m_shownPage;
    QWidget *viewport = m_scrollArea->viewport();
    if (!page->isVisible() || viewport->height() < 1)
        return true;
    int builtBottom = 0;
    for (auto it = m_scriptItems.crbegin(); it != m_scriptItems.crend(); ++it) {
        if (*it && !(*it)->isHidden()) {
            builtBottom = (*it)->geometry().bottom();
            break;
        }
    }
    const int viewBottom = page->mapFrom(viewport, QPoint(0, viewport->height())).y();
    return viewBottom + kLookaheadViews * viewport->height() > builtBottom;
}

// The view moved or changed its size: rows still to come that it nears are built.
void ScriptManager::resumePendingRowsNearView()
{
    if (m_pending.categoryId < 1 || m_pending.sliceScheduled || !pendingRowsWanted())
        return;
    schedulePendingRowSlice();
}

// Room at the foot of the page for the rows still to come: as many as are
// not under a collapsed bookmark, each as high as the shown rows on average.
void ScriptManager::reservePendingRowsHeight()
{
    QVBoxLayout *layout = categoryPageLayout(m_pending.categoryId);
    if (!layout)
        return;
    int reserve = 0;
    if (m_pending.categoryId > 0) {
        qint64 heights = 0;
        int shown = 0;
        for (ScriptListItem *row : std::as_const(m_scriptItems)) {
            if (row && !row->isHidden() && row->height() > 0) {
                heights += row->height();
                ++shown;
            }
        }
        int coming = 0;
        for (const QPointer<ScriptListItem> &row : std::as_const(m_pending.unmounted))
            coming += row && !m_pending.hiddenIds.contains(row->scriptId()) ? 1 : 0;
        for (int i = m_pending.next; i < m_pending.scripts.size(); ++i)
            coming += m_pending.hiddenIds.contains(m_pending.scripts.at(i).id) ? 0 : 1;
        if (shown > 0)
            reserve = int(qMin<qint64>(coming * (heights / shown + qMax(0, layout->spacing())), 10000000));
    }
    const QMargins margins = layout->contentsMargins();
    if (margins.bottom() == reserve)
        return;
    layout->setContentsMargins(margins.left(), margins.top(), margins.right(), reserve);
    if (m_shownPage && m_shownPage == m_categoryPages.value(m_pending.categoryId))
        holdShownPage();
}

void ScriptManager::setRowSlicesHeld(bool held)
{
    if (m_rowSlicesHeld == held)
        return;
    m_rowSlicesHeld = held;
    if (!held && m_pending.categoryId > 0 && !m_pending.sliceScheduled)
        schedulePendingRowSlice();
}

void ScriptManager::buildPendingRowSlice()
{
    m_pending.sliceScheduled = false;
    if (m_pending.categoryId < 1)
        return;
    if (!pendingRowsBuildable()) {
        stopPendingRows();
        return;
    }
    if (m_rowSlicesHeld) {
        // The scroll bar spans the whole category meanwhile.
        reservePendingRowsHeight();
        return;
    }
    if (!pendingRowsWanted()) {
        // The rows near the view are there: the others wait for the view.
        mountPendingRows();
        reservePendingRowsHeight();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    const int savedAiTemp = m_aiTempCategoryId;
    m_aiTempCategoryId = m_pending.aiTempCategoryId;
    while (slice.elapsed() < kSliceBudgetMs && buildNextPendingRow()) {
    }
    m_aiTempCategoryId = savedAiTemp;
    const bool done = m_pending.next >= m_pending.scripts.size();
    if (done) {
        mountPendingRows();
    } else if (const int batch = mountBatch(); m_pending.unmounted.size() >= batch) {
        // Whole batches; the rest joins the next.
        mountPendingRows(int(m_pending.unmounted.size() - m_pending.unmounted.size() % batch));
        reservePendingRowsHeight();
    }
    if (done) {
        finishPendingRows();
        return;
    }
    schedulePendingRowSlice();
}

// The last rows are on the page: the bookmark sections and numbers are set
// over the whole list, as a whole build sets them.
void ScriptManager::finishPendingRows()
{
    const int categoryId = m_pending.categoryId;
    const QList<Script> scripts = m_pending.scripts;
    const bool sliceScheduled = m_pending.sliceScheduled;
    m_pending = PendingRows();
    m_pending.sliceScheduled = sliceScheduled;   // a scheduled slice finds nothing to do
    clearReservedHeight(categoryId);
    if (categoryId < 1 || m_shownPageCategoryId != categoryId)
        return;
    applyBookmarkGroupingAndVisibility(categoryId, m_scriptItems, scripts);
    refreshDisplayOrder();
    enforceUiCacheLimit();
    qInfo().noquote() << "ScriptManager: all rows built, categoryId =" << categoryId << ", rows ="
                      << m_scriptItems.size();
    emit scriptsUpdated(categoryId);
}

void ScriptManager::completePendingRows()
{
    if (!pendingRowsBuildable()) {
        stopPendingRows();
        return;
    }
    const int savedAiTemp = m_aiTempCategoryId;
    m_aiTempCategoryId = m_pending.aiTempCategoryId;
    while (buildNextPendingRow()) {
    }
    m_aiTempCategoryId = savedAiTemp;
    const int categoryId = m_pending.categoryId;
    mountPendingRows();
    finishPendingRows();
    // The caller looks at the rows' places next (scrolls to one, drops
    // before one): the page and the list are laid out now.
    if (QLayout *layout = categoryPageLayout(categoryId))
        layout->activate();
    if (m_scriptListLayout)
        m_scriptListLayout->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The rows on the page stay there (a prefix of the category), the rows
// built after them are set aside; showing the category again mounts these
// and builds the others.
void ScriptManager::stopPendingRows()
{
    if (m_pending.categoryId < 1)
        return;
    QList<QPointer<ScriptListItem>> setAside;
    for (const QPointer<ScriptListItem> &row : std::as_const(m_pending.unmounted)) {
        if (row)
            setAside.append(row);
    }
    if (!setAside.isEmpty())
        m_rowsSetAside.insert(m_pending.categoryId, setAside);
    m_pending.unmounted.clear();
    clearReservedHeight(m_pending.categoryId);
    const bool sliceScheduled = m_pending.sliceScheduled;
    m_pending = PendingRows();
    m_pending.sliceScheduled = sliceScheduled;   // a scheduled slice finds nothing to do
}

// The category's page goes (every page for -1): its rows go with it.
void ScriptManager::dropPendingRows(int categoryId)
{
    // Rows set aside are children of their category's page and go with it.
    if (categoryId > 0)
        m_rowsSetAside.remove(categoryId);
    else
        m_rowsSetAside.clear();
    if (m_pending.categoryId < 1 || (categoryId > 0 && m_pending.categoryId != categoryId))
        return;
    discardRows(m_pending.unmounted);
    clearReservedHeight(m_pending.categoryId);
    const bool sliceScheduled = m_pending.sliceScheduled;
    m_pending = PendingRows();
    m_pending.sliceScheduled = sliceScheduled;
}

void ScriptManager::clearReservedHeight(int categoryId)
{
    QVBoxLayout *layout = categoryPageLayout(categoryId);
    if (!layout)
        return;
    const QMargins margins = layout->contentsMargins();
    if (margins.bottom() != 0)
        layout->setContentsMargins(margins.left(), margins.top(), margins.right(), 0);
}

// The numbers of the shown rows while the category's other rows are still
// to come: the order label is as wide as the whole category needs, so the
// first page does not change once the rest arrive.
void ScriptManager::numberRowsOfPartialList(const QList<ScriptListItem *> &rows, const QList<Script> &scripts) const
{
    const bool bookmarksCount = AppSettings::instance().bookmarkParticipatesInListNumbers();
    int counter = 1;
    int largest = 1;
    for (const Script &script : scripts) {
        const bool bookmark = script.itemType == 1;
        if (!bookmark)
            largest = qMax(largest, counter);
        if (!bookmark || bookmarksCount)
            ++counter;
    }
    counter = 1;
    for (ScriptListItem *row : rows) {
        if (!row)
            continue;
        row->setDisplayOrder(counter);
        if (!row->isBookmark()) {
            row->setOrderWidthReference(largest);
        }
        if (!row->isBookmark() || bookmarksCount)
            ++counter;
    }
}
