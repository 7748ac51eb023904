#include "ui/panels/ScriptSearchResultList.h"

#include "core/AppSettings.h"
#include "core/KeywordMatch.h"
#include "platform/Timer.h"
#include "storage/ScriptModel.h"
#include "ui/panels/ScriptSearchItemDelegate.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QIcon>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

namespace {

const char kListStyle[] =
    "QListWidget { border: none; background: white; outline: none; }"
    "QListWidget::item { padding: 8px; border-bottom: 1px solid #EEE; outline: none; }"
    "QListWidget::item:hover:!selected { background: #F5F6FA; }"
    "QListWidget::item:selected, QListWidget::item:selected:active, QListWidget::item:selected:!active {"
    "  background: #E0E7FD; color: #2B3140; outline: none; }"
    "QScrollBar:vertical { border: none; background: #dcdfe6; width: 6px; margin: 4px 2px 4px 0; border-radius: 3px; }"
    "QScrollBar::handle:vertical { background: #909399; border-radius: 3px; min-height: 24px; }"
    "QScrollBar::handle:vertical:hover { background: #4A5160; }"
    "QScrollBar::handle:vertical:pressed { background: #2B3140; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { border: none; background: none; height: 0px; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

const char kSendButtonStyle[] = "QPushButton#sendButton {  background: transparent;  border: none;}"
                                "QPushButton#sendButton:hover {  background-color: #E9EFFE;  border-radius: 3px;}";

} // namespace

ScriptSearchResultList::ScriptSearchResultList(QWidget *parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("MainWindowSearchResultList"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Tens of thousands of rows: the first rows show at once, the rest are
    // measured in batches while the event loop runs.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    // The search field keeps the keyboard focus.
    setFocusPolicy(Qt::NoFocus);

    m_delegate = new ScriptSearchItemDelegate(this);
    m_delegate->setReserveIconSlot(true);
    setItemDelegate(m_delegate);
    applyListStyle();

    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    viewport()->installEventFilter(this);
    m_hoverTimer = new tivra::platform::Timer(this);
    m_hoverTimer->setSingleShot(true);
    connect(m_hoverTimer, &tivra::platform::Timer::timeout, this, [this] { requestPreview(m_pendingPreviewRow); });
    if (QScrollBar *bar = verticalScrollBar())
        connect(bar, &QScrollBar::valueChanged, this, &ScriptSearchResultList::onScrolled);

    m_sendButton = new QPushButton(viewport());
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setFlat(true);
    m_sendButton->setCursor(Qt::PointingHandCursor);
    m_sendButton->setFocusPolicy(Qt::NoFocus);
    m_sendButton->setToolTip(tr("发送"));
    m_sendButton->setIcon(QIcon(QStringLiteral(":/icons/send.svg")));
    m_sendButton->setFixedSize(16, 16);
    m_sendButton->setIconSize(QSize(16, 16));
    m_sendButton->setStyleSheet(QString::fromLatin1(kSendButtonStyle));
    m_sendButton->hide();
    connect(m_sendButton, &QPushButton::clicked, this, [this] {
        if (isSendableRow(m_hoveredRow))
            emit hoverSendRequested(m_scripts.at(m_hoveredRow).id);
    });

    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        if (item)
            emit scriptDoubleClicked(item->data(SearchRole::ScriptId).toInt());
    });
}

ScriptSearchResultList::~ScriptSearchResultList() = default;

void ScriptSearchResultList::applyListStyle()
{
    QFont listFont = font();
    listFont.setPixelSize(qBound(11, AppSettings::instance().listFontSize(), 15));
    setFont(listFont);
    QPalette pal = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, Qt::white);
        pal.setColor(group, QPalette::Highlight, QColor(QStringLiteral("#e1e8fd")));
        pal.setColor(group, QPalette::HighlightedText, QColor(QStringLiteral("#2B3140")));
        pal.setColor(group, QPalette::Text, QColor(QStringLiteral("#2B3140")));
    }
    setPalette(pal);
    setStyleSheet(QString::fromLatin1(kListStyle));
}

int ScriptSearchResultList::matchFlagsFor(const Script &script) const
{
    if (script.isTemporary && script.id == kAiGeneratedScriptId)
        return 0;
    int flags = matchKeywordFlags(script, m_keyword);
    if (m_highlightedScriptId >= 1 && script.id == m_highlightedScriptId)
        flags |= MatchFlag::Highlighted;
    return flags;
}

