#include "ui/panels/ScriptSearchItemDelegate.h"

#include "core/AppSettings.h"
#include "core/Global.h"
#include "core/ScriptTitleIcons.h"
#include "ui/editor/ColorDialog.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QHash>
#include <QHelpEvent>
#include <QAbstractItemView>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kIconSlot = 18;

const char *const kMatchIcons[] = {":/icons/title.svg", ":/icons/copy_text.svg", ":/icons/question.svg",
                                   ":/icons/ai_semantic_search.svg"};
const int kMatchBits[] = {MatchFlag::Title, MatchFlag::Content, MatchFlag::Keywords, MatchFlag::Highlighted};

// The roles one row is painted from.
struct RowData
{
    QString preview;
    QString title;
    QString titleColor;
    QString titleTextColor;
    bool pictures = false;
    bool attachment = false;
    bool hotkey = false;
    int flags = 0;
    int badge = 0;

    explicit RowData(const QModelIndex &index)
        : preview(index.data(Qt::DisplayRole).toString())
        , title(index.data(SearchRole::Title).toString())
        , titleColor(index.data(SearchRole::TitleColor).toString())
        , titleTextColor(index.data(SearchRole::TitleTextColor).toString())
        , pictures(!index.data(SearchRole::ImageFiles).toString().isEmpty())
        , attachment(!index.data(SearchRole::Attachment).toString().isEmpty())
        , hotkey(!index.data(SearchRole::Hotkey).toString().isEmpty())
        , flags(index.data(SearchRole::MatchFlags).toInt())
        , badge(index.data(SearchRole::Badge).toInt())
    {
    }
};

void drawMatchIcon(QPainter *painter, const char *path, int x, int y)
{
    // Rendered once per process: a new icon per paint parsed the picture
    // again for every row drawn.
    const QPixmap pixmap = cachedIconPixmap(QString::fromLatin1(path), 14);
    if (!pixmap.isNull())
        painter->drawPixmap(QRect(x, y, 14, 14), pixmap);
}

