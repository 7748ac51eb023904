#include "library/ScriptListItem.h"

#include "app/widgets/GradientLabel.h"
#include "cloud/AccountContext.h"
#include "cloud/CloudService.h"
#include "core/AppSettings.h"
#include "core/CustomMessageBox.h"
#include "core/Global.h"
#include "core/ScriptTitleIcons.h"
#include "library/categories/widgets/PopupMenuRunner.h"
#include "platform/Platform.h"
#include "platform/Timer.h"
#include "storage/ScriptModel.h"
#include "ui/editor/ColorDialog.h"
#include "core/LogSetup.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QTextDocument>

#include <memory>

namespace {

constexpr int kMaxWidget = 16777215;
constexpr int kHoverDelayMs = 300;
constexpr qint64 kDuplicateMenuMs = 400;
constexpr int kDuplicateMenuPx = 12;
constexpr int kReleaseWaitAttempts = 50;
constexpr int kReleaseWaitStepMs = 10;

// ---- creation statistics (GUI thread only)

enum Stat { InitUi, Layout, Bookmark, ImageIcon, Order, Title, Content, LayoutAdd, TransparentAttr, Metrics,
            UpdateStyleSheet, NewTimer, Misc, StatCount };

struct CreationStats
{
    qint64 ns[StatCount] = {};
    int count = 0;
};

CreationStats &creationStats()
{
    static CreationStats stats;
    return stats;
}

struct BatchOverride
{
    bool active = false;
    bool value = false;
};

BatchOverride &batchOverride()
{
    static BatchOverride state;
    return state;
}

QHash<QString, QIcon> &chevronIconCache()
{
    static QHash<QString, QIcon> cache;
    return cache;
}

QIcon sendIcon()
{
    static QHash<QString, QIcon> cache;
    const QString path = QStringLiteral(":/icons/send.svg");
    auto it = cache.find(path);
    if (it == cache.end())
        it = cache.insert(path, QIcon(path));
    return it.value();
}

qint64 nowMs()
{
    // Monotonic, from the platform clock: a wall-clock step must not make a
    // second gesture look like a repeat (or the other way round).
    return tivra::platform::current().clock().monotonicMs();
}


// A gradient value "gradient:#A,#B" as two valid colours.
bool parseGradient(const QString &value, QColor *start, QColor *end)
{
    if (!value.startsWith(QLatin1String("gradient:")))
        return false;
    const QStringList parts = value.mid(9).split(QLatin1Char(','));
    if (parts.size() < 2)
        return false;
    const QColor a(parts.at(0).trimmed());
    const QColor b(parts.at(1).trimmed());
    if (!a.isValid() || !b.isValid())
        return false;
    *start = a;
    *end = b;
    return true;
}

bool isDarkBackground(const QColor &color)
{
    return 299 * color.red() + 587 * color.green() + 114 * color.blue() < 128000;
}

// Swallows right-button presses while a row's menu is open, so the press of
// a second right click neither closes nor re-opens anything under it.
class MenuRightPressSwallower : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::RightButton) {
                qDebug().noquote() << "[CtxMenu] menu filter swallowed RightButton Press globalPos="
                                   << mouse->globalPosition().toPoint();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// The content label of a row. In single-line display its text is plain and
// never wraps. Its place in the row does not depend on its size hints then:
// its height is held by its maximum height (below the row's own minimum
// height), and its width is what the row's fixed-size widgets leave (it
// expands, and its explicit minimum width stands for its minimum size hint).
// So a row of the main list gives an estimate from the font alone, without
// laying out the text (rows are built by the thousand, and laying out a long
// text costs more than the rest of the row). Where the hint may size a
// container (compact and pick-list rows), the text is measured once, with
// QLabel's own formula: the three layouts QLabel makes for its hints (at its
// natural, the widest and the narrowest width) all give the same box for a
// line that never wraps. Anything else is left to QLabel.
// Whether no part of the widget lies inside its window: a widget out of the
// view of a scrolled list has nothing to repaint until it comes into view,
// and then the uncovered area is repainted whole.
bool outsideWindowView(const QWidget *widget)
{
    QRect area = widget->rect();
    for (const QWidget *w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        area.translate(w->pos());
        area &= w->parentWidget()->rect();
        if (area.isEmpty())
            return true;
    }
    return false;
}

// A shown widget asks for a repaint of itself on the next turn (a posted
// update). For rows out of view the request is dropped: queued for the
// thousand rows of a page just shown, each would make the window's repaint
// weigh it against all its siblings, for nothing.
bool isUpdateOutOfView(const QWidget *widget, const QEvent *event)
{
    return event->type() == QEvent::UpdateLater && outsideWindowView(widget);
}

// The same for the row's plain child labels, through one shared filter.
class OutOfViewUpdateFilter : public QObject
{
public:
    using QObject::QObject;

    static QObject *instance()
    {
        static QPointer<QObject> filter;
        if (!filter)
            filter = new OutOfViewUpdateFilter(QCoreApplication::instance());
        return filter;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateLater && watched->isWidgetType())
            return outsideWindowView(static_cast<QWidget *>(watched));
        return false;
    }
};

bool &contentHintEstimates()
{
    static bool enabled = true;
    return enabled;
}

class RowContentLabel : public QLabel
{
public:
    using QLabel::QLabel;

    bool event(QEvent *event) override
    {
        return isUpdateOutOfView(this, event) || QLabel::event(event);
    }

    // Whether the label may answer its hints with an estimate (see above).
    void setEstimatedHints(bool on) { m_estimatedHints = on; }

    QSize sizeHint() const override
    {
        if (!measuredOnce())
            return QLabel::sizeHint();
        return placedBySizeLimits() ? estimatedSize() : singleLineSize();
    }
    QSize minimumSizeHint() const override
    {
        if (!measuredOnce())
            return QLabel::minimumSizeHint();
        return placedBySizeLimits() ? estimatedSize() : singleLineSize();
    }

    // A wrapped text's height at a width, as QLabel lays it out, kept for
    // the last few widths: the page's layout, the list above it and the
    // scroll area each ask every row of a page at their own width whenever
    // rows join it, and the row's layout keeps the answer for one width
    // only, so each batch of rows laid out every row's text again, each
    // time at every width.
    int heightForWidth(int width) const override
    {
        const HeightKey key = heightKey();
        if (!(key == m_heightKey)) {
            m_heights.clear();
            m_heightKey = key;
        }
        for (const QPair<int, int> &known : std::as_const(m_heights)) {
            if (known.first == width)
                return known.second;
        }
        const int height = QLabel::heightForWidth(width);
        if (m_heights.size() >= kKeptHeights)
            m_heights.removeFirst();
        m_heights.append({width, height});
        return height;
    }

private:
    // The hints cannot move the label: a fixed height below its maximum
    // height and an expanding width with an explicit minimum.
    bool placedBySizeLimits() const
    {
        const QSizePolicy policy = sizePolicy();
        return m_estimatedHints && contentHintEstimates() && maximumHeight() < QWIDGETSIZE_MAX && minimumWidth() > 0
               && policy.verticalPolicy() == QSizePolicy::Fixed && (policy.horizontalPolicy() & QSizePolicy::GrowFlag);
    }

    QSize estimatedSize() const
    {
        ensurePolished();
        const QFontMetrics metrics = fontMetrics();
        const QMargins margins = contentsMargins();
        const int extra = 2 * margin();
        const int width = metrics.averageCharWidth() * int(qMin<qsizetype>(text().size(), 200));
        return QSize(width + extra + margins.left() + margins.right(),
                     metrics.height() + extra + margins.top() + margins.bottom())
            .expandedTo(minimumSize())
            .boundedTo(maximumSize());
    }

