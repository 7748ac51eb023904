#include "ui/settings/ImportExportPage.h"

#include "app/MainWindow.h"
#include "cloud/CloudService.h"
#include "core/CustomMessageBox.h"
#include "importexport/ImportAccount.h"
#include "importexport/ImportExportManager.h"
#include "importexport/ImportExportTexts.h"
#include "importexport/ImportRunRecord.h"
#include "importexport/LibraryExporter.h"
#include "library/categories/widgets/MultiCategorySelectDialog.h"
#include "storage/DatabaseManager.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

const QString kButtonBase = QStringLiteral(
    "QPushButton { border: none; color: white; font-weight: bold; font-size: 13px; padding: 8px 12px;"
    " border-radius: 6px; min-width: 100px; background-color: %1; }"
    "QPushButton:hover { background-color: %2; }");
const QString kDisabled = QStringLiteral("QPushButton:disabled { background-color: #CCCCCC; color: #666666; }");

QString stripUnsafe(QString text)
{
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|]"));
    return text.remove(unsafe);
}

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString dateStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmm"));
}

// An import or an export waits for the cloud with the event loop running; a
// session's end closes the settings window then, and deletes the page with
// it. What the work did is still told: in the log, and in a box of its own
// unless boxes are off.
void tellWithoutPage(const char *what, bool showBoxes, const QString &title, const QString &text, bool warning)
{
    qWarning().noquote() << "ImportExportPage -" << what << "ended after its settings window closed:" << title << "-"
                         << text;
    if (!showBoxes)
        return;
    if (warning)
        CustomMessageBox::warning(nullptr, title, text);
    else
        CustomMessageBox::information(nullptr, title, text);
}

} // namespace

ImportExportPage::ImportExportPage(QWidget *parent)
    : QWidget(parent)
{
    setupUi();
}

void ImportExportPage::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(10, 10, 10, 10);

    const QString green = kButtonBase.arg(QStringLiteral("#4CAF50"), QStringLiteral("#45A049")) + kDisabled;
    const QString blue = kButtonBase.arg(QStringLiteral("#4D6BFE"), QStringLiteral("#1976D2")) + kDisabled;
    const QString grey = kButtonBase.arg(QStringLiteral("#757575"), QStringLiteral("#616161"));

    auto *backup = new QGroupBox(tr("Tivra 格式 - MiolanAI·客服聊天助手专属"), this);
    auto *backupLayout = new QVBoxLayout(backup);
    backupLayout->setSpacing(6);
    auto *backupText = new QLabel(
        tr("完整的数据备份格式，自动导出所有分类、话术、常用短语、图片等信息。单个分类分享请使用分享码功能。"), backup);
    backupText->setWordWrap(true);
    backupText->setStyleSheet(QStringLiteral("color: #666; font-size: 13px; margin-bottom: 6px;"));
    backupLayout->addWidget(backupText);
    auto *backupRow = new QHBoxLayout;
    backupRow->setSpacing(8);
    m_exportBackup = new QPushButton(tr("导出 Tivra 文件"), backup);
    m_exportBackup->setStyleSheet(green);
    m_importBackup = new QPushButton(tr("导入 Tivra 文件"), backup);
    m_importBackup->setStyleSheet(blue);
    backupRow->addWidget(m_exportBackup);
    backupRow->addWidget(m_importBackup);
    backupRow->addStretch();
    backupLayout->addLayout(backupRow);
    layout->addWidget(backup);

    auto *workbook = new QGroupBox(tr("Excel / CSV - 通用格式"), this);
    auto *workbookLayout = new QVBoxLayout(workbook);
    workbookLayout->setSpacing(6);
    auto *workbookRow = new QHBoxLayout;
    workbookRow->setSpacing(8);
    m_exportWorkbook = new QPushButton(tr("导出 Excel 文件"), workbook);
    m_exportWorkbook->setStyleSheet(green);
    m_importWorkbook = new QPushButton(tr("导入 Excel 文件"), workbook);
    m_importWorkbook->setStyleSheet(blue);
    m_template = new QPushButton(tr("下载导入模板"), workbook);
    m_template->setStyleSheet(grey);
    workbookRow->addWidget(m_exportWorkbook);
    workbookRow->addWidget(m_importWorkbook);
    workbookRow->addWidget(m_template);
    workbookRow->addStretch();
    workbookLayout->addLayout(workbookRow);
    auto *workbookText = new QLabel(tr("MiolanAI·客服聊天助手导出的 Excel 可直接导入，含「话术数据」和「常用短语」两个工作表。"
                                       "其他来源请先下载模板，并按模板格式整理。"),
                                    workbook);
    workbookText->setWordWrap(true);
    workbookText->setStyleSheet(QStringLiteral("color: #999; font-size: 12px;"));
    workbookLayout->addWidget(workbookText);
    auto *rule = new QLabel(tr("导入规则：有则更新，无则新增，自动去重。"), workbook);
    rule->setWordWrap(true);
    rule->setStyleSheet(QStringLiteral("color: #666; font-size: 12px;"));
    workbookLayout->addWidget(rule);
    layout->addWidget(workbook);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setStyleSheet(QStringLiteral("color: #E65100; font-size: 13px;"));
    m_status->hide();
    layout->addWidget(m_status);
    layout->addStretch();

    connect(m_exportBackup, &QPushButton::clicked, this, &ImportExportPage::onExportTivraClicked);
    connect(m_importBackup, &QPushButton::clicked, this, &ImportExportPage::onImportTivraClicked);
    connect(m_exportWorkbook, &QPushButton::clicked, this, &ImportExportPage::onExportExcelClicked);
    connect(m_importWorkbook, &QPushButton::clicked, this, &ImportExportPage::onImportExcelClicked);
    connect(m_template, &QPushButton::clicked, this, &ImportExportPage::onDownloadTemplateClicked);
}

