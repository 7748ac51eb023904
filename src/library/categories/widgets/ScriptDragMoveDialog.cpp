#include "library/categories/widgets/ScriptDragMoveDialog.h"

#include "core/Translations.h"
#include "core/WindowPlacement.h"
#include "library/ScriptListItem.h"
#include "library/categories/widgets/FloatingStatusLabel.h"
#include "library/categories/widgets/RealtimeDragger.h"
#include "platform/Platform.h"
#include "platform/Timer.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QList<Script> storedScripts(int categoryId)
{
    DatabaseManager *db = DatabaseManager::instance();
    if (!db || !db->isInitialized())
        return {};
    ScriptModel model(db);
    return model.getScriptsByCategory(categoryId);
}

} // namespace

ScriptDragMoveDialog::ScriptDragMoveDialog(int categoryId, ScriptController *controller, QWidget *parent)
    : QDialog(parent)
    , m_categoryId(categoryId)
    , m_controller(controller)
{
    if (controller)
        m_provider = storedScripts;

    resize(640, 800);
    setMinimumSize(480, 280);
    setSizeGripEnabled(true);
    setWindowIcon(QIcon(QStringLiteral(":/icons/drag.svg")));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(16, 16, 16, 8);
    mainLayout->setSpacing(8);

    m_scrollArea = new QScrollArea(this);
    m_listContainer = new QWidget(m_scrollArea);
    setContextMenuPolicy(Qt::NoContextMenu);
    m_scrollArea->setContextMenuPolicy(Qt::NoContextMenu);
    m_listContainer->setContextMenuPolicy(Qt::NoContextMenu);
    m_listContainer->setObjectName(QStringLiteral("scriptDragListContainer"));
    m_listContainer->setStyleSheet(QStringLiteral(
        "QWidget#scriptDragListContainer { background: white; }"
        "ScriptListItem { background: transparent; border: none; }"
        "ScriptListItem[itemState=\"hovered\"] { background: #F5F6FA; }"
        "ScriptListItem[itemState=\"selected\"] { background: #E0E7FD; }"
        "ScriptListItem[itemState=\"selected\"] QLabel { color: #2B3140; }"
        "QPushButton#sendButton, QPushButton#expandButton { background: transparent; border: none; }"
        "QPushButton#sendButton:hover { background: #E9EFFE; border-radius: 3px; }"
        "QPushButton#expandButton:hover { background: #E8F5E9; border-radius: 3px; }"));
    m_listLayout = new QVBoxLayout(m_listContainer);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(2);
    m_listLayout->setAlignment(Qt::AlignTop);
    m_scrollArea->setWidget(m_listContainer);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setStyleSheet(QStringLiteral(
        "QScrollArea { background: white; border: 1px solid #E2E5EB; border-radius: 4px; }"
        "QScrollBar:vertical { width: 6px; background: transparent; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 50); min-height: 40px; border-radius: 3px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(0, 0, 0, 100); }"
        "QScrollBar::handle:vertical:pressed { background: rgba(0, 0, 0, 140); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    mainLayout->addWidget(m_scrollArea, 1);

    m_buttonBox = new QDialogButtonBox(this);
    m_cancelButton = m_buttonBox->addButton(QString(), QDialogButtonBox::RejectRole);
    m_okButton = m_buttonBox->addButton(QString(), QDialogButtonBox::AcceptRole);
    const QString metrics = QStringLiteral("padding: 8px 20px; border-radius: 4px; font-size: 14px; min-width: 80px;");
    m_okButton->setStyleSheet(
        QStringLiteral("QPushButton { background: #4D6BFE; border: 1px solid #4D6BFE; color: white; %1 }"
                       "QPushButton:hover { background: #6B86F8; border-color: #6B86F8; }"
                       "QPushButton:pressed { background: #2F47D1; border-color: #2F47D1; }"
                       "QPushButton:disabled { background: #C0C4CC; border-color: #C0C4CC; color: white; }")
            .arg(metrics));
    m_cancelButton->setStyleSheet(
        QStringLiteral("QPushButton { background: #F5F6FA; border: 1px solid #E2E5EB; color: #4A5160; %1 }"
                       "QPushButton:hover { background: #EFF1F6; border-color: #C0C4CC; }"
                       "QPushButton:pressed { background: #D3D4D6; border-color: #909399; }")
            .arg(metrics));
    connect(m_okButton, &QPushButton::clicked, this, &ScriptDragMoveDialog::onConfirmReorder);
    connect(m_cancelButton, &QPushButton::clicked, this, &ScriptDragMoveDialog::onCancelReorder);

    // The hint has a line of its own above the buttons and wraps: beside
    // them a narrow dialog (or a longer translation) cut it off.
    auto *hint = new QLabel(this);
    hint->setObjectName(QStringLiteral("scriptDragHint"));
    keepTranslated(this, [this, hint] {
        setWindowTitle(tr("批量排序"));
        m_cancelButton->setText(tr("取消"));
        m_okButton->setText(tr("确定"));
        hint->setText(tr("操作方法：鼠标左键拖拽单个话术，Ctrl+左键多选后拖拽多个话术"));
    });
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral(
        "QLabel { background: transparent; color: #000000; font-size: 12px; border: none; padding: 0; }"));
    mainLayout->addWidget(hint);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_buttonBox);
    mainLayout->addLayout(bottom);

    m_dragHandler = new RealtimeDraggerHandler(this);
    m_dragHandler->setContainer(m_listContainer);
    m_dragHandler->setScrollArea(m_scrollArea);
    m_dragHandler->setLayout(m_listLayout);
    m_dragHandler->setCategoryId(m_categoryId);
    m_dragHandler->setEnabled(true);
    connect(m_dragHandler, &RealtimeDraggerHandler::sortOrderUpdateRequested, this,
            &ScriptDragMoveDialog::updateSortOrderAndRefreshUI);

    m_floatingStatusLabel = new FloatingStatusLabel(this);
    m_statusHideTimer = new tivra::platform::Timer(this);
    m_statusHideTimer->setSingleShot(true);
    connect(m_statusHideTimer, &tivra::platform::Timer::timeout, this, &ScriptDragMoveDialog::hideFloatingStatus);

    loadScripts();
    updateButtons();
}