    bool measuredOnce() const
    {
        return textFormat() == Qt::PlainText && !text().isEmpty() && !wordWrap() && indent() <= 0 && frameWidth() == 0
               && pixmap().isNull() && !movie() && !buddy() && !text().contains(QLatin1Char('\n'));
    }

    QSize singleLineSize() const
    {
        ensurePolished();
        const QMargins margins = contentsMargins();
        if (m_measured && m_text == text() && m_font == font() && m_margin == margin() && m_margins == margins
            && m_minimum == minimumSize())
            return m_size;
        const int hextra = 2 * margin();
        // QLabel lays its text out with tabs expanded.
        const int flags = (QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::TextExpandTabs)
                          & ~(Qt::AlignVCenter | Qt::AlignHCenter);
        const QRect box = fontMetrics().boundingRect(0, 0, 2000 - hextra - margins.left() - margins.right(), 2000,
                                                     flags, text());
        m_size = (QSize(box.width() + hextra, box.height() + hextra)
                  + QSize(margins.left() + margins.right(), margins.top() + margins.bottom()))
                     .expandedTo(minimumSize());
        m_text = text();
        m_font = font();
        m_margin = margin();
        m_margins = margins;
        m_minimum = minimumSize();
        m_measured = true;
        return m_size;
    }

    // What QLabel's height for a width depends on.
    struct HeightKey
    {
        QString text;
        QFont font;
        Qt::TextFormat format = Qt::AutoText;
        Qt::Alignment alignment;
        bool wrap = false;
        bool textOnly = true;
        int margin = 0;
        int indent = 0;
        int frame = 0;
        QMargins margins;
        Qt::LayoutDirection direction = Qt::LeftToRight;

        bool operator==(const HeightKey &o) const
        {
            return text == o.text && font == o.font && format == o.format && alignment == o.alignment
                   && wrap == o.wrap && textOnly == o.textOnly && margin == o.margin && indent == o.indent
                   && frame == o.frame && margins == o.margins && direction == o.direction;
        }
    };

    HeightKey heightKey() const
    {
        ensurePolished();
        HeightKey key;
        key.text = text();
        key.font = font();
        key.format = textFormat();
        key.alignment = alignment();
        key.wrap = wordWrap();
        key.textOnly = pixmap().isNull() && !movie() && picture().isNull();
        key.margin = margin();
        key.indent = indent();
        key.frame = frameWidth();
        key.margins = contentsMargins();
        key.direction = layoutDirection();
        return key;
    }

    static constexpr qsizetype kKeptHeights = 4;
    mutable HeightKey m_heightKey;
    mutable QList<QPair<int, int>> m_heights;

    bool m_estimatedHints = false;
    mutable bool m_measured = false;
    mutable QSize m_size;
    mutable QString m_text;
    mutable QFont m_font;
    mutable int m_margin = 0;
    mutable QMargins m_margins;
    mutable QSize m_minimum;
};

} // namespace

void ScriptListItem::setContentHintEstimatesEnabled(bool enabled)
{
    contentHintEstimates() = enabled;
}

// ------------------------------------------------------------- building --

ScriptListItem::ScriptListItem(const Script &script, QWidget *parent, bool compact, bool numberedPopupMode)
    : QWidget(parent)
    , m_script(script)
    , m_compact(compact)
    , m_numberedPopupMode(numberedPopupMode)
    , m_displayOrder(script.sortOrder)
{
    CreationStats &stats = creationStats();
    QElapsedTimer step;
    step.start();
    QElapsedTimer build;
    build.start();
    buildUi();
    stats.ns[InitUi] += build.nsecsElapsed();
    step.restart();
    stats.ns[UpdateStyleSheet] += step.nsecsElapsed();

    step.restart();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground, true);
    stats.ns[Misc] += step.nsecsElapsed();

    ++stats.count;
}

// The send button and the hover timer are made when the pointer first
// rests on the row: most rows of a long list are never hovered, and a
// category of a thousand rows is built in one go.
QPushButton *ScriptListItem::ensureSendButton()
{
    if (m_sendButton || !m_indicatorLabel)
        return m_sendButton;
    const int side = m_indicatorLabel->maximumHeight() < QWIDGETSIZE_MAX ? m_indicatorLabel->maximumHeight()
                                                                     : indicatorSide(listFontSize());
    m_sendButton = new QPushButton(this);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setFixedSize(side, side);
    m_sendButton->setFlat(true);
    m_sendButton->setCursor(Qt::PointingHandCursor);
    m_sendButton->setIcon(sendIcon());
    m_sendButton->setIconSize(QSize(side, side));
    m_sendButton->setToolTip(tr("发送"));
    m_sendButton->setFocusPolicy(Qt::NoFocus);
    m_sendButton->hide();
    connect(m_sendButton, &QPushButton::clicked, this, [this] { emit hoverSendRequested(m_script.id); });
    installContextMenuForwarder(m_sendButton);
    return m_sendButton;
}

tivra::platform::Timer *ScriptListItem::hoverTimer()
{
    if (!m_hoverTimer) {
        m_hoverTimer = new tivra::platform::Timer(this);
        m_hoverTimer->setSingleShot(true);
        connect(m_hoverTimer, &tivra::platform::Timer::timeout, this, &ScriptListItem::showPreview);
    }
    return m_hoverTimer;
}

void ScriptListItem::stopHoverTimer()
{
    if (m_hoverTimer)
        m_hoverTimer->stop();
}

