#pragma once

#include <QListView>
#include <QStyledItemDelegate>

#include <atomic>

class FileBrowserWidget;

// The grid of file tiles in the attachment library. Files dragged in from
// other programs are handed to the browser's copy routine; the list never
// reorders its own tiles.
class FileBrowserListView : public QListView
{
public:
    explicit FileBrowserListView(FileBrowserWidget *owner);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    FileBrowserWidget *m_owner;
};

// Paints one tile: a 40 x 40 picture over a name of up to four centred lines
// that wrap anywhere. For the rows of an attachment folder the picture is the
// file's thumbnail once the thumbnail cache has it (asked for as the tile is
// painted, made on a worker), the model's file icon until then or when the
// file is no picture. In a list with a fitted grid every tile is one grid
// cell, so the list measures no names while it lays out.
class FileNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The height of `text` laid out in `width` pixels, at most four lines.
    // Any thread.
    static int nameHeight(const QString &text, const QFont &font, int width);
    // The tallest tile for these names in a grid `gridWidth` wide; 0 without
    // names. Stops early when `cancel` is set. Any thread.
    static int tallestTile(const QStringList &names, const QFont &font, int gridWidth,
                           const std::atomic<bool> *cancel = nullptr);
};
