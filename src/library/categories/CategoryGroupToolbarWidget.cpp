#include "library/categories/CategoryGroupToolbarWidget.h"

#include "core/AppSettings.h"
#include "core/Translations.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "library/categories/widgets/CategoryColorLook.h"
#include "library/categories/widgets/PlainToolTip.h"
#include "library/categories/widgets/PopupMenuRunner.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScroller>
#include <QTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

struct ToolbarMetrics {
    int font;
    int tabMinHeight;
    int tabMinWidth;
    int fixedHeight;
    QSize chevronSize;
    int chevronMinHeight;
    int chevronMaxHeight;
};

ToolbarMetrics toolbarMetrics()
{
    const int f = qBound(11, AppSettings::instance().listFontSize(), 15);
    return {f,
            qMax(f + 8, 20),
            qMax(4 * f + 12, 64),
            qMax(f + 16, 28),
            QSize(20, f >= 15 ? 23 : 22),
            qMax(f + 12, 26),
            qMax(f + 16, 30)};
}

QString displayName(const CategoryGroup &group)
{
    const QString name = group.name.trimmed();
    return name.isEmpty() ? CategoryGroupToolbarWidget::tr("默认") : name;
}

// Left and right padding of a tab (the toolbar's style sheet).
constexpr int kTabTextPadding = 16;

// The font a tab's text is drawn in when the tab is selected, the widest of
// its looks.
QFont selectedTabFont(QWidget *tab, const ToolbarMetrics &m)
{
    tab->ensurePolished();
    QFont font = tab->font();
    font.setPixelSize(m.font);
    font.setWeight(QFont::DemiBold);
    return font;
}

// textWidth: the room the tab's shown text needs; the tab is never narrower,
// so no layout squeezes a name into a cut one.
QString tabStyle(const CategoryGroup &group, bool selected, const ToolbarMetrics &m, int textWidth)
{
    const int minWidth = qMax(m.tabMinWidth, textWidth);
    if (selected) {
        return QStringLiteral("QToolButton#categoryTab { background-color: transparent; border: none; color: %1; "
                              "font-weight: 600; font-size: %2px; min-width: %3px; min-height: %4px; }")
            .arg(QStringLiteral("#1677D2"))
            .arg(m.font)
            .arg(minWidth)
            .arg(m.tabMinHeight);
    }
    // Colour values come from other users: only a parsed colour reaches the
    // style sheet; anything else has the default look.
    const CategoryColorLook look = categoryColorLook(group.color);
    QString background = QStringLiteral("transparent");
    QString text = QStringLiteral("#475569");
    QString hoverBackground = QStringLiteral("rgba(0, 0, 0, 5%)");
    QString hoverText = QStringLiteral("#1E293B");
    if (!look.isDefault()) {
        background = look.background;
        text = look.text;
        hoverBackground = look.hover;
        hoverText = look.text;
    }
    return QStringLiteral("QToolButton#categoryTab { background: %1; border: none; color: %2; font-weight: 500; "
                          "font-size: %3px; min-width: %4px; min-height: %5px; }"
                          "QToolButton#categoryTab:hover { background: %6; color: %7; }")
        .arg(background, text)
        .arg(m.font)
        .arg(minWidth)
        .arg(m.tabMinHeight)
        .arg(hoverBackground, hoverText);
}

} // namespace

// ---------------------------------------------------------------- CategoryGroupButton

CategoryGroupButton::CategoryGroupButton(QWidget *parent)
    : QToolButton(parent)
{
}

void CategoryGroupButton::setTeam(bool team)
{
    if (m_team == team)
        return;
    m_team = team;
    update();
}

void CategoryGroupButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (!m_team)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 210));
    painter.drawEllipse(QRect(1, 1, 9, 9));
    const QIcon icon(QStringLiteral(":/icons/team.svg"));
    if (!icon.isNull()) {
        icon.paint(&painter, QRect(2, 2, 7, 7), Qt::AlignCenter);
    } else {
        painter.setBrush(QColor(QStringLiteral("#409EFF")));
        painter.drawEllipse(QRect(3, 3, 5, 5));
    }
}