ScriptListItem::~ScriptListItem()
{
    if (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void ScriptListItem::buildUi()
{
    CreationStats &stats = creationStats();
    QElapsedTimer step;
    step.start();
    auto account = [&](Stat stat) {
        stats.ns[stat] += step.nsecsElapsed();
        step.restart();
    };

    m_layout = new QHBoxLayout(this);
    account(Layout);

    const int fs = listFontSize();
    if (isBookmark()) {
        m_expandButton = new QPushButton(this);
        m_expandButton->setObjectName(QStringLiteral("expandButton"));
        m_expandButton->setFixedSize(18, 18);
        m_expandButton->setFlat(true);
        m_expandButton->setCursor(Qt::PointingHandCursor);
        m_expandButton->setIconSize(QSize(14, 14));
        m_expandButton->setFocusPolicy(Qt::NoFocus);
        m_expandButton->hide();
        refreshBookmarkChevron();
        connect(m_expandButton, &QPushButton::clicked, this, &ScriptListItem::toggleBookmarkFold);
        installContextMenuForwarder(m_expandButton);
    }
    account(Bookmark);

    if (!isBookmark()) {
        const int side = indicatorSide(fs);
        m_indicatorLabel = new QLabel(this);
        m_indicatorLabel->setFixedSize(side, side);
        m_indicatorLabel->setContentsMargins(0, 0, -2, 0);
        refreshIndicatorIcon();
    }
    account(ImageIcon);

    m_orderLabel = new QLabel(this);
    if (isBookmark()) {
        m_orderLabel->hide();
    } else {
        m_orderLabel->setText(QStringLiteral("%1.").arg(m_displayOrder));
        m_orderLabel->setVisible(!m_numberedPopupMode && AppSettings::instance().showListNumbers());
    }
    m_orderLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    account(Order);

    m_titleLabel = new GradientLabel(this);
    m_titleLabel->setText(m_script.title);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setWordWrap(false);
    m_titleLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyTitleColors();
    m_titleLabel->setVisible(hasDisplayableTitle());
    account(Title);

    auto *contentLabel = new RowContentLabel(this);
    contentLabel->setEstimatedHints(!m_compact && !m_numberedPopupMode);
    m_contentLabel = contentLabel;
    if (isBookmark()) {
        m_contentLabel->setTextFormat(Qt::PlainText);
        m_contentLabel->setText(QString());
    }
    m_contentLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_contentLabel->setWordWrap(!isSingleLineDisplay());
    applyContentLabelRule();
    m_contentLabel->setMinimumWidth(20);
    account(Content);

    const bool singleLine = isSingleLineDisplay();
    const Qt::Alignment side = singleLine ? Qt::AlignVCenter : Qt::AlignTop;
    if (isBookmark()) {
        m_layout->addWidget(m_expandButton);
        m_layout->addWidget(m_titleLabel);
        m_layout->addWidget(m_contentLabel, 1);
    } else {
        if (m_numberedPopupMode) {
            m_layout->addWidget(m_orderLabel, 0, side);
            m_layout->addWidget(m_indicatorLabel, 0, side);
        } else {
            m_layout->addWidget(m_indicatorLabel, 0, side);
            m_layout->addWidget(m_orderLabel, 0, side);
        }
        m_layout->addWidget(m_titleLabel, 0, side);
        m_layout->addWidget(m_contentLabel, 1);
    }
    m_layout->setContentsMargins(0, 0, 5, 0);
    m_layout->setSpacing(0);
    account(LayoutAdd);

    for (QWidget *w : {static_cast<QWidget *>(m_orderLabel), static_cast<QWidget *>(m_titleLabel),
                       static_cast<QWidget *>(m_contentLabel), static_cast<QWidget *>(m_indicatorLabel)}) {
        if (w)
            w->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    for (QWidget *w : {static_cast<QWidget *>(this), static_cast<QWidget *>(m_orderLabel),
                       static_cast<QWidget *>(m_titleLabel), static_cast<QWidget *>(m_indicatorLabel)}) {
        if (w)
            w->installEventFilter(OutOfViewUpdateFilter::instance());
    }
    account(TransparentAttr);

    applyFontMetrics();
    if (m_numberedPopupMode)
        applyQuickPickBadge();
    account(Metrics);
}

int ScriptListItem::listFontSize() const
{
    return AppSettings::instance().listFontSize();
}

int ScriptListItem::indicatorSide(int fontSize)
{
    if (fontSize <= 11)
        return 18;
    if (fontSize >= 16)
        return 21;
    return fontSize + 6;
}

// ------------------------------------------------------------- record --

QString ScriptListItem::contentHtml() const
{
    return ScriptModel::contentToHtml(m_script, false);
}

bool ScriptListItem::hasImages() const
{
    return m_script.hasImages();
}

bool ScriptListItem::hasDisplayableTitle() const
{
    return isBookmark() || !m_script.title.trimmed().isEmpty();
}

void ScriptListItem::updateScript(const Script &script)
{
    m_script = script;
    m_displayOrder = script.sortOrder;
    refreshOrderAndTitle();
    refreshContentText();
    applyTitleColors();
    refreshContentLabel();
    refreshIndicatorIcon();
    resetRowMargins();
}

void ScriptListItem::setDisplayData(const QString &title, const QString &plainContent, const QString &color)
{
    m_script.title = title;
    m_script.plainContent = plainContent;
    m_script.color = color;
    m_titleLabel->setText(title);
    m_titleLabel->setVisible(hasDisplayableTitle());
    applyTitleColors();
    if (isBookmark()) {
        m_contentLabel->setTextFormat(Qt::PlainText);
        m_contentLabel->setText(QString());
        m_contentLabel->setStyleSheet(QString());
    } else {
        applyContentLabelRule();
    }
    refreshIndicatorIcon();
    resetRowMargins();
    refreshTitleWidth();
}

void ScriptListItem::resetRowMargins()
{
    if (m_layout)
        m_layout->setContentsMargins(0, 0, 5, 0);
}

// -------------------------------------------------------------- state --

void ScriptListItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    updateItemState();
    update();
}

void ScriptListItem::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    updateItemState();
    if (m_hovered)
        placeSendButton();
    else if (m_sendButton)
        m_sendButton->hide();
}

void ScriptListItem::updateItemState()
{
    const QString state = m_selected ? QStringLiteral("selected")
                                     : (m_hovered ? QStringLiteral("hovered") : QString());
    if (property("itemState").toString() != state || !property("itemState").isValid()) {
        setProperty("itemState", state);
        style()->unpolish(this);
        style()->polish(this);
    }
    if (m_titleLabel)
        applyTitleColors();
    update();
}

// ------------------------------------------------------------ numbers --

void ScriptListItem::setDisplayOrder(int order)
{
    if (m_displayOrder == order)
        return;
    m_displayOrder = order;
    refreshOrderAndTitle();
}

void ScriptListItem::setOrderNumberVisible(bool visible)
{
    if (m_numberedPopupMode) {
        applyQuickPickBadge();
        return;
    }
    m_orderLabel->setVisible(visible && !isBookmark());
}

void ScriptListItem::setQuickPickNumber(int number)
{
    if (!m_numberedPopupMode || isBookmark())
        return;
    m_quickPickNumber = (number >= 1 && number <= 9) ? number : 0;
    applyQuickPickBadge();
}

void ScriptListItem::applyQuickPickBadge()
{
    if (!m_numberedPopupMode || isBookmark())
        return;
    if (m_quickPickNumber >= 1 && m_quickPickNumber <= 9) {
        m_orderLabel->setText(QString::number(m_quickPickNumber));
        m_orderLabel->setAlignment(Qt::AlignCenter);
        m_orderLabel->setStyleSheet(QStringLiteral(
            "QLabel { background:#4D6BFE; color:#FFFFFF; border-radius:3px; font-weight:600; font-size:12px; "
            "padding:0; margin:0 4px 0 2px; }"));
        m_orderLabel->show();
        updateOrderLabelWidth();
    } else {
        m_orderLabel->setStyleSheet(QString());
        m_orderLabel->setText(QString());
        m_orderLabel->hide();
        m_orderLabel->setFixedWidth(0);
    }
}

void ScriptListItem::updateOrderLabelWidth()
{
    if (isBookmark() || !m_orderLabel)
        return;
    const QFontMetrics metrics(m_orderLabel->font());
    if (m_numberedPopupMode) {
        if (m_quickPickNumber < 1 || m_quickPickNumber > 9) {
            m_orderLabel->setFixedWidth(0);
            return;
        }
        const int w = qMax(metrics.horizontalAdvance(QString::number(m_quickPickNumber)) + 10, 20);
        m_orderLabel->setFixedSize(w, 20);
        return;
    }
    if (m_orderWidthReference >= 1) {
        const int w = qMax(metrics.horizontalAdvance(QStringLiteral("8.")) + 2,
                           metrics.horizontalAdvance(QStringLiteral("%1.").arg(m_orderWidthReference)) + 4);
        m_orderLabel->setFixedWidth(w);
        return;
    }
    const int px = m_orderLabel->font().pixelSize();
    if (px > 0)
        m_orderLabel->setFixedWidth(qMax(2 * px, 20));
    else
        m_orderLabel->setFixedWidth(2 * qBound(11, listFontSize(), 15));
}

void ScriptListItem::setOrderWidthReference(int largestOrder)
{
    if (isBookmark())
        return;
    largestOrder = qMax(largestOrder, 1);
    if (largestOrder == m_orderWidthReference)
        return;
    m_orderWidthReference = largestOrder;
    updateOrderLabelWidth();
}

void ScriptListItem::syncOrderLabelWidths(const QList<ScriptListItem *> &rows)
{
    int largest = 1;
    for (const ScriptListItem *row : rows) {
        if (row && !row->isBookmark())
            largest = qMax(largest, row->displayOrder());
    }
    for (ScriptListItem *row : rows) {
        if (row && !row->isBookmark() && row->orderWidthReference() != largest)
            row->setOrderWidthReference(largest);
    }
}

void ScriptListItem::refreshOrderAndTitle()
{
    if (m_numberedPopupMode) {
        applyQuickPickBadge();
    } else if (isBookmark()) {
        m_orderLabel->setText(QString());
        m_orderLabel->hide();
    } else {
        m_orderLabel->setText(QStringLiteral("%1.").arg(m_displayOrder));
        m_orderLabel->setVisible(AppSettings::instance().showListNumbers());
    }
    m_titleLabel->setText(m_script.title);
    m_titleLabel->setVisible(hasDisplayableTitle());
    if (!m_titleLabel->isHidden())
        applyTitleWidth();
    updateGeometry();
}

// ------------------------------------------------------- title width --

int ScriptListItem::minimumTitleWidth(int fontSize)
{
    if (fontSize >= 16)
        return 90;
    if (fontSize <= 11)
        return 72;
    return 6 * fontSize;
}

int ScriptListItem::titleWidthFor(int width, int fontSize, int percent, int leadingWidth, int leadingCount,
                                  int spacing, int horizontalMargins)
{
    const int minimum = minimumTitleWidth(fontSize);
    if (width < 1)
        return minimum;
    const int rest = width - leadingWidth - 50 - (leadingCount + 1) * spacing - horizontalMargins;
    int upper = qMax(int(0.9 * width), 100);
    if (rest <= upper) {
        if (rest <= minimum)
            return minimum;
        upper = rest;
    }
    const int want = int(percent / 100.0 * width);
    return want > upper ? upper : qMax(want, minimum);
}

int ScriptListItem::leadingWidgets(int *count) const
{
    int sum = 0;
    int k = 0;
    if (m_layout) {
        for (int i = 0; i < m_layout->count(); ++i) {
            QWidget *w = m_layout->itemAt(i)->widget();
            if (!w)
                continue;
            if (w == m_titleLabel)
                break;
            if (w->isHidden())
                continue;
            const int hint = w->sizeHint().width();
            sum += hint < 1 ? w->width() : hint;
            ++k;
        }
    }
    if (count)
        *count = k;
    return sum;
}

int ScriptListItem::computeTitleWidth(int width) const
{
    int k = 0;
    const int s = leadingWidgets(&k);
    const QMargins margins = m_layout ? m_layout->contentsMargins() : QMargins();
    return titleWidthFor(width, listFontSize(), AppSettings::instance().scriptTitleWidthPercent(), s, k,
                         m_layout ? m_layout->spacing() : 0, margins.left() + margins.right());
}

int ScriptListItem::effectiveWidth() const
{
    int w = width();
    if (QWidget *parent = parentWidget()) {
        const int parentWidth = parent->contentsRect().width();
        if (parentWidth >= 1 && (w < 1 || w > parentWidth))
            w = parentWidth;
    }
    return w;
}

void ScriptListItem::applyTitleWidth()
{
    if (!m_compact && !isSingleLineDisplay()) {
        const int w = effectiveWidth();
        if (w < 1)
            return;
        m_titleLabel->setFixedWidth(computeTitleWidth(w));
    } else {
        m_titleLabel->setMinimumWidth(0);
        m_titleLabel->setMaximumWidth(kMaxWidget);
    }
    updateGeometry();
    update();
}

void ScriptListItem::refreshTitleWidth()
{
    if (!m_titleLabel->isHidden())
        applyTitleWidth();
}

bool ScriptListItem::hasHeightForWidth() const
{
    return !m_compact && !isSingleLineDisplay();
}

int ScriptListItem::heightForWidth(int width) const
{
    if (isSingleLineDisplay())
        return sizeHint().height();
    if (!m_layout || !m_contentLabel)
        return QWidget::heightForWidth(width);
    const int titleWidth = computeTitleWidth(width);
    const int s = m_layout->spacing();
    int k = 0;
    const int leading = leadingWidgets(&k) + k * s;
    const QMargins margins = m_layout->contentsMargins();
    const int contentWidth = qMax(width - (margins.left() + margins.right()) - leading - titleWidth - s, 50);
    const int contentHeight = m_contentLabel->heightForWidth(contentWidth);
    const int titleHeight = m_titleLabel->isHidden() ? 0 : m_titleLabel->sizeHint().height();
    const int h = qMax(titleHeight, contentHeight) + margins.top() + margins.bottom();
    const int fs = listFontSize();
    const int floor = fs < 11 ? 19 : (fs > 15 ? 23 : fs + 8);
    return qMax(h, floor);
}

// ---------------------------------------------------------- font etc. --

void ScriptListItem::applyFontMetrics()
{
    const int f = qBound(11, listFontSize(), 15);
    QFont font = this->font();
    font.setPixelSize(f);

    QFont titleFont = font;
    if (isBookmark())
        titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);
    if (!m_titleLabel->isHidden())
        applyTitleWidth();
    m_contentLabel->setFont(font);
    m_orderLabel->setFont(font);
    updateOrderLabelWidth();

    const int i = qMax(f + 6, 18);
    if (m_indicatorLabel) {
        if (m_numberedPopupMode && !hasImages() && m_script.attachmentFile.isEmpty()) {
            m_indicatorLabel->hide();
            m_indicatorLabel->setFixedWidth(0);
        } else {
            m_indicatorLabel->setFixedSize(i, i);
            if (m_numberedPopupMode)
                m_indicatorLabel->show();
        }
    }
    if (m_sendButton) {
        m_sendButton->setFixedSize(i, i);
        m_sendButton->setIconSize(QSize(i, i));
    }
    setMinimumHeight(isSingleLineDisplay() ? f + 10 : qMax(f + 8, i));
}

