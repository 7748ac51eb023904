#include "ui/panels/InternalSidebar.h"

#include "core/Translations.h"
#include "ui/panels/FileBrowserWidget.h"
#include "ui/panels/PanelText.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

InternalSidebar::InternalSidebar(QWidget *parent)
    : QWidget(parent)
{
    setupUi();
    setFixedWidth(m_collapsedWidth);
    hide();
}

void InternalSidebar::setupUi()
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_headerLabel = new QLabel(this);
    m_headerLabel->setObjectName(QStringLiteral("sidebarHeaderLabel"));
    // Folder names come from the disk: never read as mark-up.
    m_headerLabel->setTextFormat(Qt::PlainText);
    // The panel is narrow: a title longer than one line wraps.
    m_headerLabel->setWordWrap(true);
    m_headerLabel->setStyleSheet(QStringLiteral(
        "QLabel {    font-weight: 600;    font-size: 12px;    color: #3D4350;    padding: 9px 10px;"
        "    background-color: #F4F5F9;    border-bottom: 1px solid #E9EBF1;}"));
    m_layout->addWidget(m_headerLabel);

    m_fileBrowser = new FileBrowserWidget(this);
    m_layout->addWidget(m_fileBrowser, 1);

    connect(m_fileBrowser, &FileBrowserWidget::fileDoubleClicked, this, &InternalSidebar::onFileDoubleClicked);
    connect(m_fileBrowser, &FileBrowserWidget::fileSelected, this, &InternalSidebar::onFileSelected);
    connect(m_fileBrowser, &FileBrowserWidget::pathChanged, this, &InternalSidebar::onPathChanged);
    connect(m_fileBrowser, &FileBrowserWidget::pathChanged, this,
            [this](const QString &newPath) { updateFolderLabel(QDir(newPath).dirName()); });
    connect(m_fileBrowser, &FileBrowserWidget::columnsModeChanged, this, [this](bool twoColumns) {
        if (!m_columnsUpdating)
            applyColumnsWidth(twoColumns);
    });
    keepTranslated(this, [this] {
        const QString path = m_fileBrowser->currentPath();
        updateFolderLabel(path.isEmpty() ? QString() : QDir(path).dirName());
    });

    setStyleSheet(QStringLiteral("InternalSidebar {    background-color: #F7F8FA;    border-left: 1px solid #E9EBF1;}"));
}

void InternalSidebar::updateFolderLabel(const QString &folderName)
{
    const bool library = folderName.isEmpty()
                         || folderName.compare(QStringLiteral("attachments"), Qt::CaseInsensitive) == 0;
    m_headerLabel->setText(library ? tr("附件库") : folderName);
    m_headerLabel->setToolTip(folderName.isEmpty() ? QString()
                                                   : plainToolTip(tr("当前文件夹: %1").arg(folderName)));
}

void InternalSidebar::refreshFolderLabel()
{
    if (!m_fileBrowser || m_fileBrowser->currentPath().isEmpty())
        return;
    updateFolderLabel(QDir(m_fileBrowser->currentPath()).dirName());
}

void InternalSidebar::expandSidebar()
{
    m_expanded = true;
    setFixedWidth(m_expandedWidth);
    show();
    QPointer<FileBrowserWidget> browser = m_fileBrowser;
    QTimer::singleShot(100, this, [browser] {
        if (browser)
            browser->scheduleDeferredInit();
    });
    emit sidebarToggled(true);
}

void InternalSidebar::showSidebar()
{
    if (!m_expanded)
        expandSidebar();
}

void InternalSidebar::hideSidebar()
{
    if (m_expanded) {
        m_expanded = false;
        setFixedWidth(m_collapsedWidth);
        hide();
        emit sidebarToggled(false);
        return;
    }
    hide();
    setFixedWidth(m_collapsedWidth);
}

void InternalSidebar::toggleSidebar()
{
    if (m_expanded)
        hideSidebar();
    else
        expandSidebar();
}

void InternalSidebar::setTwoColumns(bool twoColumns)
{
    if (!m_columnsUpdating)
        applyColumnsWidth(twoColumns);
}

void InternalSidebar::applyColumnsWidth(bool twoColumns)
{
    const int newWidth = twoColumns ? kTwoColumnWidth : kOneColumnWidth;
    if (newWidth == m_expandedWidth)
        return;
    m_columnsUpdating = true;
    const int delta = newWidth - m_expandedWidth;
    m_expandedWidth = newWidth;
    if (m_expanded) {
        setFixedWidth(newWidth);
        QWidget *top = window();
        top->resize(top->width() + delta, top->height());
    }
    if (m_fileBrowser)
        m_fileBrowser->setColumnsMode(twoColumns);
    m_columnsUpdating = false;
}

bool InternalSidebar::isSidebarVisible() const
{
    return isVisible() && m_expanded;
}

QString InternalSidebar::currentPath() const
{
    return m_fileBrowser ? m_fileBrowser->currentPath() : QString();
}