QString ImportExportPage::exportBaseName(const QString &userName)
{
    return QStringLiteral("Tivra_%1").arg(stripUnsafe(userName));
}

QString ImportExportPage::categoryLabel(const QJsonArray &categories, const QList<int> &chosenIds)
{
    // Fixed file-name texts, the same in every language.
    const QString all = QStringLiteral("全部数据");
    QStringList names;
    for (const QJsonValue &v : categories) {
        const QJsonObject o = v.toObject();
        if (!chosenIds.contains(o.value(QStringLiteral("id")).toInt()))
            continue;
        const QString name = stripUnsafe(o.value(QStringLiteral("name")).toString());
        if (!name.isEmpty())
            names << name;
    }
    if (categories.size() == chosenIds.size())
        return all;
    const QString joined = names.join(QLatin1Char('_'));
    if (joined.size() > 50)
        return all;
    if (names.size() <= 3)
        return joined;
    return names.mid(0, 3).join(QLatin1Char('_')) + QStringLiteral("等%1个分类").arg(names.size());
}

QString ImportExportPage::withSuffix(const QString &path, bool backup)
{
    if (backup)
        return path.endsWith(QLatin1String(".tivra"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".tivra");
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) || path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return path;
    return path + QStringLiteral(".xlsx");
}

QString ImportExportPage::choose(bool save, const QString &caption, const QString &start, const QString &filter)
{
    if (m_chooseFile)
        return m_chooseFile(save, caption, start, filter);
    return save ? QFileDialog::getSaveFileName(window(), caption, start, filter)
                : QFileDialog::getOpenFileName(window(), caption, start, filter);
}

void ImportExportPage::inform(const QString &title, const QString &text, bool warning)
{
    m_lastMessage = text;
    m_lastTitle = title;
    if (!m_showResultBoxes)
        return;
    if (warning)
        CustomMessageBox::warning(window(), title, text);
    else
        CustomMessageBox::information(window(), title, text);
}

