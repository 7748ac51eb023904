#include "ui/team/TeamPages.h"

#include <QFont>
#include <QGroupBox>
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

QVBoxLayout *teamPageColumn(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    return column;
}

QVBoxLayout *teamSection(const QString &title, QWidget *parent, const QMargins &margins, int spacing,
                         QGroupBox **box)
{
    *box = new QGroupBox(title, parent);
    (*box)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont font = (*box)->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Bold);
    (*box)->setFont(font);
    auto *inner = new QVBoxLayout(*box);
    inner->setContentsMargins(margins);
    inner->setSpacing(spacing);
    return inner;
}
