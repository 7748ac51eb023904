#include "importexport/ImportExportManager.h"

#include "cloud/ApiManager.h"
#include "core/CustomMessageBox.h"
#include "importexport/ImportAccount.h"
#include "importexport/ImportExportTexts.h"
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

QString lowerTrimmed(const QString &text)
{
    return text.trimmed().toLower();
}

int intOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toVariant().toInt();
}

QString textOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

QString rowText(const QJsonObject &o)
{
    const int row = intOf(o, "source_row");
    return row >= 1 ? QString::number(row) : ImportExportManager::tr("未知");
}

QString rowSuffix(int row)
{
    return row >= 1 ? ImportExportManager::tr("（第%1行）").arg(row) : QString();
}

QString rowSuffix(const QJsonObject &o)
{
    return rowSuffix(intOf(o, "source_row"));
}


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

// --- Reading and de-duplication

// A script larger than the cloud stores would be refused there, after what
// came before it arrived: it is left out before anything is sent, and named
// with its category. (The workbook readers leave such rows out as they read,
// naming their rows; this takes the backup's records and any others.)
void ImportExportManager::leaveOutOversizedScripts()
{
    const QMap<int, QJsonObject> byId = categoriesById();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_scripts.size(); ++i) {
        keepResponsive();
        const ImportScript &s = m_scripts.at(i);
        const QString title = s.title.trimmed();
        const QString why = ScriptLimits::refusal(title, s.plainContent);
        if (!why.isEmpty()) {
            m_readerSkips << XLSXImporter::leftOutScript(why, textOf(byId.value(s.categoryId), "name").trimmed(), title,
                                                         s.plainContent);
            continue;
        }
        if (kept != i)
            m_scripts[kept] = std::move(m_scripts[i]);
        ++kept;
    }
    m_scripts.truncate(kept);
}

QString ImportExportManager::groupKeyOfCategory(const QJsonObject &category) const
{
    return QStringLiteral("%1|%2").arg(lowerTrimmed(textOf(category, "group_name"))).arg(intOf(category, "group_cloud_id"));
}

QMap<int, QJsonObject> ImportExportManager::categoriesById() const
{
    QMap<int, QJsonObject> byId;
    for (const QJsonValue &v : m_categories)
        byId.insert(intOf(v.toObject(), "id"), v.toObject());
    return byId;
}

QString ImportExportManager::groupKeyOfScript(const ImportScript &script, const QMap<int, QJsonObject> &byId) const
{
    return groupKeyOfCategory(byId.value(script.categoryId));
}

QStringList ImportExportManager::collectImportGroupKeys() const
{
    UniqueLines keys;
    for (const QJsonValue &v : m_categories) {
        keepResponsive();
        keys.append(groupKeyOfCategory(v.toObject()));
    }
    const QMap<int, QJsonObject> byId = categoriesById();
    for (const ImportScript &s : m_scripts) {
        keepResponsive();
        keys.append(groupKeyOfScript(s, byId));
    }
    return keys.take();
}

