#pragma once

#include <QPoint>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

// A 30 px title bar for a frameless window: the program's icon and name,
// then buttons for the attachment library, pin on top (optional) and close.
// It acts on no window itself: it reports clicks and drags as signals and
// its owner moves, pins or closes the window. A double click does nothing.
class CustomTitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit CustomTitleBar(QWidget *parent = nullptr, bool showPinButton = true);
    ~CustomTitleBar() override;

    void setTitle(const QString &text);
    void setPinned(bool pinned);
    bool isPinned() const { return m_pinned; }

    QLabel *titleLabel() const { return m_titleLabel; }
    QPushButton *fileBrowserButton() const { return m_fileBrowserButton; }
    QPushButton *pinButton() const { return m_pinButton; }
    QPushButton *closeButton() const { return m_closeButton; }

signals:
    void closeRequested();
    void pinToggleRequested();
    void fileBrowserToggleRequested();
    void windowMoveRequested(const QPoint &delta);

public slots:
    void onCloseClicked();
    void onPinClicked();
    void onFileBrowserClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QHBoxLayout *m_layout = nullptr;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_fileBrowserButton = nullptr;
    QPushButton *m_pinButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    bool m_dragging = false;
    QPoint m_lastGlobalPos;
    bool m_pinned = false;
    bool m_showPinButton = true;
};