QPen outlinePen(const QColor &color)
{
    return QPen(color, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Where the parts of one row go inside the option's rectangle.
struct RowLayout
{
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    int iconSlot = 0;
    int rightWidth = 0;
    int tagWidth = 0;
    int tagHeight = 0;
    QString preview;  // single-line rows: the line; else the whole text
    QRect previewRect;
};

RowLayout layoutRow(const QStyleOptionViewItem &option, const RowData &row, bool iconSlot, bool singleLine)
{
    RowLayout l;
    const QRect &r = option.rect;
    const QFontMetrics fm(option.font);
    l.left = r.left() + 8;
    l.right = r.right() - 8;
    l.top = r.top() + 4;
    l.bottom = r.bottom() - 4;
    l.iconSlot = iconSlot ? kIconSlot : 0;
    l.rightWidth = searchrow::matchAreaWidth(fm, row.flags, row.badge);
    l.preview = row.preview;
    l.tagHeight = fm.height() + 6;
    if (singleLine) {
        l.preview = searchrow::singleLinePreview(row.preview);
        if (!row.title.isEmpty())
            l.tagWidth = fm.horizontalAdvance(row.title) + 15;
        l.tagHeight = qMax(fm.height() + 6, l.bottom - l.top + 1);
    } else if (!row.title.isEmpty()) {
        l.tagWidth = searchrow::titleWidth(r.width() - 16, l.iconSlot, l.rightWidth);
    }
    const int previewLeft = l.left + l.iconSlot + l.tagWidth + (row.title.isEmpty() ? 0 : 4);
    l.previewRect = QRect(previewLeft, l.top, l.right - l.rightWidth - previewLeft + 1, l.bottom - l.top + 1);
    return l;
}

} // namespace

namespace searchrow {

QColor highlightColor()
{
    static const QColor color(QStringLiteral("#4D6BFE"));
    return color;
}

QString badgeText(int kind)
{
    if (kind == BadgeKind::Recommended || kind == BadgeKind::Matched)
        return QObject::tr("AI推荐");
    if (kind == BadgeKind::Generated)
        return QObject::tr("AI生成");
    return QString();
}

QColor badgeColor(int kind)
{
    if (kind == BadgeKind::Recommended || kind == BadgeKind::Matched)
        return QColor(QStringLiteral("#4D6BFE"));
    if (kind == BadgeKind::Generated)
        return QColor(QStringLiteral("#E6A23C"));
    return QColor(QStringLiteral("#909399"));
}

int badgeWidth(const QFontMetrics &fm, int kind)
{
    const QString text = badgeText(kind);
    return text.isEmpty() ? 0 : fm.horizontalAdvance(text) + 12;
}

int matchAreaWidth(const QFontMetrics &fm, int flags, int kind)
{
    // Every set flag draws an icon, the highlight icon included, so every
    // one of them gets its 16 pixels.
    int icons = 0;
    for (int bit : kMatchBits)
        icons += (flags & bit) ? 1 : 0;
    int width = icons > 0 ? 16 * icons + 6 : 0;
    if (kind > 0)
        width = qMax(width, badgeWidth(fm, kind) + 8);
    return width;
}

int titleWidth(int available, int iconSlot, int rightWidth)
{
    const AppSettings &settings = AppSettings::instance();
    const int s = settings.listFontSize();
    const int p = settings.scriptTitleWidthPercent();
    const int minimum = s > 15 ? 90 : (s > 11 ? s * 6 : 72);
    if (available <= 0)
        return minimum;
    int cap = qMax(int(available * 0.9), 100);
    const int rest = available - iconSlot - rightWidth - 54;
    if (rest <= cap) {
        if (rest <= minimum)
            return minimum;
        cap = rest;
    }
    const int want = int(p / 100.0 * available);
    return want > cap ? cap : qMax(minimum, want);
}

void fillTitleBackground(QPainter *painter, const QRect &rect, const QString &value)
{
    if (value.isEmpty())
        return;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect.left(), rect.top() + 1, rect.width() - 2, rect.height() - 2), 3, 3);
    static const QString gradientPrefix = QStringLiteral("gradient:");
    if (value.startsWith(gradientPrefix)) {
        const QStringList parts = value.mid(gradientPrefix.size()).split(QLatin1Char(','));
        if (parts.size() < 2)
            return;
        const QColor from = QColor::fromString(parts.at(0).trimmed());
        const QColor to = QColor::fromString(parts.at(1).trimmed());
        if (!from.isValid() || !to.isValid())
            return;
        QLinearGradient gradient(QPointF(rect.left(), rect.top() + 1), QPointF(rect.right() - 2, rect.bottom() - 1));
        gradient.setColorAt(0, from);
        gradient.setColorAt(1, to);
        painter->fillPath(shape, gradient);
        return;
    }
    if (!value.startsWith(QLatin1Char('#')))
        return;
    const QColor color = QColor::fromString(value);
    if (color.isValid())
        painter->fillPath(shape, color);
}

namespace {

// A character whose glyph is never drawn narrower than its own advance by
// the text's layout, nor moved elsewhere: no joining, reordering or
// composing scripts, no right-to-left text or direction controls, no
// combining marks, joiners or emoji sequences.
bool keepsItsAdvance(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirL: case QChar::DirEN: case QChar::DirES: case QChar::DirET: case QChar::DirCS:
    case QChar::DirWS: case QChar::DirON: case QChar::DirS:
        break;
    default:
        return false;
    }
    switch (QChar::script(c)) {
    case QChar::Script_Han:
        return true;
    case QChar::Script_Common: case QChar::Script_Latin: case QChar::Script_Greek: case QChar::Script_Cyrillic:
    case QChar::Script_Hiragana: case QChar::Script_Katakana: case QChar::Script_Bopomofo:
        return !QChar::requiresSurrogates(c);
    default:
        return false;
    }
}

