#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;
class FileBrowserWidget;

// The collapsible attachment-library column at the right of the main window:
// a header naming the folder and the file browser. Closed it is hidden and
// 0 pixels wide; open it is 97 pixels wide in one-column mode and 166 in
// two-column mode, and a change of mode while open widens or narrows the
// window by the difference so the rest keeps its size.
class InternalSidebar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kOneColumnWidth = 97;
    static constexpr int kTwoColumnWidth = 166;

    explicit InternalSidebar(QWidget *parent = nullptr);

    void showSidebar();
    void hideSidebar();
    void toggleSidebar();
    void setTwoColumns(bool twoColumns);
    bool isSidebarVisible() const;
    QString currentPath() const;
    void refreshFolderLabel();
    FileBrowserWidget *fileBrowser() const { return m_fileBrowser; }
    int expandedWidth() const { return m_expandedWidth; }

signals:
    void sidebarToggled(bool expanded);
    void fileDoubleClicked(const QString &filePath);
    void fileSelected(const QString &filePath);
    void pathChanged(const QString &newPath);

public slots:
    void onFileDoubleClicked(const QString &filePath) { emit fileDoubleClicked(filePath); }
    void onFileSelected(const QString &filePath) { emit fileSelected(filePath); }
    void onPathChanged(const QString &newPath) { emit pathChanged(newPath); }

private:
    void setupUi();
    void expandSidebar();
    void applyColumnsWidth(bool twoColumns);
    void updateFolderLabel(const QString &folderName);

    QVBoxLayout *m_layout = nullptr;
    FileBrowserWidget *m_fileBrowser = nullptr;
    QLabel *m_headerLabel = nullptr;
    bool m_expanded = false;
    int m_expandedWidth = kOneColumnWidth;
    int m_collapsedWidth = 0;
    bool m_columnsUpdating = false;
};