// ---------------------------------------------------------------- CategoryGroupToolbarWidget

CategoryGroupToolbarWidget::CategoryGroupToolbarWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("categoryGroupToolbarWidget"));
    setAttribute(Qt::WA_StyledBackground, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const ToolbarMetrics m = toolbarMetrics();
    setFixedHeight(m.fixedHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("categoryGroupToolbarInnerScroll"));
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setFixedHeight(m.fixedHeight);
    m_scrollArea->setAttribute(Qt::WA_StyledBackground, true);

    m_container = new QWidget;
    m_container->setObjectName(QStringLiteral("categoryGroupToolbarContainer"));
    m_containerLayout = new QHBoxLayout(m_container);
    m_containerLayout->setContentsMargins(2, 1, 2, 1);
    m_containerLayout->setSpacing(2);
    m_containerLayout->addStretch();
    m_scrollArea->setWidget(m_container);

    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->setExclusive(true);
    connect(m_buttonGroup, &QButtonGroup::idClicked, this, &CategoryGroupToolbarWidget::handleButtonClicked);

    m_chevron = new QToolButton(this);
    m_chevron->setObjectName(QStringLiteral("categoryGroupChevronButton"));
    m_chevron->setText(QStringLiteral("▼"));
    m_chevron->setCursor(Qt::PointingHandCursor);
    m_chevron->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_chevron->setFixedSize(m.chevronSize);
    m_chevron->hide();
    connect(m_chevron, &QToolButton::clicked, this, &CategoryGroupToolbarWidget::showChevronMenu);

    m_addButton = new QToolButton(m_container);
    m_addButton->setObjectName(QStringLiteral("categoryGroupAddButton"));
    m_addButton->setMinimumSize(m.tabMinWidth, m.tabMinHeight);
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_addButton->setIcon(QIcon());
    m_addButton->setCursor(Qt::PointingHandCursor);
    m_addButton->setFocusPolicy(Qt::NoFocus);
    m_addButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_addButton, &QToolButton::clicked, this, &CategoryGroupToolbarWidget::addGroupButtonClicked);
    keepTranslated(this, [this] {
        m_chevron->setToolTip(tr("全部分组"));
        setAddGroupEnabled(m_addButton->isEnabled());
        // An unnamed group is shown by a translated name.
        restyleTabs();
    });

    layout->addWidget(m_scrollArea, 1);
    layout->addWidget(m_chevron, 0, Qt::AlignVCenter);
    m_container->installEventFilter(this);
    m_scrollArea->viewport()->installEventFilter(this);
    QScroller::grabGesture(m_scrollArea->viewport(), QScroller::LeftMouseButtonGesture);
    applyStyleSheet();
}

