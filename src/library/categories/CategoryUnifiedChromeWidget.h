#pragma once

#include <QWidget>

class CategoryGroupToolbarWidget;
class QVBoxLayout;

// Joins the group toolbar and the category tab area below it into one
// surface: it stacks them and paints a grey band behind the group tabs and a
// white panel around the tab area on a layer beneath them that never takes
// the mouse.
class CategoryUnifiedChromeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CategoryUnifiedChromeWidget(QWidget *parent = nullptr);

    // Adopts the toolbar and the tab area into the chrome's layout.
    void setChromeWidgets(CategoryGroupToolbarWidget *groupToolbar, QWidget *tabArea);
    CategoryGroupToolbarWidget *groupToolbar() const { return m_groupToolbar; }
    QWidget *tabArea() const { return m_tabArea; }

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayLayers();

    QWidget *m_underLayer = nullptr;
    QVBoxLayout *m_layout = nullptr;
    CategoryGroupToolbarWidget *m_groupToolbar = nullptr;
    QWidget *m_tabArea = nullptr;
};
