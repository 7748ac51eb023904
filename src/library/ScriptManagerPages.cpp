// The per-category pages and caches: kept pages, the parked page, the
// data cache and the row cache's limit.

#include "library/ScriptManager.h"

#include "app/MainWindow.h"
#include "app/UIManager.h"
#include "core/AppSettings.h"
#include "library/ScriptImageProcessor.h"
#include "library/ScriptListHelpers.h"
#include "library/ScriptListItem.h"
#include "library/ScriptRowSupport.h"
#include "library/ScriptSyncProcessor.h"
#include "storage/DatabaseManager.h"
#include "core/LogSetup.h"
#include "storage/ScriptModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <functional>

namespace {

// Pages of fewer rows are hidden and shown in no time: they are not parked.
constexpr int kParkFromRows = 150;
constexpr int kParkGap = 1000;   // px between a parked page and the list's area

// The layout of a category page: its rows at the top of the page, as tall
// as they need at its width, the rest of the page left empty. (A layout
// aligned to the top does the same from its size hint, and wrapped rows
// hint their estimated heights until their texts are measured, often less
// than their heights at the page's width: every row on the page was pressed
// to its least height for one layout pass, and laid out at its own height
// again in the next.)
class CategoryPageLayout : public QVBoxLayout
{
public:
    using QVBoxLayout::QVBoxLayout;

    void setGeometry(const QRect &rect) override
    {
        QRect rows = rect;
        if (!(expandingDirections() & Qt::Vertical)) {
            const int needed = hasHeightForWidth() ? heightForWidth(rect.width()) : sizeHint().height();
            rows.setHeight(qMin(rect.height(), needed));
        }
        QVBoxLayout::setGeometry(rows);
    }
};

// A parked page's rows stay out of the focus chain (Tab would reach them).
void setRowsFocusable(QWidget *page, bool focusable)
{
    for (ScriptListItem *row : page->findChildren<ScriptListItem *>(Qt::FindDirectChildrenOnly))
        row->setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
}

// A page no cache keeps goes a few rows per slice: a page of 500 rows
// deleted at once holds the loop for 10-20 ms on a busy machine.
constexpr int kTeardownSliceMs = 2;
constexpr int kTeardownSliceRows = 40;
// A slice held for a category's first frame runs after this much time even
// when no frame comes (nothing to paint, the window hidden).
constexpr int kTeardownHoldMs = 150;
const QString kRetiredPageName = QStringLiteral("retiredScriptPage");

// Calls back once the window it watches has painted a frame.
class FrameWatch : public QObject
{
public:
    FrameWatch(QObject *parent, std::function<void()> painted)
        : QObject(parent), m_painted(std::move(painted))
    {
    }

    void watch(QWidget *window)
    {
        if (m_window == window)
            return;
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        if (m_window)
            m_window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The frame is painted while this event is handled: what the
        // callback starts runs after it.
        if (event->type() == QEvent::UpdateRequest && watched == m_window)
            m_painted();
        return false;
    }

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_painted;
};

} // namespace

// ================================================================ page cache

int ScriptManager::cachedItemCount() const
{
    int total = 0;
    for (const auto &rows : m_categoryItemCache)
        total += int(rows.size());
    return total;
}

void ScriptManager::cacheScriptsForCategory(int categoryId, const QList<Script> &scripts)
{
    putDataCache(categoryId, scripts);
}

qint64 ScriptManager::storeVersion(int categoryId) const
{
    DatabaseManager *db = DatabaseManager::instance();
    if (!db || !db->isInitialized())
        return -1;
    return ScriptModel::categoryVersion(db->database(), categoryId);
}

void ScriptManager::putDataCache(int categoryId, const QList<Script> &scripts, qint64 version)
{
    m_scriptDataCache.insert(categoryId, scripts);
    m_dataCacheVersions.insert(categoryId, version);
}

void ScriptManager::putDataCache(int categoryId, const QList<Script> &scripts)
{
    putDataCache(categoryId, scripts, storeVersion(categoryId));
}