QString ImportExportPage::exportReport(const QString &message, const QString &path, const QStringList &leftOut)
{
    QString text = message + QLatin1Char('\n') + tr("文件已保存到：%1").arg(QDir::toNativeSeparators(path));
    if (leftOut.isEmpty())
        return text;
    constexpr int kListed = 10;
    text += QStringLiteral("\n\n") + tr("以下 %n 项未导出：", "", int(leftOut.size()));
    for (int i = 0; i < leftOut.size() && i < kListed; ++i)
        text += QLatin1Char('\n') + leftOut.at(i);
    if (leftOut.size() > kListed)
        text += QLatin1Char('\n') + tr("……另有 %n 项", "", int(leftOut.size()) - kListed);
    return text;
}

QString ImportExportPage::statusText() const
{
    return m_status->isHidden() ? QString() : m_status->text();
}

void ImportExportPage::tip(const QString &text)
{
    m_lastMessage = text;
    m_lastTitle.clear();
    showFloatingTip(window(), text, 2500);
}

bool ImportExportPage::refusedReadOnly(bool exporting)
{
    const bool readOnly = m_readOnly ? m_readOnly()
                                     : (CloudService::instance() && CloudService::instance()->isTeamOnlyMember());
    if (!readOnly)
        return false;
    inform(tr("权限限制"), exporting ? tr("您当前处于团队只读模式，无法导出数据。") : tr("您当前处于团队只读模式，无法导入数据。"));
    return true;
}

void ImportExportPage::runExport(int format, const QList<int> &ids, const QString &path)
{
    // The wait for the sync before the export may outlive this page (see
    // tellWithoutPage): the exporter is no child of it, and nothing of the
    // page is read once the export returned without it.
    const QPointer<ImportExportPage> page(this);
    const bool showBoxes = m_showResultBoxes;
    LibraryExporter exporter(DatabaseManager::instance());
    exporter.setShowProgressBox(showBoxes);
    if (m_findSync)
        exporter.setSyncServiceFinder(m_findSync);
    LibraryExporter::ExportOptions options;
    options.format = format;
    options.categoryIds = ids;
    options.filePath = path;
    const LibraryExporter::Result result = exporter.exportData(options, window());
    QString title;
    QString text;
    bool warning = true;
    if (!result.success) {
        // In a box that stays until it is closed, like a finished export's:
        // a short tip went unseen behind the settings window.
        title = tr("导出失败");
        text = result.message.isEmpty() ? tr("导出失败") : result.message;
    } else {
        warning = !result.errors.isEmpty();
        title = warning ? tr("导出完成，部分内容未导出") : tr("导出完成");
        text = exportReport(result.message, path, result.errors);
    }
    if (!page) {
        tellWithoutPage("an export", showBoxes, title, text, warning);
        return;
    }
    inform(title, text, warning);
}

void ImportExportPage::onExportTivraClicked()
{
    m_lastMessage.clear();
    if (refusedReadOnly(true))
        return;
    LibraryExporter exporter(DatabaseManager::instance());
    if (exporter.getCategories().isEmpty()) {
        inform(tr("提示"), tr("当前没有可导出的分类数据"));
        return;
    }
    const QString start = documents() + QLatin1Char('/') + exportBaseName(ImportAccount::current().username)
                          + QStringLiteral("_全部数据_") + dateStamp() + QStringLiteral(".tivra");
    const QString chosen = choose(true, tr("导出 Tivra 文件"), start, tr("Tivra 文件 (*.tivra)"));
    if (chosen.isEmpty())
        return;
    runExport(LibraryExporter::BackupFile, {}, withSuffix(chosen, true));
}