bool hasLineBreak(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

} // namespace

namespace {

// The advances of single characters, and of a search's matches, in one
// font, as its metrics give them: a row's characters and the matches come
// back from row to row, and the font answers each question through its
// fallback fonts. Painting thread only (thread-local).
class CharAdvances
{
public:
    static CharAdvances &of(const QFont &font, const QFontMetrics &metrics)
    {
        // A row is drawn in two or three fonts: the few last used are kept
        // and compared (cheaper than the fonts' keys).
        struct Kept
        {
            QFont font;
            qreal dpi = 0;
            std::unique_ptr<CharAdvances> advances;
        };
        thread_local std::vector<Kept> kept;
        const qreal dpi = metrics.fontDpi();
        for (const Kept &k : kept) {
            if (k.dpi == dpi && k.font == font)
                return *k.advances;
        }
        if (kept.size() >= 8)
            kept.erase(kept.begin());
        kept.push_back(Kept{font, dpi, std::make_unique<CharAdvances>()});
        return *kept.back().advances;
    }
    template<typename Measure>
    int advance(char32_t c, Measure measure)
    {
        auto it = m_advances.constFind(c);
        if (it != m_advances.constEnd())
            return *it;
        const int w = measure();
        // Bounded: a row's text holds a few thousand distinct characters at most.
        if (m_advances.size() < 8192)
            m_advances.insert(c, w);
        return w;
    }

    // The advance of a whole short text (a search's matches, drawn in every
    // row that holds them), laid out as the metrics lay it out.
    int textAdvance(const QString &text, const QFontMetrics &metrics)
    {
        auto it = m_texts.constFind(text);
        if (it != m_texts.constEnd())
            return *it;
        const int w = metrics.horizontalAdvance(text);
        // Bounded: the matches of the last few searches.
        if (m_texts.size() >= 1024)
            m_texts.clear();
        m_texts.insert(text, w);
        return w;
    }

private:
    QHash<char32_t, int> m_advances;
    QHash<QString, int> m_texts;
};

// The advance of a match (a piece of text as long as a search term) in
// font, whose metrics these are: a search's matches come back in row after
// row and are measured once.
int matchAdvance(const QString &match, const QFont &font, const QFontMetrics &metrics)
{
    return CharAdvances::of(font, metrics).textAdvance(match, metrics);
}

// The characters' advances in font (whose metrics these are) are remembered.
int visibleLength(const QString &text, const QFont &font, const QFontMetrics &metrics, int room)
{
    // Well past the edge: kerning and ligatures of these characters take
    // far less than a third of a line's width.
    const qint64 limit = qint64(qMax(0, room)) * 3 / 2 + 2 * metrics.height();
    // A text too short to reach that far is not measured: no character of a
    // row's text is wider than the line is high. (Drawing a text whole is
    // never wrong, only slower.)
    if (qint64(text.size()) * metrics.height() <= limit)
        return int(text.size());
    CharAdvances &advances = CharAdvances::of(font, metrics);
    qint64 width = 0;
    for (int i = 0; i < text.size();) {
        const int units = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
            ? 2
            : 1;
        const char32_t c = units == 2 ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        if (!keepsItsAdvance(c))
            return int(text.size());
        width += advances.advance(c, [&] {
            return units == 2 ? metrics.horizontalAdvance(text.mid(i, 2)) : metrics.horizontalAdvance(text.at(i));
        });
        i += units;
        if (width > limit)
            return i;
    }
    return int(text.size());
}

} // namespace

int visibleTextLength(const QString &text, const QFont &font, int room)
{
    return visibleLength(text, font, QFontMetrics(font), room);
}

