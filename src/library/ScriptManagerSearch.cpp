// The search face of the script list: keyword search through the search
// processor, the search view that replaces the list while results show, the
// recent-search overlay, activation and context menus of results, and the
// AI question search run in the background.

#include "library/ScriptManager.h"

#include "ai/CustomerQuestionSearch.h"
#include "app/MainWindow.h"
#include "app/UIManager.h"
#include "core/AppSettings.h"
#include "library/ScriptListItem.h"
#include "library/ScriptListPrompts.h"
#include "library/ScriptSearchProcessor.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"
#include "storage/SearchHistoryStore.h"
#include "ui/panels/ScriptSearchItemDelegate.h"
#include "ui/panels/ScriptSearchResultList.h"
#include "ui/panels/SearchHistoryChipsPanel.h"

#include <QEvent>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

namespace {

constexpr int kHistoryLimit = 20;

ScriptManager::SemanticSearchFunction &semanticSearchFunction()
{
    static ScriptManager::SemanticSearchFunction function = &searchScriptsForCustomerQuestion;
    return function;
}

// Calls back whenever the watched scroll area is shown or resized.
class GeometryWatch : public QObject
{
public:
    GeometryWatch(std::function<void()> onChange, QObject *parent)
        : QObject(parent)
        , m_onChange(std::move(onChange))
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            m_onChange();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onChange;
};

} // namespace

void ScriptManager::setSemanticSearchFunction(SemanticSearchFunction function)
{
    semanticSearchFunction() = function ? std::move(function) : SemanticSearchFunction(&searchScriptsForCustomerQuestion);
}

// ================================================================ widgets

void ScriptManager::setSearchBox(QLineEdit *box)
{
    if (m_searchBoxOverride)
        disconnect(m_searchBoxOverride, &QObject::destroyed, this, nullptr);
    m_searchBoxOverride = box;
    if (box)
        connect(box, &QObject::destroyed, this, [this] { m_searchBoxOverride = nullptr; });
}

ScriptSearchProcessor *ScriptManager::searchProcessor()
{
    ensureSearchWidgets();
    return m_searchProcessor;
}

void ScriptManager::ensureSearchWidgets()
{
    if (!m_searchProcessor) {
        m_searchProcessor = new ScriptSearchProcessor(m_scriptController, this);
        m_searchProcessor->setSearchTextProvider([this] { return searchBoxText(); });
        connect(m_searchProcessor, &ScriptSearchProcessor::displaySearchListRequested, this,
                &ScriptManager::showSearchResultsInList);
        connect(m_searchProcessor, &ScriptSearchProcessor::displaySearchHitsRequested, this,
                &ScriptManager::showSearchHitsInList);
        connect(m_searchProcessor, &ScriptSearchProcessor::clearDisplayRequested, this,
                &ScriptManager::onSearchClearDisplayRequested);
        connect(m_searchProcessor, &ScriptSearchProcessor::searchCompleted, this, [this] { emit scriptsUpdated(-1); });
    }
    m_searchProcessor->setScriptController(m_scriptController);
    m_searchProcessor->setDisplayWidgets(m_scriptListWidget, m_scriptListLayout);
    if (!m_scrollArea)
        return;
    if (!m_overlayGeometryFilter) {
        m_overlayGeometryFilter = new GeometryWatch(
            [this] {
                if (m_historyOverlayShown)
                    positionHistoryOverlay();
                if (isSearchHostShown())
                    positionSearchHost();
            },
            this);
        m_scrollArea->installEventFilter(m_overlayGeometryFilter);
        // The viewport takes its new size after the scroll area's own resize.
        if (QWidget *port = m_scrollArea->viewport())
            port->installEventFilter(m_overlayGeometryFilter);
    }
    if (m_searchHost)
        return;

    auto *host = new QWidget(m_scrollArea);
    host->setObjectName(QStringLiteral("MainWindowSearchScrollPanel"));
    host->setAttribute(Qt::WA_StyledBackground, true);
    host->setStyleSheet(QStringLiteral("QWidget#MainWindowSearchScrollPanel { background: white; }"));
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!m_searchHistoryPanel) {
        auto *panel = new SearchHistoryChipsPanel(host, true);
        panel->hide();
        connect(panel, &SearchHistoryChipsPanel::queryClicked, this, &ScriptManager::activateSearchHistory);
        connect(panel, &SearchHistoryChipsPanel::queryDeleteRequested, this,
                &ScriptManager::onHistoryQueryDeleteRequested);
        connect(panel, &SearchHistoryChipsPanel::closeRequested, this, &ScriptManager::dismissSearchHistoryPanel);
        connect(panel, &SearchHistoryChipsPanel::clearAllRequested, this, &ScriptManager::onHistoryClearAllRequested);
        m_searchHistoryPanel = panel;
        connect(panel, &QObject::destroyed, this, [this] { m_searchHistoryPanel = nullptr; });
    }
    if (m_searchHistoryPanel->parentWidget() != m_historyOverlay)
        layout->addWidget(m_searchHistoryPanel);

    auto *list = new ScriptSearchResultList(host);
    list->hide();
    list->setHoverPreviewEnabled(AppSettings::instance().scriptHoverPreviewEnabled());
    connect(list, &ScriptSearchResultList::scriptDoubleClicked, this,
            [this](int scriptId) { sendSearchResult(scriptId, false); });
    connect(list, &ScriptSearchResultList::hoverSendRequested, this,
            [this](int scriptId) { sendSearchResult(scriptId, true); });
    connect(list, &ScriptSearchResultList::scriptContextMenuRequested, this,
            &ScriptManager::openSearchResultContextMenu);
    connect(list, &ScriptSearchResultList::previewRequested, this,
            [this](const QString &html, const QPoint &globalPos, int scriptId, int) {
                emit previewRequested(html, globalPos, scriptId, nullptr);
            });
    connect(list, &ScriptSearchResultList::previewCloseRequested, this, &ScriptManager::previewCloseRequested);
    connect(list, &ScriptSearchResultList::previewSuppressRequested, this, &ScriptManager::previewSuppressRequested);
    layout->addWidget(list, 1);
    m_searchResultList = list;
    connect(list, &QObject::destroyed, this, [this] { m_searchResultList = nullptr; });
    host->hide();
    m_searchHost = host;
}

