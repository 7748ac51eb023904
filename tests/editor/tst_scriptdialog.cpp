#include "support/TestEnvironment.h"
#include "support/TestPaths.h"

#include "core/Translations.h"
#include "storage/ImageFileManager.h"
#include "ui/editor/ImagePasteTextEdit.h"
#include "ui/editor/ScriptDialog.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTranslator>

namespace {

QString storePicture(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return ImageFileManager::instance()->saveImageFromData(bytes, QStringLiteral("png"));
}

QJsonArray items(std::initializer_list<std::pair<int, QString>> list)
{
    QJsonArray out;
    for (const auto &[type, value] : list)
        out.append(QJsonObject{{"type", type}, {"value", value}});
    return out;
}

QString itemsJson(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<Category> categories()
{
    Category a;
    a.id = 3;
    a.name = QStringLiteral("售前");
    Category b;
    b.id = 9;
    b.name = QStringLiteral("售后");
    return {a, b};
}

// Switches the interface language as the language page does: the new
// catalogue in place of the old, then every window told at once.
void switchLanguage(const QString &language)
{
    for (QTranslator *translator : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    if (!language.isEmpty())
        QVERIFY(loadAppTranslator(qApp, language));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(qApp, &change);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window, &event);
    }
}

// Every text the editor holds, shown or kept for later (hidden labels, hints,
// tooltips, menu entries), in the order of its widgets.
QStringList editorTexts(ScriptDialog &dialog)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList texts{dialog.windowTitle()};
    for (QWidget *w : dialog.findChildren<QWidget *>()) {
        const QString name = w->objectName() + QLatin1Char(' ');
        texts << name + w->toolTip() << name + w->property("forcedToolTip").toString();
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << name + label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << name + button->text();
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            texts << name + edit->placeholderText();
        for (QAction *action : w->actions())
            texts << name + action->text();
    }
    return texts;
}

} // namespace

class TestScriptDialog : public QObject
{
    Q_OBJECT

    QString red;
    QString blue;