void CategoryGroupToolbarWidget::applyStyleSheet()
{
    const ToolbarMetrics m = toolbarMetrics();
    setStyleSheet(
        QStringLiteral("QWidget#categoryGroupToolbarWidget { background: transparent; border: none; }"
                       "QToolButton#categoryGroupChevronButton { background: #E8EDF4; border: none; "
                       "border-left: 1px solid #CBD5E1; border-radius: 0; color: #475569; font-size: 8px; "
                       "min-width: 24px; max-width: 24px; min-height: %4px; max-height: %5px; padding: 0; "
                       "margin: 0; }"
                       "QToolButton#categoryGroupChevronButton:hover { background: #DDE2EA; color: #1E293B; }"
                       "QToolButton#categoryGroupAddButton { background: transparent; border: none; "
                       "border-radius: 0; padding: 4px 8px; min-width: %1px; min-height: %2px; color: #1677D2; "
                       "font-size: %3px; font-weight: 700; }"
                       "QToolButton#categoryGroupAddButton:hover { background: rgba(22, 119, 210, 24); "
                       "color: #1677D2; }"
                       "QToolButton#categoryGroupAddButton:pressed { background: rgba(22, 119, 210, 48); "
                       "color: #1677D2; }"
                       "QToolButton#categoryGroupAddButton:disabled { background: transparent; color: #C0C4CC; }"
                       "QScrollArea#categoryGroupToolbarInnerScroll { background: transparent; border: none; }"
                       "QWidget#categoryGroupToolbarContainer { background: transparent; }"
                       "QToolButton#categoryTab { background: transparent; border: none; border-radius: 0; "
                       "padding: 4px 8px; min-width: %1px; min-height: %2px; color: #475569; font-size: %3px; "
                       "font-weight: 500; }"
                       "QToolButton#categoryTab:hover { background: #E2E8F0; color: #1E293B; }"
                       "QToolButton#categoryTab:checked { background: transparent; border: none; color: #1677D2; "
                       "font-weight: 600; }")
            .arg(m.tabMinWidth)
            .arg(m.tabMinHeight)
            .arg(m.font)
            .arg(m.chevronMinHeight)
            .arg(m.chevronMaxHeight));
}

void CategoryGroupToolbarWidget::setGroups(const QList<CategoryGroup> &groups)
{
    m_groups = groups;
    m_containerLayout->removeWidget(m_addButton);
    m_addButton->hide();
    while (QLayoutItem *item = m_containerLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            if (auto *button = qobject_cast<QAbstractButton *>(w))
                m_buttonGroup->removeButton(button);
            w->deleteLater();
        }
        delete item;
    }
    m_buttons.clear();

    const ToolbarMetrics m = toolbarMetrics();
    for (int i = 0; i < m_groups.size(); ++i) {
        const CategoryGroup &group = m_groups.at(i);
        auto *button = new CategoryGroupButton(m_container);
        button->setObjectName(QStringLiteral("categoryTab"));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setIcon(QIcon());
        button->setTeam(group.teamId > 0);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        button->setMinimumSize(m.tabMinWidth, m.tabMinHeight);
        const int groupId = group.id;
        connect(button, &QWidget::customContextMenuRequested, this, [this, button, groupId](const QPoint &pos) {
            emit groupContextMenuRequested(groupId, button ? button->mapToGlobal(pos) : QCursor::pos());
        });
        m_buttonGroup->addButton(button, i);
        m_containerLayout->addWidget(button);
        m_buttons.append(button);
    }
    m_addButton->show();
    m_containerLayout->addWidget(m_addButton);
    m_containerLayout->addSpacing(8);
    m_containerLayout->addStretch();
    restyleTabs();
    QTimer::singleShot(0, this, [this] {
        refreshTooltips();
        refreshChevron();
    });
}

void CategoryGroupToolbarWidget::restyleTabs()
{
    const ToolbarMetrics m = toolbarMetrics();
    const int room = MultiLineCategoryTabs::maxTabWidth() - kTabTextPadding;
    const int n = qMin(m_groups.size(), m_buttons.size());
    for (int i = 0; i < n; ++i) {
        CategoryGroupButton *button = m_buttons.at(i);
        const bool selected = m_groups.at(i).id == m_currentGroupId;
        // A long name is shortened with an ellipsis (the whole name is the
        // tooltip), never cut off mid-character.
        const QFontMetrics metrics(selectedTabFont(button, m));
        const QString shown = metrics.elidedText(displayName(m_groups.at(i)), Qt::ElideRight, room);
        if (button->text() != shown)
            button->setText(shown);
        button->setChecked(selected);
        button->setStyleSheet(tabStyle(m_groups.at(i), selected, m, metrics.horizontalAdvance(shown) + 2));
    }
    refreshTooltips();
    emit primaryTabVisualChanged();
}

