#include "library/ScriptSearchProcessor.h"

#include "core/Translations.h"
#include "platform/Timer.h"
#include "sending/ScriptController.h"
#include "storage/SearchHistoryStore.h"

#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QtDebug>

namespace {

QString statusViewStyle(const QString &objectName)
{
    return QStringLiteral("QWidget#%1 { background: transparent; border: none; }").arg(objectName);
}

// Labels of the status views show the agent's query: always as plain text.
QLabel *centredLabel(const QString &text, QWidget *parent, const QString &style)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(style);
    return label;
}

QWidget *statusContainer(QWidget *parent, const QString &objectName)
{
    auto *container = new QWidget(parent);
    container->setObjectName(objectName);
    container->setStyleSheet(statusViewStyle(objectName));
    auto *layout = new QVBoxLayout(container);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(16);
    return container;
}

} // namespace

ScriptSearchProcessor::ScriptSearchProcessor(ScriptController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
{
    m_debounceTimer = new tivra::platform::Timer(this);
    m_debounceTimer->setSingleShot(true);
    m_debounceTimer->setInterval(kDebounceMs);
    connect(m_debounceTimer, &tivra::platform::Timer::timeout, this, &ScriptSearchProcessor::runPendingSearch);
}

ScriptSearchProcessor::~ScriptSearchProcessor()
{
    m_debounceTimer->stop();
}

void ScriptSearchProcessor::setDisplayWidgets(QWidget *parent, QVBoxLayout *layout)
{
    m_displayParent = parent;
    m_displayLayout = layout;
}

bool ScriptSearchProcessor::hasDisplayWidgets() const
{
    return m_displayParent && m_displayLayout;
}

bool ScriptSearchProcessor::hasSearchText(const QString &text)
{
    return !text.trimmed().isEmpty();
}

QString ScriptSearchProcessor::currentSearchText() const
{
    if (m_searchTextProvider)
        return m_searchTextProvider().trimmed();
    return m_pendingText.trimmed();
}

bool ScriptSearchProcessor::isSearchPending() const
{
    return m_debounceTimer->isActive();
}

void ScriptSearchProcessor::handleSearchInput(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        clearSearchState();
        return;
    }
    m_pendingText = text;
    // Between two words: nothing runs until the next letter.
    if (text.back().isSpace()) {
        m_debounceTimer->stop();
        return;
    }
    m_debounceTimer->stop();
    m_debounceTimer->start(kDebounceMs);
}

void ScriptSearchProcessor::runPendingSearch()
{
    const QString text = currentSearchText().trimmed();
    if (text.isEmpty())
        return;
    displaySearchResults(searchScriptIds(text), text);
    // The query joins the history on a pool thread: its write (a store
    // transaction and the disk's flush) is nothing the agent waits for.
    SearchHistoryStore::recordQueryLater(text);
}

QList<int> ScriptSearchProcessor::searchScriptIds(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {};
    m_pendingText.clear();
    m_debounceTimer->stop();
    QList<int> results;
    if (m_controller)
        results = m_controller->searchScriptIds(text);
    else
        qWarning().noquote() << "ScriptSearchProcessor::searchScripts - 控制器未设置";
    m_lastQuery = text;
    emit searchCompleted(int(results.size()), text);
    return results;
}

void ScriptSearchProcessor::displaySearchResults(const QList<int> &hits, const QString &text)
{
    if (!hasDisplayWidgets()) {
        qCritical().noquote() << "ScriptSearchProcessor::displaySearchResults - 显示组件未设置";
        return;
    }
    if (hits.isEmpty()) {
        emit clearDisplayRequested();
        showNoSearchResultsWidget();
        return;
    }
    emit displaySearchHitsRequested(hits, text);
}

void ScriptSearchProcessor::appendStatusView(QWidget *view)
{
    if (!view || !m_displayLayout)
        return;
    m_displayLayout->addWidget(view);
    m_displayLayout->addStretch();
    view->show();
}

void ScriptSearchProcessor::showNoSearchResultsWidget()
{
    if (!hasDisplayWidgets()) {
        qCritical().noquote() << "ScriptSearchProcessor::showNoSearchResultsWidget - 显示组件未设置";
        return;
    }
    emit clearDisplayRequested();
    appendStatusView(createNoResultsWidget());
}

