#include "ui/panels/SearchHistoryChipsPanel.h"

#include "core/Translations.h"
#include "ui/common/ChipWrapLayout.h"
#include "ui/panels/FrequentPhraseChip.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const char kChipName[] = "SearchHistoryChip";
const char kPanelName[] = "SearchHistoryChipsPanel";
const char kOverlayName[] = "SearchHistoryOverlay";

} // namespace

// ================================================================ chip

SearchHistoryChip::SearchHistoryChip(const QString &query, int height, int padding, int extraWidth, int radius,
                                     QWidget *parent)
    : QWidget(parent)
    , m_query(query.trimmed())
    , m_height(height)
    , m_padding(padding)
    , m_extraWidth(extraWidth)
    , m_radius(radius)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QString::fromLatin1(kChipName));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding, 0, padding, 0);
    layout->setSpacing(0);
    m_textButton = new QPushButton(m_query, this);
    m_textButton->setCursor(Qt::PointingHandCursor);
    m_textButton->setFlat(true);
    m_textButton->setFocusPolicy(Qt::NoFocus);
    // Every press reaches the chip.
    m_textButton->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_textButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: #2B3140; "
                                               "padding: 0; min-width: 0; font-size: 13px; }"));
    layout->addWidget(m_textButton);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SearchHistoryChip::sizeHint() const
{
    QFontMetrics metrics = [this] {
        if (m_textButton) {
            m_textButton->ensurePolished();
            return m_textButton->fontMetrics();
        }
        QFont font;
        font.setPixelSize(13);
        return QFontMetrics(font);
    }();
    return QSize(metrics.horizontalAdvance(m_query) + 2 * m_padding + m_extraWidth, m_height);
}

void SearchHistoryChip::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    update();
}

void SearchHistoryChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

bool SearchHistoryChip::event(QEvent *event)
{
    if (event->type() == QEvent::HoverEnter)
        setHovered(true);
    else if (event->type() == QEvent::HoverLeave)
        setHovered(false);
    return QWidget::event(event);
}

void SearchHistoryChip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && onClicked) {
        // Copies: the owner may replace every chip while the callback runs.
        const auto callback = onClicked;
        const QString query = m_query;
        event->accept();
        callback(query);
        return;
    }
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SearchHistoryChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const char *border = m_selected ? "#4D6BFE" : (m_hovered ? "#B7D7FF" : "#D0D5DD");
    painter.setPen(QPen(QColor(QLatin1String(border)), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QColor(QLatin1String((m_hovered || m_selected) ? "#E8F3FF" : "#F2F4F7")));
    painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), m_radius, m_radius);
}

void SearchHistoryChip::contextMenuEvent(QContextMenuEvent *event)
{
    showContextMenuAt(event->globalPos());
    event->accept();
}

void SearchHistoryChip::showContextMenuAt(const QPoint &globalPos)
{
    if (m_menuOpen)
        return;
    m_menuOpen = true;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("SearchHistoryChipMenu"));
    prepareContextMenu(menu);
    QAction *remove = menu->addAction(QIcon(QStringLiteral(":/icons/delete.svg")), QObject::tr("删除"));
    const QPointer<SearchHistoryChip> self(this);
    execMenuWhenRightButtonUp(
        this, menu, globalPos,
        [self, remove](QAction *chosen) {
            if (chosen == remove && self->onDeleteRequested) {
                // Copies: the owner may delete the chip.
                const auto callback = self->onDeleteRequested;
                const QString query = self->m_query;
                callback(query);
            }
        },
        [self] {
            self->m_menuOpen = false;
            self->setHovered(self->rect().contains(self->mapFromGlobal(QCursor::pos())));
        });
}

// ================================================================ panel