void CategoryGroupToolbarWidget::refreshTooltips()
{
    const int n = qMin(m_groups.size(), m_buttons.size());
    for (int i = 0; i < n; ++i) {
        CategoryGroupButton *button = m_buttons.at(i);
        const int width = button->contentsRect().width();
        const int room = (width < 1 ? button->width() : width) - kTabTextPadding;
        const bool cut = button->text() != displayName(m_groups.at(i))
            || (room > 0 && room < button->fontMetrics().horizontalAdvance(button->text()));
        const QString name = m_groups.at(i).name.trimmed();
        button->setToolTip(cut ? plainToolTip(name.isEmpty() ? tr("默认分类") : name) : QString());
    }
}

void CategoryGroupToolbarWidget::afterSelection()
{
    QTimer::singleShot(0, this, [this] {
        scrollCurrentTabIntoView(true);
        refreshChevron();
    });
}

void CategoryGroupToolbarWidget::setCurrentGroup(int groupId)
{
    m_currentGroupId = groupId;
    const int n = qMin(m_groups.size(), m_buttons.size());
    for (int i = 0; i < n; ++i)
        m_buttons.at(i)->setChecked(m_groups.at(i).id == groupId);
    restyleTabs();
    afterSelection();
}

void CategoryGroupToolbarWidget::setAddGroupEnabled(bool enabled)
{
    m_addButton->setEnabled(enabled);
    m_addButton->setToolTip(enabled ? tr("添加一级分组") : tr("您当前处于团队同步模式，无法添加一级分组"));
}

void CategoryGroupToolbarWidget::applyChevronSize()
{
    m_chevron->setFixedSize(toolbarMetrics().chevronSize);
}

void CategoryGroupToolbarWidget::applyFontScale()
{
    const ToolbarMetrics m = toolbarMetrics();
    setFixedHeight(m.fixedHeight);
    m_scrollArea->setFixedHeight(m.fixedHeight);
    applyChevronSize();
    m_addButton->setMinimumSize(m.tabMinWidth, m.tabMinHeight);
    m_addButton->adjustSize();
    applyStyleSheet();
    for (CategoryGroupButton *button : std::as_const(m_buttons)) {
        button->setMinimumSize(m.tabMinWidth, m.tabMinHeight);
        button->adjustSize();
    }
    restyleTabs();
    refreshTooltips();
    updateGeometry();
    m_container->updateGeometry();
    m_container->update();
    refreshChevron();
}

QScrollBar *CategoryGroupToolbarWidget::horizontalScrollBar() const
{
    return m_scrollArea->horizontalScrollBar();
}

void CategoryGroupToolbarWidget::handleButtonClicked(int position)
{
    if (position < 0 || position >= m_groups.size())
        return;
    const int previous = m_currentGroupId;
    m_currentGroupId = m_groups.at(position).id;
    restyleTabs();
    afterSelection();
    if (m_currentGroupId != previous)
        emit currentGroupChanged(m_currentGroupId);
}

int CategoryGroupToolbarWidget::currentPosition() const
{
    if (m_currentGroupId == -1)
        return -1;
    const int n = qMin(m_groups.size(), m_buttons.size());
    for (int i = 0; i < n; ++i) {
        if (m_groups.at(i).id == m_currentGroupId)
            return i;
    }
    return -1;
}

