#include "importexport/ImportExportManager.h"

#include "cloud/ApiManager.h"
#include "core/CustomMessageBox.h"
#include "importexport/ImportAccount.h"
#include "importexport/ImportExportTexts.h"
#include "importexport/ImportLocalStore.h"
#include "importexport/ImportRecordFields.h"
#include "importexport/OffGuiThread.h"
#include "importexport/ProgressPacer.h"
#include "importexport/TivraBackupHandler.h"
#include "importexport/XLSXImporter.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

int &runningImports()
{
    static int running = 0;
    return running;
}

// Counts the import for as long as it runs.
struct RunningImport
{
    RunningImport() { ++runningImports(); }
    ~RunningImport() { --runningImports(); }
    RunningImport(const RunningImport &) = delete;
    RunningImport &operator=(const RunningImport &) = delete;
};

} // namespace

using namespace importfields;

bool ImportExportManager::importRunning()
{
    return runningImports() > 0;
}

QString ImportExportManager::detectFileType(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("tivra"))
        return QStringLiteral("tivra");
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls") || suffix == QLatin1String("csv"))
        return QStringLiteral("xlsx");
    return QStringLiteral("unknown");
}

bool ImportExportManager::isSafeImageName(const QString &name)
{
    // The store's own "<md5>.<ext>" form has no separator, no ".." and no
    // drive, so it can only name a file inside the images folder.
    return ImageFileManager::isStoredImageName(name);
}

void ImportExportManager::setImportedRecords(const QJsonArray &categories, const QJsonArray &scripts,
                                             const QJsonArray &phrases)
{
    m_categories = categories;
    m_scripts = importscripts::fromJson(scripts);
    m_phrases = phrases;
}

// --- Progress and boxes

