#include "library/categories/widgets/MultiCategorySelectDialog.h"

#include "core/WindowPlacement.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

MultiCategorySelectDialog::MultiCategorySelectDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("选择分类"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);

    m_selectAll = new QCheckBox(tr("全选/取消全选"), this);
    m_selectAll->setObjectName(QStringLiteral("selectAllCheckBox"));
    QFont bold = m_selectAll->font();
    bold.setWeight(QFont::Bold);
    m_selectAll->setFont(bold);
    layout->addWidget(m_selectAll);

    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setFixedHeight(1);
    separator->setStyleSheet(
        QStringLiteral("QFrame {    border: none;    background-color: #E2E5EB;    margin: 5px 0px;}"));
    layout->addWidget(separator);

    // The grid scrolls: a long list must not squeeze the boxes or push the
    // dialog past the screen, and every box starts ticked.
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_container = new QWidget(m_scrollArea);
    m_grid = new QGridLayout(m_container);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(4);
    m_grid->setContentsMargins(12, 12, 12, 12);
    for (int column = 0; column < kColumns; ++column)
        m_grid->setColumnMinimumWidth(column, kColumnWidth);
    m_scrollArea->setWidget(m_container);
    // The area is as wide as the three columns and a scroll bar beside
    // them: no column is cut at its edge.
    const QMargins grid = m_grid->contentsMargins();
    m_scrollArea->setMinimumWidth(grid.left() + grid.right() + kColumns * kColumnWidth
                                  + (kColumns - 1) * m_grid->horizontalSpacing()
                                  + m_scrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                                  + 2 * m_scrollArea->frameWidth());
    layout->addWidget(m_scrollArea, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    m_cancelButton = new QPushButton(tr("取消"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_okButton = new QPushButton(tr("确定"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_cancelButton->setMinimumSize(80, 32);
    m_okButton->setMinimumSize(80, 32);
    m_okButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);

    connect(m_okButton, &QPushButton::clicked, this, &MultiCategorySelectDialog::onOkClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &MultiCategorySelectDialog::onCancelClicked);
    connect(m_selectAll, &QCheckBox::toggled, this, &MultiCategorySelectDialog::onSelectAllToggled);

    setStyleSheet(QStringLiteral(
        "MultiCategorySelectDialog { background-color: white; border: 1px solid #ddd; border-radius: 8px; }"
        "QCheckBox { color: #333; spacing: 6px; min-height: 24px; padding: 2px; min-width: 170px; max-width: 170px; }"
        "QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid #ddd; border-radius: 3px; "
        "background-color: white; }"
        "QCheckBox::indicator:checked { background-color: #4D6BFE; border-color: #4D6BFE; "
        "image: url(:/icons/checkbox_checked.svg); }"
        "QCheckBox::indicator:hover { border-color: #4D6BFE; }"
        "QCheckBox#selectAllCheckBox { font-weight: bold; color: #4D6BFE; margin-bottom: 5px; }"
        "QPushButton { border: none; padding: 8px 16px; border-radius: 6px; font-weight: bold; }"
        "QPushButton#okButton { background-color: #4D6BFE; color: white; }"
        "QPushButton#okButton:hover { background-color: #1976D2; }"
        "QPushButton#okButton:pressed { background-color: #1565C0; }"
        "QPushButton#cancelButton { background-color: #f5f5f5; color: #666; border: 1px solid #ddd; }"
        "QPushButton#cancelButton:hover { background-color: #E2E5EB; color: #333; }"
        "QPushButton#cancelButton:pressed { background-color: #D9DCE4; }"));
}

void MultiCategorySelectDialog::setOperationName(const QString &name)
{
    setWindowTitle(tr("%1分类选择").arg(name));
}

void MultiCategorySelectDialog::setCategories(const QJsonArray &categories)
{
    for (QCheckBox *box : std::as_const(m_boxes)) {
        m_grid->removeWidget(box);
        box->hide();
        box->deleteLater();
    }
    m_boxes.clear();

    const int n = categories.size();
    const int rows = (n + kColumns - 1) / kColumns;
    for (int i = 0; i < n; ++i) {
        const QJsonObject object = categories.at(i).toObject();
        // A category is shown with its group: two groups may hold categories
        // of the same name.
        const QString name = object.value(QStringLiteral("name")).toString();
        const QString group = object.value(QStringLiteral("group_name")).toString().trimmed();
        const QString shown = group.isEmpty() ? name : tr("%1 / %2").arg(group, name);
        auto *box = new QCheckBox(m_container);
        box->setProperty("categoryId", object.value(QStringLiteral("id")).toInt());
        box->setStyleSheet(QStringLiteral("QCheckBox {     color: #333;     spacing: 6px;     padding: 2px; }"));
        box->setFixedSize(kColumnWidth - 10, 24);
        // A name longer than the box is shortened with an ellipsis, measured
        // in the room the style leaves beside the tick box; the tooltip
        // holds it whole.
        box->ensurePolished();
        QStyleOptionButton option;
        option.initFrom(box);
        option.rect = QRect(QPoint(0, 0), box->size());
        const int room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        box->setText(box->fontMetrics().elidedText(shown, Qt::ElideMiddle, room));
        box->setToolTip(shown);
        connect(box, &QCheckBox::toggled, this, &MultiCategorySelectDialog::onCategoryToggled);
        m_boxes.append(box);
        m_grid->addWidget(box, i / kColumns, i % kColumns, Qt::AlignLeft | Qt::AlignTop);
    }
    int height = qBound(200, rows * 28 + 120, 500);
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        height = qMin(height, qMax(200, screen->availableGeometry().height() - 48));
    resize(qMax(580, minimumSizeHint().width()), height);
    centerDialogOnMainWindow(this);
    selectAll();
}

void MultiCategorySelectDialog::selectAll()
{
    for (QCheckBox *box : std::as_const(m_boxes))
        box->setChecked(true);
    syncSelectAllBox();
}

void MultiCategorySelectDialog::deselectAll()
{
    for (QCheckBox *box : std::as_const(m_boxes))
        box->setChecked(false);
    syncSelectAllBox();
}

void MultiCategorySelectDialog::setSelectedCategoryIds(const QList<int> &ids)
{
    for (QCheckBox *box : std::as_const(m_boxes))
        box->setChecked(ids.contains(box->property("categoryId").toInt()));
    syncSelectAllBox();
}

QList<int> MultiCategorySelectDialog::selectedCategoryIds() const
{
    QList<int> ids;
    for (QCheckBox *box : m_boxes) {
        if (box->isChecked())
            ids.append(box->property("categoryId").toInt());
    }
    return ids;
}

bool MultiCategorySelectDialog::areAllChecked() const
{
    if (m_boxes.isEmpty())
        return false;
    for (QCheckBox *box : m_boxes) {
        if (!box->isChecked())
            return false;
    }
    return true;
}

void MultiCategorySelectDialog::syncSelectAllBox()
{
    disconnect(m_selectAll, &QCheckBox::toggled, this, &MultiCategorySelectDialog::onSelectAllToggled);
    m_selectAll->setChecked(areAllChecked());
    connect(m_selectAll, &QCheckBox::toggled, this, &MultiCategorySelectDialog::onSelectAllToggled);
}

void MultiCategorySelectDialog::onOkClicked()
{
    accept();
}

void MultiCategorySelectDialog::onCancelClicked()
{
    reject();
}

void MultiCategorySelectDialog::onSelectAllToggled(bool checked)
{
    if (checked)
        selectAll();
    else
        deselectAll();
}

void MultiCategorySelectDialog::onCategoryToggled()
{
    syncSelectAllBox();
}

void MultiCategorySelectDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
}
