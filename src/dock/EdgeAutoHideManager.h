#pragma once

// Parks the main window at the top edge of its screen: while on, the window
// slides up until a 4-pixel sliver of its bottom edge remains, a thin blue
// strip marks the spot, and the window slides back down when the pointer
// enters the top 8 rows of the work area; it slides away again once the
// pointer has stayed away from it for 400 ms. Driven by a 50 ms pointer poll
// on the GUI thread.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QScreen;
class QVariantAnimation;
class QWidget;

class EdgeAutoHideManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int kVisibleSliver = 4;
    static constexpr int kTriggerRows = 8;
    static constexpr int kPollMs = 50;
    static constexpr int kLeaveMs = 400;
    static constexpr int kSlideMs = 150;

    EdgeAutoHideManager(QWidget *window, QObject *parent);
    ~EdgeAutoHideManager() override;

    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    bool isHidden() const { return m_hidden; }
    bool isAnimating() const { return m_animating; }
    bool isSuspended() const { return m_suspended; }
    void syncGeometry();
    void handleWindowMoved(const QRect &frame);
    void suspend();
    void resume();
    void reveal();

    // For tests and the main window: the strip widget (null before first use)
    // and the work area the manager uses.
    QWidget *indicator() const { return m_indicator; }
    QRect availableScreenGeometry() const;

signals:
    void enabledChanged(bool enabled);

public slots:
    void onPollTick();
    void onLeaveDebounceTimeout();

private:
    void applyEnabled(bool on);
    void applyHiddenPosition();
    void applyShownPosition();
    void animateTo(int top, bool hiddenAfter);
    void stopAnimation();
    void moveFrameTopLeftTo(int x, int y);
    QScreen *targetScreen() const;
    bool isPointerInTriggerZone() const;
    int shownLeft() const;
    int hiddenTop() const;
    void ensureIndicator();
    void showIndicator();
    void updateIndicatorGeometry();
    void hideIndicator();
    bool windowUsable() const;

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_indicator;
    QPointer<QVariantAnimation> m_animation;
    QTimer m_pollTimer;
    QTimer m_leaveTimer;
    QRect m_shownGeometry;
    bool m_enabled = false;
    bool m_hidden = false;
    bool m_animating = false;
    bool m_suspended = false;
    bool m_pointerWasInTriggerZone = false;
};