// A kept category the store has changed since it was read is read again
// now, so that what its rows show and send is what the store holds. False
// when nothing is kept for it.
bool ScriptManager::refreshKeptDataCache(int categoryId)
{
    if (!m_scriptDataCache.contains(categoryId))
        return false;
    if (!hasCurrentDataCache(categoryId)) {
        dropCategoryData(categoryId);
        readIntoDataCache(categoryId);
    }
    return true;
}

QList<Script> ScriptManager::readIntoDataCache(int categoryId)
{
    const qint64 version = storeVersion(categoryId);   // before the rows: a write in between shows
    const QList<Script> scripts = scriptsOfCategory(categoryId);
    putDataCache(categoryId, scripts, version);
    return scripts;
}

bool ScriptManager::hasCurrentDataCache(int categoryId) const
{
    return m_scriptDataCache.contains(categoryId)
           && m_dataCacheVersions.value(categoryId, -2) == storeVersion(categoryId);
}

void ScriptManager::clearScriptDataCache()
{
    m_scriptDataCache.clear();
    m_dataCacheVersions.clear();
    ++m_dataCacheGeneration;
    if (m_scriptModel)
        m_scriptModel->clearScriptCache();
}

QWidget *ScriptManager::getOrCreateCategoryPage(int categoryId)
{
    if (categoryId < 1 || !m_scriptListWidget)
        return nullptr;
    if (QWidget *page = m_categoryPages.value(categoryId))
        return page;
    QWidget *page = createPageWidget(categoryId);
    m_categoryPages.insert(categoryId, page);
    return page;
}

// A page for a category's rows: hidden and outside the list's layout until
// shown, so that only the shown page takes part in the list's size.
QWidget *ScriptManager::createPageWidget(int categoryId)
{
    auto *page = new QWidget(m_scriptListWidget);
    page->hide();
    page->setObjectName(QStringLiteral("scriptCategoryPage_%1").arg(categoryId));
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    page->setAttribute(Qt::WA_StyledBackground, true);
    QPalette palette = page->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white));
    page->setPalette(palette);
    page->setAutoFillBackground(true);
    auto *layout = new CategoryPageLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(m_scriptListLayout ? m_scriptListLayout->spacing() : 1);
    if (m_emptyAreaMenuFilter)
        page->installEventFilter(m_emptyAreaMenuFilter);
    return page;
}

QWidget *ScriptManager::rowParent() const
{
    return m_shownPage ? m_shownPage.data() : m_scriptListWidget.data();
}

QVBoxLayout *ScriptManager::categoryPageLayout(int categoryId) const
{
    QWidget *page = m_categoryPages.value(categoryId);
    return page ? qobject_cast<QVBoxLayout *>(page->layout()) : nullptr;
}

bool ScriptManager::isCategoryPage(const QWidget *widget)
{
    return widget && widget->objectName().startsWith(QLatin1String("scriptCategoryPage_"));
}

void ScriptManager::mountItemsOnCategoryPage(int categoryId, const QList<ScriptListItem *> &rows)
{
    QWidget *page = getOrCreateCategoryPage(categoryId);
    QVBoxLayout *layout = page ? categoryPageLayout(categoryId) : nullptr;
    if (!layout)
        return;
    for (ScriptListItem *row : rows) {
        if (!row)
            continue;
        if (row->parentWidget() != page)
            row->setParent(page);
        row->setOrderNumberVisible(m_showListNumbers);
        layout->addWidget(row);
    }
    m_pageDisplayKeys.insert(categoryId, displaySettingsKey());
}

// The settings a built row shows: rows built or refreshed under other values
// are refreshed before their page is shown again.
QString ScriptManager::displaySettingsKey() const
{
    const AppSettings &settings = AppSettings::instance();
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(settings.listFontSize())
        .arg(int(settings.scriptSingleLineDisplay()))
        .arg(int(settings.showListNumbers()))
        .arg(settings.scriptTitleWidthPercent())
        .arg(int(settings.scriptHoverPreviewEnabled()));
}