QLineEdit *ScriptManager::searchBox() const
{
    if (m_searchBoxOverride)
        return m_searchBoxOverride;
    MainWindow *window = mainWindow();
    UIManager *ui = window ? window->uiManager() : nullptr;
    return ui ? ui->searchInput() : nullptr;
}

QString ScriptManager::searchBoxText() const
{
    QLineEdit *box = searchBox();
    return box ? box->text() : QString();
}

void ScriptManager::rememberSearchOrigin()
{
    MainWindow *window = mainWindow();
    const int windowCategory = window ? window->currentCategoryId() : -1;
    if (windowCategory > 0)
        m_categoryBeforeSearch = windowCategory;
    else if (m_currentCategoryId > 0)
        m_categoryBeforeSearch = m_currentCategoryId;
}

// ================================================================ keyword search

void ScriptManager::handleSearchInput(const QString &searchText)
{
    if (searchText.isEmpty()) {
        clearSearch();
        return;
    }
    rememberSearchOrigin();
    ensureSearchWidgets();
    m_searchProcessor->handleSearchInput(searchText);
}

void ScriptManager::searchScripts(const QString &searchText)
{
    if (searchText.isEmpty()) {
        clearSearch();
        return;
    }
    ensureSearchWidgets();
    m_searchProcessor->cancelPendingSearch();
    SearchHistoryStore::recordQueryLater(searchText);
    performKeywordSearch(searchText);
}

void ScriptManager::performKeywordSearch(const QString &text)
{
    if (text.isEmpty()) {
        clearSearch();
        return;
    }
    rememberSearchOrigin();
    ensureSearchWidgets();
    m_searchProcessor->displaySearchResults(m_searchProcessor->searchScriptIds(text), text);
}

void ScriptManager::cancelPendingSearchOnly()
{
    if (m_searchProcessor)
        m_searchProcessor->cancelPendingSearch();
}

void ScriptManager::clearSearch()
{
    if (m_searchProcessor)
        m_searchProcessor->clearSearchState();
    else if (m_showingSearchResults)
        onSearchClearDisplayRequested();
    MainWindow *window = mainWindow();
    const int windowCategory = window ? window->currentCategoryId() : -1;
    for (int candidate : {windowCategory, m_currentCategoryId, m_categoryBeforeSearch}) {
        if (candidate > 0) {
            showCategoryAfterSearch(candidate);
            break;
        }
    }
    m_categoryBeforeSearch = -1;
}

