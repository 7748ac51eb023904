#pragma once

#include <QItemSelection>
#include <QPoint>
#include <QStringList>
#include <QTreeView>
#include <QWidget>

class QCompleter;
class QFileSystemModel;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QLabel;

// A tree of the whole file system that reports files and lets them be
// dragged out (nothing can be dropped on it).
class FileTreeWidget : public QTreeView
{
    Q_OBJECT

public:
    explicit FileTreeWidget(QWidget *parent = nullptr);

    void setCurrentPath(const QString &path);
    QString currentPath() const { return m_currentPath; }
    void setHideHiddenFiles(bool hide);
    bool hidesHiddenFiles() const { return m_hideHidden; }
    void refresh();
    QString filePathAt(const QModelIndex &index) const;
    QString selectedFilePath() const;
    QStringList selectedFilePaths() const;
    QFileSystemModel *fileModel() const { return m_model; }

signals:
    void fileDoubleClicked(const QString &filePath);
    void fileSelected(const QString &filePath);
    void pathChanged(const QString &newPath);
    void fileDragStarted(const QStringList &paths);

public slots:
    void onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void onDoubleClicked(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void applyFilter();
    void startFileDrag();

    QFileSystemModel *m_model = nullptr;
    QPoint m_dragStartPosition;
    bool m_dragInProgress = false;
    QString m_currentPath;
    bool m_hideHidden = false;
};

// A path bar: back, forward, up and home buttons, a history of the last 20
// folders (newest first) and a completing path edit.
class PathNavigationWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxHistory = 20;

    explicit PathNavigationWidget(QWidget *parent = nullptr);

    void setPath(const QString &path);
    QString currentPath() const { return m_currentPath; }
    void addToHistory(const QString &path);
    void clearHistory();
    QStringList history() const { return m_pathHistory; }
    int historyIndex() const { return m_historyIndex; }

signals:
    void pathChanged(const QString &newPath);
    void navigationRequested(const QString &path);

public slots:
    void onPathEditFinished();
    void onUpButtonClicked();
    void onBackButtonClicked();
    void onForwardButtonClicked();
    void onHomeButtonClicked();
    void onHistorySelected(const QString &path);

private:
    void updateButtons();
    void showHistoryEntry(int index);

    QHBoxLayout *m_layout = nullptr;
    QPushButton *m_backButton = nullptr;
    QPushButton *m_forwardButton = nullptr;
    QPushButton *m_upButton = nullptr;
    QPushButton *m_homeButton = nullptr;
    QLineEdit *m_pathEdit = nullptr;
    QCompleter *m_completer = nullptr;
    QFileSystemModel *m_completerModel = nullptr;
    QStringList m_pathHistory;
    int m_historyIndex = -1;
    QString m_currentPath;
};

// A column of buttons for the user's standard folders plus custom folders.
class CommonFoldersWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CommonFoldersWidget(QWidget *parent = nullptr);

    void addCustomFolder(const QString &caption, const QString &path);
    void removeCustomFolder(const QString &caption);
    void clearCustomFolders();
    QList<QPushButton *> customButtons() const { return m_customButtons; }

signals:
    void folderSelected(const QString &path);
    void customFolderRequested();

public slots:
    void onFolderButtonClicked();
    void onAddCustomFolderClicked() { emit customFolderRequested(); }

private:
    QPushButton *createFolderButton(const QString &caption, const QString &path);
    void applyButtonStyle();

    QVBoxLayout *m_layout = nullptr;
    QVBoxLayout *m_customLayout = nullptr;
    QList<QPushButton *> m_standardButtons;
    QWidget *m_customContainer = nullptr;
    QPushButton *m_addButton = nullptr;
    QList<QPushButton *> m_customButtons;
    QLabel *m_commonLabel = nullptr;
    QLabel *m_customLabel = nullptr;
    QString m_buttonStyle;
};