// The kept rows of the category shown again: its page is raised as it was
// left, rows whose script changed are updated, rows for scripts added at
// the end are built onto it. False when the kept rows do not match the
// scripts (fewer scripts, another order) and the page must be rebuilt.
bool ScriptManager::tryShowCachedCategoryPage(int categoryId, const QList<Script> &scripts)
{
    QElapsedTimer timer;
    timer.start();
    QWidget *page = m_categoryPages.value(categoryId);
    QVBoxLayout *layout = page ? categoryPageLayout(categoryId) : nullptr;
    if (!layout)
        return false;
    // The rows built so far join the page; the others are built again below.
    stopPendingRows();
    QList<ScriptListItem *> kept;
    for (const QPointer<ScriptListItem> &row : m_categoryItemCache.value(categoryId)) {
        if (row)
            kept.append(row.data());
    }
    const int n = int(kept.size());
    if (n == 0 || scripts.size() < n)
        return false;
    for (int i = 0; i < n; ++i) {
        if (kept.at(i)->scriptId() != scripts.at(i).id || kept.at(i)->parentWidget() != page)
            return false;
    }
    if (m_shownPageCategoryId != categoryId)
        hideCurrentScriptItems(true);
    const QString key = displaySettingsKey();
    const bool refreshRows = m_pageDisplayKeys.value(categoryId) != key;
    int updated = 0;
    for (int i = 0; i < n; ++i) {
        ScriptListItem *row = kept.at(i);
        if (!sameShownScript(row->script(), scripts.at(i))) {
            row->updateScript(scripts.at(i));
            ++updated;
        }
        if (refreshRows) {
            row->setOrderNumberVisible(m_showListNumbers);
            ScriptRowSupport::setHoverPreviewEnabled(row, m_hoverPreviewEnabled);
            ScriptRowSupport::refreshContentLabel(row);
        }
    }
    QList<ScriptListItem *> rows = kept;
    if (scripts.size() > n) {
        // Rows for scripts added at the end, or the rest of a page left
        // before all its rows were built: those that fill the view now.
        m_imageProcessor->prepareScriptImages(scripts.mid(n));
        const int end = buildFirstPageRows(scripts, n, page, layout, &rows);
        startPendingRows(categoryId, scripts, end);
    } else {
        discardRows(m_rowsSetAside.take(categoryId));   // scripts gone from the end meanwhile
    }
    for (ScriptListItem *row : std::as_const(rows))
        ScriptRowSupport::setRowShown(row, !m_hiddenScriptIds.contains(row->scriptId()));
    m_pageDisplayKeys.insert(categoryId, key);
    putDataCache(categoryId, scripts);
    if (rows.size() != kept.size())
        storeUiCacheItems(categoryId, rows);
    showCategoryPage(categoryId);
    applyBookmarkGroupingAndVisibility(categoryId, rows, scripts);
    refreshDisplayOrder();
    endBuildState();
    ensureScriptListShown();
    setListUpdatesEnabled(true);
    emit scriptsUpdated(categoryId);
    qInfo().noquote() << "ScriptManager::tryShowCachedCategoryPage - page shown categoryId =" << categoryId
                      << ", kept =" << n << ", built =" << rows.size() - n << ", updated =" << updated
                      << ", refreshed =" << boolText(refreshRows) << ", elapsed =" << timer.elapsed() << "ms";
    if (refreshRows || updated > 0 || rows.size() != kept.size())
        scheduleDeferredWidthRefresh();
    return true;
}

// Puts the category's page into the list, as its only content.
void ScriptManager::showCategoryPage(int categoryId)
{
    QWidget *page = m_categoryPages.value(categoryId);
    if (!page || !m_scriptListLayout)
        return;
    if (m_shownPage && m_shownPage != page)
        hideShownPage(true);
    if (m_shownPage != page) {
        takeLayoutItemsExceptRows();
        m_scriptListLayout->addWidget(page);
        m_scriptListLayout->addStretch();
    }
    m_shownPage = page;
    m_cachedPageShown = true;
    m_shownPageCategoryId = categoryId;
    m_scriptItems.clear();
    for (const QPointer<ScriptListItem> &row : m_categoryItemCache.value(categoryId)) {
        if (row)
            m_scriptItems.append(row.data());
    }
    m_hoveredItem = nullptr;
    touchPageCacheLru(categoryId);
    placePageBeforeShowing(page);
    if (isParked(page))
        unparkPage(page);
    else
        page->show();
    hideParkedPages(1);
}

