#pragma once

#include <QFileIconProvider>
#include <QListView>
#include <QObject>
#include <QStyledItemDelegate>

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
// that wrap anywhere.
class FileNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The height of `text` laid out in `width` pixels, at most four lines.
    static int nameHeight(const QString &text, const QFont &font, int width);
};

// Icons for the file-system model: image files show their own picture.
// Called on the model's background thread; keeps no state.
class ThumbnailIconProvider : public QFileIconProvider
{
public:
    explicit ThumbnailIconProvider(FileBrowserWidget *owner) : m_owner(owner) {}
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override;

private:
    [[maybe_unused]] FileBrowserWidget *m_owner;
};

// Makes 40 x 40 thumbnails; safe off the GUI thread (QImage only).
class ThumbnailProvider : public QObject
{
    Q_OBJECT
public:
    static ThumbnailProvider *instance();
    static QIcon thumbnail(const QString &path);
};