    static QTextEdit *body(ScriptDialog &d) { return d.findChild<QTextEdit *>("contentTextEdit"); }
    static QLabel *status(ScriptDialog &d) { return d.findChild<QLabel *>("floatingStatusLabel"); }

private slots:
    void initTestCase()
    {
        ImageFileManager::instance()->setCurrentUser(5, QStringLiteral("editor"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
        red = storePicture(300, 150, Qt::red);
        blue = storePicture(60, 40, Qt::blue);
        QVERIFY(ImageFileManager::isStoredImageName(red));
    }

    // The editor's look comes from its compiled-in style sheet: toolbar and
    // body drawn as one box, the neutral status look.
    void styleSheetIsApplied()
    {
        ScriptDialog dialog(nullptr, 0);
        const QString sheet = dialog.styleSheet();
        for (const char *rule : {"#toolbarFrame", "#contentTextEdit", "#categoryComboBox", "#floatingStatusLabel",
                                 "#selectAttachmentBtn", "#matchKeywordsExpandBtn"})
            QVERIFY2(sheet.contains(QLatin1String(rule)), rule);
        // The sheet takes effect: the category box keeps its 36 px minimum.
        dialog.ensurePolished();
        auto *combo = dialog.findChild<QComboBox *>("categoryComboBox");
        QVERIFY(combo);
        combo->ensurePolished();
        QVERIFY(combo->sizeHint().height() >= 36);
    }

    // text / image / text opens as such and reads back to the same items.
    void roundTripTextImageText()
    {
        ScriptDialog dialog(nullptr, 1);
        dialog.setCategories(categories(), -1);
        Script script;
        script.id = 42;
        script.categoryId = 9;
        script.title = QStringLiteral("问候");
        script.jsonData = itemsJson(items({{1, "您好"}, {1, "\n"}, {1, "请看<图>"}, {2, red}, {1, "谢谢 & 再见"}}));
        script.imageFiles = red + "|";
        dialog.setScriptContent(script);
        QCOMPARE(dialog.currentCategoryId(), 9);
        QTextEdit *edit = body(dialog);
        QCOMPARE(edit->toPlainText(), QString("您好\n请看<图>") + QChar(0xFFFC) + "谢谢 & 再见");
        QVERIFY(edit->toHtml().contains("width=\"120\" height=\"60\""));
        const QJsonArray back = dialog.buildContentItems(edit->toHtml());
        QCOMPARE(itemsJson(back), itemsJson(items({{1, "您好"}, {1, "\n"}, {1, "请看<图>"}, {2, red}, {1, "谢谢 & 再见"}})));

        QSignalSpy spy(&dialog, &ScriptDialog::saveRequestedWithChanges);
        dialog.findChild<QPushButton *>("saveButton")->click();
        dialog.findChild<QPushButton *>("saveButton")->click(); // disabled and busy: one request
        QCOMPARE(spy.count(), 1);
        const Script saved = spy.at(0).at(0).value<Script>();
        const auto changes = spy.at(0).at(1).value<ScriptDialog::EditChanges>();
        QCOMPARE(saved.id, 42);
        QCOMPARE(saved.plainContent, QString("您好\n请看<图>谢谢 & 再见"));
        QCOMPARE(saved.imageFiles, red + "|");
        QCOMPARE(saved.categoryId, 9);
        QVERIFY(!changes.imagesChanged);
        QVERIFY(changes.addedImages.isEmpty() && changes.removedImages.isEmpty());
        QCOMPARE(status(dialog)->text(), QString("正在保存..."));
        QVERIFY(!dialog.isEnabled());
        dialog.onSaveFinished(false, QString());
        QVERIFY(dialog.isEnabled());
        QCOMPARE(status(dialog)->text(), QString("保存失败，请检查网络连接"));
        QTRY_VERIFY_WITH_TIMEOUT(status(dialog)->isHidden(), 10000);
    }

    void readers_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("stored");
        QTest::newRow("data-filename") << "<img data-filename=\"%1\" src=\"x\">" << true;
        QTest::newRow("single quoted") << "<img data-filename='%1'>" << true;
        QTest::newRow("relative folders keep last part") << "<img data-filename=\"a/b/%1\">" << true;
        QTest::newRow("src file url") << "<img src=\"file:///somewhere/%1\">" << true;
        QTest::newRow("data uri") << "<img src=\"data:image/png;base64,AAAA\">" << false;
        QTest::newRow("foreign file") << "<img data-filename=\"tivra.db\">" << false;
        QTest::newRow("resource") << "<img src=\":/icons/add.svg\">" << false;
        QTest::newRow("unknown stored name") << "<img data-filename=\"0123456789abcdef0123456789abcdef.png\">" << false;
    }
    void readers()
    {
        QFETCH(QString, tag);
        QFETCH(bool, stored);
        QCOMPARE(ScriptDialog::imageNameFromTag(tag.arg(red)), stored ? red : QString());
    }

    void textItems()
    {
        QJsonArray out;
        ScriptDialog::appendTextItems(out, "a\n\nb");
        QCOMPARE(itemsJson(out), itemsJson(items({{1, "a"}, {1, "\n"}, {1, "\n"}, {1, "b"}})));
        QVERIFY(ScriptDialog::isSupportedImage(QByteArray::fromHex("89504E470D0A1A0A00"), QString()));
        QVERIFY(ScriptDialog::isSupportedImage("RIFF1234WEBP", QString()));
        QVERIFY(!ScriptDialog::isSupportedImage("hello", QString()));
    }

    // Add mode: images in the body are the images to upload; changes in edit mode.
    void editChanges()
    {
        ScriptDialog add(nullptr, 0);
        add.setCategories(categories(), 3);
        Script prepared;
        prepared.jsonData = itemsJson(items({{2, red}, {2, blue}}));
        add.setScriptContent(prepared);
        QSignalSpy spy(&add, &ScriptDialog::saveRequestedWithChanges);
        add.findChild<QPushButton *>("saveButton")->click();
        QCOMPARE(spy.count(), 1);
        auto changes = spy.at(0).at(1).value<ScriptDialog::EditChanges>();
        QCOMPARE(changes.addedImages, (QStringList{red, blue}));
        QVERIFY(changes.imagesChanged);
        QCOMPARE(status(add)->text(), QString("正在上传..."));
        add.onImageUploadProgress(0, 3);
        QCOMPARE(status(add)->text(), QString("正在上传第1张图片（共3张）"));
        add.onImageUploadProgress(3, 3);
        QCOMPARE(status(add)->text(), QString("图片上传完成，正在保存话术..."));
        add.onImageUploadProgress(0, 1);
        QCOMPARE(status(add)->text(), QString("正在上传图片..."));
        add.onSaveFinished(true, QString());
        QCOMPARE(status(add)->text(), QString("保存成功！"));

        // Edit: swap the two images -> changed order only; delete one -> removed.
        ScriptDialog edit(nullptr, 1);
        Script loaded;
        loaded.jsonData = itemsJson(items({{2, red}, {2, blue}}));
        loaded.imageFiles = red + "|" + blue + "|";
        edit.setScriptContent(loaded);
        QTextEdit *text = body(edit);
        QTextCursor cursor(text->document());
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        auto removed = edit.computeEditChanges();
        QVERIFY(removed.imagesChanged);
        QCOMPARE(removed.removedImages, QStringList{red});
        QVERIFY(removed.addedImages.isEmpty());
        cursor.movePosition(QTextCursor::End);
        cursor.insertHtml(ImagePasteTextEdit::imageTag(ImageFileManager::instance()->getImageUrl(red), QSize(120, 60), red));
        auto swapped = edit.computeEditChanges();
        QVERIFY(swapped.imagesChanged);
        QVERIFY(swapped.addedImages.isEmpty());
        QVERIFY(swapped.removedImages.isEmpty());
    }

    // A picture whose file is not on this disk (download failed or pending)
    // stays in the script, at its own place, and an unchanged save is no
    // change: nothing to write, nothing to upload.
    void missingPictureKeptAtItsPlace()
    {
        const QString missing = QStringLiteral("0123456789abcdef0123456789abcdef.png");
        QVERIFY(!ImageFileManager::instance()->imageExists(missing));
        ScriptDialog dialog(nullptr, 1);
        dialog.setCategories(categories(), 3);
        Script script;
        script.id = 7;
        script.categoryId = 3;
        script.title = QStringLiteral("图");
        const QJsonArray loaded = items({{1, "a"}, {2, red}, {1, "b"}, {2, missing}, {1, "c"}, {2, blue}});
        script.jsonData = itemsJson(loaded);
        script.plainContent = QStringLiteral("abc");
        script.imageFiles = red + "|" + missing + "|" + blue + "|";
        dialog.setScriptContent(script);
        QCOMPARE(itemsJson(dialog.buildContentItems(body(dialog)->toHtml())), itemsJson(loaded));
        QCOMPARE(dialog.currentImageNames(), (QStringList{red, missing, blue}));

        QSignalSpy spy(&dialog, &ScriptDialog::saveRequestedWithChanges);
        dialog.findChild<QPushButton *>("saveButton")->click();
        QCOMPARE(spy.count(), 1);
        const Script saved = spy.at(0).at(0).value<Script>();
        const auto changes = spy.at(0).at(1).value<ScriptDialog::EditChanges>();
        QCOMPARE(itemsJson(saved.contentItems()), itemsJson(loaded));
        QCOMPARE(saved.imageFiles, script.imageFiles);
        QVERIFY(!changes.contentChanged);
        QVERIFY(!changes.imagesChanged);
        QVERIFY(changes.addedImages.isEmpty() && changes.removedImages.isEmpty());
        dialog.onSaveFinished(false, QString());

        // A real change is one; the missing picture still keeps its place.
        dialog.findChild<QLineEdit *>("titleLineEdit")->setText(QStringLiteral("新标题"));
        dialog.findChild<QPushButton *>("saveButton")->click();
        QCOMPARE(spy.count(), 2);
        QVERIFY(spy.at(1).at(1).value<ScriptDialog::EditChanges>().contentChanged);
        QCOMPARE(itemsJson(spy.at(1).at(0).value<Script>().contentItems()), itemsJson(loaded));
    }

    void emptyBodyRefusedAndModeSwitch()
    {
        ScriptDialog dialog(nullptr, 0);
        QCOMPARE(dialog.windowTitle(), QString("添加话术"));
        dialog.setEditMode(0);
        body(dialog)->setPlainText(QString(" \n") + QChar(0x200B) + QChar(0xFEFF));
        QSignalSpy spy(&dialog, &ScriptDialog::saveRequestedWithChanges);
        dialog.findChild<QPushButton *>("saveButton")->click();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(status(dialog)->text(), QString("请输入话术内容"));
        QVERIFY(dialog.isEnabled());

        dialog.setTempCategoryHintVisible(true);
        dialog.findChild<QLineEdit *>("titleLineEdit")->setText("x");
        dialog.setEditMode(1);
        QCOMPARE(dialog.windowTitle(), QString("编辑话术"));
        QVERIFY(dialog.findChild<QLabel *>("tempCategoryHintLabel")->isHidden());
        QVERIFY(dialog.findChild<QLineEdit *>("titleLineEdit")->text().isEmpty());
        QVERIFY(body(dialog)->toPlainText().isEmpty());
        QVERIFY(status(dialog)->isHidden());
    }

    void categoriesAndSeparator()
    {
        ScriptDialog dialog(nullptr, 0);
        dialog.setCategories(categories(), 77);
        QCOMPARE(dialog.currentCategoryId(), 3);
        dialog.setCategories({}, -1);
        QCOMPARE(dialog.currentCategoryId(), 0);
        QTextEdit *edit = body(dialog);
        edit->setPlainText("abc");
        QTextCursor c = edit->textCursor();
        c.setPosition(1);
        c.setPosition(2, QTextCursor::KeepAnchor);
        edit->setTextCursor(c);
        dialog.findChild<QPushButton *>("insertSeparatorButton")->click();
        QCOMPARE(edit->toPlainText(), QString("a#分段#c"));
    }

    void statusLabelGeometry()
    {
        ScriptDialog dialog(nullptr, 0);
        dialog.showFloatingStatus("x"); // before the lower section: only a log line
        dialog.setEditMode(0);
        dialog.resize(300, 400);
        dialog.showFloatingStatusWarning("注意");
        QCOMPARE(status(dialog)->width(), 252);
        dialog.resize(150, 400);
        dialog.hideFloatingStatus();   // the warning's time is over
        dialog.showFloatingStatus("y");
        QCOMPARE(status(dialog)->width(), 200);
        QCOMPARE(status(dialog)->x(), -25);
    }

    // The editor is built once and opened again. A language switch made
    // while it is hidden reaches every text of it: opened after the switch
    // it holds exactly what an editor built in the new language holds.
    void followsLanguageSwitch_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("Japanese to English") << "ja_JP" << "en_US";
        QTest::newRow("English to Japanese") << "en_US" << "ja_JP";
        QTest::newRow("Chinese to Japanese") << "zh_CN" << "ja_JP";
    }

