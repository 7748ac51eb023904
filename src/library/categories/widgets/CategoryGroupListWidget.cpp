#include "library/categories/widgets/CategoryGroupListWidget.h"

#include "core/AppSettings.h"
#include "library/categories/widgets/CategoryColorLook.h"
#include "library/categories/widgets/PlainToolTip.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

int fontSize()
{
    return qBound(11, AppSettings::instance().listFontSize(), 15);
}

} // namespace

CategoryGroupListWidget::CategoryGroupListWidget(QWidget *parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("categoryGroupListWidget"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSpacing(6);
    setUniformItemSizes(false);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(true);
    setStyleSheet(QStringLiteral(
        "QListWidget#categoryGroupListWidget { background: #F8FAFC; border: none; border-right: 1px solid #E7ECF3; "
        "padding: 8px 6px 8px 6px; outline: none; }"
        "QListWidget#categoryGroupListWidget::item { border: none; padding: 0px; margin: 0px; }"
        "QListWidget#categoryGroupListWidget::item:selected { background: transparent; }"
        "QListWidget#categoryGroupListWidget QScrollBar:vertical { width: 5px; background: transparent; "
        "margin: 4px 0px 4px 0px; }"
        "QListWidget#categoryGroupListWidget QScrollBar::handle:vertical { background: #D6DEE8; border-radius: 2px; "
        "min-height: 24px; }"
        "QListWidget#categoryGroupListWidget QScrollBar::add-line:vertical, "
        "QListWidget#categoryGroupListWidget QScrollBar::sub-line:vertical, "
        "QListWidget#categoryGroupListWidget QScrollBar::add-page:vertical, "
        "QListWidget#categoryGroupListWidget QScrollBar::sub-page:vertical { background: transparent; height: 0px; }"));
    connect(this, &QListWidget::currentRowChanged, this, &CategoryGroupListWidget::handleCurrentRowChanged);
}

CategoryGroupListWidget::~CategoryGroupListWidget() = default;

QString CategoryGroupListWidget::displayName(const CategoryGroup &group)
{
    const QString name = group.name.trimmed();
    return name.isEmpty() ? tr("默认分类") : name;
}

QString CategoryGroupListWidget::rowLabelText(const QString &name)
{
    const QString text = name.trimmed();
    if (text.size() <= 4 || text.contains(QLatin1Char(' ')))
        return text;
    const int k = text.size() < 8 ? text.size() / 2 : 4;
    QString rest = text.mid(k);
    if (rest.size() > 4)
        rest = rest.left(3) + QStringLiteral("…");
    return text.left(k) + QLatin1Char('\n') + rest;
}

void CategoryGroupListWidget::setGroups(const QList<CategoryGroup> &groups)
{
    m_groups = groups;
    const QSignalBlocker blocker(this);
    clear();
    const int s = fontSize();
    const int rowHeight = qBound(46, 4 * s - 6, 54);
    for (const CategoryGroup &group : std::as_const(m_groups)) {
        auto *item = new QListWidgetItem(this);
        item->setData(Qt::UserRole, group.id);
        item->setData(Qt::DisplayRole, displayName(group));
        item->setData(Qt::ToolTipRole, plainToolTip(group.name));
        item->setSizeHint(QSize(qMax(viewport()->width() - 12, 64), rowHeight));
        setItemWidget(item, createRowWidget(group, false));
    }
}

int CategoryGroupListWidget::currentGroupId() const
{
    const QListWidgetItem *item = currentItem();
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

void CategoryGroupListWidget::setCurrentGroupId(int groupId)
{
    for (int i = 0; i < count(); ++i) {
        if (item(i)->data(Qt::UserRole).toInt() == groupId) {
            setCurrentRow(i);
            handleCurrentRowChanged(i);
            return;
        }
    }
}

void CategoryGroupListWidget::refreshGroups()
{
    const int current = currentGroupId();
    setGroups(QList<CategoryGroup>(m_groups));
    setCurrentGroupId(current);
    viewport()->update();
}

void CategoryGroupListWidget::handleCurrentRowChanged(int currentRow)
{
    for (int i = 0; i < count() && i < m_groups.size(); ++i)
        setItemWidget(item(i), createRowWidget(m_groups.at(i), i == currentRow));
    emit currentGroupChanged(currentGroupId());
}

QWidget *CategoryGroupListWidget::createRowWidget(const CategoryGroup &group, bool selected) const
{
    const int s = fontSize();
    auto *row = new QWidget;
    row->setToolTip(plainToolTip(group.name));
    row->setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(row);
    bar->setObjectName(QStringLiteral("groupColorBar"));
    bar->setFixedWidth(3);
    // Only a parsed colour reaches the style sheet.
    bar->setStyleSheet(QStringLiteral("background-color:%1; border-radius:1px;")
                           .arg(categoryBarColor(group.color, QStringLiteral("#4D6BFE"))));
    layout->addWidget(bar);

    auto *content = new QWidget(row);
    content->setObjectName(selected ? QStringLiteral("selectedGroupContent") : QStringLiteral("groupContent"));
    content->setAttribute(Qt::WA_StyledBackground, true);
    const int v = qBound(7, s - 6, 9);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(10, v, 8, v);
    contentLayout->setSpacing(0);
    auto *label = new QLabel(rowLabelText(displayName(group)), content);
    label->setObjectName(QStringLiteral("groupNameLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setToolTip(plainToolTip(group.name));
    label->setStyleSheet(
        (selected ? QStringLiteral("font-size: %1px; font-weight: 600; color: #1F2D3D; line-height: 1.2;")
                  : QStringLiteral("font-size: %1px; font-weight: 500; color: #5B6573; line-height: 1.2;"))
            .arg(s));
    contentLayout->addWidget(label);
    layout->addWidget(content, 1);

    row->setStyleSheet(selected ? QStringLiteral("#selectedGroupContent { background-color: #FFFFFF; border: 1px solid "
                                                 "#D9E7F8; border-left: none; border-radius: 0px 8px 8px 0px; }")
                                : QStringLiteral("#groupContent { background-color: transparent; border: 1px solid "
                                                 "transparent; border-left: none; border-radius: 0px 8px 8px 0px; }"));
    return row;
}