// Gives a hidden page the place it is about to take in the list, so that its
// rows are laid out before it shows: rows moved on a shown page each redraw
// the region of their siblings, which for a long list costs more than the
// rest of the build.
void ScriptManager::placePageBeforeShowing(QWidget *page)
{
    if (!page || (page->isVisible() && !isParked(page)) || !m_scriptListWidget || !m_scriptListLayout)
        return;
    const QMargins margins = m_scriptListLayout->contentsMargins();
    const QRect area = m_scriptListWidget->contentsRect().marginsRemoved(margins);
    if (area.width() < 1)
        return;
    auto heightAt = [page](int width) {
        return page->hasHeightForWidth() ? page->heightForWidth(width) : page->sizeHint().height();
    };
    int width = area.width();
    int height = heightAt(width);
    // A page taller than the view brings the vertical scroll bar, which
    // narrows the list: the page is laid out at that width straight away.
    QScrollBar *bar = m_scrollArea ? m_scrollArea->verticalScrollBar() : nullptr;
    if (bar && m_scrollArea->widgetResizable() && m_scrollArea->widget() == m_scriptListWidget
        && m_scrollArea->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !bar->isVisible()
        && !bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar)
        && height + margins.top() + margins.bottom() > m_scrollArea->viewport()->height()) {
        width = qMax(1, width - bar->sizeHint().width());
        height = heightAt(width);
    }
    height = qMax(height, 1);
    // A page comes into a list at least as tall as it: laid out shorter (a
    // short page was shown before), the list would press every row of the
    // page into its height until the scroll area has grown it, and lay them
    // out again then. A parked page comes back by a move only, its rows laid
    // out: with its rows still pressed into the height it had when left,
    // every row of it would be painted as the list and the page grow around
    // them. Both take their heights first, while the page is still out of
    // the list's area.
    const int listHeight = area.y() + height + margins.bottom();
    if (m_scriptListWidget->height() < listHeight)
        m_scriptListWidget->resize(m_scriptListWidget->width(), listHeight);
    if (isParked(page))
        page->resize(width, height);
    page->setGeometry(area.x(), area.y(), width, height);
}

// Takes the shown page out of the list; its rows stay on it, as they were.
void ScriptManager::hideShownPage(bool park)
{
    if (m_pending.categoryId > 0 && m_pending.categoryId == m_shownPageCategoryId)
        stopPendingRows();
    if (QWidget *page = m_shownPage) {
        // A page no cache keeps any more (all caches were cleared while it
        // was shown) goes with its rows.
        const bool kept = m_categoryPages.values().contains(page);
        if (park && kept && m_categoryItemCache.value(m_shownPageCategoryId).size() >= kParkFromRows) {
            if (m_scriptListLayout)
                m_scriptListLayout->removeWidget(page);
            parkPage(page);
        } else {
            page->hide();
            if (m_scriptListLayout)
                m_scriptListLayout->removeWidget(page);
        }
        if (!kept)
            retirePage(page);
    }
    if (m_hoveredItem && m_scriptItems.contains(m_hoveredItem))
        m_hoveredItem->setHovered(false);
    m_shownPage = nullptr;
    m_cachedPageShown = false;
    m_shownPageCategoryId = -1;
    m_scriptItems.clear();
    m_hoveredItem = nullptr;
}