void ScriptSearchResultList::fillItem(QListWidgetItem *item, const Script &script, int flags) const
{
    item->setData(Qt::DisplayRole, ScriptModel::sanitizeText(script));
    item->setData(SearchRole::ScriptId, script.id);
    item->setData(SearchRole::PlainText, ScriptModel::cleanPlainText(script));
    item->setData(SearchRole::TitleColor, script.color);
    item->setData(SearchRole::Title, script.title);
    item->setData(SearchRole::ImageFiles, script.imageFiles);
    item->setData(SearchRole::MatchFlags, flags);
    item->setData(SearchRole::Badge, 0);
    item->setData(SearchRole::TitleTextColor, script.textColor);
    item->setData(SearchRole::Attachment, script.attachmentFile);
    item->setData(SearchRole::Hotkey, script.hotkey);
}

void ScriptSearchResultList::setItems(const QList<Script> &scripts, const QString &keyword, int highlightedScriptId)
{
    cancelPendingPreview();
    m_sendButton->hide();
    m_hoveredRow = -1;
    m_pendingPreviewRow = -1;
    m_scripts = scripts;
    m_keyword = keyword;
    m_highlightedScriptId = highlightedScriptId;
    m_delegate->setSearchKeyword(keyword);
    setUpdatesEnabled(false);
    QListWidget::clear();
    for (const Script &script : scripts) {
        auto *item = new QListWidgetItem;
        fillItem(item, script, matchFlagsFor(script));
        addItem(item);
    }
    setUpdatesEnabled(true);
}

void ScriptSearchResultList::clearResults()
{
    resetHover();
    m_previewSuppressed = false;
    m_scripts.clear();
    m_keyword.clear();
    m_highlightedScriptId = 0;
    QListWidget::clear();
}

Script ScriptSearchResultList::scriptAt(int row) const
{
    if (row < 0 || row >= m_scripts.size())
        return Script();
    return m_scripts.at(row);
}

void ScriptSearchResultList::removeScript(int scriptId)
{
    if (scriptId < 1)
        return;
    for (int r = int(m_scripts.size()) - 1; r >= 0; --r) {
        if (m_scripts.at(r).id != scriptId)
            continue;
        if (m_hoveredRow == r || m_pendingPreviewRow == r) {
            resetHover();
        } else {
            if (m_hoveredRow > r)
                --m_hoveredRow;
            if (m_pendingPreviewRow > r)
                --m_pendingPreviewRow;
        }
        m_scripts.removeAt(r);
        delete takeItem(r);
    }
    refreshHoverFromCursor();
}

void ScriptSearchResultList::updateScript(const Script &script)
{
    if (script.id < 1)
        return;
    for (int r = 0; r < m_scripts.size(); ++r) {
        if (m_scripts.at(r).id != script.id)
            continue;
        m_scripts[r] = script;
        if (QListWidgetItem *row = item(r))
            fillItem(row, script, matchFlagsFor(script));
    }
    doItemsLayout();
    updateSendButton();
}

// ---------------------------------------------------------------- hover

bool ScriptSearchResultList::isSendableRow(int row) const
{
    return row >= 0 && row < m_scripts.size() && m_scripts.at(row).itemType != 1;
}

void ScriptSearchResultList::cancelPendingPreview()
{
    m_hoverTimer->stop();
    m_pendingPreviewRow = -1;
    emit previewCloseRequested();
}

void ScriptSearchResultList::resetHover()
{
    cancelPendingPreview();
    m_sendButton->hide();
    m_hoveredRow = -1;
    m_pendingPreviewRow = -1;
}

QPoint ScriptSearchResultList::cursorInViewport() const
{
    return viewport()->mapFromGlobal(QCursor::pos());
}

bool ScriptSearchResultList::isCursorOverViewport() const
{
    QWidget *port = viewport();
    return port && port->isVisible() && port->rect().contains(cursorInViewport());
}

void ScriptSearchResultList::updateHoverAt(const QPoint &viewportPos)
{
    QListWidgetItem *hit = itemAt(viewportPos);
    const int row = hit ? this->row(hit) : -1;
    if (row == m_hoveredRow)
        updateSendButton();
    else
        setHoveredRow(row);
}

void ScriptSearchResultList::setHoveredRow(int row)
{
    m_hoveredRow = row;
    m_hoverTimer->stop();
    emit previewCloseRequested();
    updateSendButton();
    if (m_previewEnabled && !m_previewSuppressed && isSendableRow(row)) {
        m_pendingPreviewRow = row;
        m_hoverTimer->start(kPreviewDelayMs);
    } else {
        m_pendingPreviewRow = -1;
    }
}

void ScriptSearchResultList::refreshHoverFromCursor()
{
    if (isVisible() && isCursorOverViewport())
        updateHoverAt(cursorInViewport());
}

