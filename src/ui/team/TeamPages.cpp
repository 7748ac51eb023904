#include "ui/team/TeamPages.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

QWidget *buildTeamNoticePage(QWidget *parent, const QString &icon, const QString &text)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(20, 30, 20, 20);
    column->setSpacing(12);
    column->addStretch();
    auto *iconLabel = new QLabel(icon, page);
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setStyleSheet(QStringLiteral("QLabel { font-size: 36px; color: #C0C4CC; }"));
    auto *textLabel = new QLabel(text, page);
    textLabel->setAlignment(Qt::AlignCenter);
    textLabel->setWordWrap(true);
    textLabel->setStyleSheet(QStringLiteral("QLabel { font-size: 13px; color: #4A5160; }"));
    column->addWidget(iconLabel);
    column->addWidget(textLabel);
    column->addStretch();
    return page;
}