ScriptDragMoveDialog::~ScriptDragMoveDialog()
{
    m_dragHandler->setEnabled(false);
    m_dragHandler->clearWidgets();
    if (m_processing && m_cancelSave)
        m_cancelSave();
}

void ScriptDragMoveDialog::setScriptsProvider(ScriptsProvider provider)
{
    m_provider = std::move(provider);
    loadScripts();
}

void ScriptDragMoveDialog::setSaver(StartSave start, CancelSave cancel)
{
    m_startSave = std::move(start);
    m_cancelSave = std::move(cancel);
}

void ScriptDragMoveDialog::updateButtons()
{
    m_okButton->setEnabled(!m_processing);
    m_cancelButton->setEnabled(!m_processing);
}

void ScriptDragMoveDialog::loadScripts()
{
    m_scripts.clear();
    m_dragHandler->clearWidgets();
    for (ScriptListItem *row : std::as_const(m_rows)) {
        m_listLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    m_hoveredRow = nullptr;

    if (m_provider)
        m_scripts = m_provider(m_categoryId);
    else
        qWarning() << "ScriptDragMoveDialog: ScriptController未设置，无法加载话术数据";

    for (const Script &script : std::as_const(m_scripts)) {
        auto *row = new ScriptListItem(script, m_listContainer);
        row->setContextMenuPolicy(Qt::NoContextMenu);
        row->setHoverSendEnabled(false);
        row->setHoverPreviewEnabled(false);
        connect(row, &ScriptListItem::clicked, this, &ScriptDragMoveDialog::onScriptItemClicked);
        connect(row, &ScriptListItem::hovered, this, &ScriptDragMoveDialog::onScriptItemHovered);
        connect(row, &ScriptListItem::hoverLeft, this, &ScriptDragMoveDialog::onScriptItemHoverLeft);
        m_dragHandler->addWidget(row);
        m_listLayout->addWidget(row);
        m_rows.append(row);
    }
    ScriptListItem::syncOrderLabelWidths(m_rows);
}

QList<int> ScriptDragMoveDialog::orderedIds() const
{
    QList<int> ids;
    const QList<QWidget *> ordered = m_dragHandler ? m_dragHandler->orderedWidgets() : QList<QWidget *>();
    if (m_dragHandler) {
        for (QWidget *w : ordered) {
            if (auto *row = qobject_cast<ScriptListItem *>(w))
                ids.append(row->scriptId());
        }
    } else {
        for (ScriptListItem *row : m_rows)
            ids.append(row->scriptId());
    }
    return ids;
}

void ScriptDragMoveDialog::updateSortOrderAndRefreshUI()
{
    if (!m_dragHandler) {
        qWarning() << "ScriptDragMoveDialog::updateSortOrderAndRefreshUI - 拖拽处理器未初始化";
        return;
    }
    const QList<QWidget *> ordered = m_dragHandler->orderedWidgets();
    if (ordered.isEmpty()) {
        qWarning() << "ScriptDragMoveDialog::updateSortOrderAndRefreshUI - 当前话术项列表为空";
        return;
    }
    QList<ScriptListItem *> rows;
    for (int i = 0; i < ordered.size(); ++i) {
        auto *row = qobject_cast<ScriptListItem *>(ordered.at(i));
        if (!row)
            continue;
        row->setSortOrder(i + 1);
        row->setDisplayOrder(i + 1);
        rows.append(row);
    }
    ScriptListItem::syncOrderLabelWidths(rows);
    for (ScriptListItem *row : std::as_const(rows))
        row->update();
    m_listContainer->update();
    m_scrollArea->update();
    updateButtons();
}

void ScriptDragMoveDialog::onConfirmReorder()
{
    if (m_processing)
        return;
    const QList<int> ids = orderedIds();
    if (ids.isEmpty())
        return;
    if (ids.size() == m_scripts.size()) {
        bool unchanged = true;
        for (int p = 1; p <= ids.size() && unchanged; ++p) {
            for (const Script &s : std::as_const(m_scripts)) {
                if (s.id == ids.at(p - 1)) {
                    unchanged = s.sortOrder == p;
                    break;
                }
            }
        }
        if (unchanged) {
            accept();
            return;
        }
    }
    m_processing = true;
    updateButtons();
    m_dragHandler->setEnabled(false);
    showFloatingStatus(tr("正在保存排序..."));
    if (!m_startSave) {
        onReorderFailed(QString());
        return;
    }
    m_startSave(m_categoryId, ids, m_scripts);
}

void ScriptDragMoveDialog::endSave()
{
    m_processing = false;
    m_dragHandler->setEnabled(true);
    updateButtons();
}

void ScriptDragMoveDialog::onReorderCompleted(bool success, const QList<Script> &)
{
    if (!m_processing || m_closing)
        return;
    if (!success) {
        endSave();
        showFloatingStatusError(tr("排序保存失败，请重试"));
        return;
    }
    showFloatingStatusSuccess(tr("排序保存成功！"));
    m_closing = true;
    QPointer<ScriptDragMoveDialog> self = this;
    tivra::platform::current().clock().singleShot(1500, this, [self] {
        if (!self)
            return;
        self->hideFloatingStatus();
        self->m_processing = false;
        self->accept();
    });
}

void ScriptDragMoveDialog::onReorderFailed(const QString &errorMessage)
{
    if (!m_processing || m_closing)
        return;
    qWarning() << "ScriptDragMoveDialog: 重排序失败:" << errorMessage;
    endSave();
    showFloatingStatusError(errorMessage.isEmpty() ? tr("排序保存失败，请检查网络连接") : errorMessage);
}

void ScriptDragMoveDialog::onCancelReorder()
{
    if (m_processing && m_cancelSave) {
        m_cancelSave();
        m_processing = false;
        m_dragHandler->setEnabled(true);
    }
    QDialog::reject();
}

void ScriptDragMoveDialog::reject()
{
    // The close button and Escape do nothing while a save runs: the cloud may
    // already hold the new order, and the opener reloads only on acceptance.
    if (m_processing)
        return;
    QDialog::reject();
}

void ScriptDragMoveDialog::onScriptItemClicked(ScriptListItem *item)
{
    for (ScriptListItem *row : std::as_const(m_rows))
        row->setSelected(row == item);
}

void ScriptDragMoveDialog::onScriptItemHovered(ScriptListItem *item)
{
    if (m_hoveredRow && m_hoveredRow != item)
        m_hoveredRow->setHovered(false);
    if (item)
        item->setHovered(true);
    m_hoveredRow = item;
}

void ScriptDragMoveDialog::onScriptItemHoverLeft(ScriptListItem *item)
{
    if (item && item == m_hoveredRow) {
        item->setHovered(false);
        m_hoveredRow = nullptr;
    }
}

void ScriptDragMoveDialog::showFloatingStatus(const QString &text)
{
    m_floatingStatusLabel->showStatus(FloatingStatusLabel::Normal, text);
    m_statusHideTimer->stop();
}

void ScriptDragMoveDialog::showFloatingStatusSuccess(const QString &text)
{
    m_floatingStatusLabel->showStatus(FloatingStatusLabel::Success, text);
    m_statusHideTimer->stop();
}

void ScriptDragMoveDialog::showFloatingStatusError(const QString &text)
{
    m_floatingStatusLabel->showStatus(FloatingStatusLabel::Error, text);
    m_statusHideTimer->stop();
    m_statusHideTimer->start(5000);
}

void ScriptDragMoveDialog::hideFloatingStatus()
{
    m_floatingStatusLabel->hideStatus();
    m_statusHideTimer->stop();
}

void ScriptDragMoveDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (m_floatingStatusLabel->isVisible())
        m_floatingStatusLabel->recentre();
}

void ScriptDragMoveDialog::showEvent(QShowEvent *event)
{
    if (!isMaximized()) {
        if (const QScreen *s = screen()) {
            const int available = s->availableGeometry().height() - 48;
            if (available < height())
                resize(width(), available);
        }
    }
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
    loadScripts();
}