QWidget *ScriptSearchProcessor::createNoResultsWidget()
{
    if (!m_displayParent) {
        qCritical().noquote() << "ScriptSearchProcessor::createNoResultsWidget - 父容器未设置";
        return nullptr;
    }
    QWidget *container = statusContainer(m_displayParent, QStringLiteral("noResultsWidget"));
    auto *layout = static_cast<QVBoxLayout *>(container->layout());
    layout->addWidget(centredLabel(QStringLiteral("🔍"), container,
                                   QStringLiteral("font-size: 48px; color: #D1D5DB; margin: 20px;")));
    QLabel *title = centredLabel(QString(), container,
                                 QStringLiteral("font-size: 16px; font-weight: 500; color: #6B7280; margin: 0px;"));
    layout->addWidget(title);
    QLabel *hint = centredLabel(QString(), container, QStringLiteral("font-size: 14px; color: #9CA3AF; margin: 0px;"));
    layout->addWidget(hint);
    keepTranslated(container, [title, hint, query = m_lastQuery] {
        title->setText(tr("没有找到匹配的话术"));
        hint->setText(query.isEmpty() ? tr("尝试使用不同的关键词搜索") : tr("没有找到包含 \"%1\" 的话术").arg(query));
    });
    return container;
}

QWidget *ScriptSearchProcessor::createSemanticStatusWidget(std::function<QPair<QString, QString>()> texts)
{
    QWidget *container = statusContainer(m_displayParent, QStringLiteral("semanticSearchStatusWidget"));
    auto *layout = static_cast<QVBoxLayout *>(container->layout());
    auto *icon = new QLabel(container);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/ai_semantic_search.svg")).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    QLabel *title = centredLabel(QString(), container,
                                 QStringLiteral("QLabel { font-size: 16px; font-weight: 500; color: #6B7280; "
                                                "margin: 0px; }"));
    layout->addWidget(title);
    QLabel *sub =
        centredLabel(QString(), container, QStringLiteral("QLabel { font-size: 14px; color: #9CA3AF; margin: 0px; }"));
    sub->setWordWrap(true);
    layout->addWidget(sub);
    keepTranslated(container, [title, sub, texts = std::move(texts)] {
        const auto [titleText, subtitleText] = texts();
        title->setText(titleText);
        sub->setText(subtitleText);
    });
    return container;
}

void ScriptSearchProcessor::showSemanticSearchLoading(const QString &query)
{
    if (!hasDisplayWidgets()) {
        qCritical().noquote() << "ScriptSearchProcessor::showSemanticSearchLoading - display widgets not set";
        return;
    }
    m_lastQuery = query;
    emit clearDisplayRequested();
    appendStatusView(createSemanticStatusWidget([query] {
        return qMakePair(tr("AI 语义搜索中…"), query.isEmpty() ? tr("正在话术库中检索…")
                                                             : tr("正在理解「%1」并在话术库中检索").arg(query));
    }));
}

void ScriptSearchProcessor::showSemanticSearchNoResultsWidget()
{
    if (!hasDisplayWidgets()) {
        qCritical().noquote() << "ScriptSearchProcessor::showSemanticSearchNoResultsWidget - display widgets not set";
        return;
    }
    appendStatusView(createSemanticStatusWidget([query = m_lastQuery] {
        return qMakePair(tr("AI 未找到相关话术"), query.isEmpty() ? tr("话术库中暂无相关内容")
                                                                : tr("话术库中暂无与「%1」相关的内容").arg(query));
    }));
}

void ScriptSearchProcessor::displaySemanticSearchResults(const QList<Script> &results, const QString &query,
                                                         int highlightedScriptId)
{
    if (!hasDisplayWidgets()) {
        qCritical().noquote() << "ScriptSearchProcessor::displaySemanticSearchResults - display widgets not set";
        return;
    }
    if (results.isEmpty()) {
        emit clearDisplayRequested();
        m_lastQuery = query;
        showSemanticSearchNoResultsWidget();
        return;
    }
    m_lastQuery = query;
    emit searchCompleted(int(results.size()), query);
    emit displaySearchListRequested(results, query, highlightedScriptId);
}

void ScriptSearchProcessor::cancelPendingSearch()
{
    m_pendingText.clear();
    m_debounceTimer->stop();
}

void ScriptSearchProcessor::clearSearchState()
{
    m_pendingText.clear();
    m_debounceTimer->stop();
    m_lastQuery.clear();
    emit clearDisplayRequested();
}

void ScriptSearchProcessor::clearDisplay()
{
    if (m_displayLayout)
        emit clearDisplayRequested();
}
