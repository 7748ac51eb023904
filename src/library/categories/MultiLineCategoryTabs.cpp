#include "library/categories/MultiLineCategoryTabs.h"

#include "core/AppSettings.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QtMath>

// The grid of the tab strip's host: equal cells, left to right then top to
// bottom, 1 px apart; the column count and cell width follow from the width
// and the tab metrics. Hidden items take no cell. Insertions inside a batch
// lay the grid out once, when the batch closes.
class CategoryTabsFlowLayout : public QLayout
{
public:
    explicit CategoryTabsFlowLayout(QWidget *parent)
        : QLayout(parent)
    {
        setContentsMargins(1, 1, 1, 1);
    }
    ~CategoryTabsFlowLayout() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem *item) override
    {
        m_items.append(item);
        invalidate();
    }
    void insertWidget(int index, QWidget *widget)
    {
        m_items.insert(qBound(0, index, int(m_items.size())), new QWidgetItem(widget));
        invalidate();
    }
    void removeWidgetItem(QWidget *widget)
    {
        for (int i = 0; i < m_items.size(); ++i) {
            if (m_items.at(i)->widget() == widget) {
                delete m_items.takeAt(i);
                invalidate();
                return;
            }
        }
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return doLayout(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override
    {
        QSize size(-1, -1);
        for (QLayoutItem *item : m_items)
            size = size.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return size + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        doLayout(rect, true);
    }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index, nullptr); }
    QLayoutItem *takeAt(int index) override
    {
        if (index < 0 || index >= m_items.size())
            return nullptr;
        QLayoutItem *item = m_items.takeAt(index);
        invalidate();
        return item;
    }
    int count() const override { return m_items.size(); }

    void beginBatch() { ++m_batchDepth; }
    void endBatch()
    {
        if (m_batchDepth == 0)
            return;
        if (--m_batchDepth == 0) {
            invalidate();
            if (QWidget *parent = parentWidget(); parent && parent->updatesEnabled()) {
                doLayout(parent->rect(), true);
                parent->updateGeometry();
                parent->update();
            }
        }
    }

private:
    int doLayout(const QRect &rect, bool place) const
    {
        const QMargins m = contentsMargins();
        if (m_items.isEmpty())
            return rect.y() + m.top() + m.bottom();
        const int available = rect.width() - m.left() - m.right();
        const int minW = MultiLineCategoryTabs::minTabWidth();
        const int idealW = MultiLineCategoryTabs::idealTabWidth();
        const int maxW = MultiLineCategoryTabs::maxTabWidth();
        const int rowH = MultiLineCategoryTabs::tabRowHeight();

        int columns = qMax(1, (available + 1) / (idealW + 1));
        while (columns > 1 && (available - (columns - 1)) / columns < idealW)
            --columns;
        if (available <= 280) {
            while (columns > 1 && (available - (columns - 1)) / columns < qMax(minW, 112))
                --columns;
        }
        const int candidate = columns == 1 ? available : (available - (columns - 1)) / columns;
        const int cellW = qMax(qMin(candidate, maxW), minW);

        int visible = 0;
        for (QLayoutItem *item : m_items) {
            if (item->isEmpty()) {
                if (place)
                    item->setGeometry(QRect());
                continue;
            }
            if (place) {
                const int column = visible % columns;
                const int row = visible / columns;
                item->setGeometry(QRect(rect.x() + m.left() + column * (cellW + 1),
                                        rect.y() + m.top() + row * (rowH + 1), cellW, rowH));
            }
            ++visible;
        }
        const int rows = (visible + columns - 1) / columns;
        return rect.y() + m.top() + rows * rowH + (rows - 1) + m.bottom();
    }

    QList<QLayoutItem *> m_items;
    int m_batchDepth = 0;
};