SearchHistoryChipsPanel::SearchHistoryChipsPanel(QWidget *parent, bool headerMode)
    : QWidget(parent)
    , m_headerMode(headerMode)
{
    QMargins margins(8, 4, 8, 4);
    if (!headerMode) {
        m_chipHeight = 28;
        m_chipPadding = 10;
        m_chipExtraWidth = 8;
        m_chipRadius = 4;
        m_chipSpacing = 6;
        margins = QMargins(10, 6, 8, 6);
    }
    setObjectName(QString::fromLatin1(kPanelName));
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    setStyleSheet(headerMode ? QStringLiteral("SearchHistoryChipsPanel#SearchHistoryChipsPanel { "
                                              "background-color: #F7F8FA; border-bottom: 1px solid #E9EBF1; }")
                             : QStringLiteral("SearchHistoryChipsPanel#SearchHistoryChipsPanel { "
                                              "background-color: #ffffff; border-bottom: 1px solid #ebeef5; }"));
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(margins);
    main->setSpacing(headerMode ? 3 : 0);

    if (headerMode) {
        auto *heading = new QHBoxLayout;
        heading->setContentsMargins(0, 0, 0, 0);
        heading->setSpacing(6);
        m_label = new QLabel(this);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setStyleSheet(QStringLiteral("color: #909399; font-size: 12px; background: transparent;"));
        m_label->setFixedHeight(24);

        m_clearButton = new QPushButton(this);
        m_clearButton->setFixedHeight(22);
        m_clearButton->setFlat(true);
        m_clearButton->setFocusPolicy(Qt::NoFocus);
        m_clearButton->setCursor(Qt::PointingHandCursor);
        m_clearButton->setStyleSheet(QStringLiteral(
            "QPushButton { background-color: transparent; border: none; border-radius: 4px; color: #909399; "
            "font-size: 12px; padding: 0 6px; }QPushButton:hover { color: #F56C6C; background-color: #EEF2F8; }"
            "QPushButton:pressed { background-color: #E9EBF1; }"));
        connect(m_clearButton, &QPushButton::clicked, this, &SearchHistoryChipsPanel::clearAllRequested);

        m_closeButton = new QPushButton(this);
        m_closeButton->setIcon(QIcon(QStringLiteral(":/icons/clear.svg")));
        m_closeButton->setIconSize(QSize(12, 12));
        m_closeButton->setFixedSize(20, 20);
        m_closeButton->setFlat(true);
        m_closeButton->setFocusPolicy(Qt::NoFocus);
        m_closeButton->setCursor(Qt::PointingHandCursor);
        m_closeButton->setStyleSheet(QStringLiteral(
            "QPushButton { background-color: transparent; border: none; border-radius: 4px; }"
            "QPushButton:hover { background-color: #EEF2F8; }QPushButton:pressed { background-color: #E9EBF1; }"));
        connect(m_closeButton, &QPushButton::clicked, this, &SearchHistoryChipsPanel::closeRequested);

        heading->addWidget(m_label);
        heading->addStretch(1);
        heading->addWidget(m_clearButton, 0, Qt::AlignTop);
        heading->addWidget(m_closeButton, 0, Qt::AlignTop);
        main->addLayout(heading);
    }

    m_wrap = new ChipWrapLayout(m_chipSpacing);
    main->addLayout(m_wrap);
    if (!headerMode) {
        m_label = new QLabel(this);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setStyleSheet(QStringLiteral("color: #000000; font-size: 13px; background: transparent;"));
        m_label->setFixedHeight(28);
        m_wrap->addWidget(m_label);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    keepTranslated(this, [this] {
        m_label->setText(tr("最近搜索："));
        if (m_clearButton) {
            m_clearButton->setText(tr("清空"));
            m_clearButton->setToolTip(tr("清空搜索历史"));
        }
        if (m_closeButton)
            m_closeButton->setToolTip(tr("关闭"));
    });
}

SearchHistoryChipsPanel::~SearchHistoryChipsPanel() = default;

QLayout *SearchHistoryChipsPanel::chipLayout() const
{
    return m_wrap;
}

void SearchHistoryChipsPanel::removeAllChips()
{
    m_wrap->clearItems(m_headerMode ? nullptr : m_label);
    m_chips.clear();
    m_selectedIndex = -1;
    m_chipCount = 0;
    if (!m_headerMode)
        m_wrap->addWidget(m_label);
}

void SearchHistoryChipsPanel::setQueries(const QStringList &queries)
{
    removeAllChips();
    if (!m_headerMode)
        m_label->show();
    for (const QString &raw : queries) {
        const QString query = raw.trimmed();
        if (query.isEmpty())
            continue;
        auto *chip = new SearchHistoryChip(query, m_chipHeight, m_chipPadding, m_chipExtraWidth, m_chipRadius, this);
        chip->onClicked = [this](const QString &text) { emit queryClicked(text); };
        chip->onDeleteRequested = [this](const QString &text) { emit queryDeleteRequested(text); };
        m_wrap->addWidget(chip);
        chip->show();
        m_chips.append(chip);
        ++m_chipCount;
    }
    updateGeometry();
    update();
}

void SearchHistoryChipsPanel::clearQueries()
{
    removeAllChips();
    updateGeometry();
    update();
}

void SearchHistoryChipsPanel::relayout()
{
    clearSelection();
    if (layout())
        layout()->invalidate();
    updateGeometry();
    update();
}

QList<QWidget *> SearchHistoryChipsPanel::chipWidgets() const
{
    QList<QWidget *> out;
    for (const QPointer<SearchHistoryChip> &chip : m_chips)
        if (chip)
            out << chip.data();
    return out;
}

QStringList SearchHistoryChipsPanel::chipQueries() const
{
    QStringList out;
    for (const QPointer<SearchHistoryChip> &chip : m_chips)
        if (chip)
            out << chip->query();
    return out;
}

void SearchHistoryChipsPanel::setChipSelected(int index, bool selected)
{
    if (index >= 0 && index < m_chips.size() && m_chips.at(index))
        m_chips.at(index)->setSelected(selected);
}

bool SearchHistoryChipsPanel::moveSelection(int delta)
{
    const int n = int(m_chips.size());
    if (n == 0)
        return false;
    int target = m_selectedIndex + delta;
    if (target < 0)
        target = n - 1;
    else if (target >= n)
        target = 0;
    if (target == m_selectedIndex)
        return true;
    setChipSelected(m_selectedIndex, false);
    m_selectedIndex = target;
    setChipSelected(target, true);
    return true;
}

QString SearchHistoryChipsPanel::selectedQuery() const
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_chips.size() || !m_chips.at(m_selectedIndex))
        return QString();
    return m_chips.at(m_selectedIndex)->query();
}