    void followsLanguageSwitch()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        const auto restore = qScopeGuard([] { switchLanguage(QString()); });
        const auto open = [](ScriptDialog &dialog) {
            dialog.setCategories(categories(), 3);
            dialog.setEditMode(0);
            dialog.findChild<QPushButton *>("titleBackgroundTargetButton")->click();
        };
        switchLanguage(from);
        ScriptDialog reused(nullptr, 0);
        open(reused);
        const QStringList before = editorTexts(reused);

        switchLanguage(to);
        open(reused);
        ScriptDialog built(nullptr, 0);
        open(built);
        const QStringList expected = editorTexts(built);
        QVERIFY(expected != before);   // the two languages differ
        const QStringList shown = editorTexts(reused);
        QCOMPARE(shown.size(), expected.size());
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(shown.at(i), expected.at(i));
    }

    // A screenshot of the editor with Chinese text and a picture.
    void screenshot()
    {
        ScriptDialog dialog(nullptr, 1);
        dialog.setCategories(categories(), 3);
        Script script;
        script.title = QStringLiteral("售后退换货说明");
        script.color = QStringLiteral("#FED7AA");
        script.jsonData = itemsJson(items({{1, "亲，您好！收到商品后七天内可以申请无理由退换货。"}, {1, "\n"},
                                           {1, "请按下图填写退货单："}, {2, red}, {1, "\n"}, {1, "#分段#祝您生活愉快！"}}));
        dialog.setScriptContent(script);
        // The swatch grid is filled when the dialog runs (prepareAndExec) or a target is clicked.
        dialog.findChild<QPushButton *>("titleBackgroundTargetButton")->click();
        dialog.resize(680, 580);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QString dir = (::tivra::test::binaryDir() + QStringLiteral("/screenshots"));
        QDir().mkpath(dir);
        QVERIFY(dialog.grab().save(dir + "/script-editor.png"));
    }
};

TIVRA_TEST_MAIN(TestScriptDialog)
#include "tst_scriptdialog.moc"