void ImportExportManager::dedupeImportedScripts(QStringList &notices)
{
    notices.clear();
    if (m_scripts.isEmpty())
        return;
    const QMap<int, QJsonObject> byId = categoriesById();
    struct Seen {
        qsizetype kept; // index in m_scripts once the duplicates are out
        QList<int> rows;
        QString label;
        QString content;      // the kept record's text
        bool differs = false; // a dropped record's text was another
    };
    QMap<QString, Seen> seen;
    // The kept records move to the front of the list, in their order.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_scripts.size(); ++i) {
        keepResponsive();
        const ImportScript &s = m_scripts.at(i);
        const int cloudId = s.cloudId;
        const int row = s.sourceRow;
        QString key;
        QString label;
        bool keep = false;
        if (cloudId >= 1) {
            key = QStringLiteral("cloud:%1").arg(cloudId);
            label = tr("话术云端ID：%1").arg(cloudId);
        } else {
            const QString title = s.title.trimmed();
            if (title.isEmpty()) {
                keep = true;
            } else {
                const QJsonObject category = byId.value(s.categoryId);
                const int reference = intOf(category, "cloud_id") >= 1 ? intOf(category, "cloud_id") : -s.categoryId;
                // Told apart by category, title and type, which the notice
                // names: no line of its own.
                key = QStringLiteral("match:%1|%2|%3").arg(reference).arg(title.toLower()).arg(s.itemType);
            }
        }
        if (!keep) {
            auto it = seen.find(key);
            if (it == seen.end()) {
                seen.insert(key, Seen{kept, {row}, label, s.plainContent});
                keep = true;
            } else {
                it->rows.append(row); // sorted and made unique below
                it->differs = it->differs || s.plainContent != it->content;
            }
        }
        if (keep) {
            if (kept != i)
                m_scripts[kept] = std::move(m_scripts[i]);
            ++kept;
        }
    }
    m_scripts.truncate(kept);
    for (auto it = seen.begin(); it != seen.end(); ++it) {
        keepResponsive();
        std::sort(it->rows.begin(), it->rows.end());
        it->rows.erase(std::unique(it->rows.begin(), it->rows.end()), it->rows.end());
        if (it->rows.size() < 2)
            continue;
        QStringList rows;
        for (int r : it->rows)
            rows << (r >= 1 ? QString::number(r) : tr("未知"));
        const ImportScript &first = m_scripts.at(it->kept);
        const QJsonObject category = byId.value(first.categoryId);
        const QString group = textOf(category, "group_name").trimmed();
        QStringList lines{tr("检测到重复的话术记录，已自动保留第一条并跳过后续重复行。")};
        if (!it->label.isEmpty())
            lines << it->label;
        lines << tr("行号：%1\n保留：第%2行\n一级分组：%3\n分类：%4\n话术标题：%5\n类型：%6")
                     .arg(tr("第%1行").arg(rows.join(ImportExportTexts::listSeparator())),
                          it->rows.first() >= 1 ? QString::number(it->rows.first()) : tr("未知"),
                          group.isEmpty() ? tr("未填写") : group, textOf(category, "name").trimmed(),
                          first.title.trimmed(), first.itemType == 1 ? tr("书签") : tr("话术"));
        notices << lines.join(QLatin1Char('\n'));
        if (it->differs)
            notices.last() += tr("\n注意：这些行的话术内容不同，只导入了第%1行的内容，其他行的内容未导入。")
                                  .arg(it->rows.first() >= 1 ? QString::number(it->rows.first()) : tr("未知"));
    }
    releaseOnWorker(seen);
}