void drawHighlightedText(QPainter *painter, const QRect &rect, int flags, const QString &text,
                         const QStringList &keywords, const QColor &color)
{
    if (text.isEmpty())
        return;
    // Only the part of a run that reaches the right edge is laid out and
    // drawn: the rest would be clipped away (a row's text is a whole
    // script, many times the row's width).
    const bool cutAtEdge = painter->layoutDirection() == Qt::LeftToRight
        && (flags & Qt::AlignHorizontal_Mask & ~Qt::AlignLeft & ~Qt::AlignAbsolute) == 0;
    const QList<Global::MatchRange> ranges = Global::findMatchRanges(text, keywords);
    if (ranges.isEmpty()) {
        painter->setPen(color);
        // A text of several lines is centred as a whole: drawn whole.
        if (cutAtEdge && !hasLineBreak(text))
            painter->drawText(rect, flags,
                              text.left(visibleLength(text, painter->font(), QFontMetrics(painter->font()), rect.width())));
        else
            painter->drawText(rect, flags, text);
        return;
    }
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    const QFont normal = painter->font();
    QFont bold = normal;
    bold.setWeight(QFont::Bold);
    const QFontMetrics fm(normal);
    const QFontMetrics boldFm(bold);
    int y = rect.top();
    if ((flags & Qt::AlignVCenter) || !(flags & Qt::AlignTop))
        y += (rect.height() - fm.height()) / 2;
    const int baseline = y + fm.ascent();
    int x = rect.left();
    int pos = 0;
    const int right = rect.right();
    // The last piece's width is not needed: nothing is drawn after it.
    const auto run = [&](const QString &whole, const QFont &font, const QFontMetrics &metrics, const QColor &pen,
                         bool match, bool last = false) {
        const QString part = cutAtEdge ? whole.left(visibleLength(whole, font, metrics, right + 1 - x)) : whole;
        painter->setFont(font);
        painter->setPen(pen);
        painter->drawText(QPoint(x, baseline), part);
        if (!last)
            x += match ? matchAdvance(part, font, metrics) : metrics.horizontalAdvance(part);
    };
    // The pieces past the rectangle's right edge would be clipped away:
    // they are not laid out at all (a common word can cut a long script into
    // hundreds of pieces).
    for (const Global::MatchRange &range : ranges) {
        if (x > right)
            break;
        if (range.first > pos)
            run(text.mid(pos, range.first - pos), normal, fm, color, false);
        if (x > right)
            break;
        run(text.mid(range.first, range.second), bold, boldFm, highlightColor(), true);
        pos = range.first + range.second;
    }
    if (pos < text.size() && x <= right)
        run(text.mid(pos), normal, fm, color, false, true);
    painter->restore();
}

void preparePreviewDocument(QTextDocument *document, const QString &text, const QStringList &keywords,
                            const QFont &font, const QColor &color, int width)
{
    document->setDefaultFont(font);
    document->setDocumentMargin(0);
    document->setDefaultStyleSheet(QStringLiteral("body { color: %1; margin: 0; }").arg(color.name()));
    QString html = Global::highlightHtml(text, keywords, highlightColor().name().toUpper());
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    document->setHtml(QStringLiteral("<body>%1</body>").arg(html));
    document->setTextWidth(width);
}

