// The script list's processors against the devserver: the editor opened from
// the list saves cloud first and its row appears; a save that timed out and
// is saved again makes one script; refusals and bad input reach the editor as
// short messages; delete asks first; bookmark and colour edits; copying text
// and pictures to the clipboard as the program's own writes, with pictures
// only from the images folder; the preload of all categories; the bookmark
// collapse state kept per category.

#include "syncup/UploadTestSupport.h"

#include "core/AppSettings.h"
#include "library/ScriptCRUDProcessor.h"
#include "library/ScriptImageProcessor.h"
#include "library/ScriptListItem.h"
#include "library/ScriptListPrompts.h"
#include "library/ScriptManager.h"
#include "library/ScriptPreloadProcessor.h"
#include "library/ScriptSyncProcessor.h"
#include "sending/ClipboardManager.h"
#include "sending/ScriptController.h"
#include "storage/ImageFileManager.h"
#include "storage/SortManager.h"
#include "support/TestEnvironment.h"
#include "ui/editor/BookmarkDialog.h"
#include "ui/editor/ColorDialog.h"

#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

using namespace uploadtest;

namespace {

const QString kSave = QStringLiteral("/api/v1/syncs/scripts");

// Every box and tip of the list, answered without a person.
struct Prompts
{
    QList<ScriptListPrompts::Request> seen;
    int answer = QMessageBox::Yes;