void ScriptListItem::refreshIndicatorIcon()
{
    if (!m_indicatorLabel)
        return;
    const int side = indicatorSide(listFontSize());
    m_indicatorLabel->setFixedSize(side, side);
    if (m_sendButton) {
        m_sendButton->setFixedSize(side, side);
        m_sendButton->setIconSize(QSize(side, side));
    }
    const bool images = hasImages();
    const bool hotkey = !m_numberedPopupMode && !m_script.hotkey.isEmpty();
    const bool attachment = !m_script.attachmentFile.isEmpty();
    const QPixmap icon = composeScriptTitleIcon(images, hotkey, attachment, side);
    if (icon.isNull())
        m_indicatorLabel->clear();
    else
        m_indicatorLabel->setPixmap(icon);
    m_indicatorLabel->setStyleSheet(QString());
    if (m_numberedPopupMode) {
        if (!images && !attachment) {
            m_indicatorLabel->hide();
            m_indicatorLabel->setFixedWidth(0);
        } else {
            m_indicatorLabel->show();
        }
    }
}

void ScriptListItem::applyTitleColors()
{
    if (isBookmark()) {
        m_titleLabel->setBackgroundColor(Qt::transparent);
        m_titleLabel->setGradientEnabled(false);
        m_titleLabel->setTextColor(ColorDialog::toQColor(m_script.textColor, m_script.color));
        refreshBookmarkChevron();
        update();
        return;
    }
    if (m_script.title.trimmed().isEmpty())
        return;
    const QString value = m_script.color;
    if (value.isEmpty()) {
        m_titleLabel->setBackgroundColor(Qt::transparent);
        m_titleLabel->setTextColor(ColorDialog::toQColor(m_script.textColor, QString()));
        m_titleLabel->setGradientEnabled(false);
    } else if (value.startsWith(QLatin1Char('#'))) {
        const QColor parsed(value);
        if (!parsed.isValid())
            return;
        m_titleLabel->setTextColor(ColorDialog::toQColor(m_script.textColor, value));
        m_titleLabel->setBackgroundColor(parsed);
        m_titleLabel->setGradientEnabled(false);
    } else if (value.startsWith(QLatin1String("gradient:"))) {
        QColor start, end;
        if (!parseGradient(value, &start, &end))
            return;
        m_titleLabel->setGradientColors(start, end);
        m_titleLabel->setTextColor(ColorDialog::toQColor(m_script.textColor, value));
        m_titleLabel->setGradientEnabled(true);
    }
}