bool ImportExportManager::runPreflightChecks(QStringList &errors) const
{
    errors.clear();
    UniqueLines found;
    QMap<int, QJsonObject> registered;
    QMap<QString, QString> matchKeys;
    QMap<int, QString> categoryCloudIds;
    for (const QJsonValue &v : m_categories) {
        const QJsonObject c = v.toObject();
        const int id = intOf(c, "id");
        const QString name = textOf(c, "name").trimmed();
        const QString group = textOf(c, "group_name").trimmed();
        const QString label = (group.isEmpty() ? name : QStringLiteral("%1 / %2").arg(group, name)) + rowSuffix(c);
        if (id < 1) {
            found.append(tr("分类缺少有效的临时ID：%1").arg(label));
            continue;
        }
        if (name.isEmpty()) {
            found.append(tr("存在分类名称为空的记录（临时ID：%1）%2").arg(id).arg(rowSuffix(c)));
            continue;
        }
        if (registered.contains(id)) {
            found.append(tr("文件内存在重复的分类临时ID：%1（第%2行 / 第%3行）")
                                     .arg(id)
                                     .arg(rowText(registered.value(id)), rowText(c)));
            continue;
        }
        registered.insert(id, c);
        const int cloudId = intOf(c, "cloud_id");
        if (cloudId < 1) {
            // A new category is told apart by its group: the group's cloud
            // id, or for a group that is new as well its name, so that equal
            // category names under two new groups are two categories.
            const int groupCloudId = intOf(c, "group_cloud_id");
            const QString groupKey = groupCloudId >= 1 ? QStringLiteral("c%1").arg(groupCloudId)
                                                       : QStringLiteral("n") + group.toLower();
            const QString key = groupKey + QChar(0x1E) + name.toLower();
            if (matchKeys.contains(key))
                found.append(tr("文件内存在重复的分类匹配键：%1 / %2").arg(matchKeys.value(key), label));
            else
                matchKeys.insert(key, label);
        } else if (categoryCloudIds.contains(cloudId)) {
            found.append(tr("文件内存在重复的分类云端ID：%1（%2 / %3）").arg(cloudId).arg(categoryCloudIds.value(cloudId), label));
        } else {
            categoryCloudIds.insert(cloudId, label);
        }
    }

    QMap<int, QString> scriptCloudIds;
    for (const ImportScript &s : m_scripts) {
        keepResponsive();
        const int id = s.id;
        const QString title = s.title.trimmed();
        if (id < 1) {
            found.append(title.isEmpty() ? tr("存在话术缺少有效的临时ID") : tr("存在话术缺少有效的临时ID：%1").arg(title));
            continue;
        }
        const QString name = title.isEmpty() ? tr("临时ID %1").arg(id) : title;
        const int type = s.itemType;
        if (type != 0 && type != 1)
            found.append(tr("话术类型无效：%1（临时ID：%2）").arg(name).arg(id));
        if (!registered.contains(s.categoryId)) {
            found.append(tr("话术引用的分类不存在：%1（分类临时ID：%2）").arg(name).arg(s.categoryId));
            continue;
        }
        const QString label = QStringLiteral("%1 [%2]").arg(title, type == 1 ? tr("书签") : tr("话术")) + rowSuffix(s.sourceRow);
        const int cloudId = s.cloudId;
        if (cloudId >= 1) {
            if (scriptCloudIds.contains(cloudId))
                found.append(tr("文件内存在重复的话术云端ID：%1（%2 / %3）").arg(cloudId).arg(scriptCloudIds.value(cloudId), label));
            else
                scriptCloudIds.insert(cloudId, label);
        }
        const QString images = s.shared->imageFiles.trimmed();
        if (images.isEmpty())
            continue;
        ImageFileManager *store = ImageFileManager::instance();
        // A picture is told by the script that shows it: category/title.
        const QString owner = textOf(registered.value(s.categoryId), "name").trimmed() + QLatin1Char('/') + label;
        for (const QString &part : images.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QString file = part.trimmed();
            if (file.isEmpty())
                continue;
            if (!isSafeImageName(file))
                found.append(tr("话术引用的图片名称不合法，已拒绝：%1（图片：%2）").arg(owner, file.left(120)));
            else if (!store || !store->imageExists(file))
                found.append(tr("话术引用的图片不存在：%1（图片：%2）").arg(owner, file));
        }
    }

    QSet<QString> contents;
    QMap<int, QString> phraseCloudIds;
    for (const QJsonValue &v : m_phrases) {
        const QJsonObject p = v.toObject();
        const QString content = textOf(p, "content").trimmed();
        const QString label = content + rowSuffix(p);
        if (content.isEmpty()) {
            found.append(tr("存在内容为空的常用短语%1").arg(rowSuffix(p)));
            continue;
        }
        if (content.toUcs4().size() > kPhraseMaxLength)
            found.append(tr("常用短语超过 %1 字上限：%2").arg(kPhraseMaxLength).arg(label));
        if (contents.contains(content))
            found.append(tr("文件内存在重复的常用短语：%1").arg(label));
        contents.insert(content);
        const int cloudId = intOf(p, "cloud_id");
        if (cloudId >= 1) {
            if (phraseCloudIds.contains(cloudId))
                found.append(tr("文件内存在重复的常用短语云端ID：%1（%2 / %3）").arg(cloudId).arg(phraseCloudIds.value(cloudId), label));
            else
                phraseCloudIds.insert(cloudId, label);
        }
    }
    errors = found.take();
    return errors.isEmpty();
}