void SearchHistoryChipsPanel::clearSelection()
{
    if (m_selectedIndex == -1)
        return;
    setChipSelected(m_selectedIndex, false);
    m_selectedIndex = -1;
}

void SearchHistoryChipsPanel::setSelectedIndex(int index)
{
    if (index == m_selectedIndex)
        return;
    setChipSelected(m_selectedIndex, false);
    m_selectedIndex = index;
    setChipSelected(index, true);
}

int SearchHistoryChipsPanel::heightForWidth(int width) const
{
    auto *main = qobject_cast<QVBoxLayout *>(layout());
    if (!main || !m_wrap || width < 1)
        return sizeHint().height();
    const QMargins m = main->contentsMargins();
    const int h = m_wrap->heightForWidth(qMax(0, width - m.left() - m.right()));
    if (m_headerMode)
        return main->spacing() + m_chipHeight + m.top() + h + m.bottom();
    return m.top() + h + m.bottom();
}

bool SearchHistoryChipsPanel::showChipMenuAtGlobalPos(const QPoint &globalPos)
{
    for (QWidget *w = QApplication::widgetAt(globalPos); w; w = w->parentWidget()) {
        auto *chip = dynamic_cast<SearchHistoryChip *>(w);
        if (chip && w->objectName() == QLatin1String(kChipName)) {
            chip->showContextMenuAt(globalPos);
            return true;
        }
    }
    return false;
}

bool isInsideSearchHistoryOverlay(const QObject *object)
{
    for (const QObject *o = object; o; o = o->parent()) {
        const QString name = o->objectName();
        if (name == QLatin1String(kPanelName) || name == QLatin1String(kChipName)
            || name == QLatin1String(kOverlayName))
            return true;
    }
    return false;
}
