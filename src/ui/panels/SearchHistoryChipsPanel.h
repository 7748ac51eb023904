#pragma once

#include <QLayout>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class SearchHistoryChip;
class ChipWrapLayout;

// The recent search texts as small rounded chips. A left press on a chip
// reports its text (queryClicked); its context menu asks for the entry's
// deletion (queryDeleteRequested). Reading and writing the stored history,
// positioning and showing the panel are the owner's work.
//
// Heading mode (the main window): a heading row "最近搜索：" with "清空" and
// a close button above the chips. Inline mode (the dock search bar): no
// buttons; the label flows in front of the chips as the first item.
class SearchHistoryChipsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit SearchHistoryChipsPanel(QWidget *parent = nullptr, bool headerMode = true);
    ~SearchHistoryChipsPanel() override;

    void setQueries(const QStringList &queries);
    void clearQueries();
    bool hasQueries() const { return m_chipCount > 0; }
    // Resets the keyboard highlight and lays the chips out again.
    void relayout();

    // Keyboard highlight: wraps around at both ends; false only without chips.
    bool moveSelection(int delta);
    QString selectedQuery() const;
    void clearSelection();
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selectedIndex; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    bool isHeaderMode() const { return m_headerMode; }

    // The chips in display order, and their texts (for the owner and tests).
    QList<QWidget *> chipWidgets() const;
    QStringList chipQueries() const;
    QLabel *label() const { return m_label; }
    QPushButton *clearButton() const { return m_clearButton; }
    QPushButton *closeButton() const { return m_closeButton; }
    QLayout *chipLayout() const;

    // Opens the context menu of the chip under a screen point; false when
    // there is none.
    static bool showChipMenuAtGlobalPos(const QPoint &globalPos);

signals:
    void queryClicked(const QString &query);
    void queryDeleteRequested(const QString &query);
    void closeRequested();
    void clearAllRequested();

private:
    void removeAllChips();
    void setChipSelected(int index, bool selected);

    ChipWrapLayout *m_wrap = nullptr;
    QLabel *m_label = nullptr;
    QPushButton *m_clearButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    bool m_headerMode = true;
    int m_chipHeight = 24;
    int m_chipPadding = 4;
    int m_chipExtraWidth = 0;
    int m_chipRadius = 3;
    int m_chipSpacing = 4;
    QList<QPointer<SearchHistoryChip>> m_chips;
    int m_selectedIndex = -1;
    int m_chipCount = 0;
};

// One chip: the query, painted as a rounded box; reacts on the press.
class SearchHistoryChip : public QWidget
{
public:
    SearchHistoryChip(const QString &query, int height, int padding, int extraWidth, int radius,
                      QWidget *parent = nullptr);

    std::function<void(const QString &)> onClicked;
    std::function<void(const QString &)> onDeleteRequested;

    QString query() const { return m_query; }
    bool isHovered() const { return m_hovered; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isMenuOpen() const { return m_menuOpen; }
    // The deferred menu with its one entry "删除".
    void showContextMenuAt(const QPoint &globalPos);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void setHovered(bool hovered);

    QString m_query;
    int m_height;
    int m_padding;
    int m_extraWidth;
    int m_radius;
    QPointer<QPushButton> m_textButton;
    bool m_hovered = false;
    bool m_selected = false;
    bool m_menuOpen = false;
};

// True when the object or one of its ancestors is the recent-search panel, a
// chip or the overlay that holds the panel; false for null.
bool isInsideSearchHistoryOverlay(const QObject *object);