// --- Local write-back

// The store's side of an import (a namespace of its own: the manager's
// LocalStore holds them).
namespace importwriteback {

// The write-back of one table, keyed by cloud id: its rows' cloud ids are
// read once, and the insert and the update are prepared once and reused for
// every record. An update keeps what the reply does not carry: a column of
// keepWhenEmpty keeps its value when the record's is null or empty.
class CloudKeyedWriter
{
public:
    CloudKeyedWriter(QSqlDatabase db, const char *table, const QStringList &columns, const QStringList &keepWhenEmpty)
        : m_db(db)
        , m_table(QLatin1String(table))
        , m_columns(columns)
        , m_keep(keepWhenEmpty)
        , m_insert(db)
        , m_update(db)
    {
    }

    bool prepare(QString *error)
    {
        QSqlQuery rows(m_db);
        rows.setForwardOnly(true);
        if (!rows.exec(QStringLiteral("SELECT cloud_id, id FROM %1 ORDER BY id").arg(m_table))) {
            *error = rows.lastError().text();
            return false;
        }
        while (rows.next()) {
            m_before.insert(rows.value(1).toInt());
            if (rows.value(0).isNull())
                continue;
            const int cloudId = rows.value(0).toInt();
            if (!m_byCloudId.contains(cloudId))
                m_byCloudId.insert(cloudId, rows.value(1).toInt());
        }
        QStringList marks;
        QStringList sets;
        for (const QString &column : m_columns) {
            marks << QStringLiteral("?");
            sets << (m_keep.contains(column) ? QStringLiteral("%1 = COALESCE(NULLIF(?, ''), %1)").arg(column)
                                             : QStringLiteral("%1 = ?").arg(column));
        }
        marks << QStringLiteral("?");
        if (!m_insert.prepare(QStringLiteral("INSERT INTO %1 (%2, cloud_id) VALUES (%3)")
                                  .arg(m_table, m_columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))))
            || !m_update.prepare(
                QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(m_table, sets.join(QStringLiteral(", "))))) {
            *error = m_insert.lastError().isValid() ? m_insert.lastError().text() : m_update.lastError().text();
            return false;
        }
        return true;
    }

    // The local row of a cloud id, 0 when there is none.
    int localId(int cloudId) const { return m_byCloudId.value(cloudId, 0); }
    // Whether a local row was in the table before this write-back.
    bool existedBefore(int localId) const { return m_before.contains(localId); }
    // The indexes of a whole table go on a pool thread (freeing them is
    // work in proportion to the library).
    void releaseIndexes() { releaseOnWorker(m_byCloudId, m_before); }

    bool write(int cloudId, const QVariantList &values, int *localId, QString *error)
    {
        int found = m_byCloudId.value(cloudId, 0);
        if (found > 0) {
            if (!run(m_update, values, found, error))
                return false;
            // A row deleted meanwhile is written anew.
            if (m_update.numRowsAffected() == 0)
                found = 0;
        }
        if (found <= 0) {
            if (!run(m_insert, values, cloudId, error))
                return false;
            found = m_insert.lastInsertId().toInt();
            m_byCloudId.insert(cloudId, found);
        }
        if (localId)
            *localId = found;
        return true;
    }

private:
    static bool run(QSqlQuery &q, const QVariantList &values, int last, QString *error)
    {
        int i = 0;
        for (const QVariant &v : values)
            q.bindValue(i++, v);
        q.bindValue(i, last);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        return true;
    }


private:
    QSqlDatabase m_db;
    QString m_table;
    QStringList m_columns;
    QStringList m_keep;
    QSqlQuery m_insert;
    QSqlQuery m_update;
    QHash<int, int> m_byCloudId;
    QSet<int> m_before; // the rows before the write-back
};