// Hiding a page and showing it again each walk all its rows and their
// labels (events, accessibility notices), which for a long page costs more
// than anything else of a switch between two kept categories. The page left
// last is therefore left shown, outside the list's area (beside it, where
// nothing of it is painted or under the pointer), out of the focus chain,
// and comes back by a move. One page at most stays parked once another is
// shown; the parked page is hidden before the list itself is.
void ScriptManager::parkPage(QWidget *page)
{
    if (!page || !page->isVisible() || isParked(page))
        return;
    QWidget *focus = QApplication::focusWidget();
    if (focus && page->isAncestorOf(focus)) {
        if (m_scrollArea)
            m_scrollArea->setFocus(Qt::OtherFocusReason);
        else
            focus->clearFocus();
    }
    setRowsFocusable(page, false);
    page->move(-page->width() - kParkGap, page->y());
    m_parkedPages.append(page);
}

bool ScriptManager::isParked(const QWidget *page) const
{
    for (const QPointer<QWidget> &parked : m_parkedPages) {
        if (parked && parked == page)
            return true;
    }
    return false;
}

// The parked page back in sight (its place in the list set by the caller).
void ScriptManager::unparkPage(QWidget *page)
{
    if (!page)
        return;
    m_parkedPages.removeAll(page);
    setRowsFocusable(page, true);
    page->show();
}

void ScriptManager::hideParkedPages(int keep)
{
    m_parkedPages.removeAll(nullptr);
    while (m_parkedPages.size() > qMax(0, keep))
        hideParkedPage(m_parkedPages.first());
}

void ScriptManager::hideParkedPage(QWidget *page)
{
    m_parkedPages.removeAll(page);
    page->hide();
    setRowsFocusable(page, true);
}

void ScriptManager::leaveCachedPage()
{
    hideShownPage();
}

void ScriptManager::leaveCachedPageIfShown()
{
    if (m_cachedPageShown || m_shownPage)
        hideShownPage();
}

// The shown rows, in their order, are what the category's page keeps: after
// an insert, a delete or a move in the shown list.
void ScriptManager::keepShownRowsInCache()
{
    if (!m_cachedPageShown || m_shownPageCategoryId < 1 || !m_categoryItemCache.contains(m_shownPageCategoryId))
        return;
    QList<QPointer<ScriptListItem>> kept;
    kept.reserve(m_scriptItems.size());
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        if (row)
            kept.append(row);
    }
    m_categoryItemCache.insert(m_shownPageCategoryId, kept);
    rebuildCachedItemSet();
}

void ScriptManager::storeUiCacheItems(int categoryId, const QList<ScriptListItem *> &rows)
{
    QList<QPointer<ScriptListItem>> entry;
    entry.reserve(rows.size());
    for (ScriptListItem *row : rows) {
        if (row)
            entry.append(row);
    }
    m_categoryItemCache.insert(categoryId, entry);
    rebuildCachedItemSet();
    touchPageCacheLru(categoryId);
    enforceUiCacheLimit();
}

void ScriptManager::rebuildCachedItemSet()
{
    m_cachedItemSet.clear();
    for (const auto &rows : std::as_const(m_categoryItemCache)) {
        for (const QPointer<ScriptListItem> &row : rows) {
            if (row)
                m_cachedItemSet.insert(row.data());
        }
    }
}

void ScriptManager::touchPageCacheLru(int categoryId)
{
    if (categoryId < 1)
        return;
    m_pageCacheLru.removeAll(categoryId);
    m_pageCacheLru.append(categoryId);
}

void ScriptManager::enforceUiCacheLimit()
{
    const int rounds = int(m_pageCacheLru.size());
    for (int round = 0; round < rounds; ++round) {
        const int items = cachedItemCount();
        if (m_categoryItemCache.isEmpty()
            || (m_categoryItemCache.size() <= kMaxCachedCategories && items <= kMaxCachedItems))
            return;
        int victim = -1;
        for (int id : std::as_const(m_pageCacheLru)) {
            if (id != m_currentCategoryId && id != m_shownPageCategoryId && id != m_prebuildCategoryId
                && m_categoryItemCache.contains(id)) {
                victim = id;
                break;
            }
        }
        if (victim < 0)
            return;
        qInfo().noquote() << "ScriptManager::enforceUiCacheLimit - LRU 淘汰分类 UI 缓存 categoryId=" << victim
                          << ", cachedCategories=" << m_categoryItemCache.size() << ", cachedItems=" << items;
        evictUiCacheForCategory(victim);
        m_pageCacheLru.removeAll(victim);
    }
}