void ScriptListItem::refreshBookmarkChevron()
{
    if (!m_expandButton)
        return;
    const QString path = m_bookmarkExpanded ? QStringLiteral(":/icons/chevron_down.svg")
                                            : QStringLiteral(":/icons/chevron_right.svg");
    const QColor colour = ColorDialog::toQColor(m_script.textColor, m_script.color);
    const QString key = path + QLatin1Char('|') + colour.name();
    QHash<QString, QIcon> &cache = chevronIconCache();
    auto it = cache.find(key);
    if (it == cache.end()) {
        const qreal ratio = devicePixelRatioF();
        QPixmap pixmap(QSize(14, 14) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing, true);
            QSvgRenderer renderer(path);
            renderer.render(&painter, QRectF(0, 0, 14, 14));
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(QRectF(0, 0, 14, 14), colour);
        }
        it = cache.insert(key, QIcon(pixmap));
    }
    m_expandButton->setIcon(it.value());
}

// ------------------------------------------------------------ content --

bool ScriptListItem::isSingleLineDisplay() const
{
    if (m_compact)
        return true;
    if (batchOverride().active)
        return batchOverride().value;
    return AppSettings::instance().scriptSingleLineDisplay();
}

QString ScriptListItem::singleLinePlainText(const QString &plainContent)
{
    QString text = plainContent;
    for (const QChar c : {QChar(0xFFFC), QChar(0xFFFD), QChar(0x200B), QChar(0x200C), QChar(0x200D), QChar(0xFEFF)})
        text.remove(c);
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed();
}

void ScriptListItem::applyContentLabelRule()
{
    if (isBookmark())
        return;
    const int fs = listFontSize();
    if (isSingleLineDisplay()) {
        m_contentLabel->setWordWrap(false);
        m_contentLabel->setTextFormat(Qt::PlainText);
        m_contentLabel->setText(singleLinePlainText(m_script.plainContent));
        m_contentLabel->setMaximumHeight(fs <= 12 ? 16 : (fs >= 16 ? 19 : fs + 4));
        m_contentLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        m_contentLabel->setWordWrap(true);
        m_contentLabel->setTextFormat(Qt::RichText);
        m_contentLabel->setText(ScriptModel::contentToHtml(m_script, false));
        m_contentLabel->setMaximumHeight(kMaxWidget);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        m_contentLabel->setSizePolicy(policy);
    }
    if (!m_searchHighlight.isEmpty()) {
        m_contentLabel->setTextFormat(Qt::RichText);
        m_contentLabel->setText(highlightedContentHtml());
    }
}

void ScriptListItem::refreshContentLabel()
{
    applyFontMetrics();
    applyContentLabelRule();
}

void ScriptListItem::refreshContentWidth()
{
    refreshContentLabel();
    refreshTitleWidth();
}

void ScriptListItem::refreshContentText()
{
    if (isBookmark()) {
        m_contentLabel->setTextFormat(Qt::PlainText);
        m_contentLabel->setText(QString());
    } else if (!m_searchHighlight.isEmpty()) {
        m_contentLabel->setTextFormat(Qt::RichText);
        m_contentLabel->setText(highlightedContentHtml());
    } else if (isSingleLineDisplay()) {
        m_contentLabel->setTextFormat(Qt::PlainText);
        m_contentLabel->setText(singleLinePlainText(m_script.plainContent));
    } else {
        m_contentLabel->setTextFormat(Qt::RichText);
        m_contentLabel->setText(ScriptModel::contentToHtml(m_script, false));
    }
    m_contentLabel->update();
    update();
}