void ScriptSearchResultList::requestPreview(int row)
{
    if (!m_previewEnabled || m_previewSuppressed || row != m_hoveredRow || !isSendableRow(row)
        || !isCursorOverViewport())
        return;
    const Script &script = m_scripts.at(row);
    QString html = ScriptModel::contentToHtmlInline(script);
    if (html.trimmed().isEmpty()) {
        emit previewRequested(QStringLiteral("<p style='color:#888888;'>%1</p>").arg(tr("此话术没有内容").toHtmlEscaped()),
                              QCursor::pos(), script.id,
                              row);
        return;
    }
    if (!html.contains(QLatin1Char('<')) || !html.contains(QLatin1Char('>')))
        html = QStringLiteral("<p>%1</p>").arg(html.toHtmlEscaped());
    emit previewRequested(html, QCursor::pos(), script.id, row);
}

QRect ScriptSearchResultList::sendButtonRect(int row) const
{
    QListWidgetItem *it = item(row);
    const QRect r = it ? visualItemRect(it) : QRect();
    if (!it || !r.isValid())
        return QRect();
    return QRect(r.left() + 8, r.top() + 4 + (r.height() - 24) / 2, 16, 16);
}

void ScriptSearchResultList::updateSendButton()
{
    if (!m_previewSuppressed && isSendableRow(m_hoveredRow)) {
        const QRect rect = sendButtonRect(m_hoveredRow);
        if (rect.isValid() && rect.intersects(viewport()->rect())) {
            m_sendButton->setGeometry(rect);
            m_sendButton->raise();
            m_sendButton->show();
            return;
        }
    }
    m_sendButton->hide();
}

void ScriptSearchResultList::onScrolled()
{
    if (isVisible() && isCursorOverViewport()) {
        updateHoverAt(cursorInViewport());
        return;
    }
    cancelPendingPreview();
    m_sendButton->hide();
}

void ScriptSearchResultList::scheduleHoverRefresh()
{
    QTimer::singleShot(0, this, [this] {
        if (!isVisible() || !viewport())
            return;
        const QPoint pos = cursorInViewport();
        if (!viewport()->rect().contains(pos))
            return;
        viewport()->setCursor(Qt::ArrowCursor);
        updateHoverAt(pos);
    });
}

void ScriptSearchResultList::scheduleRelayout()
{
    QTimer::singleShot(0, this, [this] {
        doItemsLayout();
        updateSendButton();
    });
}

void ScriptSearchResultList::setHoverPreviewEnabled(bool enabled)
{
    m_previewEnabled = enabled;
    if (enabled)
        refreshHoverFromCursor();
    else
        cancelPendingPreview();
}

void ScriptSearchResultList::suppressPreview()
{
    m_previewSuppressed = true;
    cancelPendingPreview();
    m_sendButton->hide();
    emit previewSuppressRequested();
}

void ScriptSearchResultList::resumePreview()
{
    m_previewSuppressed = false;
    if (isCursorOverViewport()) {
        updateHoverAt(cursorInViewport());
        return;
    }
    m_sendButton->hide();
    m_hoveredRow = -1;
    m_pendingPreviewRow = -1;
}

// ---------------------------------------------------------------- events

bool ScriptSearchResultList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport()) {
        if (event->type() == QEvent::MouseMove) {
            updateHoverAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        } else if (event->type() == QEvent::Leave) {
            const bool ontoButton = m_sendButton->isVisible() && m_sendButton->geometry().contains(cursorInViewport());
            if (!ontoButton) {
                m_previewSuppressed = false;
                resetHover();
            }
        }
    }
    return QListWidget::eventFilter(watched, event);
}

void ScriptSearchResultList::leaveEvent(QEvent *event)
{
    m_previewSuppressed = false;
    resetHover();
    QListWidget::leaveEvent(event);
}

void ScriptSearchResultList::hideEvent(QHideEvent *event)
{
    resetHover();
    m_previewSuppressed = false;
    QListWidget::hideEvent(event);
}

void ScriptSearchResultList::resizeEvent(QResizeEvent *event)
{
    QListWidget::resizeEvent(event);
    updateSendButton();
}

void ScriptSearchResultList::contextMenuEvent(QContextMenuEvent *event)
{
    QListWidgetItem *hit = itemAt(event->pos());
    if (!hit) {
        event->ignore();
        return;
    }
    m_previewSuppressed = true;
    cancelPendingPreview();
    m_sendButton->hide();
    emit previewSuppressRequested();
    emit scriptContextMenuRequested(row(hit), event->globalPos());
    event->accept();
}
