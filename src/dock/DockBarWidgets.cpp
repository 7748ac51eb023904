#include "dock/DockBarWidgets.h"

#include "core/Translations.h"
#include "ui/panels/ScriptSearchItemDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QPainter>
#include <QTextLayout>
#include <QtGlobal>

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>

// ------------------------------------------------------------- flow layout --

DockFlowLayout::DockFlowLayout(QWidget *parent, int spacing)
    : QLayout(parent)
    , m_spacing(spacing)
{
}

DockFlowLayout::~DockFlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void DockFlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *DockFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QSize DockFlowLayout::sizeHint() const { return minimumSize(); }

QSize DockFlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int DockFlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void DockFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int DockFlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        const QSize hint = item->sizeHint();
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_spacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + m.bottom();
}

// ------------------------------------------------------------- phrase chip --

DockPhraseChip::DockPhraseChip(const FrequentPhrase &phrase, QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("DockPhraseChip"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(28);
    setPhrase(phrase);
    connect(this, &QPushButton::clicked, this, [this] {
        if (onClick)
            onClick(this->phrase());
    });
}

void DockPhraseChip::setPhrase(const FrequentPhrase &phrase)
{
    setText(phrase.content);
    setToolTip(phrase.content);
    setProperty("phraseId", phrase.id);
    setProperty("phraseContent", phrase.content);
}

FrequentPhrase DockPhraseChip::phrase() const
{
    FrequentPhrase p;
    p.id = property("phraseId").toInt();
    p.content = property("phraseContent").toString();
    return p;
}

void DockPhraseChip::showContextMenuAt(const QPoint &global)
{
    const FrequentPhrase p = phrase();
    const QList<FrequentPhrase> list = phraseList ? phraseList() : QList<FrequentPhrase>();
    int index = -1;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).id == p.id)
            index = i;
    }
    QMenu menu(this);
    QAction *edit = menu.addAction(tr("编辑"));
    QAction *remove = menu.addAction(tr("删除"));
    QAction *up = menu.addAction(tr("上移"));
    QAction *down = menu.addAction(tr("下移"));
    up->setEnabled(index > 0);
    down->setEnabled(index >= 0 && index < list.size() - 1);
    QAction *chosen = menu.exec(global);
    if (chosen == edit && onEdit)
        onEdit(p.id, p.content);
    else if (chosen == remove && onDelete)
        onDelete(p.id);
    else if (chosen == up && onMoveUp)
        onMoveUp(p.id);
    else if (chosen == down && onMoveDown)
        onMoveDown(p.id);
}

void DockPhraseChip::contextMenuEvent(QContextMenuEvent *event)
{
    showContextMenuAt(event->globalPos());
}

// ----------------------------------------------------------- history panel --

DockHistoryPanel::DockHistoryPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DockSearchHistoryPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 8, 6);
    column->setSpacing(4);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(this);
    header->addWidget(title);
    header->addStretch(1);
    auto *clear = new QPushButton(this);
    keepTranslated(this, [title, clear] {
        title->setText(tr("最近搜索"));
        clear->setText(tr("清空"));
    });
    clear->setFocusPolicy(Qt::NoFocus);
    clear->setFlat(true);
    connect(clear, &QPushButton::clicked, this, &DockHistoryPanel::clearAllRequested);
    header->addWidget(clear);
    auto *close = new QPushButton(QStringLiteral("×"), this);
    close->setFocusPolicy(Qt::NoFocus);
    close->setFlat(true);
    close->setFixedWidth(24);
    connect(close, &QPushButton::clicked, this, &DockHistoryPanel::closeRequested);
    header->addWidget(close);
    column->addLayout(header);
    m_chipArea = new QWidget(this);
    m_flow = new DockFlowLayout(m_chipArea);
    m_flow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_chipArea);
}

void DockHistoryPanel::setQueries(const QStringList &queries)
{
    m_queries = queries;
    m_selected = -1;
    rebuild();
}

void DockHistoryPanel::relayout()
{
    setQueries({});
}

void DockHistoryPanel::rebuild()
{
    qDeleteAll(m_chips);
    m_chips.clear();
    for (int i = 0; i < m_queries.size(); ++i) {
        const QString query = m_queries.at(i);
        auto *chip = new QPushButton(query, m_chipArea);
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setCheckable(true);
        chip->setChecked(i == m_selected);
        chip->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(chip, &QPushButton::clicked, this, [this, query] { emit queryClicked(query); });
        connect(chip, &QWidget::customContextMenuRequested, this, [this, chip, query](const QPoint &pos) {
            QMenu menu(chip);
            QAction *remove = menu.addAction(tr("删除"));
            if (menu.exec(chip->mapToGlobal(pos)) == remove)
                emit queryDeleteRequested(query);
        });
        m_flow->addWidget(chip);
        m_chips.append(chip);
    }
    m_flow->invalidate();
    updateGeometry();
}

