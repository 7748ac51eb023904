#include "library/categories/MultiLineCategoryTabs.h"

#include "core/AppSettings.h"
#include "core/Translations.h"
#include "library/categories/widgets/CategoryColorLook.h"
#include "library/categories/widgets/FlowLayout.h"
#include "library/categories/widgets/PlainToolTip.h"
#include "library/categories/widgets/PopupMenuRunner.h"
#include "ui/editor/ColorDialog.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QtMath>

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

MultiLineCategoryTabs::ColorChooser &colorChooserOverride()
{
    static MultiLineCategoryTabs::ColorChooser chooser;
    return chooser;
}

bool chooseTabColor(QWidget *parent, const QString &initial, QString *chosen)
{
    if (colorChooserOverride())
        return colorChooserOverride()(parent, initial, chosen);
    ColorDialog dialog(initial, parent, ColorDialog::BackgroundMode);
    dialog.setWindowTitle(MultiLineCategoryTabs::tr("选择标签颜色"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *chosen = dialog.selectedColor();
    return true;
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
    m_flow = new FlowLayout(m_host, 1, 1, 1);

    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->setExclusive(true);

    const int h = tabRowHeight();
    m_addButton = new QPushButton(m_host);
    m_addButton->setObjectName(QStringLiteral("addCategoryButton"));
    m_addButton->setIcon(QIcon(QStringLiteral(":/icons/add.svg")));
    m_addButton->setIconSize(QSize(14, 14));
    m_addButton->setFixedHeight(h);
    m_addButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    keepTranslated(m_addButton, [this] { m_addButton->setToolTip(tr("添加分类")); });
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
    button->setToolTip(shown == text ? QString() : plainToolTip(text));
}

void MultiLineCategoryTabs::setTabBackgroundColor(int index, const QString &color)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    CategoryButton *button = m_tabs.at(index);
    const CategoryColorLook look = categoryColorLook(color);
    if (look.isDefault()) {
        button->setProperty("customBackgroundColor", QString());
        button->setStyleSheet(QString());
        return;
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
            .arg(look.background, look.text, look.hover, common));
}

QString MultiLineCategoryTabs::tabBackgroundColor(int index) const
{
    return index >= 0 && index < m_tabs.size() ? m_tabs.at(index)->property("customBackgroundColor").toString()
                                               : QString();
}

void MultiLineCategoryTabs::setTabTeam(int index, bool team)
{
    if (index >= 0 && index < m_tabs.size())
        m_tabs.at(index)->setTeam(team);
}

bool MultiLineCategoryTabs::isTabTeam(int index) const
{
    return index >= 0 && index < m_tabs.size() && m_tabs.at(index)->isTeam();
}

void MultiLineCategoryTabs::setTabCheckedSilently(int index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    const QSignalBlocker blocker(m_buttonGroup);
    m_tabs.at(index)->setChecked(true);
}

void MultiLineCategoryTabs::setTabTexts(const QMap<int, QString> &texts)
{
    const QSignalBlocker blocker(m_host);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        if (it.key() >= 0 && it.key() < m_tabs.size())
            setTabText(it.key(), it.value());
    }
}

void MultiLineCategoryTabs::swapTabs(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= m_tabs.size() || to >= m_tabs.size())
        return;
    CategoryButton *a = m_tabs.at(from);
    CategoryButton *b = m_tabs.at(to);
    const QString textA = a->text();
    const QVariant originalA = a->property("originalText");
    a->setText(b->text());
    a->setProperty("originalText", b->property("originalText"));
    b->setText(textA);
    b->setProperty("originalText", originalA);
    if (m_currentIndex == from)
        m_currentIndex = to;
    else if (m_currentIndex == to)
        m_currentIndex = from;
    if (m_currentIndex >= 0) {
        const QSignalBlocker blocker(m_buttonGroup);
        for (int i = 0; i < m_tabs.size(); ++i)
            m_tabs.at(i)->setChecked(i == m_currentIndex);
    }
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
    return tabPositionAt(hostPos);
}

QPushButton *MultiLineCategoryTabs::tabButtonAt(const QPoint &pos) const
{
    for (CategoryButton *button : m_tabs) {
        if (button->isVisible() && button->geometry().contains(pos))
            return button;
    }
    return nullptr;
}

int MultiLineCategoryTabs::tabPositionAt(const QPoint &pos) const
{
    QPushButton *button = tabButtonAt(pos);
    return button ? int(m_tabs.indexOf(static_cast<CategoryButton *>(button))) : -1;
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

void MultiLineCategoryTabs::contextMenuEvent(QContextMenuEvent *event)
{
    auto *button = qobject_cast<QPushButton *>(childAt(event->pos()));
    const int index = button ? m_buttonGroup->id(button) : -1;
    if (index >= 0 && index < m_tabs.size()) {
        QMenu menu(this);
        QAction *setColor = menu.addAction(tr("设置背景色"));
        QAction *resetColor = menu.addAction(tr("恢复默认背景色"));
        QAction *chosen = categorywidgets::runMenu(&menu, event->globalPos());
        if (chosen == setColor) {
            QString value;
            if (chooseTabColor(this, tabBackgroundColor(index), &value)) {
                setTabBackgroundColor(index, value);
                emit categoryColorChanged(index, value);
            }
            return;
        }
        if (chosen == resetColor) {
            setTabBackgroundColor(index, QString());
            emit categoryColorChanged(index, QString());
            return;
        }
    }
    emit customContextMenuRequested(event->pos());
}

void MultiLineCategoryTabs::setColorChooserForTesting(ColorChooser chooser)
{
    colorChooserOverride() = std::move(chooser);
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
        button->setToolTip(shown == text ? QString() : plainToolTip(text));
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
