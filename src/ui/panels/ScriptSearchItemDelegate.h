#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <memory>

class QPainter;
class QTextDocument;

// Item data of one script search-result row. Writers fill every role for
// every item; the row painter reads the display role (the preview text) and
// the roles it paints from.
namespace SearchRole {
enum Role {
    ScriptId = Qt::UserRole,   // int
    PlainText,                 // QString, the cleaned plain text
    TitleColor,                // QString, title background colour value
    Title,                     // QString
    ImageFiles,                // QString, only empty or not matters
    MatchFlags,                // int, MatchFlag bits
    Badge,                     // int, BadgeKind
    TitleTextColor,            // QString, empty: automatic
    Attachment,                // QString, only empty or not matters
    Hotkey                     // QString, only empty or not matters
};
} // namespace SearchRole

// Where the search text was found in a row, one icon each (drawn in this
// order at the row's right end).
namespace MatchFlag {
enum Flag { Title = 1, Content = 2, Keywords = 4, Highlighted = 8 };
}

// The badge of an AI suggestion: 1 and 2 "AI推荐", 3 "AI生成", 0 none.
namespace BadgeKind {
enum Kind { None = 0, Recommended = 1, Matched = 2, Generated = 3 };
}

// Paints one row of a script search result from its item roles: an optional
// 16-pixel title icon, the title as a coloured tag, a one-line (or, with the
// single-line display off, wrapped) preview with the search words in bold
// blue, and on the right the match icons or an AI badge. A one-line preview
// too long for the row ends in "…" and shows whole in the row's tooltip.
class ScriptSearchItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // No row is lower than this.
    static constexpr int kMinRowHeight = 32;

    explicit ScriptSearchItemDelegate(QObject *parent = nullptr);

    // The search text (stored trimmed). Does not repaint.
    void setSearchKeyword(const QString &text);
    QString searchKeyword() const { return m_keyword; }
    // Every row keeps the 18-pixel title-icon slot, icon or not.
    void setReserveIconSlot(bool reserve) { m_reserveIconSlot = reserve; }
    bool reservesIconSlot() const { return m_reserveIconSlot; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The preview line a single-line row shows in option's rectangle: whole,
    // or cut at the right with "…" when it does not fit; empty in the
    // multi-line display. A cut row's tooltip holds the whole line.
    QString shownLine(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // The view's style or a style sheet over it changed: the one-line row
    // size is asked of the style again.
    void forgetRowSize() { m_oneLine = OneLine(); }

private:
    // A wrapped row's text at a width, and its height laid out with the
    // keyword and font of the time.
    struct MeasuredText
    {
        int width = 0;
        QString text;
        bool operator==(const MeasuredText &o) const { return width == o.width && text == o.text; }
        friend size_t qHash(const MeasuredText &m, size_t seed = 0) { return qHashMulti(seed, m.width, m.text); }
    };
    static constexpr int kMeasuredTexts = 65536;
    // The laid-out texts of the rows measured last, which their paint draws
    // as they are: about the rows a view shows, and as many again.
    static constexpr int kKeptDocuments = 64;

    void forgetMeasuredTexts() const;
    void dropKeptDocuments() const;
    QSize oneLineSize(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    QString m_keyword;
    bool m_reserveIconSlot = false;
    mutable QHash<MeasuredText, int> m_previewHeights;
    mutable QHash<MeasuredText, std::shared_ptr<QTextDocument>> m_previewDocuments;
    mutable QColor m_documentColor;
    mutable QFont m_measuredFont;
    // The size of a one-line row, and what the style gave it for.
    struct OneLine
    {
        QFont font;
        const QStyle *style = nullptr;
        QStyle::State state;
        QSize size;
    };
    mutable OneLine m_oneLine;
};

// The measuring and drawing steps of the row painter; the dock search bar's
// popup paints with the same rules.
namespace searchrow {

// The keyword highlight colour.
QColor highlightColor();
QString badgeText(int kind);
QColor badgeColor(int kind);
int badgeWidth(const QFontMetrics &fm, int kind);
// Width of the right-hand area: one 16-pixel step per set match flag plus 6,
// widened for a badge.
int matchAreaWidth(const QFontMetrics &fm, int flags, int kind);
// Width of the title tag in multi-line rows.
int titleWidth(int available, int iconSlot, int rightWidth);
// The tag background of a title colour value (nothing for empty or
// unparsable values).
void fillTitleBackground(QPainter *painter, const QRect &rect, const QString &value);
// How many UTF-16 units of text, drawn from the left in font,
// are laid out to fill room pixels: a prefix that reaches well past them, or
// the whole text where its layout could draw it narrower than its
// characters' advances or out of their order (right-to-left text, joining
// and composing scripts, combining marks, emoji sequences).
int visibleTextLength(const QString &text, const QFont &font, int room);
// One line with the keyword matches drawn bold in the highlight colour;
// neither elided nor wrapped (clipped at the right edge).
void drawHighlightedText(QPainter *painter, const QRect &rect, int flags, const QString &text,
                         const QStringList &keywords, const QColor &color);
// The wrapped, highlighted preview of a multi-line row.
void preparePreviewDocument(QTextDocument *document, const QString &text, const QStringList &keywords,
                            const QFont &font, const QColor &color, int width);
// text as it fits width pixels on one line drawn with font (keyword matches
// bold): whole, or cut at the right with "…".
QString fitLine(const QString &text, const QStringList &keywords, const QFont &font, int width);
// The preview text of a single-line row: invisible characters removed,
// line breaks as blanks, trimmed.
QString singleLinePreview(const QString &text);

} // namespace searchrow
