#include "library/categories/widgets/CategoryDragMoveDialog.h"

#include "core/WindowPlacement.h"
#include "library/categories/CategoryDragMoveProcessor.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "library/categories/widgets/FloatingStatusLabel.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kHighlight = QStringLiteral("QPushButton { border: 2px solid #4D6BFE; }");
const QString kHighlightMark = QStringLiteral("border: 2px solid #4D6BFE");

} // namespace

CategoryDragMoveDialog::CategoryDragMoveDialog(const QList<Category> &categories, int currentCategoryId,
                                               QWidget *parent)
    : QDialog(parent)
    , m_given(categories)
    , m_working(categories)
    , m_currentCategoryId(currentCategoryId)
{
    m_processor = new CategoryDragMoveProcessor(this);

    setWindowTitle(tr("分类排序"));
    setFixedSize(600, 400);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/icons/drag.svg")));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    m_tabs = new MultiLineCategoryTabs(this);
    m_tabs->setContextMenuPolicy(Qt::NoContextMenu);
    m_tabs->setAddButtonVisible(false);
    layout->addWidget(m_tabs, 1);

    auto *bottom = new QHBoxLayout;
    m_hintLabel = new QLabel(tr("左键点击选中，Ctrl+左键多选，右键拖拽移动"), this);
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_hintLabel->setStyleSheet(QStringLiteral(
        "QLabel { background: transparent; color: #666666; font-size: 12px; border: none; padding: 0; }"));
    bottom->addWidget(m_hintLabel, 1);
    m_okButton = new QPushButton(tr("确定"), this);
    m_cancelButton = new QPushButton(tr("取消"), this);
    m_okButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_cancelButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_okButton->setStyleSheet(QStringLiteral(
        "QPushButton { padding: 8px 20px; border-radius: 4px; font-size: 14px; font-weight: 500; "
        "background-color: #4D6BFE; color: white; border: none; min-width: 80px; }"
        "QPushButton:hover { background-color: #6B86F8; }"
        "QPushButton:pressed { background-color: #2F47D1; }"
        "QPushButton:disabled { background-color: #C0C4CC; color: #FFFFFF; }"));
    m_cancelButton->setStyleSheet(QStringLiteral(
        "QPushButton { padding: 8px 20px; border-radius: 4px; font-size: 14px; font-weight: 500; "
        "background-color: #FFFFFF; color: #4A5160; border: 1px solid #E2E5EB; min-width: 80px; }"
        "QPushButton:hover { background-color: #F5F6FA; border-color: #C0C4CC; }"
        "QPushButton:pressed { background-color: #EFF1F6; border-color: #909399; }"));
    bottom->addWidget(m_okButton);
    bottom->addWidget(m_cancelButton);
    layout->addLayout(bottom);

    m_statusLabel = new FloatingStatusLabel(this);
    m_okButton->setEnabled(false);

    loadTabs();

    connect(m_cancelButton, &QPushButton::clicked, this, &CategoryDragMoveDialog::onCancel);
    connect(m_okButton, &QPushButton::clicked, this, &CategoryDragMoveDialog::onConfirmReorder);
    m_tabs->installEventFilter(this);

    if (m_currentCategoryId >= 1) {
        for (int i = 0; i < m_working.size(); ++i) {
            if (m_working.at(i).id == m_currentCategoryId) {
                m_tabs->setCurrentIndex(i);
                break;
            }
        }
    }
}

void CategoryDragMoveDialog::loadTabs()
{
    std::stable_sort(m_working.begin(), m_working.end(),
                     [](const Category &a, const Category &b) { return a.sortOrder < b.sortOrder; });
    QMap<int, QString> names;
    for (int i = 0; i < m_working.size(); ++i)
        names.insert(i, m_working.at(i).name);
    m_tabs->addTabs(names, {});
    m_selected.clear();
    m_dragging = false;
    m_dragSource = -1;

    // The strip is only a picture of the order here: its own selection and
    // menus are switched off and the dialog handles every mouse event.
    disconnect(m_tabs, &MultiLineCategoryTabs::currentChanged, nullptr, nullptr);
    disconnect(m_tabs, &MultiLineCategoryTabs::customContextMenuRequested, nullptr, nullptr);
    for (int i = 0; i < m_tabs->count(); ++i) {
        QPushButton *button = m_tabs->tabButton(i);
        disconnect(button, &QPushButton::clicked, nullptr, nullptr);
        button->installEventFilter(this);
        button->setContextMenuPolicy(Qt::NoContextMenu);
    }
    m_tabs->setContextMenuForwarding(false);
    m_tabs->setContextMenuPolicy(Qt::NoContextMenu);
    for (QPushButton *button : m_tabs->findChildren<QPushButton *>()) {
        button->setCheckable(false);
        button->setChecked(false);
        button->setContextMenuPolicy(Qt::NoContextMenu);
    }
}

QList<int> CategoryDragMoveDialog::selectedIndices() const
{
    QList<int> list(m_selected.cbegin(), m_selected.cend());
    std::sort(list.begin(), list.end());
    return list;
}

int CategoryDragMoveDialog::tabPosition(QObject *object) const
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->tabButton(i) == object)
            return i;
    }
    return -1;
}

bool CategoryDragMoveDialog::orderChanged() const
{
    for (int p = 1; p <= m_working.size(); ++p) {
        if (m_working.at(p - 1).sortOrder != p)
            return true;
    }
    return false;
}

QJsonObject CategoryDragMoveDialog::reorderRequest() const
{
    QJsonArray list;
    for (int p = 1; p <= m_working.size(); ++p) {
        const Category &c = m_working.at(p - 1);
        if (c.sortOrder != p)
            list.append(QJsonObject{{QStringLiteral("cloud_id"), c.cloudId}, {QStringLiteral("sort_order"), p}});
    }
    return QJsonObject{{QStringLiteral("categories"), list}};
}