void ImportExportPage::onExportExcelClicked()
{
    m_lastMessage.clear();
    if (refusedReadOnly(true))
        return;
    LibraryExporter exporter(DatabaseManager::instance());
    const QJsonArray categories = exporter.getCategories();
    if (categories.isEmpty() && exporter.countFrequentPhrases() < 1) {
        inform(tr("提示"), tr("当前没有可导出的分类或常用短语"));
        return;
    }
    QList<int> ids;
    QString label = tr("常用短语");
    if (!categories.isEmpty()) {
        bool accepted = false;
        if (m_chooseCategories) {
            accepted = m_chooseCategories(categories, &ids);
        } else {
            MultiCategorySelectDialog dialog(window());
            dialog.setOperationName(tr("导出"));
            dialog.setCategories(categories);
            accepted = dialog.exec() == QDialog::Accepted;
            ids = dialog.selectedCategoryIds();
        }
        if (!accepted)
            return;
        if (ids.isEmpty()) {
            inform(tr("提示"), tr("请至少选择一个分类进行导出"));
            return;
        }
        label = categoryLabel(categories, ids);
    }
    const QString start = documents() + QLatin1Char('/') + exportBaseName(ImportAccount::current().username)
                          + QLatin1Char('_') + label + QLatin1Char('_') + dateStamp() + QStringLiteral(".xlsx");
    const QString chosen = choose(true, tr("导出 Excel 文件"), start, tr("Excel 工作簿 (*.xlsx);;CSV 文件 (*.csv)"));
    if (chosen.isEmpty())
        return;
    runExport(LibraryExporter::Workbook, ids, withSuffix(chosen, false));
}

void ImportExportPage::runImport(const QString &caption, const QString &filter)
{
    m_lastMessage.clear();
    if (refusedReadOnly(false))
        return;
    const QString path = choose(false, caption, documents(), filter);
    if (path.isEmpty())
        return;
    const QString question = tr("文件：%1\n\n规则：有则更新，无则新增，自动去重").arg(QFileInfo(path).fileName());
    const bool confirmed = m_confirm ? m_confirm(question)
                                     : CustomMessageBox::question(window(), tr("导入确认"), question,
                                                                  QMessageBox::Ok | QMessageBox::Cancel)
                                           == QMessageBox::Ok;
    if (!confirmed)
        return;
    // The import's waits may outlive this page (see tellWithoutPage); its
    // boxes then stand alone, and the log has the outcome.
    const QPointer<ImportExportPage> page(this);
    const auto waitingForDisk = [page](bool waiting) {
        if (!page)
            return;
        page->m_status->setText(waiting ? tr("导入正在等待磁盘：导入记录写入完成后才会开始。磁盘较慢时需要多等一会儿。")
                                        : QString());
        page->m_status->setVisible(waiting);
    };
    const ImportExportManager::OperationResult result =
        importFile(path, window(), m_showResultBoxes, true, waitingForDisk);
    if (!page) {
        qWarning().noquote() << "ImportExportPage - an import ended after its settings window closed:"
                             << (result.success ? "done" : result.partial ? "partly done" : "failed") << "-"
                             << result.message;
        return;
    }
    m_lastMessage = result.message;
    if (result.success || result.partial)
        emit libraryImported();
}

ImportExportManager::OperationResult ImportExportPage::importFile(const QString &path, QWidget *window, bool showBoxes,
                                                                  bool overwrite,
                                                                  const std::function<void(bool)> &waitingForDisk)
{
    ImportExportManager manager(DatabaseManager::instance());
    manager.setShowBoxes(showBoxes);
    if (waitingForDisk)
        QObject::connect(&manager, &ImportExportManager::waitingForDisk, &manager, waitingForDisk);
    // The window may close during the import's waits.
    const QPointer<QWidget> owner(window);
    const ImportExportManager::OperationResult result = manager.importData({path, overwrite}, window);
    // Refresh what the main window shows whenever something arrived, a
    // partial import included.
    if (result.success || result.partial) {
        bool refreshed = false;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *main = qobject_cast<MainWindow *>(widget)) {
                main->addImportedCategories();
                refreshed = true;
                break;
            }
        }
        if (!refreshed)
            qWarning() << "ImportExportPage - import finished without a main window to refresh";
    }
    if (result.success && !result.message.trimmed().isEmpty() && showBoxes)
        CustomMessageBox::information(owner.data(), tr("导入完成"), result.message);
    return result;
}