void ScriptManager::reopenSearchForCurrentText()
{
    const QString text = searchBoxText().trimmed();
    if (text.isEmpty()) {
        if (m_showingSearchResults) {
            clearSearch();
        } else {
            cancelPendingSearchOnly();
            displaySearchHistory();
        }
        return;
    }
    if (m_searchProcessor && m_searchProcessor->isSearchPending())
        return;
    const bool historyShowsQueries = m_historyOverlayShown && m_searchHistoryPanel && m_searchHistoryPanel->hasQueries();
    if (m_showingSearchResults && isSearchHostShown() && m_searchResultList && !m_searchResultList->isHidden() && !historyShowsQueries
        && m_searchResultList->keyword().compare(text, Qt::CaseInsensitive) == 0) {
        QLineEdit *box = searchBox();
        const bool hadFocus = box && box->hasFocus();
        m_searchHost->show();
        m_searchResultList->scheduleRelayout();
        if (hadFocus)
            box->setFocus(Qt::OtherFocusReason);
        return;
    }
    performKeywordSearch(text);
}

void ScriptManager::toggleEmptySearchHistoryOnRepeatClick()
{
    if (!searchBoxText().trimmed().isEmpty()) {
        reopenSearchForCurrentText();
        return;
    }
    if (m_searchHistoryPanel && !m_searchHistoryPanel->isHidden() && m_searchHistoryPanel->hasQueries()) {
        hideHistoryOverlay();
        return;
    }
    reopenSearchForCurrentText();
}

// ================================================================ the search view

void ScriptManager::prepareSearchResultList()
{
    if (!(m_showingSearchResults && isSearchHostShown())) {
        // A long page is parked under the search view rather than hidden:
        // hiding it would walk every row of it while the agent waits for the
        // results.
        hideCurrentScriptItems(true);
        showSearchHost();
    }
    if (m_searchHistoryPanel) {
        m_searchHistoryPanel->relayout();
        m_searchHistoryPanel->hide();
    }
    m_searchResultList->show();
}

void ScriptManager::finishSearchResultList(bool hadFocus)
{
    // The rows are laid out now, in the view's size: after the model's reset
    // the list would lay them out only on a later turn, and the view's first
    // paint would show none. (Once is enough: a later change of the view's
    // size lays them out again.)
    if (m_searchHost && m_searchHost->layout())
        m_searchHost->layout()->activate();
    m_searchResultList->doItemsLayout();
    m_searchResultList->scheduleHoverRefresh();
    if (hadFocus) {
        if (QLineEdit *box = searchBox())
            box->setFocus(Qt::OtherFocusReason);
    }
}

void ScriptManager::showSearchResultsInList(const QList<Script> &scripts, const QString &keyword,
                                            int highlightedScriptId)
{
    ensureSearchWidgets();
    if (!m_searchResultList || !m_scrollArea)
        return;
    QLineEdit *box = searchBox();
    const bool hadFocus = box && box->hasFocus();
    prepareSearchResultList();
    m_searchResultList->setItems(scripts, keyword, highlightedScriptId);
    finishSearchResultList(hadFocus);
}

void ScriptManager::showSearchHitsInList(const QList<int> &hits, const QString &keyword)
{
    ensureSearchWidgets();
    if (!m_searchResultList || !m_scrollArea)
        return;
    QLineEdit *box = searchBox();
    const bool hadFocus = box && box->hasFocus();
    prepareSearchResultList();
    QPointer<ScriptController> controller = m_scriptController;
    m_searchResultList->setHits(hits, keyword, [controller](const QList<int> &ids) {
        return controller ? controller->searchRecords(ids) : QList<Script>();
    });
    finishSearchResultList(hadFocus);
}

// The search view lies over the whole list area, the list's own widget left
// in place under it: taking the list out of the scroll area and putting it
// back would walk all its rows (reparenting, hiding) on the way into every
// search and out of it.
void ScriptManager::showSearchHost()
{
    if (!m_scrollArea || !m_searchHost)
        return;
    hideHistoryOverlay();
    positionSearchHost();
    m_showingSearchResults = true;
    m_searchHost->show();
    m_searchHost->raise();
}