bool DockHistoryPanel::moveSelection(int delta)
{
    if (m_queries.isEmpty())
        return false;
    const int n = m_queries.size();
    if (m_selected < 0)
        m_selected = delta >= 0 ? 0 : n - 1;
    else
        m_selected = ((m_selected + delta) % n + n) % n;
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips.at(i)->setChecked(i == m_selected);
    return true;
}

int DockHistoryPanel::heightForWidth(int width) const
{
    return layout() ? layout()->totalHeightForWidth(width) : 0;
}

// ------------------------------------------------------------ result rows --

DockResultDelegate::DockResultDelegate(QAbstractItemModel *model, QObject *parent)
    : QStyledItemDelegate(parent)
{
    if (model)
        connect(model, &QAbstractItemModel::modelReset, this, [this] { m_size = QSize(); });
}

namespace {

// text with every line cut where searchrow::visibleTextLength says it can no
// longer show in room pixels (lines are separated as the item delegates
// separate them). The cut part lies past the right edge: the style elides
// a longer line there either way, and the lines and their heights are kept.
QString visibleLines(const QString &text, const QFont &font, int room)
{
    if (!text.contains(QChar::LineSeparator))
        return text.left(searchrow::visibleTextLength(text, font, room));
    QString out;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QChar::LineSeparator, start);
        if (end < 0)
            end = text.size();
        const QString line = text.mid(start, end - start);
        out += line.left(searchrow::visibleTextLength(line, font, room));
        if (end < text.size())
            out += QChar::LineSeparator;
        start = end + 1;
    }
    return out;
}

} // namespace

QStyleOptionViewItem DockResultDelegate::rowOption(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    int room = option.rect.width();
    // Measured before the row has a place: the list's width.
    if (room < 1) {
        if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
            room = view->viewport()->width();
    }
    // Only a line shown from its left end loses nothing past the right edge.
    const bool fromTheLeft = row.direction == Qt::LeftToRight
        && (row.displayAlignment & Qt::AlignHorizontal_Mask & ~Qt::AlignLeft & ~Qt::AlignAbsolute) == 0
        && (row.textElideMode == Qt::ElideRight || row.textElideMode == Qt::ElideNone);
    if (fromTheLeft)
        row.text = visibleLines(row.text, row.font, room);
    return row;
}

void DockResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem row = rowOption(option, index);
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    // A text of several lines is drawn by the style (its lines are placed
    // and elided together).
    if (row.text.contains(QChar::LineSeparator)) {
        style->drawControl(QStyle::CE_ItemViewItem, &row, painter, option.widget);
        return;
    }
    // The style draws the row without its text (background, selection,
    // border); the line is elided and drawn here as the style would, without
    // the style's two more layouts of it (measuring, then eliding).
    const QString text = row.text;
    row.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, option.widget);
    if (text.isEmpty())
        return;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &row, option.widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    const QRect r = textRect.adjusted(margin, 0, -margin, 0);
    const QString shown = QFontMetrics(row.font).elidedText(text, row.textElideMode, r.width());
    QTextLayout layout(shown, row.font);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(row.direction);
    textOption.setAlignment(QStyle::visualAlignment(row.direction, row.displayAlignment));
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(r.width());
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const QRect box = QStyle::alignedRect(Qt::LayoutDirectionAuto, row.displayAlignment & Qt::AlignVertical_Mask,
                                          layout.boundingRect().size().toSize(), r);
    // The pen the style takes (the list's palette holds the text colours its
    // style sheet gives the rows).
    const QPalette::ColorGroup group = !(row.state & QStyle::State_Enabled) ? QPalette::Disabled
        : (row.state & QStyle::State_Active)                               ? QPalette::Normal
                                                                             : QPalette::Inactive;
    const bool selected = row.state & QStyle::State_Selected;
    painter->save();
    painter->setPen(row.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    layout.draw(painter, QPointF(r.x(), box.top()));
    painter->restore();
}

QSize DockResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QStyleOptionViewItem row = rowOption(option, index);
    const int features = int(row.features);
    if (m_size.isValid() && row.text == m_text && row.font == m_font && option.rect.size() == m_rect
        && features == m_features)
        return m_size;
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    m_size = style->sizeFromContents(QStyle::CT_ItemViewItem, &row, QSize(), option.widget);
    m_text = row.text;
    m_font = row.font;
    m_rect = option.rect.size();
    m_features = features;
    return m_size;
}