void CategoryDragMoveDialog::updateHighlight()
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        QPushButton *button = m_tabs->tabButton(i);
        QString sheet = button->styleSheet();
        sheet.remove(kHighlight);
        if (m_selected.contains(i) && !sheet.contains(kHighlightMark))
            sheet += kHighlight;
        if (sheet != button->styleSheet())
            button->setStyleSheet(sheet);
    }
}

void CategoryDragMoveDialog::refreshTabTexts(int from, int to)
{
    for (int i = qMax(0, from); i <= to && i < m_working.size(); ++i)
        m_tabs->setTabText(i, m_working.at(i).name);
}

void CategoryDragMoveDialog::markChanged()
{
    m_hasChanges = true;
    m_okButton->setEnabled(true);
}

void CategoryDragMoveDialog::moveSelectionTo(int target)
{
    const QList<int> selected = selectedIndices();
    if (selected.isEmpty())
        return;
    const int first = selected.first();
    const int last = selected.last();
    if (target >= first && target <= last)
        return;
    const int count = m_working.size();
    // Each selected category keeps its distance to the first one; the first
    // lands on the tab under the pointer.
    QList<int> order = selected;
    if (target > last)
        std::reverse(order.begin(), order.end());
    QSet<int> newSelection;
    for (int position : std::as_const(order)) {
        const int wanted = target + (position - first);
        const int to = qBound(0, wanted, count - 1);
        m_working.move(position, to);
        if (wanted >= 0 && wanted < count)
            newSelection.insert(wanted);
    }
    m_selected = newSelection;
    m_dragSource = target;
    refreshTabTexts(0, count - 1);
    updateHighlight();
}

bool CategoryDragMoveDialog::eventFilter(QObject *watched, QEvent *event)
{
    const int i = tabPosition(watched);
    if (i < 0)
        return QDialog::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_saving)
            return true;
        if (mouse->button() == Qt::LeftButton) {
            if (mouse->modifiers() & Qt::ControlModifier) {
                if (m_selected.contains(i))
                    m_selected.remove(i);
                else
                    m_selected.insert(i);
                updateHighlight();
            } else {
                m_selected = {i};
                updateHighlight();
                m_dragSource = i;
            }
            return true;
        }
        if (mouse->button() == Qt::RightButton) {
            if (!m_selected.contains(i)) {
                m_selected = {i};
                updateHighlight();
            }
            m_dragSource = i;
            m_dragging = true;
            event->accept();
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!(mouse->buttons() & Qt::RightButton) || !m_dragging || m_dragSource < 0)
            return QDialog::eventFilter(watched, event);
        const QPoint inStrip = m_tabs->mapFromGlobal(mouse->globalPosition().toPoint());
        const int h = tabPosition(m_tabs->childAt(inStrip));
        if (h < 0)
            return true;
        const int count = m_working.size();
        if (h == m_dragSource || h >= count || m_dragSource >= count)
            return true;
        if (m_selected.size() == 1) {
            const int source = m_dragSource;
            m_working.move(source, h);
            refreshTabTexts(qMin(source, h), qMax(source, h));
            m_selected = {h};
            m_dragSource = h;
            updateHighlight();
        } else {
            moveSelectionTo(h);
        }
        markChanged();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_dragging)
            return QDialog::eventFilter(watched, event);
        m_dragging = false;
        m_dragSource = -1;
        if (orderChanged())
            markChanged();
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void CategoryDragMoveDialog::showStatus(bool error, const QString &text)
{
    m_statusLabel->showStatus(error ? FloatingStatusLabel::Error : FloatingStatusLabel::Normal, text);
    // Each showing hides the label after its own delay, whatever shows later.
    QPointer<FloatingStatusLabel> label = m_statusLabel;
    tivra::platform::current().clock().singleShot(error ? 2000 : 1500, this, [label] {
        if (label)
            label->hideStatus();
    });
}

void CategoryDragMoveDialog::onConfirmReorder()
{
    if (m_saving)
        return;
    if (!orderChanged()) {
        accept();
        return;
    }
    const QJsonObject request = reorderRequest();
    if (request.value(QStringLiteral("categories")).toArray().isEmpty()) {
        accept();
        return;
    }
    m_saving = true;
    m_okButton->setEnabled(false);
    m_cancelButton->setEnabled(false);
    showStatus(false, tr("正在保存排序..."));

    bool success = false;
    QString message;
    bool reported = false;
    const QMetaObject::Connection connection =
        connect(m_processor, &CategoryDragMoveProcessor::reorderDone, this, [&](bool ok, const QString &text) {
            if (reported)
                return;
            reported = true;
            success = ok;
            message = text;
        });
    m_processor->sendBatchSortRequest(request);
    disconnect(connection);
    m_saving = false;

    if (success) {
        // The order shown is now the stored one.
        for (int p = 1; p <= m_working.size(); ++p)
            m_working[p - 1].sortOrder = p;
        m_saving = true; // stays locked until it closes
        showStatus(false, tr("排序保存成功"));
        QPointer<CategoryDragMoveDialog> self = this;
        tivra::platform::current().clock().singleShot(500, this, [self] {
            if (self) {
                self->m_saving = false;
                self->accept();
            }
        });
        return;
    }
    showStatus(true, message);
    m_okButton->setEnabled(true);
    m_cancelButton->setEnabled(true);
}

void CategoryDragMoveDialog::onCancel()
{
    reject();
}

void CategoryDragMoveDialog::reject()
{
    // Closing while the cloud may already hold the new order would leave the
    // opener unaware of it.
    if (m_saving)
        return;
    QDialog::reject();
}

void CategoryDragMoveDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
}
