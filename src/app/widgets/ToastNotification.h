#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace tivra::platform {
class Timer;
}

enum class ToastKind { Info = 0, Warning = 1, Error = 2, Success = 3 };

// A short message on a coloured rounded strip at the bottom centre of its
// parent window (or of the primary screen when the parent is not visible).
// It hides itself after the given time and stays while the mouse rests on
// it; once the mouse leaves it hides one second later. Texts longer than
// 400 px wrap. The message is plain text.
class ToastNotification : public QWidget
{
    Q_OBJECT

public:
    explicit ToastNotification(QWidget *parent = nullptr);
    ~ToastNotification() override;

    // kind: a ToastKind value; any other value keeps the previous colours.
    void showMessage(const QString &text, int kind, int durationMs, bool translucent);
    void restartHideTimer(int ms);

    int kind() const { return m_kind; }
    QColor backgroundColor() const { return m_backgroundColor; }
    QColor textColor() const { return m_textColor; }
    QLabel *messageLabel() const { return m_label; }
    bool isHideTimerActive() const;

    // Bottom-centre position for a toast of size inside an area (the
    // parent's geometry or the screen's), 20 px above the area's last row.
    static QPoint bottomCentre(const QRect &area, const QSize &size);

public slots:
    void onHideTimer();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyKind(int kind);

    QLabel *m_label = nullptr;
    tivra::platform::Timer *m_hideTimer = nullptr;
    int m_kind = 0;
    QColor m_backgroundColor = Qt::black;
    QColor m_textColor = Qt::white;
};
