#include "library/ScriptListItem.h"

#include "core/AppSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>

namespace {

QFont listFont(bool bold)
{
    QFont font;
    font.setPixelSize(qBound(11, AppSettings::instance().listFontSize(), 15));
    font.setBold(bold);
    return font;
}

} // namespace

ScriptListItem::ScriptListItem(const Script &script, QWidget *parent, bool compact, bool numberedPopupMode)
    : QWidget(parent)
    , m_script(script)
    , m_compact(compact)
    , m_numberedPopupMode(numberedPopupMode)
    , m_displayOrder(script.sortOrder)
{
    buildUi();
}

ScriptListItem::~ScriptListItem() = default;

QString ScriptListItem::singleLinePlainText(const QString &plainContent)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString text = plainContent;
    // The segment separator of multi-part scripts reads as a space too.
    text.replace(QChar(0x001E), QLatin1Char(' '));
    return text.replace(whitespace, QStringLiteral(" ")).trimmed();
}

void ScriptListItem::buildUi()
{
    setAttribute(Qt::WA_StyledBackground, true);
    setMouseTracking(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->setSpacing(0);

    m_orderLabel = new QLabel(this);
    m_orderLabel->setFont(listFont(false));
    m_orderLabel->setStyleSheet(QStringLiteral("color: #909399; background: transparent;"));
    m_orderLabel->setVisible(false);
    layout->addWidget(m_orderLabel);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setFont(listFont(true));
    // Titles are user and cloud text: never markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #2B3140; background: transparent; padding-right: 6px;"));
    layout->addWidget(m_titleLabel, 0);

    m_contentLabel = new QLabel(this);
    m_contentLabel->setFont(listFont(false));
    m_contentLabel->setTextFormat(Qt::PlainText);
    m_contentLabel->setStyleSheet(QStringLiteral("color: #606266; background: transparent;"));
    m_contentLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_contentLabel, 1);

    refreshTexts();
    updateItemState();
}

void ScriptListItem::refreshTexts()
{
    m_orderLabel->setText(QStringLiteral("%1.").arg(m_displayOrder));
    m_orderLabel->setVisible(m_orderVisible && !isBookmark());
    const QString title = m_script.title.trimmed();
    m_titleLabel->setText(title);
    m_titleLabel->setVisible(!title.isEmpty() || isBookmark());
    if (isBookmark()) {
        m_contentLabel->clear();
        m_contentLabel->setVisible(false);
    } else {
        m_contentLabel->setVisible(true);
        refreshContentWidth();
    }
}

void ScriptListItem::refreshContentWidth()
{
    if (!m_contentLabel || isBookmark())
        return;
    const QString line = singleLinePlainText(m_script.plainContent);
    const int room = m_contentLabel->width() > 0 ? m_contentLabel->width() : width();
    m_contentLabel->setText(room > 0 ? m_contentLabel->fontMetrics().elidedText(line, Qt::ElideRight, room) : line);
    m_contentLabel->setToolTip(QString());
}

QString ScriptListItem::displayedContentText() const
{
    if (!m_contentLabel)
        return m_script.plainContent;
    QString text = m_contentLabel->text();
    if (text.startsWith(QLatin1Char(':')) || text.startsWith(QChar(0xFF1A)))
        text.remove(0, 1);
    return text.trimmed();
}

void ScriptListItem::updateItemState()
{
    const char *state = m_selected ? "selected" : (m_hovered ? "hovered" : "normal");
    if (property("itemState").toString() == QLatin1String(state))
        return;
    setProperty("itemState", QString::fromLatin1(state));
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void ScriptListItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    updateItemState();
}

void ScriptListItem::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    updateItemState();
}

void ScriptListItem::setDisplayOrder(int order)
{
    if (m_displayOrder == order)
        return;
    m_displayOrder = order;
    refreshTexts();
}

void ScriptListItem::setOrderNumberVisible(bool visible)
{
    m_orderVisible = visible;
    m_orderLabel->setVisible(visible && !isBookmark());
}

void ScriptListItem::updateScript(const Script &script)
{
    m_script = script;
    refreshTexts();
}

void ScriptListItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked(this);
    QWidget::mousePressEvent(event);
}

void ScriptListItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !isBookmark()) {
        emit doubleClicked(m_script.id);
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void ScriptListItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    emit hovered(this);
}

void ScriptListItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit hoverLeft(this);
}

void ScriptListItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshContentWidth();
}

void ScriptListItem::paintEvent(QPaintEvent *)
{
    // Lets the list's style sheet paint the row background by its state.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