bool ScriptManager::isSearchHostShown() const
{
    return m_searchHost && !m_searchHost->isHidden();
}

void ScriptManager::positionSearchHost()
{
    if (m_scrollArea && m_searchHost)
        m_searchHost->setGeometry(m_scrollArea->contentsRect());
}

void ScriptManager::onSearchClearDisplayRequested()
{
    if (!m_scriptListLayout) {
        m_scriptItems.clear();
        m_hoveredItem = nullptr;
    } else {
        hideCurrentScriptItems(true);
        leaveCachedPageIfShown();
    }
    leaveSearchView();
}

void ScriptManager::leaveSearchView()
{
    hideHistoryOverlay();
    // The hidden list keeps its rows (hiding it forgot the row under the
    // pointer and any preview) until the next search's rows replace them:
    // emptied, it would be laid out empty when that search shows it again,
    // its scroll bar taken away and given back, before its rows.
    if (m_searchResultList)
        m_searchResultList->hide();
    if (m_searchHost)
        m_searchHost->hide();
    if (m_scrollArea && m_scriptListWidget && m_scrollArea->widget() != m_scriptListWidget)
        m_scrollArea->setWidget(m_scriptListWidget);
    if (m_scriptListWidget)
        m_scriptListWidget->show();
    m_showingSearchResults = false;
}

void ScriptManager::endSearchMode()
{
    if (!m_showingSearchResults)
        return;
    emit previewCloseRequested();
    leaveSearchView();
    cancelPendingSearchOnly();
    m_categoryBeforeSearch = -1;
}

void ScriptManager::ensureListView()
{
    if (m_showingSearchResults) {
        leaveSearchView();
        return;
    }
    ensureScriptListShown();
}

// ================================================================ history overlay

void ScriptManager::showHistoryOverlay(const QStringList &queries)
{
    ensureSearchWidgets();
    if (!m_searchHistoryPanel || !m_scrollArea)
        return;
    if (!m_historyOverlay) {
        auto *overlay = new QWidget(m_scrollArea);
        overlay->setObjectName(QStringLiteral("SearchHistoryOverlay"));
        overlay->setAttribute(Qt::WA_StyledBackground, false);
        overlay->setAutoFillBackground(false);
        auto *layout = new QVBoxLayout(overlay);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        overlay->hide();
        m_historyOverlay = overlay;
    }
    if (m_searchHistoryPanel->parentWidget() != m_historyOverlay) {
        if (QWidget *oldParent = m_searchHistoryPanel->parentWidget()) {
            if (oldParent->layout())
                oldParent->layout()->removeWidget(m_searchHistoryPanel);
        }
        m_searchHistoryPanel->setParent(m_historyOverlay);
        m_historyOverlay->layout()->addWidget(m_searchHistoryPanel);
    }
    m_searchHistoryPanel->setQueries(queries);
    positionHistoryOverlay();
    m_historyOverlay->show();
    m_historyOverlay->raise();
    m_searchHistoryPanel->show();
    m_historyOverlayShown = true;
}

void ScriptManager::positionHistoryOverlay()
{
    if (!m_historyOverlay || !m_searchHistoryPanel || !m_scrollArea)
        return;
    QWidget *port = m_scrollArea->viewport();
    const int width = port ? port->width() : m_scrollArea->width();
    if (width < 1)
        return;
    const int height = m_searchHistoryPanel->heightForWidth(width);
    const QPoint origin = port ? port->mapTo(m_scrollArea, QPoint(0, 0)) : QPoint(0, 0);
    m_historyOverlay->setGeometry(QRect(origin, QSize(width, height)));
    m_searchHistoryPanel->setFixedWidth(width);
}

void ScriptManager::hideHistoryOverlay()
{
    if (m_searchHistoryPanel) {
        m_searchHistoryPanel->relayout();
        m_searchHistoryPanel->hide();
    }
    if (m_historyOverlay)
        m_historyOverlay->hide();
    m_historyOverlayShown = false;
    if (m_searchHistoryPanel && m_searchHost && m_searchHistoryPanel->parentWidget() != m_searchHost) {
        if (QWidget *oldParent = m_searchHistoryPanel->parentWidget()) {
            if (oldParent->layout())
                oldParent->layout()->removeWidget(m_searchHistoryPanel);
        }
        m_searchHistoryPanel->setParent(m_searchHost);
        if (auto *layout = qobject_cast<QVBoxLayout *>(m_searchHost->layout()))
            layout->insertWidget(0, m_searchHistoryPanel);
        m_searchHistoryPanel->hide();
    }
}

