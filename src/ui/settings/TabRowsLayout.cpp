#include "ui/settings/TabRowsLayout.h"

#include <QWidget>

#include <algorithm>

TabRowsLayout::TabRowsLayout(QWidget *parent, int columns) : QLayout(parent), m_columns(std::max(1, columns)) {}

TabRowsLayout::~TabRowsLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TabRowsLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *TabRowsLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QList<int>> TabRowsLayout::rows(const QList<int> &needs, int width, int columns, int spacing)
{
    QList<QList<int>> result;
    if (needs.isEmpty())
        return result;
    width = std::max(width, 1);
    columns = std::max(columns, 1);
    // Spread `extra` pixels over a row, one more to the first ones.
    const auto widen = [](QList<int> &row, int extra) {
        if (row.isEmpty() || extra <= 0)
            return;
        const int share = extra / int(row.size());
        const int rest = extra % int(row.size());
        for (int i = 0; i < row.size(); ++i)
            row[i] += share + (i < rest ? 1 : 0);
    };

    const int cellRoom = width - (columns - 1) * spacing;
    const int cell = cellRoom / columns;
    if (*std::max_element(needs.begin(), needs.end()) <= cell) {
        QList<int> full(columns, cell);
        widen(full, cellRoom - cell * columns);
        for (int i = 0; i < needs.size(); i += columns)
            result.append(full.mid(0, std::min<qsizetype>(columns, needs.size() - i)));
        return result;
    }

    QList<int> row;
    int used = 0;
    for (int need : needs) {
        const int w = std::min(need, width);
        if (!row.isEmpty() && (row.size() == columns || used + spacing + w > width)) {
            result.append(row);
            row.clear();
            used = 0;
        }
        used += (row.isEmpty() ? 0 : spacing) + w;
        row.append(w);
    }
    result.append(row);
    for (int r = 0; r + 1 < result.size(); ++r) {
        QList<int> &full = result[r];
        int taken = int(full.size() - 1) * spacing;
        for (int w : std::as_const(full))
            taken += w;
        widen(full, width - taken);
    }
    return result;
}

QList<QLayoutItem *> TabRowsLayout::visibleItems() const
{
    QList<QLayoutItem *> items;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            items.append(item);
    }
    return items;
}

int TabRowsLayout::gap() const
{
    return std::max(spacing(), 0);
}

int TabRowsLayout::rowHeight(const QList<QLayoutItem *> &items) const
{
    int height = 0;
    for (QLayoutItem *item : items)
        height = std::max(height, item->sizeHint().height());
    return height;
}

int TabRowsLayout::arrange(const QRect &rect, bool place) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const QList<QLayoutItem *> items = visibleItems();
    QList<int> needs;
    for (QLayoutItem *item : items)
        needs.append(item->sizeHint().width());
    const QList<QList<int>> widths = rows(needs, area.width(), m_columns, gap());
    const int height = rowHeight(items);
    int index = 0;
    int y = area.y();
    for (const QList<int> &row : widths) {
        int x = area.x();
        for (int w : row) {
            if (place)
                items.at(index)->setGeometry(QRect(x, y, w, height));
            x += w + gap();
            ++index;
        }
        y += height + gap();
    }
    const int rowsHeight = widths.isEmpty() ? 0 : int(widths.size()) * (height + gap()) - gap();
    return m.top() + rowsHeight + m.bottom();
}

int TabRowsLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize TabRowsLayout::minimumSize() const
{
    int widest = 0;
    const QList<QLayoutItem *> items = visibleItems();
    for (QLayoutItem *item : items)
        widest = std::max(widest, item->sizeHint().width());
    const QMargins m = contentsMargins();
    return QSize(widest + m.left() + m.right(), rowHeight(items) + m.top() + m.bottom());
}

QSize TabRowsLayout::sizeHint() const
{
    // The even grid with cells as wide as the widest tab.
    const QList<QLayoutItem *> items = visibleItems();
    int widest = 0;
    for (QLayoutItem *item : items)
        widest = std::max(widest, item->sizeHint().width());
    const int columns = std::max(1, std::min<int>(m_columns, int(items.size())));
    const QMargins m = contentsMargins();
    const int width = columns * widest + (columns - 1) * gap() + m.left() + m.right();
    return QSize(width, heightForWidth(width));
}

void TabRowsLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}