QString fitLine(const QString &text, const QStringList &keywords, const QFont &font, int width)
{
    if (width < 1)
        return QString();
    const QFontMetrics fm(font);
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    const QFontMetrics boldFm(bold);
    // How much wider the line's matches are in bold than in the plain font.
    const auto boldExtra = [&](const QString &line) {
        int w = 0;
        for (const Global::MatchRange &range : Global::findMatchRanges(line, keywords)) {
            const QString part = line.mid(range.first, range.second);
            w += matchAdvance(part, bold, boldFm) - matchAdvance(part, font, fm);
        }
        return w;
    };
    // No character is narrower than a pixel: a text with more characters
    // than the width has pixels cannot fit, and only its head is measured;
    // nor can a text whose characters, added up, run well past the width
    // (a script of a few hundred characters is shaped only as far as it
    // can show).
    const int visible = visibleLength(text, font, fm, width);
    const QString head = text.left(qMin(width + 1, visible));
    if (head.size() == text.size() && fm.horizontalAdvance(text) + boldExtra(text) <= width)
        return text;
    // Elided with the plain font first; the bold matches make it wider, so
    // it is elided again into less room until it fits. A line elided into
    // the room fits it in the plain font: when its matches are no wider in
    // bold (the usual case for Chinese), it is not measured again.
    int room = width;
    QString line;
    for (int pass = 0; pass < 4 && room > 0; ++pass) {
        line = fm.elidedText(head, Qt::ElideRight, room);
        const int extra = boldExtra(line);
        if (extra <= 0)
            break;
        const int over = fm.horizontalAdvance(line) + extra - width;
        if (over <= 0)
            break;
        room -= over;
    }
    // The head fitted after all (characters without width): the text goes on.
    if (line == head)
        line = head.chopped(1) + QChar(0x2026);
    return line;
}

QString singleLinePreview(const QString &text)
{
    QString out = text;
    for (QChar c : {QChar(0xFFFC), QChar(0xFFFD), QChar(0x200B), QChar(0x200C), QChar(0x200D), QChar(0xFEFF)})
        out.remove(c);
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    out.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return out.trimmed();
}

} // namespace searchrow

namespace {

// The row's background and the line at its foot, in the colours of the
// result list's style sheet (whose item padding and border still give the
// rows their size): drawn here rather than through the style, whose style
// sheet rule lookup and item option cost as much per row as the row's text.
void fillRowBackground(QPainter *painter, const QStyleOptionViewItem &option)
{
    static const QColor selected(QStringLiteral("#E0E7FD"));
    static const QColor hovered(QStringLiteral("#F5F6FA"));
    static const QColor separator(QStringLiteral("#EEEEEE"));
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, selected);
    else if (option.state & QStyle::State_MouseOver)
        painter->fillRect(option.rect, hovered);
    painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), separator);
}

} // namespace

ScriptSearchItemDelegate::ScriptSearchItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void ScriptSearchItemDelegate::setSearchKeyword(const QString &text)
{
    const QString keyword = text.trimmed();
    // The matches are drawn bold: other words wrap the texts otherwise.
    if (keyword != m_keyword)
        forgetMeasuredTexts();
    m_keyword = keyword;
}

void ScriptSearchItemDelegate::forgetMeasuredTexts() const
{
    m_previewHeights.clear();
    dropKeptDocuments();
}

void ScriptSearchItemDelegate::dropKeptDocuments() const
{
    // Taking the documents apart costs about as much as laying a few out:
    // it waits until the rows in hand are painted.
    if (!m_previewDocuments.isEmpty()) {
        QTimer::singleShot(0, this, [documents = std::move(m_previewDocuments)] {});
        m_previewDocuments = {};
    }
}

void ScriptSearchItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    fillRowBackground(painter, option);

    const RowData row(index);
    if (row.preview.isEmpty() && row.title.isEmpty())
        return;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QFontMetrics fm(option.font);
    painter->setFont(option.font);

    const QPixmap icon = composeScriptTitleIcon(row.pictures, row.hotkey, row.attachment, 16);
    const bool singleLine = AppSettings::instance().scriptSingleLineDisplay();
    const RowLayout l = layoutRow(option, row, m_reserveIconSlot || !icon.isNull(), singleLine);
    const int left = l.left, right = l.right, top = l.top, bottom = l.bottom;
    const int iconSlot = l.iconSlot, rightWidth = l.rightWidth, tagWidth = l.tagWidth, tagHeight = l.tagHeight;
    if (!icon.isNull())
        painter->drawPixmap(QRect(left, top + (bottom - top - 15) / 2, 16, 16), icon);
    const QStringList keywords = Global::splitKeywords(m_keyword);
    const QString &preview = l.preview;

    if (!row.title.isEmpty()) {
        const QRect tag(left + iconSlot, top, tagWidth, tagHeight);
        searchrow::fillTitleBackground(painter, tag, row.titleColor);
        const QColor textColor = ColorDialog::toQColor(row.titleTextColor, row.titleColor);
        const QRect textRect = tag.adjusted(5, 2, -5, -2);
        if (singleLine) {
            searchrow::drawHighlightedText(painter, textRect, Qt::AlignLeft | Qt::AlignVCenter, row.title, keywords,
                                           textColor);
        } else {
            const QString elided = fm.elidedText(row.title, Qt::ElideRight, tagWidth - 10);
            searchrow::drawHighlightedText(painter, textRect, Qt::AlignLeft | Qt::AlignTop, elided, keywords,
                                           textColor);
        }
    }

    const QRect &previewRect = l.previewRect;
    const QColor previewColor = option.palette.color(QPalette::Text);
    if (!preview.isEmpty() && previewRect.width() > 0) {
        if (singleLine) {
            // A line too long for the row ends in an ellipsis; the whole
            // text is in the row's tooltip (helpEvent).
            searchrow::drawHighlightedText(painter, previewRect, Qt::AlignLeft | Qt::AlignVCenter,
                                           searchrow::fitLine(preview, keywords, option.font, previewRect.width()),
                                           keywords, previewColor);
        } else {
            // The text as the row's measuring laid it out, when it was laid
            // out for this width, font and colour.
            std::shared_ptr<QTextDocument> document;
            if (previewColor == m_documentColor && option.font == m_measuredFont)
                document = m_previewDocuments.value(MeasuredText{previewRect.width(), preview});
            if (!document) {
                document = std::make_shared<QTextDocument>();
                searchrow::preparePreviewDocument(document.get(), preview, keywords, option.font, previewColor,
                                                  previewRect.width());
            }
            painter->save();
            painter->translate(previewRect.topLeft());
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(0, 0, previewRect.width(), previewRect.height());
            painter->setClipRect(context.clip);
            context.palette.setColor(QPalette::Text, previewColor);
            document->documentLayout()->draw(painter, context);
            painter->restore();
        }
    }

    if (rightWidth >= 1) {
        if (row.flags & (MatchFlag::Title | MatchFlag::Content | MatchFlag::Keywords | MatchFlag::Highlighted)) {
            int x = right - rightWidth + 4;
            const int y = top + (bottom - top - 13) / 2;
            for (int i = 0; i < 4; ++i) {
                if (row.flags & kMatchBits[i]) {
                    drawMatchIcon(painter, kMatchIcons[i], x, y);
                    x += 16;
                }
            }
        }
        const QString badge = searchrow::badgeText(row.badge);
        if (!badge.isEmpty()) {
            const int w = searchrow::badgeWidth(fm, row.badge);
            const QRect box(right + 1 - w, top + (bottom - top - 17) / 2, w, 18);
            const QColor color = searchrow::badgeColor(row.badge);
            painter->setPen(outlinePen(color));
            painter->setBrush(Qt::white);
            painter->drawRoundedRect(box, 3, 3);
            painter->drawText(box, Qt::AlignCenter, badge);
        }
    }
    painter->restore();
}

QString ScriptSearchItemDelegate::shownLine(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!AppSettings::instance().scriptSingleLineDisplay())
        return QString();
    const RowData row(index);
    const bool icon = row.pictures || row.hotkey || row.attachment;
    const RowLayout l = layoutRow(option, row, m_reserveIconSlot || icon, true);
    return searchrow::fitLine(l.preview, Global::splitKeywords(m_keyword), option.font, l.previewRect.width());
}