namespace {

int listFontSize()
{
    return qBound(11, AppSettings::instance().listFontSize(), 15);
}

int tabTextChars()
{
    return qBound(3, AppSettings::instance().categoryTabTextChars(), 12);
}

QString addButtonStyle()
{
    return QStringLiteral(
        "QPushButton#addCategoryButton { background: transparent; border: 1px dashed #D1D5DB; border-radius: 0px; "
        "color: #909399; }"
        "QPushButton#addCategoryButton:hover { background: #F0F2F5; border-style: solid; border-color: #C0C4CC; "
        "color: #409EFF; }"
        "QPushButton#addCategoryButton:pressed { background: #E4E7ED; border-color: #409EFF; }"
        "QPushButton#addCategoryButton:disabled { background: transparent; border-color: #EBEEF5; "
        "color: #C0C4CC; }");
}

QString commonTabRules(int minHeight)
{
    return QStringLiteral("border-radius: 0px; padding: 0px 0px; margin: 0px; outline: none; text-align: center; "
                          "font-family: \"Microsoft YaHei UI\", sans-serif; font-size: %1px; min-height: %2px; "
                          "min-width: %3px; max-width: %4px;")
        .arg(listFontSize())
        .arg(minHeight)
        .arg(MultiLineCategoryTabs::minTabWidth())
        .arg(MultiLineCategoryTabs::maxTabWidth());
}

} // namespace

// ---------------------------------------------------------------- CategoryButton

CategoryButton::CategoryButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
}

void CategoryButton::setTeam(bool team)
{
    if (m_team == team)
        return;
    m_team = team;
    update();
}

void CategoryButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!m_team)
        return;
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 210));
    painter.drawEllipse(QRect(1, 1, 9, 9));
    const QIcon icon(QStringLiteral(":/icons/team.svg"));
    if (!icon.isNull()) {
        icon.paint(&painter, QRect(2, 2, 7, 7), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    } else {
        painter.setBrush(QColor(QStringLiteral("#409EFF")));
        painter.drawEllipse(QRect(3, 3, 5, 5));
    }
    painter.restore();
}

// ---------------------------------------------------------------- MultiLineCategoryTabs

int MultiLineCategoryTabs::tabRowHeight()
{
    return qBound(24, listFontSize() + 12, 27);
}

int MultiLineCategoryTabs::minTabWidth()
{
    return qBound(72, 6 * listFontSize() - 6, 84);
}

int MultiLineCategoryTabs::maxTabWidth()
{
    return qBound(240, 12 * listFontSize() + 84, 264);
}

int MultiLineCategoryTabs::idealTabWidth()
{
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(listFontSize());
    const int n = tabTextChars();
    const QString sample = n > 0 ? QString(n, QChar(0x6C49)) : QString();
    const int width = QFontMetrics(font).horizontalAdvance(sample) + 18;
    return qMax(qMin(width, maxTabWidth()), minTabWidth());
}

MultiLineCategoryTabs::MultiLineCategoryTabs(QWidget *parent)
    : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    m_host = new QWidget(this);
    m_host->setObjectName(QStringLiteral("categoryTabsFlowHost"));
    m_host->setContextMenuPolicy(Qt::NoContextMenu);
    m_flow = new CategoryTabsFlowLayout(m_host);

    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->setExclusive(true);

    const int h = tabRowHeight();
    m_addButton = new QPushButton(m_host);
    m_addButton->setObjectName(QStringLiteral("addCategoryButton"));
    m_addButton->setIcon(QIcon(QStringLiteral(":/icons/add.svg")));
    m_addButton->setIconSize(QSize(14, 14));
    m_addButton->setFixedHeight(h);
    m_addButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_addButton->setToolTip(tr("添加分类"));
    m_addButton->setFocusPolicy(Qt::NoFocus);
    m_addButton->setCursor(Qt::PointingHandCursor);
    m_addButton->setStyleSheet(addButtonStyle());
    connect(m_addButton, &QPushButton::clicked, this, &MultiLineCategoryTabs::onAddButtonClicked);
    m_flow->addWidget(m_addButton);

    box->addWidget(m_host);
    m_host->installEventFilter(this);
    box->setSizeConstraint(QLayout::SetMinAndMaxSize);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setMinimumHeight(h + 2);
    updateStyle();
}

MultiLineCategoryTabs::~MultiLineCategoryTabs() = default;

void MultiLineCategoryTabs::updateStyle()
{
    QString container;
    if (m_embeddedInChrome) {
        container = QStringLiteral("MultiLineCategoryTabs { background: #FFFFFF; border: none; }"
                                   "QWidget#categoryTabsFlowHost { background: #FFFFFF; border: none; }");
    } else {
        container = QStringLiteral(
            "MultiLineCategoryTabs { background: #F5F7FA; border: none; border-bottom: 1px solid #E0E0E0; }");
    }
    const QString common = commonTabRules(tabRowHeight() - 10);
    const QString tabs =
        QStringLiteral("QPushButton { background: #E4E7ED; border: 1px solid #D1D5DB; color: #303133; "
                       "font-weight: normal; %1 }"
                       "QPushButton:hover { background: #DCDFE6; border: 1px solid #B8BFCC; color: #1F2937; }"
                       "QPushButton:checked { background: #E4E7ED; border: 1px solid #409EFF; color: #303133; "
                       "font-weight: bold; }"
                       "QPushButton:checked:hover { background: #DCE6F4; border: 1px solid #1677D2; "
                       "color: #1F2937; }"
                       "QPushButton:pressed { background: #D0D4DB; }")
            .arg(common);
    setStyleSheet(container + tabs);
}