void ScriptManager::evictUiCacheForCategory(int categoryId)
{
    dropPendingRows(categoryId);
    const QList<QPointer<ScriptListItem>> rows = m_categoryItemCache.take(categoryId);
    QPointer<QWidget> page = m_categoryPages.take(categoryId);
    m_pageDisplayKeys.remove(categoryId);
    if (page && page == m_shownPage) {
        hideShownPage();   // not kept any more: deleted there, with its rows
        page = nullptr;
    }
    for (const QPointer<ScriptListItem> &row : rows) {
        if (!row)
            continue;
        m_cachedItemSet.remove(row.data());
        m_scriptItems.removeAll(row.data());
        if (m_hoveredItem == row)
            m_hoveredItem = nullptr;
        if (!isCategoryPage(row->parentWidget()))
            discardRow(row.data());
    }
    // The page goes with its rows, a few at a time.
    retirePage(page);
}

// Hiding the page or taking it out of the list walks all its rows, as does
// deleting it: a parked page stays shown where it is, out of the list's
// area, and goes row by row once the event that retired it is over (as a
// deleted page would), in slices after the list has painted. Its rows are
// out of every cache and map already; a category shown again meanwhile
// gets a page of its own.
void ScriptManager::retirePage(QWidget *page)
{
    if (!page)
        return;
    for (const RetiredPage &retired : std::as_const(m_retiredPages)) {
        if (retired.page == page)
            return;
    }
    m_parkedPages.removeAll(page);
    if (m_scriptListLayout)
        m_scriptListLayout->removeWidget(page);
    if (page == m_shownPage)
        page->hide();
    page->setObjectName(kRetiredPageName);
    // Rows that go from a page without a layout lay nothing out again.
    delete page->layout();
    for (QObject *child : page->children())
        child->blockSignals(true);
    m_retiredPages.append({page, false});
    auto *ticket = new QObject(this);
    connect(ticket, &QObject::destroyed, this, [this, guard = QPointer<QWidget>(page)]() {
        for (RetiredPage &retired : m_retiredPages) {
            if (retired.page == guard)
                retired.ready = true;
        }
        scheduleTeardownSlice();
    });
    ticket->deleteLater();
}

int ScriptManager::retiredRowCount() const
{
    int count = 0;
    for (const RetiredPage &retired : m_retiredPages) {
        if (retired.page)
            count += int(retired.page->children().size());
    }
    return count;
}

void ScriptManager::scheduleTeardownSlice()
{
    if (m_retiredPages.isEmpty())
        return;
    if (!m_teardownTimer) {
        m_teardownTimer = new QTimer(this);
        m_teardownTimer->setSingleShot(true);
        m_teardownTimer->setInterval(0);
        connect(m_teardownTimer, &QTimer::timeout, this, &ScriptManager::tearDownRetiredPagesSlice);
    }
    if (!m_teardownHeld)
        m_teardownTimer->start();
}

// A category is about to be shown: no slice runs before its first frame
// (pages it lets go of among them).
void ScriptManager::holdTeardownUntilPainted()
{
    if (!m_scriptListWidget)
        return;
    m_teardownHeld = true;
    if (m_teardownTimer)
        m_teardownTimer->stop();
    if (!m_paintWatch)
        m_paintWatch = new FrameWatch(this, [this]() { releaseTeardownHold(); });
    static_cast<FrameWatch *>(m_paintWatch)->watch(m_scriptListWidget->window());
    if (!m_teardownFallbackTimer) {
        m_teardownFallbackTimer = new QTimer(this);
        m_teardownFallbackTimer->setSingleShot(true);
        m_teardownFallbackTimer->setInterval(kTeardownHoldMs);
        connect(m_teardownFallbackTimer, &QTimer::timeout, this, &ScriptManager::releaseTeardownHold);
    }
    m_teardownFallbackTimer->start();
}

