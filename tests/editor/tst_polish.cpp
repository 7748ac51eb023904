#include "ai/AiOptimizationService.h"
#include "cloud/ApiManager.h"
#include "core/DeviceIdManager.h"
#include "storage/ImageFileManager.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"
#include "ui/editor/ImagePasteTextEdit.h"
#include "ui/editor/ScriptDialog.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextEdit>

namespace {

const QString kPath = QStringLiteral("/api/v1/textpolish/polish");
const QString kDevice = QStringLiteral("dev-polish-01");
const QString kUser = QStringLiteral("polisher");
const QString kPassword = QStringLiteral("pa55word!");

QString storePicture(QColor color)
{
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return ImageFileManager::instance()->saveImageFromData(bytes, QStringLiteral("png"));
}

} // namespace

class TestPolish : public QObject
{
    Q_OBJECT

    tivra::test::DevServerProcess m_server;

    int requestCount() const
    {
        int n = 0;
        for (const QJsonValue &e : m_server.requestLog())
            if (e.toObject().value(QStringLiteral("path")).toString() == kPath)
                ++n;
        return n;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}));
        const auto created = m_server.request(
            "POST", QStringLiteral("/__test/accounts"),
            QJsonDocument(QJsonObject{{"username", kUser}, {"password", kPassword}, {"email", "p@example.test"}})
                .toJson(QJsonDocument::Compact));
        QCOMPARE(created.status, 200);
        const auto token = m_server.request(
            "POST", QStringLiteral("/__test/tokens"),
            QJsonDocument(QJsonObject{{"username", kUser}, {"password", kPassword}, {"device_id", kDevice}})
                .toJson(QJsonDocument::Compact));
        DeviceIdManager::instance()->storeDeviceId(kDevice);
        ApiManager::instance()->setApiBaseUrl(m_server.baseUrl());
        ApiManager::instance()->setAuthToken(token.json().value("data").toObject().value("token").toString());
        ImageFileManager::instance()->setCurrentUser(3, QStringLiteral("polisher"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
    }

    void init()
    {
        m_server.clearFaults();
        m_server.clearRequestLog();
    }

    void serviceOutcomes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        QTest::newRow("entities decoded") << "a < b & 'c'" << "general" << true << "【general】a < b & 'c'" << "";
        QTest::newRow("preamble removed") << "你好" << "literary" << true << "【literary】你好" << "";
        QTest::newRow("server refuses") << "[[fail]]" << "general" << false << "" << "AI服务繁忙，请稍后再试";
        QTest::newRow("empty result") << "[[empty]]" << "general" << false << "" << "润色结果为空";
    }
    void serviceOutcomes()
    {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(bool, success);
        QFETCH(QString, result);
        QFETCH(QString, error);
        AiOptimizationService service;
        QSignalSpy spy(&service, &AiOptimizationService::optimizationFinished);
        service.optimizeText(text, type);
        QVERIFY(spy.wait(15000));
        QCOMPARE(spy.at(0).at(0).toBool(), success);
        QCOMPARE(spy.at(0).at(1).toString(), result);
        QCOMPARE(spy.at(0).at(2).toString(), error);
        QVERIFY(!service.isBusy());
    }

    void serviceRefusesWithoutRequest()
    {
        AiOptimizationService service;
        QSignalSpy spy(&service, &AiOptimizationService::optimizationFinished);
        service.optimizeText(" \n \n", "general");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(2).toString(), QString("输入文本不能为空"));
        service.optimizeText(" " + QString(5000, QChar('x')), "general");
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(2).toString(), QString("文本长度超过5000字符限制"));
        QCOMPARE(requestCount(), 0);

        // One request at a time: the second call is ignored.
        service.optimizeText(QString(5000, QChar('x')), "general");
        QVERIFY(service.isBusy());
        service.optimizeText("second", "general");
        QVERIFY(spy.wait(15000));
        QCOMPARE(spy.count(), 3);
        QVERIFY(spy.at(2).at(0).toBool());
        QCOMPARE(requestCount(), 1);
    }

    void serviceTimeOut()
    {
        QVERIFY(m_server.injectFault(kPath, QStringLiteral("delay"), QJsonObject{{"delay_ms", 20000}}));
        AiOptimizationService service;
        service.setTimeoutInterval(300);
        QSignalSpy spy(&service, &AiOptimizationService::optimizationFinished);
        service.optimizeText("慢", "general");
        QVERIFY(spy.wait(15000));
        QCOMPARE(spy.count(), 1);
        QVERIFY(!spy.at(0).at(0).toBool());
        QCOMPARE(spy.at(0).at(2).toString(), QString("请求超时，请检查网络连接"));
        QVERIFY(!service.isBusy());
        // The aborted request reports nothing later.
        QVERIFY(!spy.wait(500));
        QCOMPARE(spy.count(), 1);
    }

    // In the editor: the polished text replaces the body as plain text and
    // the pictures follow, each once.
    void editorPolish()
    {
        const QString red = storePicture(Qt::red);
        const QString blue = storePicture(Qt::blue);
        ScriptDialog dialog(nullptr, 0);
        dialog.setEditMode(0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *edit = dialog.findChild<QTextEdit *>("contentTextEdit");
        QTextCursor c(edit->document());
        auto tag = [](const QString &n) {
            return ImagePasteTextEdit::imageTag(ImageFileManager::instance()->getImageUrl(n), QSize(120, 60), n);
        };
        c.insertText("第一行 <b>&amp;");
        c.insertHtml(tag(red));
        c.insertText("\n第二行");
        c.insertHtml(tag(red));
        c.insertHtml(tag(blue));
        QSignalSpy spy(dialog.polishService(), &AiOptimizationService::optimizationFinished);
        dialog.polishWithStyle("business");
        auto *status = dialog.findChild<QLabel *>("floatingStatusLabel");
        QCOMPARE(status->text(), QString("AI正在使用商务正式化模式润色文本，请稍候..."));
        QVERIFY(!dialog.isEnabled());
        QVERIFY(spy.wait(15000));
        QVERIFY(dialog.isEnabled());
        const QString plain = edit->toPlainText();
        QVERIFY2(plain.startsWith("【business】第一行 <b>&amp;"), qPrintable(plain));
        QVERIFY(plain.contains("第二行"));
        QCOMPARE(plain.count(QChar(0xFFFC)), 2);
        QCOMPARE(dialog.currentImageNames(), (QStringList{red, blue}));
        QCOMPARE(status->text(), QString("AI润色完成！"));

        // The polish is one step of the body's undo history: one undo brings
        // the text as it was back, one redo the polished text.
        const QString polished = edit->toHtml();
        QVERIFY(edit->document()->isUndoAvailable());
        edit->undo();
        QVERIFY2(edit->toPlainText().startsWith("第一行 <b>&amp;"), qPrintable(edit->toPlainText()));
        QCOMPARE(edit->toPlainText().count(QChar(0xFFFC)), 3);
        edit->redo();
        QCOMPARE(edit->toHtml(), polished);

        // Failure: the body stays, the error shows.
        edit->setPlainText("[[fail]]");
        dialog.polishWithStyle("general");
        QVERIFY(spy.wait(15000));
        QCOMPARE(edit->toPlainText(), QString("[[fail]]"));
        QCOMPARE(status->text(), QString("AI服务繁忙，请稍后再试"));
    }

    // Closing during a polish and reopening the same dialog leaves it usable.
    void closedDuringPolish()
    {
        QVERIFY(m_server.injectFault(kPath, QStringLiteral("delay"), QJsonObject{{"delay_ms", 1000}}));
        ScriptDialog dialog(nullptr, 0);
        dialog.setEditMode(0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *edit = dialog.findChild<QTextEdit *>("contentTextEdit");
        edit->setPlainText("原文");
        QSignalSpy spy(dialog.polishService(), &AiOptimizationService::optimizationFinished);
        dialog.polishWithStyle("general");
        dialog.findChild<QPushButton *>("cancelButton")->click(); // busy: nothing
        QVERIFY(dialog.isVisible());
        dialog.reject();
        QVERIFY(spy.wait(15000));
        QCOMPARE(edit->toPlainText(), QString("原文"));
        dialog.setEditMode(1);
        QVERIFY(dialog.isEnabled());
    }
};

TIVRA_TEST_MAIN(TestPolish)
#include "tst_polish.moc"