bool ScriptManager::displaySearchHistory()
{
    ensureSearchWidgets();
    if (!m_searchHistoryPanel)
        return false;
    const QStringList queries = SearchHistoryStore::recentQueries(kHistoryLimit);
    if (queries.isEmpty())
        return false;
    QLineEdit *box = searchBox();
    const bool hadFocus = box && box->hasFocus();
    showHistoryOverlay(queries);
    if (hadFocus)
        box->setFocus(Qt::OtherFocusReason);
    return true;
}

void ScriptManager::dismissSearchHistoryPanel()
{
    if (m_searchHistoryPanel && !m_searchHistoryPanel->isHidden() && m_searchHistoryPanel->hasQueries())
        hideHistoryOverlay();
}

void ScriptManager::activateSearchHistory(const QString &query)
{
    const QString text = query.trimmed();
    if (text.isEmpty())
        return;
    hideHistoryOverlay();
    if (QLineEdit *box = searchBox()) {
        box->setText(text);
        box->setFocus(Qt::OtherFocusReason);
    }
}

void ScriptManager::onHistoryClearAllRequested()
{
    SearchHistoryStore::clear();
    dismissSearchHistoryPanel();
}

void ScriptManager::onHistoryQueryDeleteRequested(const QString &query)
{
    SearchHistoryStore::removeQuery(query);
    const QStringList remaining = SearchHistoryStore::recentQueries(kHistoryLimit);
    if (remaining.isEmpty()) {
        dismissSearchHistoryPanel();
        return;
    }
    if (m_historyOverlayShown)
        showHistoryOverlay(remaining);
    else if (m_searchHistoryPanel)
        m_searchHistoryPanel->setQueries(remaining);
}

// ================================================================ results

void ScriptManager::sendSearchResult(int scriptId, bool direct)
{
    if (scriptId == ScriptSearchResultList::kAiGeneratedScriptId && m_searchResultList) {
        // The AI-written reply exists only in the result list.
        for (int row = 0; row < m_searchResultList->count(); ++row) {
            if (m_searchResultList->idAt(row) != scriptId)
                continue;
            const Script script = m_searchResultList->scriptAt(row);
            const bool sent = m_scriptController
                && (direct ? m_scriptController->sendScriptDirect(script, true)
                           : m_scriptController->sendScript(script));
            if (!sent)
                qWarning().noquote() << "ScriptManager::sendSearchResult - 发送AI生成话术失败或被防重拦截";
            return;
        }
    }
    if (direct)
        sendScriptContentDirect(scriptId);
    else
        onScriptDoubleClicked(scriptId);
}

bool ScriptManager::showSearchContextMenuForScriptId(int scriptId, const QPoint &globalPos)
{
    if (!m_searchResultList || !m_showingSearchResults || scriptId == 0)
        return false;
    for (int row = 0; row < m_searchResultList->count(); ++row) {
        if (m_searchResultList->idAt(row) == scriptId) {
            openSearchResultContextMenu(row, globalPos);
            return true;
        }
    }
    return false;
}