void ScriptManager::releaseTeardownHold()
{
    if (!m_teardownHeld)
        return;
    m_teardownHeld = false;
    if (m_teardownFallbackTimer)
        m_teardownFallbackTimer->stop();
    if (m_paintWatch)
        static_cast<FrameWatch *>(m_paintWatch)->watch(nullptr);
    scheduleTeardownSlice();
}

// Deletes children of the oldest retired pages, the last first, for a
// couple of milliseconds or a few dozen rows, and a page once it is empty.
void ScriptManager::tearDownRetiredPagesSlice()
{
    if (m_teardownHeld)
        return;
    QElapsedTimer slice;
    slice.start();
    int taken = 0;
    for (int i = 0; i < m_retiredPages.size();) {
        if (taken >= kTeardownSliceRows || slice.elapsed() >= kTeardownSliceMs)
            break;
        const RetiredPage &retired = m_retiredPages.at(i);
        QWidget *page = retired.page;
        if (!page) {
            m_retiredPages.removeAt(i);
            continue;
        }
        if (!retired.ready) {
            ++i;
            continue;
        }
        const QObjectList &children = page->children();
        if (children.isEmpty()) {
            m_retiredPages.removeAt(i);
            delete page;
            continue;
        }
        delete children.last();
        ++taken;
    }
    bool more = false;
    for (const RetiredPage &retired : std::as_const(m_retiredPages))
        more = more || retired.ready;
    if (more)
        scheduleTeardownSlice();
}

// Pages still below the event that retired them are left to the slices.
void ScriptManager::finishPageTeardown()
{
    for (int i = 0; i < m_retiredPages.size();) {
        if (m_retiredPages.at(i).page && !m_retiredPages.at(i).ready) {
            ++i;
            continue;
        }
        delete m_retiredPages.takeAt(i).page.data();
    }
}

void ScriptManager::invalidateUiCacheForCategory(int categoryId)
{
    if (prebuildTouches(categoryId))
        cancelPrebuild();
    // Only the shown list's sections are kept in this map, and only when the
    // shown list is the category that goes.
    if (categoryId == m_currentCategoryId || categoryId == m_shownPageCategoryId)
        m_bookmarkSectionWidgets.clear();
    if (m_cachedPageShown && m_shownPageCategoryId == categoryId)
        leaveCachedPage();
    evictUiCacheForCategory(categoryId);
    m_pageCacheLru.removeAll(categoryId);
}

void ScriptManager::dropCategoryData(int categoryId)
{
    m_dataCacheVersions.remove(categoryId);
    if (m_scriptDataCache.remove(categoryId) > 0)
        ++m_dataCacheGeneration;
}

// The keyword search cache is not dropped here: it reads again the
// categories whose store version moved on before its next search.
void ScriptManager::clearCacheForCategory(int categoryId)
{
    if (prebuildTouches(categoryId))
        cancelPrebuild();
    dropCategoryData(categoryId);
    invalidateUiCacheForCategory(categoryId);
}

void ScriptManager::clearAllCache()
{
    cancelPrebuild();
    dropPendingRows(-1);
    m_scriptDataCache.clear();
    m_dataCacheVersions.clear();
    ++m_dataCacheGeneration;
    // Nothing refers to the kept rows after this: the shown ones go too.
    leaveCachedPageIfShown();
    const QList<ScriptListItem *> shown = m_scriptItems;
    m_scriptItems.clear();
    m_hoveredItem = nullptr;
    const QList<int> ids = m_categoryItemCache.keys();
    for (int id : ids)
        invalidateUiCacheForCategory(id);
    const QList<int> pageIds = m_categoryPages.keys();
    for (int id : pageIds)
        evictUiCacheForCategory(id);
    m_categoryItemCache.clear();
    m_cachedItemSet.clear();
    m_pageCacheLru.clear();
    takeLayoutItemsExceptRows();
    for (ScriptListItem *row : shown) {
        if (row)
            discardRow(row);
    }
    m_syncProcessor->clearDataUpdated();
}
