#pragma once

// The small widgets of the dock search bar: a height-for-width flow layout,
// the chip of one frequent phrase, the panel of recent-search chips and the
// painter of the result rows.

#include "core/FrequentPhrase.h"

#include <QLayout>
#include <QList>
#include <QPushButton>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class DockFlowLayout : public QLayout
{
public:
    explicit DockFlowLayout(QWidget *parent, int spacing = 6);
    ~DockFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return m_items.size(); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    int arrange(const QRect &rect, bool apply) const;
    QList<QLayoutItem *> m_items;
    int m_spacing;
};

// One phrase: a left click sends it; its menu edits, deletes and moves it.
// The owner sets the callbacks and the properties "phraseId" and
// "phraseContent".
class DockPhraseChip : public QPushButton
{
    Q_OBJECT

public:
    DockPhraseChip(const FrequentPhrase &phrase, QWidget *parent);

    std::function<void(const FrequentPhrase &)> onClick;
    std::function<void(int, const QString &)> onEdit;
    std::function<void(int)> onDelete;
    std::function<void(int)> onMoveUp;
    std::function<void(int)> onMoveDown;
    std::function<QList<FrequentPhrase>()> phraseList;

    void setPhrase(const FrequentPhrase &phrase);
    FrequentPhrase phrase() const;
    void showContextMenuAt(const QPoint &global);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};

// Recent searches as chips with a keyboard highlight, a close and a clear-all button.
class DockHistoryPanel : public QWidget
{
    Q_OBJECT

public:
    explicit DockHistoryPanel(QWidget *parent);

    void setQueries(const QStringList &queries);
    // Removes every chip and the highlight.
    void relayout();
    bool hasQueries() const { return !m_queries.isEmpty(); }
    QStringList queries() const { return m_queries; }
    // Moves the highlight, wrapping; false without chips.
    bool moveSelection(int delta);
    QString selectedQuery() const { return m_selected >= 0 ? m_queries.value(m_selected) : QString(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void queryClicked(const QString &query);
    void queryDeleteRequested(const QString &query);
    void closeRequested();
    void clearAllRequested();

private:
    void rebuild();
    QWidget *m_chipArea = nullptr;
    DockFlowLayout *m_flow = nullptr;
    QList<QPushButton *> m_chips;
    QStringList m_queries;
    int m_selected = -1;
};

// The result rows, drawn as the default rows (the list's style sheet) from
// the part of each text line that can show: a row's text is a whole script,
// many times the row's width, and the style lays out the whole text it is
// given, several times per paint. A one-line row's text is elided and drawn
// here, laid out once; the style draws the rest of the row (background,
// selection, border) and rows of several lines. The list lays its rows out
// at the first row's size and the popup asks for that size too, just
// before: the answer is kept until the model is reset or asked about another
// text or look.
class DockResultDelegate : public QStyledItemDelegate
{
public:
    explicit DockResultDelegate(QAbstractItemModel *model, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The row's style option as painted: the display text cut, line by
    // line, a little past what option's row can show.
    QStyleOptionViewItem rowOption(const QStyleOptionViewItem &option, const QModelIndex &index) const;

private:
    mutable QString m_text;
    mutable QFont m_font;
    mutable QSize m_rect;
    mutable int m_features = 0;
    mutable QSize m_size;
};