QString ScriptListItem::highlightedContentHtml() const
{
    const QString text = isSingleLineDisplay() ? singleLinePlainText(m_script.plainContent) : m_script.plainContent;
    const QStringList words = Global::splitKeywords(m_searchHighlight);
    QString html = Global::highlightHtml(text, words, QStringLiteral("#4D6BFE"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

QString ScriptListItem::displayedContentText() const
{
    if (!m_contentLabel)
        return m_script.plainContent;
    QString text = m_contentLabel->text();
    if (m_contentLabel->textFormat() == Qt::RichText) {
        QTextDocument document;
        document.setHtml(text);
        text = document.toPlainText();
    }
    if (text.startsWith(QLatin1Char(':')) || text.startsWith(QChar(0xFF1A)))
        text.remove(0, 1);
    return text.trimmed();
}

void ScriptListItem::setSearchHighlight(const QString &text)
{
    m_searchHighlight = text.trimmed();
    applySearchHighlight();
    refreshContentText();
}

void ScriptListItem::applySearchHighlight()
{
    if (m_searchHighlight.isEmpty())
        m_titleLabel->clearHighlightKeywords();
    else
        m_titleLabel->setHighlightKeywords(Global::splitKeywords(m_searchHighlight));
}

void ScriptListItem::setMatchBadges(int flags)
{
    m_matchBadgeFlags = flags;
    if (m_badgeContainer) {
        m_layout->removeWidget(m_badgeContainer);
        m_badgeContainer->deleteLater();
        m_badgeContainer = nullptr;
    }
    if (flags == 0)
        return;
    m_badgeContainer = new QWidget(this);
    auto *layout = new QHBoxLayout(m_badgeContainer);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(2);
    struct Badge
    {
        int bit;
        const char *icon;
        QString tip;
    };
    const Badge badges[] = {
        {1, ":/icons/title.svg", QString()},
        {2, ":/icons/copy_text.svg", QString()},
        {4, ":/icons/question.svg", QString()},
        {8, ":/icons/ai_semantic_search.svg", tr("AI 语义最匹配")},
        {16, ":/icons/ai_semantic_search.svg", tr("AI 基于候选话术生成")},
    };
    for (const Badge &badge : badges) {
        if (!(flags & badge.bit))
            continue;
        auto *label = new QLabel(m_badgeContainer);
        label->setFixedSize(14, 14);
        label->setPixmap(QIcon(QString::fromLatin1(badge.icon)).pixmap(14, 14));
        if (!badge.tip.isEmpty())
            label->setToolTip(badge.tip);
        layout->addWidget(label);
    }
    m_layout->addWidget(m_badgeContainer);
    m_badgeContainer->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

// ------------------------------------------------------- batch, stats --

void ScriptListItem::setBatchSingleLineOverride(bool singleLine)
{
    batchOverride() = BatchOverride{true, singleLine};
}

void ScriptListItem::clearBatchSingleLineOverride()
{
    batchOverride().active = false;
}

void ScriptListItem::resetCreationStats()
{
    creationStats() = CreationStats();
}

QString ScriptListItem::creationStatsSummary()
{
    const CreationStats &stats = creationStats();
    if (stats.count < 1)
        return QStringLiteral("count=0");
    auto us = [&](Stat stat) { return QString::number(stats.ns[stat] / 1000); };
    const qint64 sum = stats.ns[InitUi] + stats.ns[UpdateStyleSheet] + stats.ns[NewTimer] + stats.ns[Misc];
    return QStringLiteral("count=%1 | initUI=%2us (layout=%3 bookmark=%4 imageIcon=%5 order=%6 title=%7 content=%8 "
                          "layoutAdd=%9 transparentAttr=%10 metrics=%11) | updateStyleSheet=%12us | newTimer=%13us | "
                          "misc=%14us | sumAvg=%15us/item")
        .arg(QString::number(stats.count), us(InitUi), us(Layout), us(Bookmark), us(ImageIcon), us(Order), us(Title),
             us(Content), us(LayoutAdd))
        .arg(us(TransparentAttr), us(Metrics), us(UpdateStyleSheet), us(NewTimer), us(Misc),
             QString::number(sum / 1000 / stats.count));
}

// ----------------------------------------------------------- painting --

void ScriptListItem::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    bool filled = false;
    if (isBookmark() && !m_script.color.isEmpty()) {
        QColor start, end;
        const bool gradient = parseGradient(m_script.color, &start, &end);
        const QColor solid(m_script.color);
        if (gradient) {
            QLinearGradient fill(rect().topLeft(), rect().topRight());
            fill.setColorAt(0, start);
            fill.setColorAt(1, end);
            painter.fillRect(rect(), fill);
            filled = true;
        } else if (!m_script.color.startsWith(QLatin1String("gradient:")) && solid.isValid()) {
            painter.fillRect(rect(), solid);
            filled = true;
        }
        if (filled) {
            if (m_selected)
                painter.fillRect(rect(), QColor(64, 158, 255, 48));
            else if (m_hovered)
                painter.fillRect(rect(), (gradient || isDarkBackground(solid)) ? QColor(255, 255, 255, 28)
                                                                                : QColor(0, 0, 0, 18));
        }
    }
    if (!filled) {
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
    painter.end();
    QWidget::paintEvent(event);
}

void ScriptListItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshContentText();
    if (!m_titleLabel->isHidden())
        applyTitleWidth();
    if (m_sendButton && m_indicatorLabel && m_sendButton->isVisible()) {
        m_sendButton->setGeometry(m_indicatorLabel->geometry());
        m_sendButton->raise();
    }
}

// -------------------------------------------------------- hover, send --

bool ScriptListItem::isHoverTimerActive() const
{
    return m_hoverTimer && m_hoverTimer->isActive();
}

void ScriptListItem::setHoverPreviewEnabled(bool enabled)
{
    m_hoverPreviewEnabled = enabled;
    if (!enabled && isHoverTimerActive()) {
        m_hoverTimer->stop();
        emit closePreview();
    }
}

void ScriptListItem::setHoverSendEnabled(bool enabled)
{
    if (m_hoverSendEnabled == enabled)
        return;
    m_hoverSendEnabled = enabled;
    if (!enabled && m_sendButton)
        m_sendButton->hide();
}

void ScriptListItem::placeSendButton()
{
    if (!m_hovered || !m_hoverSendEnabled || !ensureSendButton())
        return;
    m_sendButton->setGeometry(m_indicatorLabel->geometry());
    m_sendButton->raise();
    m_sendButton->show();
}

void ScriptListItem::changeEvent(QEvent *event)
{
    // A row is one of many: it keeps its one text itself, without a hook.
    if (event->type() == QEvent::LanguageChange && m_sendButton)
        m_sendButton->setToolTip(tr("发送"));
    QWidget::changeEvent(event);
}

void ScriptListItem::enterEvent(QEnterEvent *event)
{
    emit hovered(this);
    if (m_hoverPreviewEnabled && !isBookmark() && !m_previewSuspended) {
        hoverTimer()->start(kHoverDelayMs);
    }
    QWidget::enterEvent(event);
}

void ScriptListItem::leaveEvent(QEvent *event)
{
    m_previewSuspended = false;
    stopHoverTimer();
    emit hoverLeft(this);
    emit closePreview();
    QWidget::leaveEvent(event);
}

QString ScriptListItem::previewHtmlFor(const Script &script)
{
    const QString html = ScriptModel::contentToHtmlInline(script);
    if (html.trimmed().isEmpty())
        return QStringLiteral("<p style='color:#888888;'>%1</p>").arg(tr("此话术没有内容").toHtmlEscaped());
    if (html.contains(QLatin1Char('<')) && html.contains(QLatin1Char('>')))
        return html;
    // The text is already escaped by contentToHtmlInline; escaping it again
    // would show entities such as "&amp;" literally.
    return QStringLiteral("<p>%1</p>").arg(html);
}

void ScriptListItem::showPreview()
{
    const bool under = underMouse();
    if (!under || m_previewSuspended) {
        qDebug().noquote() << "[CtxMenu] showPreview skipped scriptId=" << m_script.id
                           << "underMouse=" << boolText(under) << "suspended=" << boolText(m_previewSuspended);
        return;
    }
    qDebug().noquote() << "[CtxMenu] showPreview firing scriptId=" << m_script.id;
    const QPoint position = QCursor::pos();
    emit requestPreview(previewHtmlFor(m_script), position, m_script.id);
}

// ------------------------------------------------------- mouse, keys --

void ScriptListItem::toggleBookmarkFold()
{
    m_bookmarkExpanded = !m_bookmarkExpanded;
    refreshBookmarkChevron();
    emit bookmarkExpandToggled(m_script.id);
}

void ScriptListItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        const bool wasActive = isHoverTimerActive();
        stopHoverTimer();
        qDebug().noquote() << "[CtxMenu] mousePressEvent RightButton scriptId=" << m_script.id
                           << "stoppedTimer=" << boolText(wasActive);
    } else if (event->button() == Qt::LeftButton) {
        setFocus(Qt::OtherFocusReason);
        emit clicked(this);
        if (isBookmark() && m_bookmarkToggleVisible)
            toggleBookmarkFold();
    }
    QWidget::mousePressEvent(event);
}

void ScriptListItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked(m_script.id);
    QWidget::mouseDoubleClickEvent(event);
}