void ScriptManager::openSearchResultContextMenu(int row, const QPoint &globalPos)
{
    ScriptSearchResultList *list = m_searchResultList;
    if (!list || row < 0 || row >= list->count())
        return;
    list->suppressPreview();
    for (ScriptListItem *old : list->findChildren<ScriptListItem *>(QStringLiteral("searchCtxEphemeral")))
        old->deleteLater();
    const Script script = list->scriptAt(row);

    // A live row of the same script carries the menu, so its commands act as
    // on the normal list; otherwise a hidden stand-in row does.
    ScriptListItem *carrier = nullptr;
    for (ScriptListItem *live : std::as_const(m_scriptItems)) {
        if (live && live->scriptId() == script.id) {
            carrier = live;
            break;
        }
    }
    for (auto it = m_categoryItemCache.cbegin(); !carrier && it != m_categoryItemCache.cend(); ++it) {
        for (const QPointer<ScriptListItem> &kept : it.value()) {
            if (kept && kept->scriptId() == script.id) {
                carrier = kept;
                break;
            }
        }
    }
    if (carrier) {
        // The result holds a light copy (no content items, images or
        // attachment): the row takes the stored script, not that copy.
        const Script stored = scriptById(script.id);
        if (stored.id == script.id)
            carrier->updateScript(stored);
    } else {
        carrier = new ScriptListItem(script, list);
        carrier->setObjectName(QStringLiteral("searchCtxEphemeral"));
        carrier->hide();
        connectScriptItemSignals(carrier);
    }
    carrier->showContextMenuAt(globalPos);
    if (carrier->isContextMenuOpen()) {
        QPointer<ScriptSearchResultList> guard(list);
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(carrier, &ScriptListItem::contextMenuFinished, this, [guard, connection] {
            QObject::disconnect(*connection);
            if (guard)
                guard->resumePreview();
        });
    } else {
        list->resumePreview();
    }
}

// ================================================================ AI question search

bool ScriptManager::isSemanticSearchRunning() const
{
    return m_semanticWatcher && m_semanticWatcher->isRunning();
}

void ScriptManager::semanticSearchScripts(const QString &searchText)
{
    const QString question = searchText.trimmed();
    if (question.isEmpty() || !m_scriptController)
        return;
    ensureSearchWidgets();
    if (!m_searchProcessor)
        return;
    SearchHistoryStore::recordQueryLater(question);
    if (isSemanticSearchRunning()) {
        // One request at a time: the latest question asked meanwhile runs
        // when the current one ends.
        m_queuedSemanticQuestion = question;
        return;
    }
    startSemanticSearch(question);
}

void ScriptManager::startSemanticSearch(const QString &question)
{
    rememberSearchOrigin();
    DatabaseManager *db = DatabaseManager::instance();
    if (!db || !db->isInitialized() || !db->database().isOpen())
        return;
    const QString connectionName = db->database().connectionName();
    if (!m_semanticWatcher) {
        m_semanticWatcher = new QFutureWatcher<MainWindowSemanticSearchResult>(this);
        connect(m_semanticWatcher, &QFutureWatcher<MainWindowSemanticSearchResult>::finished, this,
                &ScriptManager::onSemanticSearchFinished);
    }
    m_runningSemanticQuestion = question;
    m_semanticWatcher->setProperty("semanticQuery", question);
    m_searchProcessor->showSemanticSearchLoading(question);
    emit semanticSearchBusyChanged(true);
    const SemanticSearchFunction function = semanticSearchFunction();
    m_semanticWatcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [function, question, connectionName] {
        try {
            return function(question, connectionName);
        } catch (...) {
            MainWindowSemanticSearchResult failed;
            failed.error = ScriptManager::tr("AI 语义搜索失败");
            return failed;
        }
    }));
}

void ScriptManager::onSemanticSearchFinished()
{
    emit semanticSearchBusyChanged(false);
    if (!m_semanticWatcher || !m_searchProcessor)
        return;
    const QString question = m_semanticWatcher->property("semanticQuery").toString();
    const MainWindowSemanticSearchResult result = m_semanticWatcher->result();
    const QString queued = m_queuedSemanticQuestion;
    m_queuedSemanticQuestion.clear();
    m_runningSemanticQuestion.clear();

    // Shown only while the search box still holds this question: an answer
    // to a question the agent has moved on from is dropped.
    QLineEdit *box = searchBox();
    const bool current = !box || box->text().trimmed() == question;
    if (!current) {
        qInfo().noquote() << "ScriptManager::onSemanticSearchFinished - 搜索框已变化，丢弃结果 question =" << question;
    } else if (result.error.isEmpty()) {
        m_searchProcessor->displaySemanticSearchResults(result.scripts, question, result.matchedScriptId);
    } else if (result.scripts.isEmpty()) {
        showTip(result.error);
        m_searchProcessor->displaySemanticSearchResults({}, question, 0);
    } else {
        showTip(tr("AI 语义排序未成功，已按本地相关度展示结果"));
        m_searchProcessor->displaySemanticSearchResults(result.scripts, question, result.matchedScriptId);
    }
    if (!queued.isEmpty())
        startSemanticSearch(queued);
}
