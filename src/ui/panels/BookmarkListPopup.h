#pragma once

#include "core/Script.h"

#include <QList>
#include <QPushButton>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

// The thin green bar in the search toolbar that asks for the bookmark list.
class BookmarkButton : public QPushButton
{
    Q_OBJECT

public:
    explicit BookmarkButton(QWidget *parent = nullptr);

signals:
    void showBookmarkListRequested();
};

// One bookmark title in the popup; a left press reports its script id.
class BookmarkItem : public QWidget
{
    Q_OBJECT

public:
    explicit BookmarkItem(const Script &bookmark, QWidget *parent = nullptr);

    const Script &bookmark() const { return m_bookmark; }
    bool isHovered() const { return m_hovered; }
    QLabel *titleLabel() const { return m_titleLabel; }

signals:
    void clicked(int scriptId);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyStyles();

    Script m_bookmark;
    QLayout *m_layout = nullptr;
    QLabel *m_colorBar = nullptr;
    QLabel *m_titleLabel = nullptr;
    bool m_hovered = false;
};

// A small frameless popup listing the bookmark rows of a category; a click
// on a title reports the bookmark and closes it. Filling and placing it are
// the owner's work.
class BookmarkListPopup : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kLeaveHideMs = 500;

    explicit BookmarkListPopup(QWidget *parent = nullptr);

    void setBookmarks(const QList<Script> &bookmarks);
    void showAt(const QPoint &globalPos);
    // Where showAt puts the popup's top-left corner inside `area`.
    static QPoint placementFor(const QPoint &globalPos, const QSize &size, const QRect &area);

    QList<BookmarkItem *> items() const { return m_items; }
    QLabel *emptyLabel() const { return m_emptyLabel; }
    QScrollArea *scrollArea() const { return m_scrollArea; }

signals:
    void bookmarkClicked(int scriptId);

public slots:
    void onBookmarkItemClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QVBoxLayout *m_mainLayout = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QList<Script> m_bookmarks;
    QList<BookmarkItem *> m_items;
};
