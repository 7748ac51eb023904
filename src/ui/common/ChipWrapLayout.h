#pragma once

#include <QLayout>
#include <QList>

class QWidget;

// Chips flowing into rows, left to right, with one gap between chips and
// between rows. Hidden items take no space; the first item of a row never
// wraps, so an item wider than the row sits alone on it. The layout answers a
// height for any width.
class ChipWrapLayout : public QLayout
{
public:
    explicit ChipWrapLayout(int gap, QWidget *parent = nullptr);
    ~ChipWrapLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return doLayout(QRect(0, 0, width, 0), true); }
    void setGeometry(const QRect &rect) override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;

    int gap() const { return m_gap; }
    // Lays the items out in rect (or only measures); the height used.
    int doLayout(const QRect &rect, bool measureOnly) const;
    // Takes every item out; their widgets, except keep, are deleted later.
    void clearItems(QWidget *keep);

private:
    QList<QLayoutItem *> m_items;
    int m_gap;
};
