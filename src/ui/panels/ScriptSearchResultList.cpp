#include "ui/panels/ScriptSearchResultList.h"

#include "core/AppSettings.h"
#include "core/Global.h"
#include "core/KeywordMatch.h"
#include "core/Translations.h"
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

// The rows' padding and border give them their size, their :hover rule has
// the view track the row under the mouse; the row painter
// (ScriptSearchItemDelegate) draws their background and separator in these
// colours.
const char kListStyle[] =
    "QListView { border: none; background: white; outline: none; }"
    "QListView::item { padding: 8px; border-bottom: 1px solid #EEE; outline: none; }"
    "QListView::item:hover:!selected { background: #F5F6FA; }"
    "QListView::item:selected, QListView::item:selected:active, QListView::item:selected:!active {"
    "  background: #E0E7FD; color: #2B3140; outline: none; }"
    "QScrollBar:vertical { border: none; background: #dcdfe6; width: 6px; margin: 4px 2px 4px 0; border-radius: 3px; }"
    "QScrollBar::handle:vertical { background: #909399; border-radius: 3px; min-height: 24px; }"
    "QScrollBar::handle:vertical:hover { background: #4A5160; }"
    "QScrollBar::handle:vertical:pressed { background: #2B3140; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { border: none; background: none; height: 0px; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

// Wrapped rows handed to the view at a time: more than a window of them
// shows (the view asks for the next slice while its last row is in sight).
constexpr int kWrappedSlice = 24;

const char kSendButtonStyle[] = "QPushButton#sendButton {  background: transparent;  border: none;}"
                                "QPushButton#sendButton:hover {  background-color: #E9EFFE;  border-radius: 3px;}";

// The painter reads the roles the result model writes.
static_assert(int(SearchRole::ScriptId) == ScriptResultModel::ScriptIdRole
              && int(SearchRole::PlainText) == ScriptResultModel::PlainTextRole
              && int(SearchRole::TitleColor) == ScriptResultModel::TitleColorRole
              && int(SearchRole::Title) == ScriptResultModel::TitleRole
              && int(SearchRole::ImageFiles) == ScriptResultModel::ImageFilesRole
              && int(SearchRole::MatchFlags) == ScriptResultModel::MatchFlagsRole
              && int(SearchRole::Badge) == ScriptResultModel::BadgeRole
              && int(SearchRole::TitleTextColor) == ScriptResultModel::TitleTextColorRole
              && int(SearchRole::Attachment) == ScriptResultModel::AttachmentRole
              && int(SearchRole::Hotkey) == ScriptResultModel::HotkeyRole);

} // namespace