void MultiLineCategoryTabs::setEmbeddedInChrome(bool embedded)
{
    if (m_embeddedInChrome == embedded)
        return;
    m_embeddedInChrome = embedded;
    updateStyle();
}

void MultiLineCategoryTabs::setCurrentIndex(int index)
{
    if (index == m_currentIndex || index < 0 || index >= m_tabs.size())
        return;
    {
        const QSignalBlocker blocker(m_buttonGroup);
        m_tabs.at(index)->setChecked(true);
    }
    m_currentIndex = index;
    emit currentChanged(index);
}

void MultiLineCategoryTabs::clearSelection()
{
    const QSignalBlocker blocker(m_buttonGroup);
    m_buttonGroup->setExclusive(false);
    for (CategoryButton *button : std::as_const(m_tabs)) {
        if (button->isChecked())
            button->setChecked(false);
    }
    m_buttonGroup->setExclusive(true);
    m_currentIndex = -1;
}

void MultiLineCategoryTabs::insertTab(int index, const QString &text, bool isTeam)
{
    index = qBound(0, index, int(m_tabs.size()));
    const int h = tabRowHeight();
    CategoryButton *button = nullptr;
    if (!m_spareButtons.isEmpty()) {
        button = m_spareButtons.takeLast();
        button->setTeam(isTeam);
    } else {
        button = new CategoryButton(text, m_host);
        button->setCheckable(true);
        button->setFixedHeight(h);
        button->setTeam(isTeam);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setContextMenuPolicy(Qt::NoContextMenu);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, &MultiLineCategoryTabs::onTabClicked);
        button->installEventFilter(this);
    }
    button->setFixedHeight(h);
    button->setProperty("originalText", text);
    button->setProperty("customBackgroundColor", QString());
    button->setText(text);
    button->setToolTip(QString());

    m_flow->insertWidget(index, button);
    // Positions behind the insertion move one place on.
    for (int i = index; i < m_tabs.size(); ++i)
        m_buttonGroup->setId(m_tabs.at(i), i + 1);
    m_buttonGroup->addButton(button, index);
    m_tabs.insert(index, button);
    if (!m_suppressShow)
        button->show();
}

