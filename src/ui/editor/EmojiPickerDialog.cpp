#include "ui/editor/EmojiPickerDialog.h"

#include "core/WindowPlacement.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The emoji grid: twelve square buttons to a row.
constexpr int kColumns = 12;
constexpr int kButtonSize = 36;
constexpr int kGridSpacing = 5;
constexpr int kGridMargin = 10;

} // namespace

EmojiPickerDialog::EmojiPickerDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowIcon(QIcon(QStringLiteral(":/icons/emoji.png")));
    categoryOrder = {tr("常用"), tr("笑脸"), tr("手势"), tr("动物"), tr("食物"), tr("活动"), tr("热门")};
    const QList<QStringList> lists = {
        {"😀", "😂", "😍", "😭", "👍", "🔥", "👏", "🥰", "😎", "🤔", "🙏", "💯", "🎉", "😅", "😡", "😱", "😴", "🤗", "🤩",
         "😇"},
        {"😀", "😁", "😂", "🤣", "😃", "😄", "😅", "😆", "😉", "😊", "😋", "😎", "😍", "😘", "🥰", "😗", "😙", "😚", "🙂",
         "🤗", "🤩"},
        {"👍", "👎", "👏", "🙏", "🤲", "👐", "🖐️", "✋", "🤚", "🖖", "👋", "🤙", "🤞", "✌️", "🤟", "🤘", "👌", "🤏", "🫰",
         "🫵", "🫱", "🫲"},
        {"🐶", "🐱", "🐭", "🐹", "🐰", "🦊", "🐻", "🐼", "🐨", "🐯", "🦁", "🐮", "🐷", "🐸", "🐵", "🐔", "🐧", "🐦", "🐤",
         "🐺"},
        {"🍏", "🍎", "🍐", "🍊", "🍋", "🍌", "🍉", "🍇", "🍓", "🍈", "🍒", "🍑", "🍍", "🥭", "🍅", "🍆", "🥑", "🥦", "🥕",
         "🌽"},
        {"⚽", "🏀", "🏈", "⚾", "🎾", "🏐", "🏉", "🎱", "🏓", "🏸", "🥅", "🏒", "🏑", "🏏", "⛳", "🏹", "🎣", "🥊", "🥋",
         "🎽"},
        {"🔥", "💯", "✨", "🌟", "⭐", "🌈", "⚡", "💥", "💫", "🧨", "🎉", "🎊", "🥇", "🥈", "🥉", "🏆", "🏅"},
    };
    for (int i = 0; i < categoryOrder.size(); ++i)
        emojiMap.insert(categoryOrder.at(i), lists.at(i));
    buildLayout();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
}

EmojiPickerDialog::~EmojiPickerDialog() = default;

void EmojiPickerDialog::buildLayout()
{
    setWindowTitle(tr("选择表情"));
    setMinimumWidth(420);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    for (const QString &name : std::as_const(categoryOrder)) {
        auto *button = new QPushButton(name, this);
        button->setCheckable(true);
        button->setAutoExclusive(true);
        if (name == tr("常用"))
            button->setChecked(true);
        connect(button, &QPushButton::clicked, this, [this, name] { showCategory(name); });
        row->addWidget(button);
    }
    layout->addLayout(row);
    auto *area = new QScrollArea(this);
    area->setWidgetResizable(true);
    layout->addWidget(area);
    showCategory(tr("常用"));
}

void EmojiPickerDialog::setFrequentEmojis(const QStringList &emojis)
{
    emojiMap.insert(tr("常用"), emojis);
    showCategory(tr("常用"));
}

void EmojiPickerDialog::showCategory(const QString &category)
{
    auto *area = findChild<QScrollArea *>();
    if (!area)
        return;
    QWidget *old = area->takeWidget();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("emojiGrid"));
    auto *vbox = new QVBoxLayout(content);
    vbox->setContentsMargins(kGridMargin, kGridMargin, kGridMargin, kGridMargin);
    vbox->setSpacing(10);
    auto *grid = new QGridLayout;
    grid->setSpacing(kGridSpacing);
    vbox->addLayout(grid);
    const QStringList emojis = emojiMap.value(category);
    for (int n = 0; n < emojis.size(); ++n) {
        const QString emoji = emojis.at(n);
        auto *button = new QToolButton(content);
        button->setText(emoji);
        button->setFixedSize(kButtonSize, kButtonSize);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setStyleSheet(QStringLiteral("font-size:22px; border:none; background:none;"));
        connect(button, &QToolButton::clicked, this, [this, emoji] {
            emit emojiSelected(emoji);
            accept();
        });
        grid->addWidget(button, n / kColumns, n % kColumns);
    }
    vbox->addStretch();
    area->setWidget(content);
    // All twelve columns in view: the grid scrolls down, never sideways.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int gridWidth = kColumns * kButtonSize + (kColumns - 1) * kGridSpacing + 2 * kGridMargin;
    area->setMinimumWidth(gridWidth + area->verticalScrollBar()->sizeHint().width() + 2 * area->frameWidth());
    if (old) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
}

void EmojiPickerDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
}
