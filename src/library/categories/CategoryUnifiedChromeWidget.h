#pragma once

#include <QWidget>

class CategoryGroupToolbarWidget;
class QVBoxLayout;

// Joins the group toolbar and the category tab area below it into one
// surface: it stacks them and paints, on two layers that never take the
// mouse, a grey band behind the group tabs with separators, a white panel
// below, the white tab shape that joins the selected group to the panel, its
// outline, and tinted fades at the edges where the group strip hides tabs.
class CategoryUnifiedChromeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CategoryUnifiedChromeWidget(QWidget *parent = nullptr);

    // Adopts the toolbar and the tab area into the chrome's layout.
    void setChromeWidgets(CategoryGroupToolbarWidget *groupToolbar, QWidget *tabArea);
    CategoryGroupToolbarWidget *groupToolbar() const { return m_groupToolbar; }
    QWidget *tabArea() const { return m_tabArea; }
    QWidget *underLayer() const { return m_underLayer; }
    QWidget *overLayer() const { return m_overLayer; }

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayLayers();

    void repaintLayers();

    QWidget *m_underLayer = nullptr;
    QWidget *m_overLayer = nullptr;
    QVBoxLayout *m_layout = nullptr;
    CategoryGroupToolbarWidget *m_groupToolbar = nullptr;
    QWidget *m_tabArea = nullptr;
};
