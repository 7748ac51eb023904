#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QTimer;

// The busy layer over the main window's central area: a translucent dark
// fill, a turning braille glyph and a short message. It takes the mouse
// clicks meant for the widgets below it. Raised and lowered by the main
// window's MainWindowOverlayController.
//
// show() and hide() shadow QWidget's functions of the same names (which are
// not virtual): call them through a LoadingOverlay pointer.
class LoadingOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit LoadingOverlay(QWidget *parent = nullptr);
    ~LoadingOverlay() override;

    // Read-outs for the controller and tests.
    bool isActive() const { return m_active; }
    QString message() const;
    QString spinnerText() const;
    QWidget *contentContainer() const { return m_container; }
    bool isAnimationRunning() const;

    static const QStringList &spinnerFrames();

public slots:
    void show();
    void show(const QString &message);
    void hide();
    void setMessage(const QString &message);
    void updateAnimation();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void centerContent();

    QWidget *m_container = nullptr;
    QLabel *m_spinnerLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    bool m_defaultMessage = true;   // the label shows the general "processing" text
    QTimer *m_animationTimer = nullptr;
    int m_frameIndex = 0;
    bool m_active = false;
};