ImportExportPage::UnfinishedImport ImportExportPage::offerUnfinishedImport(
    QWidget *window, const std::function<OfferAnswer(const QString &text)> &ask, bool showBoxes)
{
    UnfinishedImport offer;
    const QString note = ImportRunRecord::pathFor(DatabaseManager::instance());
    const std::optional<ImportRunRecord::State> state = ImportRunRecord::pending(note);
    if (!state)
        return offer;
    offer.found = true;
    offer.text = ImportRunRecord::describe(*state);
    qWarning().noquote() << "ImportExportPage - an import of the last run did not finish:" << state->filePath;
    const bool readOnly = CloudService::instance() && CloudService::instance()->isTeamOnlyMember();
    if (!QFileInfo(state->filePath).isFile() || readOnly) {
        offer.text += readOnly ? tr("\n\n您当前处于团队只读模式，无法导入数据。")
                               : tr("\n\n该文件已不存在，无法重新导入。");
        if (ask)
            ask(offer.text);
        else if (showBoxes)
            CustomMessageBox::warning(window, tr("导入未完成"), offer.text);
        ImportRunRecord::discard(note);
        return offer;
    }
    offer.text += tr("\n\n是否现在重新导入这个文件？已导入的内容不会重复。");
    offer.text += tr("\n选择“以后再说”，下次启动时会再次询问。");
    OfferAnswer answer = OfferAnswer::Later;
    if (ask) {
        answer = ask(offer.text);
    } else if (showBoxes) {
        CustomMessageBox box(CustomMessageBox::Question, tr("导入未完成"), offer.text,
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, window);
        box.setButtonText(QMessageBox::Yes, tr("重新导入"));
        box.setButtonText(QMessageBox::No, tr("放弃这次导入"));
        box.setButtonText(QMessageBox::Cancel, tr("以后再说"));
        box.exec();
        answer = box.clickedButton() == QMessageBox::Yes  ? OfferAnswer::ImportAgain
                 : box.clickedButton() == QMessageBox::No ? OfferAnswer::Discard
                                                          : OfferAnswer::Later;
    }
    // Only a clear choice ends the note: anything else (the box closed,
    // Escape, "later") leaves it for the next start. An import run again
    // continues this note, which goes only once that import completed: one
    // that fails or is cut off leaves it for the next start.
    if (answer == OfferAnswer::Discard)
        ImportRunRecord::discard(note);
    if (answer != OfferAnswer::ImportAgain)
        return offer;
    offer.imported = true;
    offer.result = importFile(state->filePath, window, showBoxes, state->overwrite);
    return offer;
}

void ImportExportPage::onImportTivraClicked()
{
    runImport(tr("选择 Tivra 文件"), tr("Tivra 文件 (*.tivra)"));
}

void ImportExportPage::onImportExcelClicked()
{
    runImport(tr("选择 Excel / CSV 文件"), tr("Excel 文件 (*.xlsx *.xls);;CSV 文件 (*.csv)"));
}

void ImportExportPage::onDownloadTemplateClicked()
{
    m_lastMessage.clear();
    const QString chosen = choose(true, tr("保存导入模板"), documents() + QStringLiteral("/Tivra_导入模板.xlsx"),
                                  tr("Excel 工作簿 (*.xlsx);;CSV 文件 (*.csv)"));
    if (chosen.isEmpty())
        return;
    const QString path = withSuffix(chosen, false);
    if (LibraryExporter::generateImportTemplate(path)) {
        tip(tr("模板已保存到：%1").arg(path));
        return;
    }
    // In a box that stays until it is closed, with the path and the reason.
    const QString problem = ImportExportTexts::writeProblem(path);
    inform(tr("模板保存失败"),
           ImportExportTexts::cannotWrite(path, problem.isEmpty() ? tr("写入文件时出错") : problem), true);
}