void ScriptListItem::keyPressEvent(QKeyEvent *event)
{
    if ((event->modifiers() & Qt::ControlModifier) && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        runCommand(event->key() == Qt::Key_Up ? Command::MoveUp : Command::MoveDown);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScriptListItem::setBookmarkToggleVisible(bool visible)
{
    if (!m_expandButton)
        return;
    m_bookmarkToggleVisible = visible;
    m_expandButton->setVisible(visible);
}

void ScriptListItem::setBookmarkExpanded(bool expanded)
{
    if (!m_expandButton)
        return;
    m_bookmarkExpanded = expanded;
    refreshBookmarkChevron();
}

// ------------------------------------------------------- team rule ----

ScriptListItem::EditRights ScriptListItem::editRights(const Script &script, const AccountContext &account)
{
    const bool teamOnly = account.accountType == QLatin1String("team_member")
                          && account.contentPolicy == QLatin1String("team_only");
    if (teamOnly)
        return {false, tr("您当前处于团队同步模式，无法进行修改")};
    if (account.accountType == QLatin1String("team_member") && account.teamId > 0 && script.teamId > 0)
        return {false, tr("团队成员无权修改团队话术")};
    return {};
}

ScriptListItem::EditRights ScriptListItem::currentEditRights() const
{
    return editRights(m_script, CloudService::instance()->accountContext());
}

void ScriptListItem::runCommand(Command command)
{
    const int id = m_script.id;
    switch (command) {
    case Command::None: return;
    case Command::CopyText: emit copyTextRequested(id); return;
    case Command::CopyImage: emit copyImageRequested(id); return;
    case Command::CopyTextAndImage: emit copyTextAndImageRequested(id); return;
    case Command::SendContent: emit sendContentRequested(id); return;
    default: break;
    }
    if (command == Command::SaveTemp) {
        if (CloudService::instance()->isTeamOnlyMember()) {
            qWarning().noquote() << "[CtxMenu] save of a generated script refused (team sync mode) scriptId=" << id;
            showFloatingTip(window(), tr("您当前处于团队同步模式，无法保存话术"), 2000);
            return;
        }
        emit saveTempScriptRequested(m_script);
        return;
    }
    const EditRights rights = currentEditRights();
    if (!rights.allowed) {
        qWarning().noquote() << "[CtxMenu] modifying command refused by the team rule scriptId=" << id;
        showFloatingTip(window(), rights.reason, 2000);
        return;
    }
    const int categoryId = m_script.categoryId;
    switch (command) {
    case Command::Edit: emit editRequested(id); break;
    case Command::Delete: emit deleteRequested(id); break;
    case Command::SetColor: emit setColorRequested(id, m_script.color); break;
    case Command::SetTextColor: emit setTextColorRequested(id, m_script.textColor); break;
    case Command::SetHotkey: emit setHotkeyRequested(id, m_script.hotkey); break;
    case Command::RemoveHotkey: emit removeHotkeyRequested(id); break;
    case Command::MoveUp: emit moveUpRequested(id, m_script.sortOrder); break;
    case Command::MoveDown: emit moveDownRequested(id, m_script.sortOrder); break;
    case Command::DragMove: emit dragMoveRequested(categoryId); break;
    case Command::MoveToCategory: emit moveToCategoryRequested(id, categoryId); break;
    case Command::MoveBookmarkSection: emit moveBookmarkSectionRequested(id, categoryId); break;
    case Command::InsertBefore: emit insertBeforeRequested(id, categoryId); break;
    case Command::InsertBookmark: emit insertBookmarkRequested(id, categoryId); break;
    default: break;
    }
}

// -------------------------------------------------------- context menu --

bool ScriptListItem::isDuplicateMenuRequest(qint64 lastMs, const QPoint &lastPos, qint64 nowMs, const QPoint &pos)
{
    if (lastMs < 1)
        return false;
    const QPoint delta = pos - lastPos;
    return nowMs - lastMs < kDuplicateMenuMs && qAbs(delta.x()) + qAbs(delta.y()) <= kDuplicateMenuPx;
}

bool ScriptListItem::acceptMenuRequest(const QPoint &globalPos, bool logDuplicate)
{
    const qint64 now = nowMs();
    if (isDuplicateMenuRequest(m_lastMenuRequestMs, m_lastMenuRequestPos, now, globalPos)) {
        if (logDuplicate)
            qDebug().noquote() << "[CtxMenu] duplicate gesture suppressed scriptId=" << m_script.id
                               << "deltaMs=" << (now - m_lastMenuRequestMs);
        return false;
    }
    m_lastMenuRequestMs = now;
    m_lastMenuRequestPos = globalPos;
    return true;
}

void ScriptListItem::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    const QPoint globalPos = event->globalPos();
    if (!acceptMenuRequest(globalPos, true))
        return;
    if (m_contextMenuOpen) {
        qWarning().noquote() << "[CtxMenu] reentrant contextMenuEvent ignored scriptId=" << m_script.id
                             << "pos=" << globalPos;
        return;
    }
    openContextMenu(globalPos, false);
}

void ScriptListItem::showContextMenuAt(const QPoint &globalPos)
{
    if (!acceptMenuRequest(globalPos, false))
        return;
    if (!m_contextMenuOpen)
        openContextMenu(globalPos, true);
}

void ScriptListItem::openContextMenuFromGlobal(const QPoint &globalPos)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, mapFromGlobal(globalPos), globalPos);
    contextMenuEvent(&event);
}

void ScriptListItem::installContextMenuForwarder(QWidget *child)
{
    child->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(child, &QWidget::customContextMenuRequested, this, [this, child](const QPoint &pos) {
        qDebug().noquote() << "[CtxMenu] forwarder from" << child->objectName() << "scriptId=" << m_script.id;
        const QPoint globalPos = child->mapToGlobal(pos);
        QContextMenuEvent event(QContextMenuEvent::Mouse, mapFromGlobal(globalPos), globalPos);
        contextMenuEvent(&event);
    });
}

void ScriptListItem::prepareForContextMenu()
{
    m_previewSuspended = true;
    stopHoverTimer();
    if (m_sendButton)
        m_sendButton->hide();
    qDebug().noquote() << "[CtxMenu] prepareForContextMenu scriptId=" << m_script.id
                       << "timerActive=" << boolText(isHoverTimerActive());
    emit closePreview();
    emit previewSuppressed();
}

bool ScriptListItem::hasLaterSibling() const
{
    QWidget *parent = parentWidget();
    if (!parent)
        return true;
    const QList<ScriptListItem *> rows = parent->findChildren<ScriptListItem *>();
    for (const ScriptListItem *row : rows) {
        if (row != this && row->categoryId() == m_script.categoryId && row->sortOrder() > m_script.sortOrder)
            return true;
    }
    return false;
}

