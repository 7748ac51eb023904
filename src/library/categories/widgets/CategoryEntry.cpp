#include "library/categories/widgets/CategoryEntry.h"

#include "core/StyleHelpers.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QVBoxLayout>

namespace categorypicker {

void fillGroupRows(QComboBox *box, const QList<CategoryEntry> &entries)
{
    QMap<int, QString> groups;
    for (const CategoryEntry &entry : entries) {
        if (entry.groupId < 1)
            continue;
        const QString name = entry.groupName.trimmed();
        groups.insert(entry.groupId,
                      name.isEmpty() ? QCoreApplication::translate("MoveToCategoryDialog", "默认分组") : name);
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        box->addItem(it.value(), it.key());
    box->setEnabled(box->count() >= 2);
}

bool selectRowWithData(QComboBox *box, int value)
{
    const int row = box->findData(value);
    if (row < 0)
        return false;
    box->setCurrentIndex(row);
    return true;
}

void setUpPickerBox(QComboBox *box, int maxRows)
{
    box->setMinimumHeight(36);
    box->setMaxVisibleItems(maxRows);
    box->view()->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

QVBoxLayout *buildPickerFrame(QDialog *dialog, const QString &title, const QSize &size, const QList<PickerBox> &boxes,
                              QPushButton **ok, QPushButton **cancel)
{
    dialog->setWindowTitle(title);
    dialog->setWindowIcon(QIcon(QStringLiteral(":/icons/category.png")));
    dialog->setModal(true);
    dialog->setFixedSize(size);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(dialog);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);
    for (const PickerBox &entry : boxes) {
        auto *label = new QLabel(entry.label, dialog);
        label->setStyleSheet(QStringLiteral("QLabel { color: #333333; font-size: 13px; padding: 0; margin: 0; }"));
        setUpPickerBox(entry.box, entry.maxRows);
        layout->addWidget(label);
        layout->addWidget(entry.box);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    *cancel = new QPushButton(QCoreApplication::translate("MoveToCategoryDialog", "取消"), dialog);
    *ok = new QPushButton(QCoreApplication::translate("MoveToCategoryDialog", "确定"), dialog);
    (*cancel)->setMinimumSize(80, 36);
    (*ok)->setMinimumSize(80, 36);
    (*ok)->setDefault(true);
    (*ok)->setStyleSheet(primaryButtonStyle());
    (*cancel)->setStyleSheet(secondaryButtonStyle());
    buttons->addWidget(*cancel);
    buttons->addWidget(*ok);
    layout->addLayout(buttons);
    return layout;
}

} // namespace categorypicker