void MultiLineCategoryTabs::addTab(const QString &text, bool isTeam)
{
    if (m_tabs.isEmpty()) {
        setMinimumHeight(tabRowHeight() + 2);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    insertTab(m_tabs.size(), text, isTeam);
}

void MultiLineCategoryTabs::addTabs(const QMap<int, QString> &texts, const QMap<int, bool> &teamFlags)
{
    if (texts.isEmpty())
        return;
    {
        const QSignalBlocker blocker(m_host);
        m_suppressShow = true;
        m_flow->beginBatch();
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            insertTab(it.key(), it.value(), teamFlags.value(it.key(), false));
        m_suppressShow = false;
        for (CategoryButton *button : std::as_const(m_tabs))
            button->show();
        m_flow->endBatch();
    }
    m_host->updateGeometry();
    updateGeometry();
    if (isVisible() && window() && window()->isVisible())
        refreshElidedTexts();
    m_host->update();
    update();
}

void MultiLineCategoryTabs::removeTab(int index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    CategoryButton *button = m_tabs.takeAt(index);
    m_buttonGroup->removeButton(button);
    m_flow->removeWidgetItem(button);
    button->hide();
    button->setChecked(false);
    button->setStyleSheet(QString());
    m_spareButtons.append(button);
    for (int i = index; i < m_tabs.size(); ++i)
        m_buttonGroup->setId(m_tabs.at(i), i);
    m_flow->invalidate();
    m_host->updateGeometry();
    updateGeometry();

    if (m_currentIndex >= index) {
        if (m_currentIndex > 0) {
            const int next = m_currentIndex - 1;
            m_currentIndex = -2; // forces the change through
            setCurrentIndex(next);
        } else if (!m_tabs.isEmpty()) {
            const QSignalBlocker blocker(m_buttonGroup);
            m_tabs.first()->setChecked(true);
        } else {
            m_currentIndex = -1;
        }
    }
}

void MultiLineCategoryTabs::clear()
{
    {
        const QSignalBlocker blocker(m_buttonGroup);
        m_buttonGroup->setExclusive(false);
        for (CategoryButton *button : std::as_const(m_tabs)) {
            m_buttonGroup->removeButton(button);
            m_flow->removeWidgetItem(button);
            button->hide();
            button->setChecked(false);
            m_spareButtons.append(button);
        }
        m_buttonGroup->setExclusive(true);
    }
    m_tabs.clear();
    m_currentIndex = -1;
    setMaximumHeight(QWIDGETSIZE_MAX);
    m_flow->invalidate();
    m_host->updateGeometry();
    updateGeometry();
}

QString MultiLineCategoryTabs::tabText(int index) const
{
    return index >= 0 && index < m_tabs.size() ? m_tabs.at(index)->text() : QString();
}

QString MultiLineCategoryTabs::tabFullText(int index) const
{
    return index >= 0 && index < m_tabs.size() ? m_tabs.at(index)->property("originalText").toString() : QString();
}

QPushButton *MultiLineCategoryTabs::tabButton(int index) const
{
    return index >= 0 && index < m_tabs.size() ? m_tabs.at(index) : nullptr;
}

void MultiLineCategoryTabs::setTabText(int index, const QString &text)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    CategoryButton *button = m_tabs.at(index);
    if (button->property("originalText").toString() == text)
        return;
    const QSignalBlocker blocker(button);
    button->setProperty("originalText", text);
    const QString shown = elidedTabText(button, text);
    if (button->text() != shown)
        button->setText(shown);
    button->setToolTip(shown == text ? QString() : text);
}

void MultiLineCategoryTabs::setTabBackgroundColor(int index, const QString &color)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    CategoryButton *button = m_tabs.at(index);
    if (color.isEmpty()) {
        button->setProperty("customBackgroundColor", QString());
        button->setStyleSheet(QString());
        return;
    }
    QString background;
    QString text;
    QString hover;
    if (color.startsWith(QLatin1String("gradient:"))) {
        const QStringList parts = color.mid(9).split(QLatin1Char(','));
        background = parts.size() >= 2 ? QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, "
                                                        "stop:1 %2)")
                                             .arg(parts.at(0).trimmed(), parts.at(1).trimmed())
                                       : color;
        text = QStringLiteral("#FFFFFF");
        hover = background;
    } else if (!QColor::isValidColorName(color)) {
        background = color;
        hover = color;
        text = QStringLiteral("#FFFFFF");
    } else {
        const QColor c(color);
        background = color;
        text = 299 * c.red() + 587 * c.green() + 114 * c.blue() < 128000 ? QStringLiteral("#FFFFFF")
                                                                          : QStringLiteral("#000000");
        hover = c.lighter(110).name();
    }
    button->setProperty("customBackgroundColor", color);
    const QString common = commonTabRules(qMax(tabRowHeight() - 10, 14));
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid #D1D5DB; color: %2; font-weight: normal; %4 }"
                       "QPushButton:hover { background: %3; border: 1px solid #B8BFCC; color: %2; }"
                       "QPushButton:checked { background: %1; border: 2px solid #409EFF; color: %2; "
                       "font-weight: bold; }"
                       "QPushButton:checked:hover { background: %3; border: 2px solid #1677D2; color: %2; }"
                       "QPushButton:pressed { background: %1; }")
            .arg(background, text, hover, common));
}

void MultiLineCategoryTabs::setTabColors(const QMap<int, QString> &colors)
{
    if (colors.isEmpty())
        return;
    const QSignalBlocker blocker(m_host);
    for (auto it = colors.cbegin(); it != colors.cend(); ++it)
        setTabBackgroundColor(it.key(), it.value());
}

int MultiLineCategoryTabs::tabIndexAt(const QPoint &pos) const
{
    const QPoint hostPos = m_host->mapFrom(this, pos);
    if (auto *button = qobject_cast<QPushButton *>(m_host->childAt(hostPos))) {
        const int id = m_buttonGroup->id(button);
        if (id >= 0)
            return id;
    }
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs.at(i)->isVisible() && m_tabs.at(i)->geometry().contains(hostPos))
            return i;
    }
    return -1;
}