int CategoryGroupToolbarWidget::scrollTargetForCurrentTab() const
{
    const int position = currentPosition();
    if (position < 0)
        return -1;
    const int n = qMin(m_groups.size(), m_buttons.size());
    const QScrollBar *bar = horizontalScrollBar();
    const int maximum = bar->maximum();
    const int view = m_scrollArea->viewport()->width();
    const QWidget *tab = m_buttons.at(position);
    int target = qBound(0, tab->x() - view / 2 + tab->width() / 2, qMax(0, maximum));

    if (position > 0 && maximum > 0) {
        // The first tab cut by the left edge of the view.
        for (int i = 0; i < n; ++i) {
            const QWidget *b = m_buttons.at(i);
            if (b->x() + b->width() > target) {
                if (i > 0 && b->x() >= target - 2)
                    target = qMin(target + kPeekOffset, maximum);
                break;
            }
        }
    }
    if (position < n - 1 && maximum > 0) {
        const int right = target + view;
        for (int i = n - 1; i >= 0; --i) {
            const QWidget *b = m_buttons.at(i);
            if (b->x() < right) {
                if (i < n - 1 && b->x() + b->width() <= right + 2)
                    target = qMax(target - kPeekOffset, 0);
                break;
            }
        }
    }
    return qBound(0, target, qMax(0, maximum));
}

void CategoryGroupToolbarWidget::scrollCurrentTabIntoView(bool animated)
{
    if (m_buttons.isEmpty())
        return;
    const int target = scrollTargetForCurrentTab();
    if (target < 0)
        return;
    QScrollBar *bar = horizontalScrollBar();
    if (!animated) {
        bar->setValue(target);
        return;
    }
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CategoryGroupToolbarWidget::refreshChevron()
{
    const bool overflow = horizontalScrollBar()->maximum() > 0;
    const bool wasHidden = m_chevron->isHidden();
    m_chevron->setVisible(overflow);
    if (overflow && wasHidden)
        scrollCurrentTabIntoView(false);
}

void CategoryGroupToolbarWidget::showChevronMenu()
{
    if (m_groups.isEmpty())
        return;
    QMenu menu(this);
    menu.setStyleSheet(QStringLiteral(
        "QMenu { background: white; border: 1px solid #CBD5E1; padding: 4px 0px; border-radius: 4px; }"
        "QMenu::item { padding: 6px 32px 6px 28px; color: #475569; font-size: 12px; }"
        "QMenu::item:selected { background: #F1F5F9; color: #1E293B; }"
        "QMenu::item:checked { color: #1677D2; font-weight: 600; }"
        "QMenu::indicator:checked { image: url(:/icons/menu_check.svg); left: 8px; width: 14px; height: 14px; }"
        "QMenu::indicator:unchecked { image: none; }"));
    const QIcon teamIcon(QStringLiteral(":/icons/team.svg"));
    for (const CategoryGroup &group : std::as_const(m_groups)) {
        QAction *action = menu.addAction(displayName(group));
        action->setData(group.id);
        if (group.teamId > 0)
            action->setIcon(teamIcon);
        if (group.id == m_currentGroupId) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    QAction *chosen = categorywidgets::runMenu(&menu, m_chevron->mapToGlobal(m_chevron->rect().bottomLeft()));
    if (!chosen)
        return;
    const int previous = m_currentGroupId;
    const int id = chosen->data().toInt();
    setCurrentGroup(id);
    if (id != previous)
        emit currentGroupChanged(id);
}

void CategoryGroupToolbarWidget::wheelEvent(QWheelEvent *event)
{
    int delta = event->angleDelta().y();
    if (delta == 0)
        delta = event->angleDelta().x();
    QScrollBar *bar = horizontalScrollBar();
    bar->setValue(bar->value() - delta / 2);
    event->accept();
}

void CategoryGroupToolbarWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    QTimer::singleShot(0, this, [this] {
        refreshTooltips();
        scrollCurrentTabIntoView(false);
        refreshChevron();
    });
}

bool CategoryGroupToolbarWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu && (watched == m_container || watched == m_scrollArea->viewport())) {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        const QPoint pos = m_container->mapFromGlobal(menuEvent->globalPos());
        for (CategoryGroupButton *button : std::as_const(m_buttons)) {
            if (button->isVisible() && button->geometry().contains(pos))
                return QWidget::eventFilter(watched, event);
        }
        emit toolbarBlankContextMenuRequested(menuEvent->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