void ImportExportManager::reportProgress(int current, int total, const QString &message)
{
    if (m_box) {
        m_box->setProgress(total > 0 ? current * 100 / total : 0, 100);
        m_box->setText(message);
    }
    emit operationProgress(current, total, message);
    // The window repaints between two steps; user input waits for the end.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ImportExportManager::keepResponsive() const
{
    if (m_pacer.due())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ImportExportManager::showProgressBox(QWidget *parent)
{
    if (!m_showBoxes)
        return;
    if (m_box)
        m_box->deleteLater();
    m_box = new CustomMessageBox(CustomMessageBox::Information, tr("导入中..."), tr("导入中..."), 0, parent);
    // Application-modal: nothing else may change the library while the
    // import waits for the cloud.
    m_box->setWindowModality(Qt::ApplicationModal);
    m_box->setProgressVisible(true);
    m_box->setProgress(0, 100);
    m_box->show();
}

void ImportExportManager::closeProgressBox()
{
    if (!m_box)
        return;
    m_box->accept();
    m_box->deleteLater();
    m_box.clear();
}

// --- The import

ImportExportManager::OperationResult ImportExportManager::importData(const ImportOptions &options, QWidget *window)
{
    // The import's waits run the event loop: the window may close (and be
    // deleted) meanwhile.
    const QPointer<QWidget> parent(window);
    if (importRunning()) {
        // Started inside a wait of the running import: it would share its
        // note, its hold on the sync and the store's write-back.
        OperationResult refused;
        refused.message = tr("另一个导入正在进行，请等它结束后再导入");
        qWarning().noquote() << "ImportExportManager::importData - refused, another import runs:" << options.filePath;
        return refused;
    }
    const RunningImport running;
    m_result = OperationResult();
    m_notices.clear();
    m_batchSizes.clear();
    if (!QFileInfo::exists(options.filePath)) {
        m_result.message = tr("文件不存在：%1").arg(options.filePath);
        return m_result;
    }
    const QString format = detectFileType(options.filePath);
    if (format == QLatin1String("unknown")) {
        m_result.message = tr("不支持的文件格式：%1").arg(QFileInfo(options.filePath).suffix());
        return m_result;
    }
    showProgressBox(parent);
    m_preflight = format == QLatin1String("xlsx");
    m_result = OperationResult();
    qInfo() << "ImportExportManager::importData - START format=" << format << "overwrite=" << options.overwrite;

    // A signed-out import reads nothing into the store: ask first, so a
    // backup's pictures are not even restored.
    if (!ImportAccount::current().loggedIn) {
        m_result.message = tr("导入需要先登录云端账号，当前文件仅完成解析，未写入本地");
        finish(parent);
        return m_result;
    }

    // From here on the file may reach the cloud (a backup's pictures reach
    // the image store already while it is read): the note of the running
    // import tells a later start if this one is cut off.
    m_readerSkips.clear();
    m_completed = false;
    m_cloudTook = false;
    m_unanswered = false;
    m_quitting = false;
    const QString notePath = ImportRunRecord::pathFor(m_database);
    m_run.begin(notePath, options.filePath, options.overwrite);
    if (!awaitFirstNote(notePath, parent))
        return m_result;
    m_categories = QJsonArray();
    m_scripts = ImportScripts();
    m_phrases = QJsonArray();
    auto progress = [this](int current, int total, const QString &text) { reportProgress(current, total, text); };
    bool parsed = false;
    QString parseMessage;
    QStringList parseErrors;
    // A backup's pictures reach the image store while it is read; those that
    // were not there before go again when nothing of the import arrives.
    QStringList images;
    QSet<QString> picturesBefore;
    auto dropAddedPictures = [&] {
        QStringList added;
        for (const QString &name : std::as_const(images))
            if (!picturesBefore.contains(name))
                added << name;
        if (!added.isEmpty() && ImageFileManager::instance())
            ImageFileManager::instance()->deleteImages(added);
    };
    if (format == QLatin1String("tivra")) {
        if (ImageFileManager *store = ImageFileManager::instance()) {
            const QStringList names = QDir(store->getImageDirectory()).entryList(QDir::Files);
            picturesBefore = QSet<QString>(names.cbegin(), names.cend());
        }
        TivraBackupHandler reader(m_database);
        reader.setProgressCallback(progress);
        TivraBackupHandler::ImportOptions request;
        request.filePath = options.filePath;
        request.categoriesOut = &m_categories;
        request.scriptRecordsOut = &m_scripts;
        request.phrasesOut = &m_phrases;
        request.importedImagesOut = &images;
        const BackupOperationResult r = reader.importBackup(request);
        parsed = r.success;
        parseMessage = r.message;
        parseErrors = r.errors;
        m_result.images = r.imageCount;
    } else {
        XLSXImporter reader(m_database);
        reader.setProgressCallback(progress);
        XLSXImporter::ImportRequest request;
        request.filePath = options.filePath;
        request.overwrite = options.overwrite;
        request.categoriesOut = &m_categories;
        request.scriptRecordsOut = &m_scripts;
        request.phrasesOut = &m_phrases;
        const XLSXImporter::ProgressInfo r = reader.importFile(request);
        parsed = r.success;
        parseMessage = r.message;
        parseErrors = r.errors;
    }
    if (!parsed) {
        m_result.message = parseMessage.isEmpty() ? tr("文件读取失败") : parseMessage;
        m_result.errors = parseErrors;
        dropAddedPictures();
        finish(parent);
        return m_result;
    }
    // What the reader left out of a file it could read goes into the result.
    m_readerSkips = parseErrors;

    runImportGuarded(m_categories, std::move(m_scripts), m_phrases, options.overwrite, parent);
    if (!m_result.success && !m_result.partial)
        dropAddedPictures();
    return m_result;
}

bool ImportExportManager::awaitFirstNote(const QString &notePath, const QPointer<QWidget> &parent)
{
    QMetaObject::Connection closed;
    const auto slow = [&](bool waiting) {
        emit waitingForDisk(waiting);
        if (!m_box)
            return;
        if (waiting) {
            m_box->setProgressVisible(false);
            m_box->setText(tr("正在等待磁盘写入导入记录……\n磁盘较慢，写入完成后导入会自动开始；也可以取消这次导入。"));
            m_box->setStandardButtons(QMessageBox::Cancel);
            m_box->setButtonText(QMessageBox::Cancel, tr("取消导入"));
            // The button, Escape or the title bar: each closes the box.
            closed = connect(m_box.data(), &QDialog::finished, this, &ImportExportManager::cancelWaitForDisk);
        } else {
            disconnect(closed);
            m_box->setStandardButtons(0);
            m_box->setProgressVisible(true);
        }
    };
    QString error;
    // User input reaches the application-modal box only; without a box none.
    switch (m_run.waitForNote(&error, slow, m_box != nullptr)) {
    case ImportRunRecord::NoteWait::OnDisk:
        // Timers and replies ran during the wait: the import goes on only in
        // the account it was started in, still signed in.
        if (ImportAccount::current().loggedIn && ImportRunRecord::pathFor(m_database) == notePath)
            return true;
        m_result.message = tr("导入已取消：等待磁盘期间账号已退出或切换，文件中的内容均未导入");
        break;
    case ImportRunRecord::NoteWait::Failed:
        m_result.message = tr("无法记录正在进行的导入：%1\n原因：%2\n导入未开始，请检查磁盘空间和权限后重试。")
                               .arg(QDir::toNativeSeparators(notePath), error);
        break;
    case ImportRunRecord::NoteWait::Cancelled:
        m_result.message = tr("导入已取消：文件中的内容均未导入");
        break;
    case ImportRunRecord::NoteWait::Quitting:
        m_result.message = tr("导入已中断：程序正在退出");
        break;
    }
    // Nothing of the file was read: the note of this import goes with it.
    finish(parent);
    return false;
}

void ImportExportManager::cancelWaitForDisk()
{
    m_run.cancelWait();
}

ImportExportManager::OperationResult ImportExportManager::importRecords(const QJsonArray &categories,
                                                                        const QJsonArray &scripts,
                                                                        const QJsonArray &phrases, bool overwrite,
                                                                        QWidget *window)
{
    const QPointer<QWidget> parent(window);
    if (importRunning()) {
        OperationResult refused;
        refused.message = tr("另一个导入正在进行，请等它结束后再导入");
        return refused;
    }
    const RunningImport running;
    runImportGuarded(categories, importscripts::fromJson(scripts), phrases, overwrite, parent);
    return m_result;
}

void ImportExportManager::runImport(const QJsonArray &categories, ImportScripts scripts, const QJsonArray &phrases,
                                    bool overwrite, const QPointer<QWidget> &parent)
{
    const int restoredImages = m_result.images;
    m_result = OperationResult();
    m_notices.clear();
    m_batchSizes.clear();
    if (!ImportAccount::current().loggedIn) {
        m_result.message = tr("导入需要先登录云端账号，当前文件仅完成解析，未写入本地");
        finish(parent);
        return;
    }
    m_categories = categories;
    m_scripts = std::move(scripts);
    m_phrases = phrases;
    for (int i = 0; i < m_categories.size(); ++i) {
        keepResponsive();
        QJsonObject o = m_categories.at(i).toObject();
        o.insert(QStringLiteral("overwrite"), overwrite);
        m_categories.replace(i, o);
    }
    // The scripts carry it in their requests.
    m_overwrite = overwrite;
    leaveOutOversizedScripts();

    if (m_preflight) {
        dedupeImportedScripts(m_notices);
        reportProgress(42, 100, tr("正在执行导入预校验..."));
        QStringList errors;
        if (!runPreflightChecks(errors)) {
            UniqueLines all(errors);
            all.append(m_readerSkips);
            m_result.errors = all.take();
            m_result.message = tr("Excel/CSV 导入预校验失败，本次未执行任何云端写入") + tr("\n首个问题：%1").arg(errors.first());
            finish(parent);
            return;
        }
    }
    qInfo() << "ImportExportManager::importRecords - restored images:" << restoredImages;
    if (m_run.active())
        m_run.setTotals(int(m_categories.size()), int(m_scripts.size()), int(m_phrases.size()));
    reportProgress(45, 100, tr("正在准备云端导入..."));
    runCloudPhase();
    finish(parent);
}

void ImportExportManager::runImportGuarded(const QJsonArray &categories, ImportScripts scripts,
                                           const QJsonArray &phrases, bool overwrite, const QPointer<QWidget> &parent)
{
    try {
        runImport(categories, std::move(scripts), phrases, overwrite, parent);
    } catch (const std::exception &e) {
        // The records that waited in the temporary file could not be read
        // back: the import stops there; the note tells the next start when
        // anything had reached the cloud.
        qCritical() << "ImportExportManager: import stopped:" << e.what();
        QString unflushed;
        const bool wrote = m_local && closeLocalStore(&unflushed);
        m_result.success = false;
        m_result.partial = wrote;
        m_result.message = tr("导入中断：无法读回导入的临时文件（%1），请检查磁盘后重新导入同一文件，已导入的内容不会重复。")
                               .arg(QString::fromLocal8Bit(e.what()));
        finish(parent);
    }
}

void ImportExportManager::finish(const QPointer<QWidget> &parent)
{
    if (m_result.success && m_result.message.isEmpty())
        m_result.message = tr("导入完成：%1").arg(arrivedCounts());
    if ((m_result.success || m_result.partial) && !m_notices.isEmpty())
        m_result.message += tr("\n\n已自动处理重复项：\n%1").arg(listedLines(m_notices, QStringLiteral("\n\n")));
    if (!m_result.success && m_result.message.isEmpty() && !m_result.errors.isEmpty())
        m_result.message = m_result.errors.first();
    m_readerSkips.clear();
    // The note goes when the import completed, or when it ended before
    // anything of the file could have reached the cloud and it continued no
    // earlier import; else the next start offers the file again.
    if (m_completed || (!m_run.continues() && !m_cloudTook && !m_unanswered && !m_result.partial))
        m_run.end();
    else
        m_run.keep();
    closeProgressBox();
    emit operationCompleted(m_result);
    if (!m_result.success && m_showBoxes && !m_result.message.trimmed().isEmpty()) {
        if (m_result.partial)
            CustomMessageBox::warning(parent.data(), tr("导入未全部完成"), m_result.message);
        else
            CustomMessageBox::critical(parent.data(), tr("导入失败"), m_result.message);
    }
}

QString ImportExportManager::arrivedCounts() const
{
    QString text = ImportExportTexts::counts(m_result.categories, m_result.scripts, m_result.frequentPhrases);
    if (m_result.categoriesKnown + m_result.scriptsKnown + m_result.phrasesKnown > 0)
        text += tr("（另有 %1已在库中，已合并）")
                    .arg(ImportExportTexts::counts(m_result.categoriesKnown, m_result.scriptsKnown,
                                                   m_result.phrasesKnown));
    return text;
}

// Rows of the file that the cloud stored as one script.
QString ImportExportManager::mergedScriptsNotice(const QString &label, const QList<int> &sourceRows)
{
    QStringList rows;
    for (int row : sourceRows)
        if (row >= 1)
            rows << QString::number(row);
    if (rows.size() < sourceRows.size())
        return tr("文件中有 %1 条相同的话术，已合并为一条：%2").arg(sourceRows.size()).arg(label);
    return tr("第%1行的话术相同，已合并为一条：%2").arg(rows.join(ImportExportTexts::listSeparator()), label);
}

ImportExportManager::ImportExportManager(DatabaseManager *database, QObject *parent)
    : QObject(parent)
    , m_database(database)
{
    qRegisterMetaType<ImportExportManager::OperationResult>("ImportExportManager::OperationResult");
}

ImportExportManager::~ImportExportManager()
{
    if (m_box)
        m_box->deleteLater();
    m_local.reset();
    releaseOnWorker(m_categories, m_scripts, m_phrases, m_acceptedCategories, m_acceptedScripts, m_acceptedPhrases,
                    m_tempScriptMap);
}