QMenu *ScriptListItem::createContextMenu(bool forSearchResults)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_NoMouseReplay, true);
    menu->setToolTipsVisible(true);
    // Each entry carries its command; the chosen one runs with the record's
    // values at that moment (runMenuCommand).
    auto add = [](QMenu *into, const char *icon, const QString &text, Command command) {
        QAction *action = into->addAction(QIcon(QString::fromLatin1(icon)), text);
        action->setData(int(command));
        return action;
    };

    if (m_script.isTemporary) {
        add(menu, ":/icons/copy.svg", tr("复制内容"), Command::CopyText);
        add(menu, ":/icons/send.svg", tr("发送内容"), Command::SendContent);
        menu->addSeparator();
        QAction *edit = add(menu, ":/icons/edit.svg", tr("编辑话术"), Command::SaveTemp);
        if (CloudService::instance()->isTeamOnlyMember()) {
            edit->setEnabled(false);
            edit->setToolTip(tr("您当前处于团队同步模式，无法保存话术"));
        } else {
            edit->setToolTip(tr("编辑并保存到正式分类"));
        }
        return menu;
    }

    const bool bookmark = isBookmark();
    QList<QAction *> modifying;

    QMenu *copyMenu = menu->addMenu(QIcon(QStringLiteral(":/icons/copy.svg")), tr("复制内容"));
    copyMenu->setToolTipsVisible(true);
    copyMenu->menuAction()->setEnabled(!bookmark);
    add(copyMenu, ":/icons/copy_text.svg", tr("复制文本"), Command::CopyText)->setEnabled(!bookmark);
    add(copyMenu, ":/icons/copy_image.svg", tr("复制图片"), Command::CopyImage)->setEnabled(!bookmark);
    add(copyMenu, ":/icons/copy_mixed.svg", tr("复制文本和图片"), Command::CopyTextAndImage)->setEnabled(!bookmark);
    add(menu, ":/icons/send.svg", tr("发送内容"), Command::SendContent)->setEnabled(!bookmark);
    menu->addSeparator();

    modifying << add(menu, ":/icons/edit.svg", bookmark ? tr("编辑书签") : tr("编辑话术"), Command::Edit);
    modifying << add(menu, ":/icons/color.svg", tr("设置背景色"), Command::SetColor);
    modifying << add(menu, ":/icons/color.svg", tr("设置文字颜色"), Command::SetTextColor);

    QMenu *hotkeyMenu = menu->addMenu(QIcon(QStringLiteral(":/icons/keyboard.svg")), tr("快捷键"));
    hotkeyMenu->setToolTipsVisible(true);
    hotkeyMenu->menuAction()->setEnabled(!bookmark);
    modifying << hotkeyMenu->menuAction();
    // Bookmark rows carry no hotkey: their entries lead nowhere.
    const Command none = Command::None;
    add(hotkeyMenu, ":/icons/keyboard.svg", tr("设置快捷键"), bookmark ? none : Command::SetHotkey);
    add(hotkeyMenu, ":/icons/delete.svg", tr("删除快捷键"), bookmark ? none : Command::RemoveHotkey)
        ->setEnabled(!m_script.hotkey.isEmpty());

    QAction *deleteAction = nullptr;
    if (!forSearchResults) {
        menu->addSeparator();
        QMenu *sortMenu = menu->addMenu(QIcon(QStringLiteral(":/icons/sort.svg")), tr("排序"));
        sortMenu->setToolTipsVisible(true);
        modifying << sortMenu->menuAction();
        QAction *up = add(sortMenu, ":/icons/up.svg", tr("向上移动"), Command::MoveUp);
        if (m_script.sortOrder < 2) {
            up->setEnabled(false);
            up->setToolTip(tr("已经是第一个话术"));
        }
        QAction *down = add(sortMenu, ":/icons/down.svg", tr("向下移动"), Command::MoveDown);
        if (!hasLaterSibling()) {
            down->setEnabled(false);
            down->setToolTip(tr("已经是最后一个话术"));
        }
        sortMenu->addSeparator();
        QAction *drag = add(sortMenu, ":/icons/drag.svg", tr("批量排序"), Command::DragMove);
        drag->setEnabled(!bookmark);
        drag->setToolTip(tr("打开批量排序窗口，支持多选拖拽调整顺序"));
        modifying << drag;

        modifying << (bookmark ? add(menu, ":/icons/move.svg", tr("移动整段到..."), Command::MoveBookmarkSection)
                               : add(menu, ":/icons/move.svg", tr("移动到..."), Command::MoveToCategory));
        menu->addSeparator();
        modifying << add(menu, ":/icons/add.svg", tr("插入话术"), Command::InsertBefore);
        modifying << add(menu, ":/icons/bookmark.svg", tr("插入书签"), Command::InsertBookmark);
        menu->addSeparator();
        deleteAction = add(menu, ":/icons/delete.svg", bookmark ? tr("删除书签") : tr("删除话术"), Command::Delete);
    } else if (!bookmark) {
        menu->addSeparator();
        deleteAction = add(menu, ":/icons/delete.svg", tr("删除话术"), Command::Delete);
    }
    if (deleteAction)
        modifying << deleteAction;

    const EditRights rights = currentEditRights();
    if (!rights.allowed) {
        for (QAction *action : std::as_const(modifying)) {
            action->setEnabled(false);
            action->setToolTip(rights.reason);
        }
    }
    return menu;
}

bool ScriptListItem::runMenuCommand(QAction *action)
{
    if (!action || !action->isEnabled() || !action->data().isValid())
        return false;
    const auto command = Command(action->data().toInt());
    if (command == Command::None)
        return false;
    runCommand(command);
    return true;
}

void ScriptListItem::openContextMenu(const QPoint &globalPos, bool forSearchResults)
{
    m_contextMenuOpen = true;
    qDebug().noquote() << "[CtxMenu] openContextMenu scriptId=" << m_script.id << "title=" << m_script.title
                       << "pos=" << globalPos << "forSearchResults=" << boolText(forSearchResults);
    prepareForContextMenu();
    if (!forSearchResults) {
        setFocus(Qt::OtherFocusReason);
        if (!m_selected) {
            m_selected = true;
            updateItemState();
        }
        emit clicked(this);
    }
    execContextMenuDeferred(createContextMenu(forSearchResults), globalPos);
}

struct ScriptListItem::ExecState
{
    QPointer<ScriptListItem> row;
    QPointer<QMenu> menu;
    QPoint execPos;
    int scriptId = 0;
    int waitAttempts = 0;
};

void ScriptListItem::execContextMenuDeferred(QMenu *menu, const QPoint &globalPos)
{
    menu->setAttribute(Qt::WA_NoMouseReplay, true);
    auto state = std::make_shared<ExecState>();
    state->row = this;
    state->menu = menu;
    state->execPos = globalPos;
    state->scriptId = m_script.id;
    // The steps run with the application as context, so that a row destroyed
    // meanwhile still lets the pending step end (it finds the row gone).
    tivra::platform::current().clock().singleShot(0, QCoreApplication::instance(), [state] { execStep(state); });
}

void ScriptListItem::execStep(const std::shared_ptr<ExecState> &state)
{
    if (!state->row || !state->menu) {
        finishExec(state);
        return;
    }
    if ((QGuiApplication::mouseButtons() & Qt::RightButton) && state->waitAttempts < kReleaseWaitAttempts) {
        ++state->waitAttempts;
        tivra::platform::current().clock().singleShot(kReleaseWaitStepMs, QCoreApplication::instance(),
                                                      [state] { execStep(state); });
        return;
    }
    QMenu *menu = state->menu;
    menu->setAttribute(Qt::WA_NoMouseReplay, true);
    menu->installEventFilter(new MenuRightPressSwallower(menu));
    qDebug().noquote() << "[CtxMenu] deferred exec scriptId=" << state->scriptId
                       << "waitAttempts=" << state->waitAttempts << "execPos=" << state->execPos;
    QElapsedTimer shown;
    shown.start();
    const QPoint at = state->execPos + QPoint(2, 2);
    QPointer<QAction> chosen = categorywidgets::runMenu(menu, at);
    qDebug().noquote() << "[CtxMenu] deferred exec returned scriptId=" << state->scriptId
                       << "elapsedMs=" << shown.elapsed();
    // The row may have gone while the menu ran its own event loop.
    if (state->row && chosen)
        state->row->runMenuCommand(chosen);
    finishExec(state);
}

void ScriptListItem::finishExec(const std::shared_ptr<ExecState> &state)
{
    if (ScriptListItem *row = state->row) {
        row->placeSendButton();
        row->m_contextMenuOpen = false;
        emit row->contextMenuFinished();
    }
    if (state->menu)
        state->menu->deleteLater();
}