    Prompts()
    {
        ScriptListPrompts::setHook([this](const ScriptListPrompts::Request &request) {
            seen << request;
            ScriptListPrompts::Answer a;
            a.button = answer;
            return a;
        });
    }
    ~Prompts() { ScriptListPrompts::setHook({}); }
    QStringList tips() const
    {
        QStringList out;
        for (const auto &r : seen) {
            if (r.kind == ScriptListPrompts::Kind::FloatingTip)
                out << r.text;
        }
        return out;
    }
};

// Runs the editor as the list does (prepared and modal) and does the work of
// the person inside it; an editor still open afterwards is cancelled.
int execEditor(QDialog *dialog, const std::function<void(QDialog *)> &work)
{
    QTimer::singleShot(0, dialog, [dialog, work]() {
        work(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    return static_cast<ScriptDialog *>(dialog)->prepareAndExec();
}

// Runs every dialog of the commands through the test's hand instead of a
// person: the script editor modally (as the list runs it) with the work done
// inside it, the other dialogs without showing them.
struct Runner
{
    enum Mode { Direct, ModalEditor };
    explicit Runner(std::function<int(QDialog *)> run, Mode mode = Direct)
    {
        ScriptCRUDProcessor::setDialogRunner([this, run, mode](QDialog *dialog) {
            ++opened;
            titles << dialog->windowTitle();
            if (mode == ModalEditor)
                return execEditor(dialog, [run](QDialog *d) { run(d); });
            return run(dialog);
        });
    }
    ~Runner() { ScriptCRUDProcessor::setDialogRunner({}); }
    int opened = 0;
    QStringList titles;
};

QString storedPicture(const QColor &colour)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return ImageFileManager::instance()->saveImageFromData(bytes, QStringLiteral("png"));
}

QLabel *editorStatus(QDialog *dialog)
{
    return dialog->findChild<QLabel *>(QStringLiteral("floatingStatusLabel"));
}

void fillEditor(QDialog *dialog, const QString &title, const QString &content)
{
    dialog->findChild<QLineEdit *>(QStringLiteral("titleLineEdit"))->setText(title);
    dialog->findChild<QTextEdit *>(QStringLiteral("contentTextEdit"))->setPlainText(content);
}

void clickSave(QDialog *dialog)
{
    dialog->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
}

} // namespace

class ScriptProcessorsTest : public QObject
{
    Q_OBJECT

    UploadRig m_rig;
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<ScriptController> m_controller;
    std::unique_ptr<SortManager> m_sort;
    ScriptManager *m_manager = nullptr;
    QWidget *m_container = nullptr;
    int m_category = 0;

    QList<int> shownIds() const
    {
        QList<int> ids;
        for (ScriptListItem *row : m_manager->scriptItems())
            ids << row->scriptId();
        return ids;
    }

    int cloudCopies(const QString &title) const
    {
        int n = 0;
        for (const QJsonValue &v : cloudList(m_rig.cloud, "scripts"))
            n += v.toObject().value("title").toString() == title ? 1 : 0;
        return n;
    }

    QJsonObject cloudScript(qint64 cloudId) const
    {
        for (const QJsonValue &v : cloudList(m_rig.cloud, "scripts")) {
            if (v.toObject().value("id").toVariant().toLongLong() == cloudId)
                return v.toObject();
        }
        return QJsonObject();
    }

    QStringList saveRequestIds() const
    {
        QStringList ids;
        for (const QJsonValue &entry : m_rig.cloud.server.requestLog()) {
            const QJsonObject o = entry.toObject();
            if (o.value("method").toString() == QLatin1String("POST") && o.value("path").toString() == kSave)
                ids << QJsonDocument::fromJson(o.value("body").toString().toUtf8())
                           .object()
                           .value("client_request_id")
                           .toString();
        }
        return ids;
    }

    QString shownTitle(int id) const
    {
        for (ScriptListItem *row : m_manager->scriptItems()) {
            if (row->scriptId() == id)
                return row->script().title;
        }
        return QString();
    }

    int firstScriptOf(int categoryId, int itemType = 0) const
    {
        return scalar("SELECT id FROM scripts WHERE category_id = ? AND item_type = ? ORDER BY sort_order, id LIMIT 1",
                      {categoryId, itemType})
            .toInt();
    }

    void showCategory(int categoryId)
    {
        m_manager->loadScripts(categoryId);
        QTRY_COMPARE(m_manager->currentCategoryId(), categoryId);
        QTRY_VERIFY(!m_manager->scriptItems().isEmpty());
    }

private slots:
    void initTestCase() { QVERIFY(m_rig.start()); }

    void init()
    {
        m_manager = nullptr;
        m_window.reset();
        m_controller.reset();
        QVERIFY(m_rig.newAccount());
        m_rig.cloud.seed(1, 2, 3);
        QVERIFY(m_rig.download());
        ImageFileManager::instance()->setCurrentUser(m_rig.cloud.userId, m_rig.cloud.username);
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
        m_controller = std::make_unique<ScriptController>(DatabaseManager::instance());
        m_controller->setSyncService(m_rig.sync.get());
        m_sort = std::make_unique<SortManager>(DatabaseManager::instance());
        m_window = std::make_unique<QMainWindow>();
        m_window->resize(420, 600);
        auto *area = new QScrollArea(m_window.get());
        area->setWidgetResizable(true);
        m_container = new QWidget;
        auto *layout = new QVBoxLayout(m_container);
        area->setWidget(m_container);
        m_window->setCentralWidget(area);
        m_manager = new ScriptManager(m_controller.get(), m_sort.get(), m_window.get(), m_window.get());
        m_manager->setScriptWidgets(area, m_container, layout);
        m_category = scalar("SELECT id FROM categories ORDER BY sort_order, id LIMIT 1").toInt();
        QVERIFY(m_category > 0);
        m_rig.cloud.server.clearRequestLog();
    }

    void cleanup()
    {
        m_rig.scripts()->setTimeScale(1.0);
        m_rig.cloud.server.clearFaults();
        ScriptCRUDProcessor::setDialogRunner({});
        m_manager = nullptr;
        m_window.reset();
    }

    // ------------------------------------------------------------ save

    // The editor opens from the list with the shown category chosen; its
    // save goes to the cloud first and the new row is shown.
    void addedScriptIsSavedAndShown()
    {
        showCategory(m_category);
        const QList<int> before = shownIds();
        Runner runner([](QDialog *dialog) {
            fillEditor(dialog, QStringLiteral("新的话术"), QStringLiteral("您好，请稍等"));
            clickSave(dialog);
            return dialog->result();
        }, Runner::ModalEditor);
        m_manager->addScript();
        QCOMPARE(runner.titles, QStringList{QStringLiteral("添加话术")});
        ScriptDialog *editor = m_manager->crudProcessor()->existingScriptDialog();
        QVERIFY(editor);
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        QCOMPARE(editor->currentCategoryId(), m_category);
        QCOMPARE(cloudCopies(QStringLiteral("新的话术")), 1);
        const int id = scalar("SELECT id FROM scripts WHERE title = ?", {QStringLiteral("新的话术")}).toInt();
        QVERIFY(id > 0);
        QVERIFY(scalar("SELECT cloud_id FROM scripts WHERE id = ?", {id}).toLongLong() > 0);
        // Placed last by its sort order, beside the rows that were there.
        QCOMPARE(shownIds(), before + QList<int>{id});
        QVERIFY(!editorStatus(editor)->text().isEmpty());
    }

    // The cloud made the script but answered too late; the agent presses
    // save again in the same editor and gets that script, not a second one.
    void saveRetriedAfterTimeOutMakesOneScript()
    {
        showCategory(m_category);
        const QString title = QStringLiteral("超时后再存");
        QStringList statuses;
        Runner runner([&](QDialog *dialog) {
            fillEditor(dialog, title, QStringLiteral("内容"));
            m_rig.scripts()->setTimeScale(0.005);
            m_rig.cloud.server.injectFault(kSave, QStringLiteral("delay"), {{"method", "POST"}, {"delay_ms", 1500}});
            clickSave(dialog);
            statuses << editorStatus(dialog)->text();
            if (dialog->result() == QDialog::Accepted)
                return dialog->result();
            // The late create lands in the cloud; the person tries again.
            if (!QTest::qWaitFor([&]() { return cloudCopies(title) == 1; }, 10000))
                return dialog->result();
            m_rig.cloud.server.clearFaults();
            m_rig.scripts()->setTimeScale(1.0);
            clickSave(dialog);
            statuses << editorStatus(dialog)->text();
            return dialog->result();
        }, Runner::ModalEditor);
        m_manager->addScript();
        QCOMPARE(statuses.value(0), QStringLiteral("网络连接超时，请检查网络后重试"));
        QCOMPARE(m_manager->crudProcessor()->existingScriptDialog()->result(), int(QDialog::Accepted));
        const QStringList ids = saveRequestIds();
        QCOMPARE(ids.size(), 2);
        QVERIFY(!ids.first().isEmpty());
        QCOMPARE(ids.at(1), ids.at(0));
        QCOMPARE(cloudCopies(title), 1);
        QCOMPARE(count("scripts", "title = ?", {title}), 1);
        const int id = scalar("SELECT id FROM scripts WHERE title = ?", {title}).toInt();
        QVERIFY(shownIds().contains(id));

        // The next editor session is a new script with a new request id.
        Runner again([&](QDialog *dialog) {
            fillEditor(dialog, title, QStringLiteral("内容"));
            clickSave(dialog);
            return dialog->result();
        }, Runner::ModalEditor);
        m_manager->addScript();
        QCOMPARE(cloudCopies(title), 2);
        QCOMPARE(saveRequestIds().size(), 3);
        QVERIFY(saveRequestIds().at(2) != ids.at(0));
    }

    void refusalsReachTheEditorAsShortMessages_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("shown");
        QTest::newRow("server error") << QJsonObject{{"status", 500}, {"body", QJsonObject{{"code", 500}, {"msg", "服务器内部错误"}}}}
                                      << "服务器繁忙，请稍后重试";
        QTest::newRow("unauthorized") << QJsonObject{{"status", 401}, {"body", QJsonObject{{"code", 401}, {"msg", "Unauthorized"}}}}
                                      << "登录状态已过期，请重新登录后重试";
        QTest::newRow("business refusal") << QJsonObject{{"status", 200}, {"body", QJsonObject{{"code", 403}, {"msg", "团队成员无权修改"}}}}
                                          << "团队成员无权修改";
    }

    void refusalsReachTheEditorAsShortMessages()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, shown);
        showCategory(m_category);
        const QList<int> before = shownIds();
        QVERIFY(m_rig.cloud.server.injectFault(kSave, QStringLiteral("status"), fault));
        QString status;
        bool enabled = false;
        Runner runner([&](QDialog *dialog) {
            fillEditor(dialog, QStringLiteral("被拒绝"), QStringLiteral("内容"));
            clickSave(dialog);
            status = editorStatus(dialog)->text();
            enabled = dialog->isEnabled();
            return dialog->result();
        }, Runner::ModalEditor);
        m_manager->addScript();
        QCOMPARE(status, shown);
        QVERIFY(enabled);   // the input stays for another try
        QVERIFY(m_manager->crudProcessor()->existingScriptDialog()->result() != QDialog::Accepted);
        QCOMPARE(count("scripts", "title = ?", {QStringLiteral("被拒绝")}), 0);
        QCOMPARE(shownIds(), before);
    }

    void errorTextsMapToMessages_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing picture") << "图片文件不存在: a.png" << "图片文件无法访问，请重新添加图片";
        QTest::newRow("empty picture") << "图片文件为空" << "图片文件损坏，请重新添加图片";
        QTest::newRow("picture too big") << "最大支持 5MB" << "图片文件过大，请压缩后重试";
        QTest::newRow("timeout in capitals") << "Request TIMEOUT" << "网络连接超时，请检查网络后重试";
        QTest::newRow("time-out before 401") << "超时 HTTP 401" << "网络连接超时，请检查网络后重试";
        QTest::newRow("token expired any case") << "token HAS expired" << "登录状态已过期，请重新登录后重试";
        QTest::newRow("forbidden") << "HTTP 403 forbidden" << "没有操作权限，请检查账号状态";
        QTest::newRow("other http") << "HTTP Error 500" << "服务器繁忙，请稍后重试";
        QTest::newRow("server word") << "服务器内部错误" << "服务器繁忙，请稍后重试";
        QTest::newRow("unknown kept, trimmed") << "  分类不存在 " << "分类不存在";
        QTest::newRow("empty") << "" << "保存失败，请检查网络连接或重试";
    }

    void errorTextsMapToMessages()
    {
        QFETCH(QString, error);
        QFETCH(QString, message);
        QCOMPARE(ScriptSyncProcessor::userMessageForError(error), message);
    }

    void validationStopsBeforeTheCloud_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("images");
        QTest::addColumn<QString>("message");   // empty: valid
        QTest::newRow("200 after trimming") << "  " + QString(200, QChar(0x8BDD)) + "  " << "内容" << "" << "";
        QTest::newRow("201") << QString(201, QLatin1Char('x')) << "内容" << ""
                             << "话术标题过长，请控制在200字符以内";
        QTest::newRow("text of 20,000") << "长" << QString(20000, QChar(0x8BDD)) << "" << "";
        QTest::newRow("text of 20,001") << "长" << QString(20001, QChar(0x8BDD)) << ""
                                        << "话术内容有 20001 个字符，超过云端单条话术上限 20000 个字符";
        QTest::newRow("pictures only") << "图" << "  " << "a.png|" << "";
        QTest::newRow("nothing") << "空" << " \n " << " " << "话术内容不能为空";
    }

    void validationStopsBeforeTheCloud()
    {
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, images);
        QFETCH(QString, message);
        Script script;
        script.title = title;
        script.plainContent = content;
        script.imageFiles = images;
        const ScriptSyncProcessor::ValidationResult result = ScriptSyncProcessor::validateScript(script);
        QCOMPARE(result.ok, message.isEmpty());
        QCOMPARE(result.message, message);
        if (message.isEmpty())
            return;
        // Through the save: the editor hears it and nothing is sent.
        ScriptDialog dialog(m_controller.get(), 0, m_window.get());
        dialog.setEditMode(0);
        QSignalSpy data(m_manager->syncProcessor(), &ScriptSyncProcessor::dataUpdated);
        m_manager->handleScriptSaveWithChanges(&dialog, script, m_category, ScriptDialog::EditChanges());
        QCOMPARE(editorStatus(&dialog)->text(), message);
        QCOMPARE(m_rig.logged("POST", kSave), 0);
        QCOMPARE(data.size(), 0);
    }

    // An edited script is saved under its own id: the row is refreshed, and
    // the editor hears of the success before the list changes.
    void editedScriptRefreshesItsRowAfterTheEditorHeard()
    {
        showCategory(m_category);
        const int id = firstScriptOf(m_category);
        QStringList order;
        ScriptSyncProcessor *sync = m_manager->syncProcessor();
        connect(sync, &ScriptSyncProcessor::dataUpdated, this, [&order]() { order << "data"; });
        connect(sync, &ScriptSyncProcessor::updateScriptInUIRequested, this, [&order](int) { order << "row"; });
        Runner runner([&](QDialog *dialog) {
            connect(dialog, &QDialog::accepted, this, [&order]() { order << "editor"; });
            dialog->findChild<QLineEdit *>(QStringLiteral("titleLineEdit"))->setText(QStringLiteral("改过的标题"));
            clickSave(dialog);
            return dialog->result();
        }, Runner::ModalEditor);
        m_manager->editScript(id);
        QCOMPARE(runner.titles, QStringList{QStringLiteral("编辑话术")});
        QCOMPARE(order, (QStringList{"editor", "data", "row"}));
        QCOMPARE(scalar("SELECT title FROM scripts WHERE id = ?", {id}).toString(), QStringLiteral("改过的标题"));
        QCOMPARE(shownTitle(id), QStringLiteral("改过的标题"));
        disconnect(sync, nullptr, this, nullptr);
    }

    // An edit saved as it was opened sends nothing to the cloud, even when
    // a picture of the script is not on this disk.
    void unchangedEditUploadsNothing()
    {
        showCategory(m_category);
        const int id = firstScriptOf(m_category);
        const QString missing = QStringLiteral("fedcba9876543210fedcba9876543210.png");
        const QString json = QStringLiteral("[{\"type\":1,\"value\":\"看图\"},{\"type\":2,\"value\":\"%1\"}]").arg(missing);
        QVERIFY(exec(QStringLiteral("UPDATE scripts SET json_data = ?, image_files = ?, plain_content = ? WHERE id = ?"),
                     {json, missing + QStringLiteral("|"), QStringLiteral("看图"), id}));
        m_rig.cloud.server.clearRequestLog();
        Runner runner([&](QDialog *dialog) {
            clickSave(dialog);
            return dialog->result();
        }, Runner::ModalEditor);
        m_manager->editScript(id);
        QCOMPARE(runner.titles, QStringList{QStringLiteral("编辑话术")});
        QVERIFY(saveRequestIds().isEmpty());
        QCOMPARE(scalar("SELECT json_data FROM scripts WHERE id = ?", {id}).toString(), json);
        QCOMPARE(scalar("SELECT image_files FROM scripts WHERE id = ?", {id}).toString(), missing + QStringLiteral("|"));
    }

    // Two adds reuse one editor; a save of the second is handed on once.
    void reusedEditorSavesOnce()
    {
        showCategory(m_category);
        Runner cancel([](QDialog *) { return int(QDialog::Rejected); });
        m_manager->addScript();
        ScriptDialog *first = m_manager->crudProcessor()->existingScriptDialog();
        QSignalSpy saves(m_manager->crudProcessor(), &ScriptCRUDProcessor::scriptSaveRequested);
        Runner save([](QDialog *dialog) {
            fillEditor(dialog, QStringLiteral("第二次"), QStringLiteral("内容"));
            clickSave(dialog);
            return dialog->result();
        }, Runner::ModalEditor);
        m_manager->addScript();
        QCOMPARE(m_manager->crudProcessor()->existingScriptDialog(), first);
        QCOMPARE(saves.size(), 1);
        QCOMPARE(cloudCopies(QStringLiteral("第二次")), 1);
    }

    // The AI temporary category takes no scripts: the editor offers the first
    // real category with the hint; with only that category nothing opens.
    void temporaryCategoryIsNeverASaveTarget()
    {
        const int group = scalar("SELECT group_id FROM categories WHERE id = ?", {m_category}).toInt();
        const int temp = insertCategory(QStringLiteral("AI推荐（临时）"), group);
        exec("UPDATE categories SET sort_order = 0 WHERE id = ?", {temp});
        bool hint = false;
        QList<int> offered;
        Runner runner([&](QDialog *dialog) {
            hint = !dialog->findChild<QLabel *>(QStringLiteral("tempCategoryHintLabel"))->isHidden();
            auto *box = dialog->findChild<QComboBox *>(QStringLiteral("categoryComboBox"));
            for (int i = 0; i < box->count(); ++i)
                offered << box->itemData(i).toInt();
            return int(QDialog::Rejected);
        });
        m_manager->addScriptToCategory(temp);
        QCOMPARE(runner.opened, 1);
        QVERIFY(hint);
        QVERIFY(!offered.contains(temp));
        QCOMPARE(m_manager->crudProcessor()->existingScriptDialog()->currentCategoryId(), offered.value(0));

        exec("DELETE FROM scripts WHERE category_id <> ?", {temp});
        exec("DELETE FROM categories WHERE id <> ?", {temp});
        Prompts prompts;
        m_manager->addScriptToCategory(temp);
        QCOMPARE(runner.opened, 1);
        QCOMPARE(prompts.tips(), QStringList{QStringLiteral(
                                     "AI推荐（临时）分类仅用于预览，无法保存新话术。请先创建或同步一个正式分类。")});
    }

    // ------------------------------------------------------------ commands

    void deleteAsksFirst_data()
    {
        QTest::addColumn<int>("itemType");
        QTest::addColumn<QString>("kind");
        QTest::newRow("script") << 0 << "话术";
        QTest::newRow("bookmark") << 1 << "书签";
    }

    void deleteAsksFirst()
    {
        QFETCH(int, itemType);
        QFETCH(QString, kind);
        exec("UPDATE scripts SET item_type = ?, title = ? WHERE id = ?",
             {itemType, QStringLiteral("要删的"), firstScriptOf(m_category)});
        const int id = firstScriptOf(m_category, itemType);
        const qint64 cloudId = scalar("SELECT cloud_id FROM scripts WHERE id = ?", {id}).toLongLong();
        showCategory(m_category);
        Prompts prompts;
        prompts.answer = QMessageBox::No;
        m_manager->deleteScript(id);
        QCOMPARE(prompts.seen.size(), 1);
        QCOMPARE(prompts.seen.first().kind, ScriptListPrompts::Kind::Question);
        QCOMPARE(prompts.seen.first().title, QStringLiteral("确认删除"));
        QCOMPARE(prompts.seen.first().text,
                 QStringLiteral("确定要删除%1 \"要删的\" 吗？\n\n此操作无法撤销。").arg(kind));
        QVERIFY(shownIds().contains(id));
        QCOMPARE(m_rig.logged("DELETE", kSave), 0);

        prompts.answer = QMessageBox::Yes;
        m_manager->deleteScript(id);
        QTRY_VERIFY(!shownIds().contains(id));
        QCOMPARE(count("scripts", "id = ?", {id}), 0);
        QVERIFY(cloudScript(cloudId).isEmpty() || cloudScript(cloudId).value("deleted").toBool());
        QVERIFY(!m_manager->cachedScripts(m_category).isEmpty());
        for (const Script &s : m_manager->cachedScripts(m_category))
            QVERIFY(s.id != id);
    }

    void colourCommandsSaveCloudFirst_data()
    {
        QTest::addColumn<bool>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("title colour as the dialog gives it") << false << "#12AB34";
        QTest::newRow("text colour upper-case") << true << "#1A2B3C";
    }

    void colourCommandsSaveCloudFirst()
    {
        QFETCH(bool, text);
        QFETCH(QString, stored);
        showCategory(m_category);
        const int id = firstScriptOf(m_category);
        const qint64 cloudId = scalar("SELECT cloud_id FROM scripts WHERE id = ?", {id}).toLongLong();
        ColorDialog::rememberCustomColor(QStringLiteral("#12ab34"));
        ColorDialog::setColorPickerForTesting([](QWidget *, const QString &, const QColor &) {
            return QColor(QStringLiteral("#1a2b3c"));
        });
        Runner runner([](QDialog *dialog) {
            dialog->findChild<QPushButton *>(QStringLiteral("customColorButton"))->click();
            dialog->accept();
            return dialog->result();
        });
        if (text)
            m_manager->setScriptTextColor(id, QString());
        else
            m_manager->setScriptColor(id, QString());
        ColorDialog::setColorPickerForTesting({});
        const QString column = text ? QStringLiteral("text_color") : QStringLiteral("color");
        QCOMPARE(scalar(QStringLiteral("SELECT %1 FROM scripts WHERE id = ?").arg(column), {id}).toString(), stored);
        QCOMPARE(cloudScript(cloudId).value(column).toString(), stored);
        for (ScriptListItem *row : m_manager->scriptItems()) {
            if (row->scriptId() == id)
                QCOMPARE(text ? row->script().textColor : row->script().color, stored);
        }

        // A refused save shows the cloud's words and leaves the row alone.
        Prompts prompts;
        QVERIFY(m_rig.cloud.server.injectFault(
            kSave, QStringLiteral("status"), {{"status", 200}, {"body", QJsonObject{{"code", 403}, {"msg", "无权修改"}}}}));
        ColorDialog::setColorPickerForTesting([](QWidget *, const QString &, const QColor &) { return QColor("#000000"); });
        ColorDialog::rememberCustomColor(QStringLiteral("#000000"));
        if (text)
            m_manager->setScriptTextColor(id, stored);
        else
            m_manager->setScriptColor(id, stored);
        ColorDialog::setColorPickerForTesting({});
        QCOMPARE(prompts.tips(), QStringList{QStringLiteral("无权修改")});
        QCOMPARE(scalar(QStringLiteral("SELECT %1 FROM scripts WHERE id = ?").arg(column), {id}).toString(), stored);
    }

    void titleColourOfAGoneScriptIsStillRemembered()
    {
        Prompts prompts;
        Runner runner([](QDialog *dialog) {
            dialog->findChild<QPushButton *>(QStringLiteral("customColorButton"))->click();
            dialog->accept();
            return dialog->result();
        });
        AppSettings::instance().setCustomScriptTitleColor(QString());
        ColorDialog::setColorPickerForTesting([](QWidget *, const QString &, const QColor &) { return QColor("#445566"); });
        m_manager->setScriptColor(987654, QString());
        ColorDialog::setColorPickerForTesting({});
        QCOMPARE(ColorDialog::rememberedCustomColor(), QStringLiteral("#445566"));
        QVERIFY(prompts.seen.isEmpty());
        QCOMPARE(m_rig.logged("POST", kSave), 0);
    }

    void bookmarkEditSavesNameAndEmptyContent()
    {
        const int id = firstScriptOf(m_category);
        exec("UPDATE scripts SET item_type = 1 WHERE id = ?", {id});
        showCategory(m_category);
        Prompts prompts;
        QString name = QStringLiteral("   ");
        Runner runner([&name](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("bookmarkNameEdit"))->setText(name);
            dialog->accept();
            return int(QDialog::Accepted);
        });
        m_manager->editScript(id);
        QCOMPARE(runner.titles, QStringList{QStringLiteral("编辑书签")});
        QCOMPARE(prompts.tips(), QStringList{QStringLiteral("书签名称不能为空")});
        QCOMPARE(m_rig.logged("POST", kSave), 0);

        name = QStringLiteral("  新书签 ");
        m_manager->editScript(id);
        QCOMPARE(scalar("SELECT title FROM scripts WHERE id = ?", {id}).toString(), QStringLiteral("新书签"));
        QCOMPARE(scalar("SELECT json_data FROM scripts WHERE id = ?", {id}).toString(), QStringLiteral("[]"));
        QCOMPARE(scalar("SELECT IFNULL(plain_content, '') FROM scripts WHERE id = ?", {id}).toString(), QString());
        QTRY_COMPARE(shownTitle(id), QStringLiteral("新书签"));
    }

    // ------------------------------------------------------------ clipboard

    void copiedTextIsTheProgramsOwnWrite()
    {
        const int id = firstScriptOf(m_category);
        const QString text = scalar("SELECT plain_content FROM scripts WHERE id = ?", {id}).toString().trimmed();
        QVERIFY(!text.isEmpty());
        QGuiApplication::clipboard()->setText(QStringLiteral("用户自己复制的"));
        m_manager->copyScriptText(id);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QVERIFY(ClipboardManager::isRecentInternalWrite(text, ClipboardManager::kInternalWriteWindowMs));

        // Without text: copyScriptText leaves the clipboard alone,
        // copyScriptContent puts an empty text on it.
        exec("UPDATE scripts SET plain_content = '', json_data = '[]' WHERE id = ?", {id});
        m_manager->copyScriptText(id);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        m_manager->copyScriptContent(id);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    // Only pictures that are files of the images folder reach the clipboard;
    // a name that points elsewhere is dropped.
    void copiedPicturesComeOnlyFromTheImagesFolder()
    {
        const QString inside = storedPicture(Qt::red);
        QVERIFY(!inside.isEmpty());
        QTemporaryDir elsewhere;
        const QString outsideName = QStringLiteral("0123456789abcdef0123456789abcdef.png");
        QImage(4, 4, QImage::Format_RGB32).save(elsewhere.filePath(outsideName));
        ImageFileManager::instance()->addSearchDirectory(elsewhere.path());
        const QString escape = QStringLiteral("../../secret.png");
        const int id = firstScriptOf(m_category);
        exec("UPDATE scripts SET image_files = ? WHERE id = ?",
             {inside + "|" + outsideName + "|" + escape + "|", id});
        const QString folder = ImageFileManager::instance()->getImageDirectory();

        ScriptImageProcessor *images = m_manager->imageProcessor();
        QSignalSpy finished(images, &ScriptImageProcessor::imageProcessingFinished);
        m_manager->copyScriptImage(id);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(1).toBool(), true);
        const QList<QUrl> urls = QGuiApplication::clipboard()->mimeData()->urls();
        QCOMPARE(urls.size(), 1);
        QCOMPARE(QFileInfo(urls.first().toLocalFile()).canonicalFilePath(),
                 QFileInfo(QDir(folder).filePath(inside)).canonicalFilePath());
        QVERIFY(ClipboardManager::isRecentInternalWrite(ClipboardManager::filesSignature({urls.first().toLocalFile()}),
                                                        ClipboardManager::kInternalWriteWindowMs));

        m_manager->copyScriptTextAndImage(id);
        QCOMPARE(finished.size(), 2);
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime->hasHtml() || mime->hasFormat("text/html"));
        const QString html = QString::fromUtf8(mime->data("text/html"));
        QVERIFY(html.contains(inside));
        QVERIFY(!html.contains(outsideName));
        QVERIFY(!html.contains(QStringLiteral("secret")));
        QVERIFY(html.contains(QStringLiteral("StartFragment")));
        QVERIFY(!mime->text().isEmpty());
        ImageFileManager::instance()->clearSearchDirectories();

        // No picture left in the folder: a failed copy; no pictures at all: nothing.
        QVERIFY(QFile::remove(QDir(folder).filePath(inside)));
        m_manager->copyScriptImage(id);
        QCOMPARE(finished.size(), 3);
        QCOMPARE(finished.last().at(1).toBool(), false);
        exec("UPDATE scripts SET image_files = '' WHERE id = ?", {id});
        m_manager->copyScriptImage(id);
        m_manager->copyScriptImage(987654);
        QCOMPARE(finished.size(), 3);
    }

    // ------------------------------------------------------------ preload

    void preloadCachesEveryCategoryOnceAtATime()
    {
        const int group = scalar("SELECT group_id FROM categories WHERE id = ?", {m_category}).toInt();
        const int temp = insertCategory(QStringLiteral("AI推荐 (临时)"), group);
        insertScript(temp, QStringLiteral("临时建议"));
        const int empty = insertCategory(QStringLiteral("空分类"), group);
        const int categories = count("categories") - 2;   // with scripts, without the temporary one
        const int scripts = count("scripts") - 1;
        ScriptPreloadProcessor *preload = m_manager->preloadProcessor();
        QCOMPARE(m_manager->getPreloadProcessor(), static_cast<QObject *>(preload));
        QSignalSpy started(preload, &ScriptPreloadProcessor::preloadStarted);
        QSignalSpy completed(preload, &ScriptPreloadProcessor::preloadCompleted);
        int nested = 0;
        connect(preload, &ScriptPreloadProcessor::preloadProgress, this, [&]() {
            // Events delivered between categories may start another run: it
            // does nothing while this one runs.
            QVERIFY(preload->isPreloading());
            preload->preloadAllCategories();
            ++nested;
        });
        preload->preloadAllCategories();
        disconnect(preload, nullptr, this, nullptr);
        QCOMPARE(started.size(), 1);
        QCOMPARE(nested, categories + 1);
        QCOMPARE(completed.size(), 1);
        QCOMPARE(completed.first().at(0).toInt(), categories);
        QCOMPARE(completed.first().at(1).toInt(), scripts);
        QVERIFY(!preload->isPreloading());
        QVERIFY(m_manager->hasDataCache(m_category));
        QVERIFY(!m_manager->hasDataCache(temp));
        QVERIFY(!m_manager->hasDataCache(empty));

        // A sync that ends schedules a run.
        m_manager->setSyncingState(true);
        QVERIFY(m_manager->isSyncing());
        m_manager->setSyncingState(false);
        QVERIFY(!m_manager->isSyncing());
        QVERIFY(completed.wait(5000));
        QCOMPARE(started.size(), 2);
    }

    // The first page's categories are read after the caller returns, one
    // per event-loop turn, not while the first page waits.
    void priorityPreloadWaitsForTheFirstPage()
    {
        const QList<int> ids = {m_category, scalar("SELECT MAX(id) FROM categories").toInt()};
        m_manager->preloadPriorityScripts(ids);
        QVERIFY(!m_manager->hasDataCache(ids.at(0)));
        QVERIFY(!m_manager->hasDataCache(ids.at(1)));
        QTRY_VERIFY(m_manager->hasDataCache(ids.at(0)) && m_manager->hasDataCache(ids.at(1)));
    }

    // ------------------------------------------------------------ bookmarks

    void bookmarkCollapseIsKeptPerCategory()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        const int mark = firstScriptOf(m_category);
        exec("UPDATE scripts SET item_type = 1 WHERE id = ?", {mark});
        const QString key = QStringLiteral("bookmarkCollapse/category_%1").arg(m_category);
        // A stale id (a bookmark that is gone) is dropped when the list groups.
        AppSettings::instance().setCollapsedBookmarks(m_category, {999999});
        showCategory(m_category);
        QCOMPARE(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"), QStringLiteral("settings")).value(key).toStringList(), QStringList());
        auto visible = [this]() {
            int n = 0;
            for (ScriptListItem *row : m_manager->scriptItems())
                n += row->isVisible() ? 1 : 0;
            return n;
        };
        const int all = int(m_manager->scriptItems().size());
        QCOMPARE(visible(), all);
        m_manager->onBookmarkExpandToggled(mark);
        QCOMPARE(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"), QStringLiteral("settings")).value(key).toStringList(), QStringList{QString::number(mark)});
        QCOMPARE(visible(), 1);
        m_manager->onBookmarkExpandToggled(mark);
        QCOMPARE(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"), QStringLiteral("settings")).value(key).toStringList(), QStringList());
        QCOMPARE(visible(), all);
    }
};

TIVRA_TEST_MAIN(ScriptProcessorsTest)
#include "tst_scriptprocessors.moc"