// The commit of a write-back of 100,000 rows would also flush the store's
// log to the disk and copy it into the store file (SQLite's checkpoint):
// a second and more of disk work in one call on the GUI thread. While the
// write-back runs, the main connection leaves both to the checkpoint that
// flush() runs on a pool thread after the commit; the connection's own
// settings come back once that is done. Stores not in WAL mode are left as
// they are.
class DeferredFlush
{
public:
    explicit DeferredFlush(QSqlDatabase db)
        : m_db(db)
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode")) || !q.next()
            || q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            return;
        if (!q.exec(QStringLiteral("PRAGMA synchronous")) || !q.next())
            return;
        m_synchronous = q.value(0).toInt();
        if (!q.exec(QStringLiteral("PRAGMA wal_autocheckpoint")) || !q.next())
            return;
        m_autoCheckpoint = q.value(0).toInt();
        m_active = true;
        // Outside a transaction: SQLite refuses the first inside one.
        if (!q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"))
            || !q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")))
            qWarning().noquote() << "ImportExportManager - deferred flush not set:" << q.lastError().text();
    }
    ~DeferredFlush() { flush(); }
    DeferredFlush(const DeferredFlush &) = delete;
    DeferredFlush &operator=(const DeferredFlush &) = delete;

    // After the commit (or the rollback): the log is flushed and copied into
    // the store by a connection of a pool thread, then the settings return.
    // `tick` runs every half second of the wait. A checkpoint that cannot
    // copy the whole log (a reader still holds an older state of the store)
    // may not flush it either: the log file itself goes to the disk then,
    // through `flushFile` (flushToDisk when not given). Empty once the commit
    // is on the disk, else why it may not be.
    QString flush(const std::function<void()> &tick = {},
                  const std::function<QString(const QString &)> &flushFile = {})
    {
        if (!m_active)
            return QString();
        m_active = false;
        const QString master = m_db.connectionName();
        const QString log = m_db.databaseName() + QStringLiteral("-wal");
        const std::function<QString(const QString &)> flushLog =
            flushFile ? flushFile : [](const QString &path) { return flushToDisk(path); };
        const QString failed = waitForWorker([master, log, flushLog]() -> QString {
            QSqlDatabase worker;
            if (DatabaseWorkerConnection::acquire(master, worker)) {
                QSqlQuery q(worker);
                // busy, frames in the log, frames copied into the store
                if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) || !q.next())
                    qWarning().noquote() << "ImportExportManager - checkpoint after the write-back failed:"
                                         << q.lastError().text();
                else if (q.value(0).toInt() == 0 && q.value(2).toInt() >= q.value(1).toInt())
                    return QString();
            }
            return flushLog(log);
        }, tick);
        if (!failed.isEmpty())
            qWarning().noquote() << "ImportExportManager - the write-back's log is not flushed:" << failed;
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("PRAGMA synchronous = %1").arg(m_synchronous))
            || !q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(m_autoCheckpoint)))
            qWarning().noquote() << "ImportExportManager - store settings not restored:" << q.lastError().text();
        return failed;
    }

private:
    QSqlDatabase m_db;
    bool m_active = false;
    int m_synchronous = 2;
    int m_autoCheckpoint = 1000;
};

} // namespace importwriteback

using importwriteback::CloudKeyedWriter;
using importwriteback::DeferredFlush;