bool ScriptSearchItemDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    if (event && event->type() == QEvent::ToolTip && index.isValid()) {
        const QString shown = shownLine(option, index);
        const QString whole = searchrow::singleLinePreview(index.data(Qt::DisplayRole).toString());
        if (!shown.isEmpty() && shown != whole) {
            QToolTip::showText(event->globalPos(), whole, view, option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Every one-line row is one line of the list's font, as tall as the style
// makes such a line (Latin and Chinese faces alike), whatever its text: the
// view sizes all rows from one of them, and a row sized to a long text would
// take every row, with the match icons at its right end, past the view's
// edge. The size asks for no width of the text, and the view makes each row
// as wide as it shows it. The style's answer is kept for the font, style and
// state it was given for (each search lays its rows out anew), until the
// view's style sheets change (forgetRowSize()).
QSize ScriptSearchItemDelegate::oneLineSize(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    OneLine &kept = m_oneLine;
    if (kept.size.isValid() && kept.style == style && kept.state == option.state && kept.font == option.font)
        return kept.size;
    QStyleOptionViewItem row = option;
    row.index = index;
    row.features |= QStyleOptionViewItem::HasDisplay;
    row.text = QStringLiteral("Ag\u6c49\u5b57");
    QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &row, QSize(), option.widget);
    size.setHeight(qMax(size.height(), kMinRowHeight));
    kept = OneLine{option.font, style, option.state, size};
    return size;
}

QSize ScriptSearchItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (AppSettings::instance().scriptSingleLineDisplay())
        return oneLineSize(option, index);
    int width = option.rect.width();
    // The view paints its rows as wide as its viewport, but lays them out a
    // little narrower and asks again at the viewport's width as it paints:
    // measured at the painted width, a row's text is laid out once, and
    // its paint draws that layout.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const int painted = view && view->viewport()->width() > 0 ? view->viewport()->width() : width;
    int available = painted - 16;
    if (painted < 1)
        available = 384;
    if (width < 1)
        width = 400;
    const RowData row(index);
    const QFontMetrics fm(option.font);
    const int iconSlot = (row.pictures || row.attachment || row.hotkey || m_reserveIconSlot) ? kIconSlot : 0;
    const int rightWidth = searchrow::matchAreaWidth(fm, row.flags, row.badge);
    const int tagWidth = row.title.isEmpty() ? 0 : searchrow::titleWidth(available, iconSlot, rightWidth);
    int previewHeight = 0;
    if (!row.preview.isEmpty()) {
        const int textWidth =
            qMax(100, available - iconSlot - tagWidth - (row.title.isEmpty() ? 0 : 4) - rightWidth);
        // The view measures every row it holds again whenever rows are
        // added: a text laid out once at this width is not laid out again.
        // It is laid out in the colour the row is painted in, and kept for
        // the paint that follows.
        const QColor color = option.palette.color(QPalette::Text);
        if (option.font != m_measuredFont || color != m_documentColor) {
            forgetMeasuredTexts();
            m_measuredFont = option.font;
            m_documentColor = color;
        }
        const MeasuredText key{textWidth, row.preview};
        const auto known = m_previewHeights.constFind(key);
        if (known != m_previewHeights.cend()) {
            previewHeight = known.value();
        } else {
            auto document = std::make_shared<QTextDocument>();
            searchrow::preparePreviewDocument(document.get(), row.preview, Global::splitKeywords(m_keyword),
                                              option.font, color, textWidth);
            previewHeight = int(std::ceil(document->size().height()));
            // Bounded: far more rows than an agent scrolls through.
            if (m_previewHeights.size() >= kMeasuredTexts)
                m_previewHeights.clear();
            m_previewHeights.insert(key, previewHeight);
            if (m_previewDocuments.size() >= kKeptDocuments)
                dropKeptDocuments();
            m_previewDocuments.insert(key, std::move(document));
        }
    }
    const int titleHeight = row.title.isEmpty() ? 0 : fm.height() + 6;
    return QSize(width, qMax(kMinRowHeight, qMax(previewHeight, titleHeight) + 12));
}
