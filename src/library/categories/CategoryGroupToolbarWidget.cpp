#include "library/categories/CategoryGroupToolbarWidget.h"

#include "core/AppSettings.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

struct ToolbarMetrics {
    int font;
    int tabMinHeight;
    int tabMinWidth;
    int fixedHeight;
};

ToolbarMetrics toolbarMetrics()
{
    const int f = qBound(11, AppSettings::instance().listFontSize(), 15);
    return {f, qMax(f + 8, 20), qMax(4 * f + 12, 64), qMax(f + 16, 28)};
}

QString tabStyle(const CategoryGroup &group, bool selected, const ToolbarMetrics &m)
{
    if (selected) {
        return QStringLiteral("QToolButton#categoryTab { background-color: transparent; border: none; color: %1; "
                              "font-weight: 600; font-size: %2px; min-width: %3px; min-height: %4px; }")
            .arg(QStringLiteral("#1677D2"))
            .arg(m.font)
            .arg(m.tabMinWidth)
            .arg(m.tabMinHeight);
    }
    const QString c = group.color.trimmed();
    QString background;
    QString text;
    QString hoverBackground;
    QString hoverText;
    if (c.isEmpty()) {
        background = QStringLiteral("transparent");
        text = QStringLiteral("#475569");
        hoverBackground = QStringLiteral("rgba(0, 0, 0, 5%)");
        hoverText = QStringLiteral("#1E293B");
    } else if (c.startsWith(QLatin1String("gradient:"))) {
        background = c;
        text = QStringLiteral("#FFFFFF");
        hoverBackground = c;
        hoverText = text;
    } else if (QColor::isValidColorName(c)) {
        const QColor color(c);
        background = c;
        text = 299 * color.red() + 587 * color.green() + 114 * color.blue() > 127999 ? QStringLiteral("#000000")
                                                                                    : QStringLiteral("#FFFFFF");
        hoverBackground = color.lighter(110).name();
        hoverText = text;
    } else {
        background = c;
        text = QStringLiteral("#1677D2");
        hoverBackground = QStringLiteral("rgba(0, 0, 0, 5%)");
        hoverText = text;
    }
    return QStringLiteral("QToolButton#categoryTab { background: %1; border: none; color: %2; font-weight: 500; "
                          "font-size: %3px; min-width: %4px; min-height: %5px; }"
                          "QToolButton#categoryTab:hover { background: %6; color: %7; }")
        .arg(background, text)
        .arg(m.font)
        .arg(m.tabMinWidth)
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

    m_addButton = new QToolButton(m_container);
    m_addButton->setObjectName(QStringLiteral("categoryGroupAddButton"));
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_addButton->setIcon(QIcon());
    m_addButton->setCursor(Qt::PointingHandCursor);
    m_addButton->setFocusPolicy(Qt::NoFocus);
    m_addButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_addButton->setMinimumSize(m.tabMinWidth, m.tabMinHeight);
    m_addButton->setToolTip(tr("添加一级分组"));
    connect(m_addButton, &QToolButton::clicked, this, &CategoryGroupToolbarWidget::addGroupButtonClicked);

    layout->addWidget(m_scrollArea, 1);
    m_container->installEventFilter(this);
    m_scrollArea->viewport()->installEventFilter(this);
    applyStyleSheet();
}

void CategoryGroupToolbarWidget::applyStyleSheet()
{
    const ToolbarMetrics m = toolbarMetrics();
    setStyleSheet(
        QStringLiteral("QWidget#categoryGroupToolbarWidget { background: transparent; border: none; }"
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
            .arg(m.font));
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
        const QString name = group.name.trimmed();
        button->setText(name.isEmpty() ? QStringLiteral("默认") : name);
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
}

void CategoryGroupToolbarWidget::restyleTabs()
{
    const ToolbarMetrics m = toolbarMetrics();
    const int n = qMin(m_groups.size(), m_buttons.size());
    for (int i = 0; i < n; ++i) {
        const bool selected = m_groups.at(i).id == m_currentGroupId;
        m_buttons.at(i)->setChecked(selected);
        m_buttons.at(i)->setStyleSheet(tabStyle(m_groups.at(i), selected, m));
    }
    emit primaryTabVisualChanged();
}

void CategoryGroupToolbarWidget::setCurrentGroup(int groupId)
{
    m_currentGroupId = groupId;
    restyleTabs();
}

void CategoryGroupToolbarWidget::setAddGroupEnabled(bool enabled)
{
    m_addButton->setEnabled(enabled);
    m_addButton->setToolTip(enabled ? tr("添加一级分组") : tr("您当前处于团队同步模式，无法添加一级分组"));
}

void CategoryGroupToolbarWidget::applyFontScale()
{
    const ToolbarMetrics m = toolbarMetrics();
    setFixedHeight(m.fixedHeight);
    m_scrollArea->setFixedHeight(m.fixedHeight);
    m_addButton->setMinimumSize(m.tabMinWidth, m.tabMinHeight);
    m_addButton->adjustSize();
    applyStyleSheet();
    for (CategoryGroupButton *button : std::as_const(m_buttons)) {
        button->setMinimumSize(m.tabMinWidth, m.tabMinHeight);
        button->adjustSize();
    }
    restyleTabs();
    updateGeometry();
    m_container->updateGeometry();
    m_container->update();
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
    if (m_currentGroupId != previous)
        emit currentGroupChanged(m_currentGroupId);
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