// The store's side of one import: the writers of the four tables, prepared
// once, what each record's cloud id found, and what the counts told at the
// end are made of.
class ImportExportManager::LocalStore
{
public:
    explicit LocalStore(QSqlDatabase db)
        : flush(db)
        , groups(db, "category_groups",
                 {QStringLiteral("name"), QStringLiteral("color"), QStringLiteral("sort_order"),
                  QStringLiteral("team_id"), QStringLiteral("created_at"), QStringLiteral("updated_at")},
                 keep())
        , categoryRows(db, "categories",
                       {QStringLiteral("name"), QStringLiteral("color"), QStringLiteral("group_id"),
                        QStringLiteral("sort_order"), QStringLiteral("team_id"), QStringLiteral("created_at"),
                        QStringLiteral("updated_at")},
                       keep())
        , scriptRows(db, "scripts",
                     {QStringLiteral("category_id"), QStringLiteral("title"), QStringLiteral("plain_content"),
                      QStringLiteral("json_data"), QStringLiteral("image_files"), QStringLiteral("color"),
                      QStringLiteral("text_color"), QStringLiteral("sort_order"), QStringLiteral("item_type"),
                      QStringLiteral("hotkey"), QStringLiteral("match_keywords"), QStringLiteral("attachment_file"),
                      QStringLiteral("cloud_category_id"), QStringLiteral("team_id"), QStringLiteral("created_at"),
                      QStringLiteral("updated_at")},
                     keep())
        , phraseRows(db, "frequent_phrases",
                     {QStringLiteral("content"), QStringLiteral("sort_order"), QStringLiteral("created_at"),
                      QStringLiteral("updated_at")},
                     keep())
        , byContent(db)
        , drop(db)
    {
    }

    static QStringList keep()
    {
        return {QStringLiteral("created_at"), QStringLiteral("updated_at"), QStringLiteral("color")};
    }

    bool prepare(QString *error)
    {
        for (CloudKeyedWriter *w : {&groups, &categoryRows, &scriptRows, &phraseRows})
            if (!w->prepare(error))
                return false;
        return byContent.prepare(QStringLiteral(
                   "SELECT id FROM frequent_phrases WHERE content = ? AND (cloud_id IS NULL OR cloud_id <> ?)"))
               && drop.prepare(QStringLiteral("DELETE FROM frequent_phrases WHERE id = ?"));
    }

    // A script row of the file stored under a cloud id: the first such row
    // is remembered by its label and row; rows after it make a merge to tell.
    struct StoredScript
    {
        QString label;
        QList<int> rows; // of the rows after the first, when there are any
        int firstRow = 0;
        int count = 0;
    };

    DeferredFlush flush;
    CloudKeyedWriter groups;
    CloudKeyedWriter categoryRows;
    CloudKeyedWriter scriptRows;
    CloudKeyedWriter phraseRows;
    QSqlQuery byContent;
    QSqlQuery drop;
    bool wrote = false; // a piece is in the store
    QMap<int, int> localGroupByCloud;
    QHash<int, int> localCategoryByCloud;
    QSet<int> categories;
    QHash<int, StoredScript> scripts; // by cloud id
    QSet<int> knownScripts;           // of these, the cloud ids of rows the library held before
    QSet<int> phrases;
    QSet<int> knownPhrases; // of these, the cloud ids of texts the library held before
};

bool ImportExportManager::openLocalStore(QString *error)
{
    m_local = std::make_unique<LocalStore>(m_database->database());
    m_localError.clear();
    QString why;
    if (!m_local->prepare(&why)) {
        m_local.reset();
        *error = tr("本地写入失败：%1").arg(why);
        return false;
    }
    return true;
}

