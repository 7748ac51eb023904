#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

class QLabel;
class QMainWindow;
class QPushButton;

// The first-login guide: a faint dark layer over the main window with a
// rounded hole around the widget of the current step, a small arrow and a
// bubble with "next" and "skip". Four steps: add a group, add a category,
// add a script, settings (help while no settings window answers). Finishing or skipping stores
// "is_first_login_completed" in the settings file, and the guide never comes
// back (per settings file, not per account). A docked instance never shows it.
class NewUserGuideOverlay : public QWidget
{
    Q_OBJECT

public:
    // Creates the guide over mainWindow 1000 ms later unless it was done
    // before or this is a docked instance.
    static void showIfNeeded(QWidget *mainWindow);
    // Whether the settings file says the guide was finished or skipped.
    static bool isCompleted();

    explicit NewUserGuideOverlay(QWidget *parent);

    int step() const { return m_step; }
    QWidget *targetWidget() const { return m_target; }
    QRect targetRect() const { return m_targetRect; }
    QWidget *bubble() const { return m_bubble; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *textLabel() const { return m_textLabel; }
    QPushButton *nextButton() const { return m_nextButton; }
    QPushButton *skipButton() const { return m_skipButton; }
    // The help page the last step links to.
    static QString helpPageUrl();

    // Bubble placement over an overlay of the given size: the top-left corner
    // and whether it stands above the target. A null target rectangle means
    // no target: centred at y = 100 (above is then false and meaningless).
    struct BubblePlacement
    {
        QPoint topLeft;
        bool above = false;
    };
    static BubblePlacement placeBubble(const QSize &overlay, const QSize &bubble, const QRect &target);
    // Whether the last step can point at the settings button: it is shown.
    // Otherwise the last step is help.
    static bool settingsStepAvailable(const QMainWindow *window);
    static constexpr int kBubbleWidth = 280;
    static constexpr int kBubbleMinHeight = 160;

    void updateStep();
    void updateBubblePosition();

public slots:
    void nextStep();
    void skipGuide();
    void openHelpPage(const QString &link);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool hasLiveTarget() const;
    void fitBubbleHeight();

    QWidget *m_bubble = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_textLabel = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_skipButton = nullptr;
    int m_step = 0;
    // Not owned; a target destroyed meanwhile counts as none.
    QPointer<QWidget> m_target;
    QRect m_targetRect;
    bool m_finished = false;
    bool m_settingsStep = false;
};
