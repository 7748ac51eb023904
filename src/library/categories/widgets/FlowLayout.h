#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

// The grid of the category tab strip: equal cells, left to right and then top
// to bottom, 1 px apart in both directions. The column count and the common
// cell width follow from the available width and the tab metrics of
// MultiLineCategoryTabs (row height, minimum, ideal and maximum tab width).
// Hidden items take no cell. The layout answers a height for any width, and
// insertions between beginBatch() and the matching endBatch() lay the grid out
// once, when the outer batch closes.
class FlowLayout : public QLayout
{
public:
    FlowLayout(QWidget *parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    explicit FlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // Wraps the widget (already a child of the layout's parent widget) in an
    // item at index, limited to 0..count; neither reparents nor shows it.
    void insertWidget(int index, QWidget *widget);
    // Takes out and deletes the first item of this widget; the widget stays.
    void removeWidgetItem(QWidget *widget);

    void beginBatch();
    void endBatch();
    bool inBatch() const { return m_batchDepth > 0; }

    int horizontalSpacing() const;
    int verticalSpacing() const;

    // The grid for an available width W (inside the margins) and the tab
    // metrics: the column count and the common cell width.
    struct Grid {
        int columns = 1;
        int cellWidth = 0;
    };
    static Grid gridFor(int availableWidth, int minWidth, int idealWidth, int maxWidth);

private:
    int doLayout(const QRect &rect, bool place) const;
    int smartSpacing(QStyle::PixelMetric metric) const;
    bool parentUpdatesEnabled() const;

    QList<QLayoutItem *> m_items;
    int m_hSpacing = -1;
    int m_vSpacing = -1;
    int m_batchDepth = 0;
};