bool ImportExportManager::storeAccepted()
{
    if (!m_localError.isEmpty() || !m_local) {
        m_result.success = false;
        return false;
    }
    if (m_acceptedCategories.isEmpty() && m_acceptedScripts.isEmpty() && m_acceptedPhrases.isEmpty())
        return true;
    QElapsedTimer spent;
    spent.start();
    // (The note need not be waited for here: what the store takes the cloud
    // has, and every request waits for the note that covers it.)
    LocalStore &local = *m_local;
    QSqlDatabase db = m_database->database();
    const auto done = [&] {
        m_acceptedCategories.clear();
        m_acceptedScripts.clear();
        m_acceptedPhrases.clear();
        m_times.writeBackMs += spent.elapsed();
    };
    // One piece, one transaction. Between records the event loop runs (the
    // window repaints) with user input held back; the library sync is held
    // for the whole import, so no other writer joins it.
    const auto fail = [&](const QString &text) {
        db.rollback();
        m_localError = text;
        m_result.success = false;
        done();
        return false;
    };
    if (!db.transaction()) {
        m_localError = tr("本地写入失败：%1").arg(db.lastError().text());
        m_result.success = false;
        done();
        return false;
    }
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    auto teamValue = [](const QJsonValue &v) {
        return v.toVariant().toInt() > 0 ? QVariant(v.toVariant().toInt()) : QVariant(QMetaType::fromType<int>());
    };
    auto stampOr = [&now](const QJsonObject &o, const char *key) {
        const QString text = textOf(o, key);
        return text.isEmpty() ? now : text;
    };
    QString dbError;
    for (const QJsonObject &item : std::as_const(m_acceptedCategories)) {
        keepResponsive();
        const int groupCloudId = intOf(item, "group_cloud_id");
        int localGroup = 0;
        if (groupCloudId >= 1) {
            if (!local.localGroupByCloud.contains(groupCloudId)) {
                if (!local.groups.write(groupCloudId,
                                        {textOf(item, "group_name"), textOf(item, "group_color"),
                                         qMax(1, intOf(item, "group_sort_order")),
                                         teamValue(item.value(QStringLiteral("team_id"))),
                                         stampOr(item, "group_created_at"), stampOr(item, "group_updated_at")},
                                        &localGroup, &dbError))
                    return fail(tr("本地写入一级分组失败：%1").arg(textOf(item, "group_name")));
                local.localGroupByCloud.insert(groupCloudId, localGroup);
            }
            localGroup = local.localGroupByCloud.value(groupCloudId);
        }
        int localCategory = 0;
        if (!local.categoryRows.write(intOf(item, "cloud_id"),
                                      {textOf(item, "name"), textOf(item, "color"),
                                       localGroup >= 1 ? QVariant(localGroup) : QVariant(QMetaType::fromType<int>()),
                                       qMax(1, intOf(item, "sort_order")),
                                       teamValue(item.value(QStringLiteral("team_id"))), stampOr(item, "created_at"),
                                       stampOr(item, "updated_at")},
                                      &localCategory, &dbError))
            return fail(tr("本地写入分类失败：%1").arg(textOf(item, "name")));
        local.localCategoryByCloud.insert(intOf(item, "cloud_id"), localCategory);
        local.categories.insert(localCategory);
    }

    // The counts are of the records that exist afterwards: rows of the file
    // the cloud took as one record (it answered them with one id) count once.
    for (auto it = m_acceptedScripts.cbegin(); it != m_acceptedScripts.cend(); ++it) {
        keepResponsive();
        const QJsonObject &item = it->reply;
        const QJsonObject &source = it->source;
        const int cloudCategory = intOf(item, "cloud_category_id");
        int localCategory = local.localCategoryByCloud.value(cloudCategory);
        if (localCategory < 1)
            localCategory = local.categoryRows.localId(cloudCategory);
        if (localCategory < 1) {
            m_result.partial = true;
            m_result.errors << tr("话术本地落库失败：%1 - 未找到分类映射").arg(textOf(item, "title"));
            continue;
        }
        int localScript = 0;
        if (!local.scriptRows.write(intOf(item, "cloud_id"),
                                    {localCategory, textOf(item, "title"), textOf(source, "plain_content"),
                                     textOf(source, "json_data"), it->imageFiles, textOf(source, "color"),
                                     textOf(source, "text_color"), qMax(1, intOf(item, "sort_order")),
                                     intOf(item, "item_type"), textOf(source, "hotkey"),
                                     textOf(source, "match_keywords"), textOf(source, "attachment_file"),
                                     cloudCategory, teamValue(item.value(QStringLiteral("team_id"))),
                                     stampOr(item, "created_at"), stampOr(item, "updated_at")},
                                    &localScript, &dbError))
            return fail(tr("本地写入话术失败：%1").arg(textOf(item, "title")));
        LocalStore::StoredScript &stored = local.scripts[intOf(item, "cloud_id")];
        if (stored.count++ == 0) {
            const QString title = textOf(source, "title").trimmed();
            stored.label = title.isEmpty() ? XLSXImporter::shortLabel(textOf(source, "plain_content")) : title;
            stored.firstRow = intOf(source, "source_row");
        } else {
            stored.rows.append(intOf(source, "source_row"));
        }
        if (local.scriptRows.existedBefore(localScript))
            local.knownScripts.insert(intOf(item, "cloud_id"));
    }

    for (const QJsonObject &item : std::as_const(m_acceptedPhrases)) {
        keepResponsive();
        const QString content = textOf(item, "content").trimmed();
        local.byContent.bindValue(0, content);
        local.byContent.bindValue(1, intOf(item, "cloud_id"));
        bool known = false;
        if (local.byContent.exec() && local.byContent.next()) {
            // The same text under another id: one row of it stays.
            known = local.phraseRows.existedBefore(local.byContent.value(0).toInt());
            local.drop.bindValue(0, local.byContent.value(0));
            local.byContent.finish();
            if (!local.drop.exec())
                return fail(tr("本地写入常用短语失败：%1").arg(content));
        }
        local.byContent.finish();
        int localPhrase = 0;
        if (!local.phraseRows.write(intOf(item, "cloud_id"),
                                    {content, qMax(1, intOf(item, "sort_order")), stampOr(item, "created_at"),
                                     stampOr(item, "updated_at")},
                                    &localPhrase, &dbError))
            return fail(tr("本地写入常用短语失败：%1").arg(content));
        local.phrases.insert(intOf(item, "cloud_id"));
        if (known || local.phraseRows.existedBefore(localPhrase))
            local.knownPhrases.insert(intOf(item, "cloud_id"));
    }

    // The cloud has the records already; the next sync brings them here.
    if (m_commitCheck && !m_commitCheck())
        return fail(tr("云端导入成功，但本地数据库提交失败：%1").arg(QStringLiteral("-")));
    if (!db.commit()) {
        const QString text = db.lastError().text();
        return fail(tr("云端导入成功，但本地数据库提交失败：%1").arg(text));
    }
    local.wrote = true;
    done();
    return true;
}

