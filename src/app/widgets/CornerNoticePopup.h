#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QScreen;

// A card in the bottom-right corner of a screen with the program's icon and
// name, a bold title, a body text and a close button. It stays until the user
// closes it. At most one card is alive: a new notice while one shows replaces
// its texts and places it again. Title and body are plain text (they may
// carry script titles from a team or the cloud).
class CornerNoticePopup : public QWidget
{
    Q_OBJECT

public:
    ~CornerNoticePopup() override;

    // The one entry. Nothing happens when title and body are both empty.
    static void showNotice(QWidget *anchor, const QString &title, const QString &body);
    // The card now alive, or null.
    static CornerNoticePopup *liveNotice();

    void setContent(const QString &title, const QString &body);
    void setTargetScreen(QScreen *screen);
    static QScreen *screenFor(QWidget *anchor);
    void placeAtCorner();

    // Top-left corner for a card of size in a screen's available area.
    static QPoint cornerPosition(const QRect &available, const QSize &size);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *bodyLabel() const { return m_bodyLabel; }
    QPushButton *closeButton() const { return m_closeButton; }

private:
    CornerNoticePopup();

    QLabel *m_iconLabel = nullptr;
    QLabel *m_appNameLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_bodyLabel = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPointer<QScreen> m_targetScreen;
};
