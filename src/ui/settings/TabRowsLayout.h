#pragma once

#include <QLayout>
#include <QList>

// Rows of tab buttons. While every tab's text fits a cell of an even grid of
// `columns` cells to a row, the tabs fill that grid in order. Otherwise each
// tab gets the width its text needs, a row takes as many tabs as fit (at most
// `columns`), and every row but the last is widened evenly to the full width.
// No tab is ever narrower than it needs unless it alone is wider than the row.
// Hidden items take no place; the height follows the width.
class TabRowsLayout : public QLayout
{
public:
    TabRowsLayout(QWidget *parent, int columns);
    ~TabRowsLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

    // The rows for the widths the tabs need, in order, within `width`: each
    // row lists the widths its tabs get.
    static QList<QList<int>> rows(const QList<int> &needs, int width, int columns, int spacing);

private:
    QList<QLayoutItem *> visibleItems() const;
    int gap() const;
    int rowHeight(const QList<QLayoutItem *> &items) const;
    int arrange(const QRect &rect, bool place) const;

    QList<QLayoutItem *> m_items;
    int m_columns;
};