bool ImportExportManager::closeLocalStore(QString *unflushed)
{
    if (!m_local)
        return false;
    // The flush of the store on a pool thread; the text counts the seconds
    // of a slow disk.
    QElapsedTimer saving;
    saving.start();
    const auto savingText = [this, &saving] {
        reportProgress(99, 100, tr("正在保存导入的数据（%1 秒）...").arg(double(saving.elapsed()) / 1000.0, 0, 'f', 1));
    };
    savingText();
    LocalStore &local = *m_local;
    *unflushed = local.flush.flush(savingText, m_logFlush);
    const bool wrote = local.wrote;
    // What the library held already is said apart: the counts are what it
    // grew by.
    m_result.categoriesKnown = int(std::count_if(local.categories.cbegin(), local.categories.cend(),
                                                 [&](int id) { return local.categoryRows.existedBefore(id); }));
    m_result.scriptsKnown = int(local.knownScripts.size());
    m_result.phrasesKnown = int(local.knownPhrases.size());
    m_result.categories = int(local.categories.size()) - m_result.categoriesKnown;
    m_result.scripts = int(local.scripts.size()) - m_result.scriptsKnown;
    m_result.frequentPhrases = int(local.phrases.size()) - m_result.phrasesKnown;
    for (const LocalStore::StoredScript &stored : std::as_const(local.scripts))
        if (stored.count > 1)
            m_notices << mergedScriptsNotice(stored.label, QList<int>{stored.firstRow} + stored.rows);
    for (CloudKeyedWriter *w : {&local.groups, &local.categoryRows, &local.scriptRows, &local.phraseRows})
        w->releaseIndexes();
    releaseOnWorker(local.scripts, local.knownScripts, local.categories, local.phrases, local.knownPhrases,
                    local.localCategoryByCloud);
    m_local.reset();
    return wrote;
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