void MultiLineCategoryTabs::setAddButtonEnabled(bool enabled)
{
    m_addButton->setEnabled(enabled);
}

void MultiLineCategoryTabs::setAddButtonVisible(bool visible)
{
    m_addButton->setVisible(visible);
    m_flow->invalidate();
}

void MultiLineCategoryTabs::applyFontScale()
{
    updateStyle();
    const int h = tabRowHeight();
    m_addButton->setFixedHeight(h);
    for (CategoryButton *button : std::as_const(m_tabs)) {
        button->setFixedHeight(h);
        const QString color = button->property("customBackgroundColor").toString();
        if (color.isEmpty())
            button->setStyleSheet(QString());
        else
            setTabBackgroundColor(m_tabs.indexOf(button), color);
    }
    if (!m_tabs.isEmpty()) {
        setMinimumHeight(h + 2);
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        setFixedHeight(h + 2);
    }
    m_flow->invalidate();
    m_host->updateGeometry();
    m_host->update();
    updateGeometry();
    refreshElidedTexts();
}

int MultiLineCategoryTabs::preferredHeightForWidth(int width) const
{
    const int minimum = tabRowHeight() + 2;
    if (!m_flow)
        return minimum;
    return qMax(minimum, m_flow->heightForWidth(qMax(width, 1)));
}

void MultiLineCategoryTabs::refreshMetrics()
{
    setMinimumHeight(tabRowHeight() + 2);
    m_flow->update();
    updateGeometry();
}

QSize MultiLineCategoryTabs::sizeHint() const
{
    int w = width();
    if (w < 50) {
        const QWidget *win = window();
        if (!win || win == this)
            return QSize(400, preferredHeightForWidth(400));
        w = win->width();
    }
    return QSize(qMax(w, 200), preferredHeightForWidth(w));
}

QSize MultiLineCategoryTabs::minimumSizeHint() const
{
    return QSize(100, tabRowHeight() + 2);
}

void MultiLineCategoryTabs::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int h = tabRowHeight() + 2;
    if (m_tabs.isEmpty() && h > height())
        setFixedHeight(h);
    refreshElidedTexts();
}

bool MultiLineCategoryTabs::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu && m_contextMenuForwarding) {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        if (watched == m_host) {
            emit customContextMenuRequested(menuEvent->pos());
            return true;
        }
        auto *button = qobject_cast<QPushButton *>(watched);
        if (button && m_tabs.contains(button)) {
            const int id = m_buttonGroup->id(button);
            if (id >= 0) {
                setCurrentIndex(id);
                emit customContextMenuRequested(button->geometry().center());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MultiLineCategoryTabs::onTabClicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    const int id = m_buttonGroup->id(button);
    if (id < 0 || id == m_currentIndex || id >= m_tabs.size() || !m_tabs.contains(button))
        return;
    setCurrentIndex(id);
}

void MultiLineCategoryTabs::onAddButtonClicked()
{
    emit addButtonClicked();
}

void MultiLineCategoryTabs::refreshElidedTexts()
{
    for (CategoryButton *button : std::as_const(m_tabs)) {
        const QString text = button->property("originalText").toString();
        if (text.isEmpty())
            continue;
        const QString shown = elidedTabText(button, text);
        if (button->text() != shown)
            button->setText(shown);
        button->setToolTip(shown == text ? QString() : text);
    }
}

QString MultiLineCategoryTabs::elidedTabText(QPushButton *button, const QString &text) const
{
    if (!button || text.isEmpty())
        return text;
    const int room = (button->width() > 0 ? button->width() : maxTabWidth()) - 12;
    const double budget = qMin(tabTextChars(), 12);
    const QFontMetrics metrics(button->font());
    const QString ellipsis = QStringLiteral("...");
    double weight = 0;
    int accepted = 0;
    for (int i = 0; i < text.size(); ++i) {
        const ushort unit = text.at(i).unicode();
        weight += (unit >= 0x0001 && unit <= 0x007F) ? 0.5 : 1.0;
        if (weight > budget)
            break;
        const QString candidate = text.left(i + 1);
        const QString measured = candidate.size() == text.size() ? candidate : candidate + ellipsis;
        if (metrics.horizontalAdvance(measured) > room)
            break;
        accepted = i + 1;
    }
    if (accepted == text.size())
        return text;
    return text.left(accepted) + ellipsis;
}
