#include "ui/share/ShareDialogParts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>

namespace ShareDialogParts {

void setUpFrame(QDialog *dialog, const QString &iconPath, const QString &title, int width, int height)
{
    dialog->setWindowIcon(QIcon(iconPath));
    dialog->setFixedSize(width, height);
    dialog->setWindowTitle(title);
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog->setStyleSheet(
        QStringLiteral("QDialog { background-color: #ffffff; border: 1px solid #E2E5EB; border-radius: 8px; }"));
}

QList<QLineEdit *> addCodeBoxes(QDialog *dialog, QHBoxLayout *rowLayout, const QString &background)
{
    QList<QLineEdit *> boxes;
    rowLayout->setSpacing(5);
    rowLayout->addStretch();
    for (int i = 0; i < kCodeLength; ++i) {
        auto *box = new QLineEdit(dialog);
        box->setObjectName(QStringLiteral("codeBox%1").arg(i));
        box->setFixedWidth(40);
        box->setMaxLength(1);
        box->setAlignment(Qt::AlignCenter);
        box->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #E2E5EB; border-radius: 4px; padding: 8px 12px;"
                                          " font-size: 12px; background: %1; }")
                               .arg(background));
        rowLayout->addWidget(box);
        boxes.append(box);
    }
    rowLayout->addStretch();
    return boxes;
}

QLabel *makeHint(QWidget *parent, const QString &text)
{
    auto *hint = new QLabel(text, parent);
    hint->setTextFormat(Qt::PlainText);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("margin-top: 10px; padding: 8px; background: #FFF3CD; border: 1px solid #FFEAA7;"
                                       " border-radius: 4px; color: #856404; font-size: 12px;"));
    return hint;
}

} // namespace ShareDialogParts