ScriptSearchResultList::ScriptSearchResultList(QWidget *parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("MainWindowSearchResultList"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Tens of thousands of rows: one-line rows all have the height of the
    // first, so only the shown rows are fetched; wrapped rows are measured
    // in batches while the event loop runs.
    setBatchSize(200);
    m_model = new ScriptResultModel(this);
    m_model->setDisplayText([](const Script &script) { return ScriptModel::sanitizeText(script); });
    m_model->setMatchFlags([this](const Script &script) { return matchFlagsFor(script); });
    setModel(m_model);
    setRowsLook(AppSettings::instance().scriptSingleLineDisplay());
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
    keepTranslated(m_sendButton, [this] { m_sendButton->setToolTip(tr("发送")); });
    m_sendButton->setIcon(QIcon(QStringLiteral(":/icons/send.svg")));
    m_sendButton->setFixedSize(16, 16);
    m_sendButton->setIconSize(QSize(16, 16));
    m_sendButton->setStyleSheet(QString::fromLatin1(kSendButtonStyle));
    m_sendButton->hide();
    connect(m_sendButton, &QPushButton::clicked, this, [this] {
        if (isSendableRow(m_hoveredRow))
            emit hoverSendRequested(m_model->idAt(m_hoveredRow));
    });

    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit scriptDoubleClicked(index.data(SearchRole::ScriptId).toInt());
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
    int flags = matchKeywordFlags(script, m_terms);
    if (m_highlightedScriptId >= 1 && script.id == m_highlightedScriptId)
        flags |= MatchFlag::Highlighted;
    return flags;
}

void ScriptSearchResultList::resetRows(const QString &keyword, int highlightedScriptId)
{
    cancelPendingPreview();
    m_sendButton->hide();
    m_hoveredRow = -1;
    m_pendingPreviewRow = -1;
    m_keyword = keyword;
    m_terms = Global::splitKeywords(keyword);
    m_highlightedScriptId = highlightedScriptId;
    m_delegate->setSearchKeyword(keyword);
    setRowsLook(AppSettings::instance().scriptSingleLineDisplay());
}

// Rows are laid out all at once, never in batches: a batched layout shows
// no row until its last batch is laid out (seconds for the common word's
// tens of thousands of wrapped rows). The model hands the view a slice of
// the hits at a time, so the first paint costs the same for any number of
// hits: one-line rows (their positions follow from the first row's height)
// in long slices; wrapped rows, each measured by laying its text out, in
// short ones, a few more than the view shows, and a next slice as the view
// reaches the end. The delegate remembers the rows it measured, so laying
// out the slices before again costs next to nothing.
void ScriptSearchResultList::setRowsLook(bool singleLine)
{
    setUniformItemSizes(singleLine);
    setLayoutMode(QListView::SinglePass);
    if (singleLine) {
        m_model->setSlices(ScriptResultModel::kFirstRows, 0);
        return;
    }
    // The first slice: as many rows as the shown view can hold (none is
    // lower than the delegate's least height) and one cut at its foot.
    int first = kWrappedSlice;
    const int view = isVisible() ? viewport()->height() : 0;
    if (view >= 4 * ScriptSearchItemDelegate::kMinRowHeight)
        first = qMin(first, view / ScriptSearchItemDelegate::kMinRowHeight + 2);
    m_model->setSlices(first, kWrappedSlice);
}

void ScriptSearchResultList::setItems(const QList<Script> &scripts, const QString &keyword, int highlightedScriptId)
{
    resetRows(keyword, highlightedScriptId);
    m_model->setScripts(scripts);
}

void ScriptSearchResultList::setHits(const QList<int> &ids, const QString &keyword, ScriptResultModel::Fetcher fetch)
{
    resetRows(keyword, 0);
    m_model->setHits(ids, std::move(fetch));
}

void ScriptSearchResultList::clearResults()
{
    resetHover();
    m_previewSuppressed = false;
    m_keyword.clear();
    m_terms.clear();
    m_highlightedScriptId = 0;
    m_model->clear();
}

Script ScriptSearchResultList::scriptAt(int row) const
{
    return m_model->scriptAt(row);
}

QList<Script> ScriptSearchResultList::scripts() const
{
    QList<Script> all;
    all.reserve(count());
    for (int row = 0; row < count(); ++row)
        all.append(m_model->scriptAt(row));
    return all;
}

int ScriptSearchResultList::rowAt(const QPoint &viewportPos) const
{
    const QModelIndex index = indexAt(viewportPos);
    return index.isValid() ? index.row() : -1;
}

void ScriptSearchResultList::removeScript(int scriptId)
{
    if (scriptId < 1)
        return;
    for (int r = count() - 1; r >= 0; --r) {
        if (m_model->idAt(r) != scriptId)
            continue;
        if (m_hoveredRow == r || m_pendingPreviewRow == r) {
            resetHover();
        } else {
            if (m_hoveredRow > r)
                --m_hoveredRow;
            if (m_pendingPreviewRow > r)
                --m_pendingPreviewRow;
        }
    }
    m_model->removeId(scriptId);
    refreshHoverFromCursor();
}

void ScriptSearchResultList::updateScript(const Script &script)
{
    if (script.id < 1)
        return;
    m_model->updateScript(script);
    doItemsLayout();
    updateSendButton();
}

// ---------------------------------------------------------------- hover

bool ScriptSearchResultList::isSendableRow(int row) const
{
    return row >= 0 && row < count() && m_model->scriptAt(row).itemType != 1;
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
    const int row = rowAt(viewportPos);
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
    const Script script = m_model->scriptAt(row);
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
    const QModelIndex index = m_model->index(row);
    const QRect r = index.isValid() ? visualRect(index) : QRect();
    if (!r.isValid())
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
    return QListView::eventFilter(watched, event);
}

void ScriptSearchResultList::leaveEvent(QEvent *event)
{
    m_previewSuppressed = false;
    resetHover();
    QListView::leaveEvent(event);
}

void ScriptSearchResultList::hideEvent(QHideEvent *event)
{
    resetHover();
    m_previewSuppressed = false;
    QListView::hideEvent(event);
}

void ScriptSearchResultList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    updateSendButton();
}

void ScriptSearchResultList::changeEvent(QEvent *event)
{
    // A style sheet set here or above, or another style, can size the rows
    // anew.
    if (event->type() == QEvent::StyleChange)
        m_delegate->forgetRowSize();
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::ParentChange)
        m_minimumSize = QSize();
    QListView::changeEvent(event);
}

QSize ScriptSearchResultList::minimumSizeHint() const
{
    // The scroll bars' own size hints go through the style sheet's rules.
    // Kept once the list has its style (polished).
    if (!testAttribute(Qt::WA_WState_Polished))
        return QListView::minimumSizeHint();
    if (!m_minimumSize.isValid())
        m_minimumSize = QListView::minimumSizeHint();
    return m_minimumSize;
}

void ScriptSearchResultList::contextMenuEvent(QContextMenuEvent *event)
{
    const int row = rowAt(event->pos());
    if (row < 0) {
        event->ignore();
        return;
    }
    m_previewSuppressed = true;
    cancelPendingPreview();
    m_sendButton->hide();
    emit previewSuppressRequested();
    emit scriptContextMenuRequested(row, event->globalPos());
    event->accept();
}
