// The two share dialogs on their own (offscreen): what the send dialog says
// and copies, and how the receive dialog takes a code (typed, pasted,
// confirmed), shows a look-up and holds still while an import runs.

#include "platform/fake/FakePlatform.h"
#include "sending/ClipboardManager.h"
#include "support/TestEnvironment.h"
#include "support/TestPaths.h"
#include "ui/share/ShareReceiveDialog.h"
#include "ui/share/ShareSendDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

QJsonObject shared(const QString &name, int scripts)
{
    return QJsonObject{{"name", name}, {"script_count", scripts}};
}

QStringList listEntries(QListWidget *list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->item(i)->text();
    return entries;
}

} // namespace

class TestShareDialogs : public QObject
{
    Q_OBJECT

private:
    static void paste(ShareReceiveDialog &dialog, const QString &text, int box = 0)
    {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(dialog.codeBoxes().at(box), Qt::Key_V, Qt::ControlModifier);
    }

    static void type(ShareReceiveDialog &dialog, const QString &digits)
    {
        for (int k = 0; k < digits.size(); ++k)
            QTest::keyClick(dialog.codeBoxes().at(k), digits.at(k).toLatin1());
    }

private slots:
    // ----------------------------------------------------------- sending --

    void sendInfoLine_data()
    {
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("info");
        QTest::newRow("none") << QList<int>{} << QString() << "请选择要分享的分类";
        QTest::newRow("one without a name") << QList<int>{4} << QString() << "分享当前分类";
        QTest::newRow("one with a name") << QList<int>{4} << "售后" << "分享分类：<b>售后</b>";
        // A name is text, not mark-up of its own.
        QTest::newRow("name with mark-up") << QList<int>{4} << "<i>a&b</i>"
                                           << "分享分类：<b>&lt;i&gt;a&amp;b&lt;/i&gt;</b>";
        QTest::newRow("three") << QList<int>{1, 2, 3} << "售后" << "准备分享 3 个分类";
    }

    void sendInfoLine()
    {
        QFETCH(QList<int>, ids);
        QFETCH(QString, name);
        QFETCH(QString, info);
        ShareSendDialog dialog;
        dialog.setCategories(ids);
        if (!name.isEmpty())
            dialog.setCategoryName(name);
        QCOMPARE(dialog.infoLabel()->text(), info);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("分享给他"));
        QCOMPARE(dialog.size(), QSize(400, 260));

        QSignalSpy requested(&dialog, &ShareSendDialog::shareRequested);
        dialog.createButton()->click();
        QCOMPARE(requested.size(), ids.isEmpty() ? 0 : 1);
        QCOMPARE(dialog.createButton()->isEnabled(), ids.isEmpty());
    }

    void sendShowsCode_data()
    {
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QJsonArray>("categories");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("info");
        QTest::newRow("one named") << QList<int>{4} << "售后" << QJsonArray{shared("别名", 1)} << 1
                                   << "分享分类：<b>售后</b>";
        QTest::newRow("one, name from the reply") << QList<int>{4} << QString() << QJsonArray{shared("<b>x</b>", 1)}
                                                  << 1 << "分享分类：<b>&lt;b&gt;x&lt;/b&gt;</b>";
        QTest::newRow("one, nothing known") << QList<int>{4} << QString() << QJsonArray{} << 1 << "分享分类";
        QTest::newRow("three") << QList<int>{1, 2, 3} << QString() << QJsonArray{} << 3 << "分享 3 个分类";
    }

    void sendShowsCode()
    {
        QFETCH(QList<int>, ids);
        QFETCH(QString, name);
        QFETCH(QJsonArray, categories);
        QFETCH(int, count);
        QFETCH(QString, info);
        ShareSendDialog dialog;
        dialog.setCategories(ids);
        if (!name.isEmpty())
            dialog.setCategoryName(name);
        dialog.createButton()->click();
        dialog.show();
        dialog.showShareCode(QStringLiteral("042917"), categories, count);
        QCOMPARE(dialog.infoLabel()->text(), info);
        QString boxes;
        for (QLineEdit *box : dialog.codeBoxes()) {
            QVERIFY(box->isReadOnly());
            boxes += box->text();
        }
        QCOMPARE(boxes, QStringLiteral("042917"));
        QVERIFY(dialog.createButton()->isHidden());
        QVERIFY(dialog.copyButton()->isVisible());
    }

    // A failed request is shown and the create button offered again; a
    // failure after the code arrived changes nothing.
    void sendFailureShown()
    {
        ShareSendDialog dialog;
        dialog.setCategories({7});
        dialog.show();
        dialog.showShareFailed(QStringLiteral("不该出现"));
        QVERIFY(dialog.errorLabel()->isHidden());

        dialog.createButton()->click();
        dialog.showShareFailed(QStringLiteral("<b>分类不存在</b>"));
        QVERIFY(dialog.errorLabel()->isVisible());
        QCOMPARE(dialog.errorLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.errorLabel()->text(), QStringLiteral("<b>分类不存在</b>"));
        QVERIFY(dialog.createButton()->isEnabled());

        dialog.createButton()->click();
        QVERIFY(dialog.errorLabel()->isHidden());
        dialog.showShareCode(QStringLiteral("123456"), {}, 1);
        dialog.showShareFailed(QStringLiteral("迟到的失败"));
        QVERIFY(dialog.errorLabel()->isHidden());
    }

    // Copy: the code goes to the clipboard marked as the program's own, and
    // the button rests 2 s (platform clock).
    void sendCopy()
    {
        tivra::platform::testing::FakePlatform fake;
        tivra::platform::ScopedPlatform scope(fake);
        ShareSendDialog dialog;
        dialog.setCategories({7});
        dialog.copyButton()->click();   // no code yet: nothing
        QCOMPARE(dialog.copyButton()->text(), QStringLiteral("复制分享码"));
        dialog.show();
        dialog.showShareCode(QStringLiteral("654321"), {}, 1);

        dialog.copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("654321"));
        QVERIFY(ClipboardManager::isRecentInternalWrite(QStringLiteral("654321"), 3000));
        QCOMPARE(dialog.copyButton()->text(), QStringLiteral("已复制"));
        QVERIFY(!dialog.copyButton()->isEnabled());
        fake.advance(ShareSendDialog::kCopyLockMs - 1);
        QVERIFY(!dialog.copyButton()->isEnabled());
        fake.advance(1);
        QCOMPARE(dialog.copyButton()->text(), QStringLiteral("复制分享码"));
        QVERIFY(dialog.copyButton()->isEnabled());
    }

    // --------------------------------------------------------- receiving --

    // Six typed digits move the focus box by box and start the look-up by
    // themselves; other keys are swallowed.
    void typedCodeLooksUp()
    {
        ShareReceiveDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QSignalSpy entered(&dialog, &ShareReceiveDialog::shareCodeEntered);
        dialog.codeBoxes().first()->setFocus();
        for (const char key : {'1', ' ', 'a', '2', '3', '4', '5'})
            QTest::keyClick(QApplication::focusWidget(), key);
        QCOMPARE(dialog.enteredCode(), QStringLiteral("12345"));
        QCOMPARE(QApplication::focusWidget(), dialog.codeBoxes().at(5));
        QCOMPARE(entered.size(), 0);
        QTest::keyClick(QApplication::focusWidget(), '6');
        QCOMPARE(entered.size(), 1);
        QCOMPARE(entered.first().first().toString(), QStringLiteral("123456"));

        // Backspace on an empty box steps back and clears the one before.
        QTest::keyClick(dialog.codeBoxes().at(5), Qt::Key_Backspace);
        QTest::keyClick(dialog.codeBoxes().at(5), Qt::Key_Backspace);
        QCOMPARE(dialog.enteredCode(), QStringLiteral("1234"));
        QCOMPARE(QApplication::focusWidget(), dialog.codeBoxes().at(4));
    }

    void pastedCode_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("lookedUp");
        QTest::addColumn<QString>("error");
        QTest::newRow("spaces around") << " 123456 " << "123456" << QString();
        QTest::newRow("seven digits") << "1234567" << "123456" << QString();
        QTest::newRow("five digits") << "12345" << QString() << QString();
        QTest::newRow("zeros") << "000000" << QString() << QString();
        QTest::newRow("sign") << "+12345" << QString() << "分享码必须为6位数字";
        QTest::newRow("full-width digits") << QStringLiteral("１２３４５６") << QString() << QString();
        QTest::newRow("letters") << "12a456" << QString() << QString();
    }

    // Only exactly six ASCII digits reach the look-up.
    void pastedCode()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, lookedUp);
        QFETCH(QString, error);
        ShareReceiveDialog dialog;
        dialog.show();
        QSignalSpy entered(&dialog, &ShareReceiveDialog::shareCodeEntered);
        paste(dialog, clipboard, 2);
        QCOMPARE(entered.size(), lookedUp.isEmpty() ? 0 : 1);
        if (!lookedUp.isEmpty())
            QCOMPARE(entered.first().first().toString(), lookedUp);
        QCOMPARE(dialog.enteredCode(), lookedUp);
        QCOMPARE(dialog.errorLabel()->isVisible(), !error.isEmpty());
        if (!error.isEmpty())
            QCOMPARE(dialog.errorLabel()->text(), error);
    }

    // "确定" wants all six digits; after a failed look-up the same digits
    // typed again start nothing, "确定" starts it again.
    void confirmButton()
    {
        ShareReceiveDialog dialog;
        dialog.show();
        QSignalSpy entered(&dialog, &ShareReceiveDialog::shareCodeEntered);
        type(dialog, QStringLiteral("12345"));
        dialog.confirmButton()->click();
        QCOMPARE(dialog.errorLabel()->text(), QStringLiteral("请输入完整的6位数字分享码"));
        QCOMPARE(entered.size(), 0);

        QTest::keyClick(dialog.codeBoxes().at(5), '6');
        QCOMPARE(entered.size(), 1);
        dialog.showError(QStringLiteral("分享码不存在"));
        for (int k = 0; k < 6; ++k)
            QTest::keyClick(dialog.codeBoxes().at(k), char('1' + k));
        QCOMPARE(entered.size(), 1);
        dialog.confirmButton()->click();
        QCOMPARE(entered.size(), 2);

        // Deleting every digit gives the first look back.
        for (int k = 5; k >= 0; --k)
            dialog.codeBoxes().at(k)->clear();
        QVERIFY(dialog.confirmButton()->isVisible());
        QVERIFY(dialog.previewLabel()->isHidden());
        QVERIFY(dialog.importButton()->isHidden());
    }

    void lookupShown_data()
    {
        QTest::addColumn<QJsonArray>("categories");
        QTest::addColumn<QString>("creator");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("one, unnamed creator") << QJsonArray{shared("售后", 12)} << QString()
                                              << "来自用户: 未知, 售后 (12 条话术)" << QStringList{};
        QTest::newRow("several") << QJsonArray{shared("售后", 12), shared("<b>催单</b>", 3)} << "<b>amy</b>"
                                 << "来自用户: <b>amy</b>" << QStringList{"售后 (12 条话术)", "<b>催单</b> (3 条话术)"};
        QTest::newRow("none") << QJsonArray{} << "amy" << QString() << QStringList{};
    }

    void lookupShown()
    {
        QFETCH(QJsonArray, categories);
        QFETCH(QString, creator);
        QFETCH(QString, preview);
        QFETCH(QStringList, entries);
        ShareReceiveDialog dialog;
        dialog.show();
        QSignalSpy entered(&dialog, &ShareReceiveDialog::shareCodeEntered);
        paste(dialog, QStringLiteral("246810"));
        dialog.showShareCategories(QString(), categories, creator);

        QCOMPARE(dialog.shareCode(), QStringLiteral("246810"));
        QCOMPARE(dialog.previewLabel()->isVisible(), !preview.isEmpty());
        QCOMPARE(dialog.previewLabel()->text(), preview);
        QCOMPARE(dialog.previewLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.categoryList()->isVisible(), !entries.isEmpty());
        QCOMPARE(listEntries(dialog.categoryList()), entries);
        // The preview fits: nothing reaches into the button row.
        QTRY_VERIFY(dialog.categoryList()->isHidden()
                    || dialog.categoryList()->geometry().bottom() < dialog.importButton()->geometry().top());
        QVERIFY(dialog.previewLabel()->geometry().bottom() < dialog.importButton()->geometry().top());
        // Only a category list makes the dialog taller than its first look.
        QCOMPARE(dialog.height() == 300, entries.isEmpty());
        QVERIFY(dialog.confirmButton()->isHidden());
        QVERIFY(dialog.importButton()->isVisible());
        QVERIFY(dialog.importButton()->isEnabled());
        for (QLineEdit *box : dialog.codeBoxes())
            QVERIFY(box->isReadOnly());

        // From now on the boxes start no look-up.
        paste(dialog, QStringLiteral("135791"));
        QTest::keyClick(dialog.codeBoxes().first(), '9');
        QCOMPARE(entered.size(), 1);
        QCOMPARE(dialog.enteredCode(), QStringLiteral("246810"));

        QSignalSpy confirmed(&dialog, &ShareReceiveDialog::importConfirmed);
        dialog.importButton()->click();
        QCOMPARE(confirmed.size(), 1);
        QCOMPARE(confirmed.first().first().toString(), QStringLiteral("246810"));
        QCOMPARE(dialog.importButton()->text(), QStringLiteral("正在导入..."));
        QVERIFY(!dialog.importButton()->isEnabled());
    }

    // While an import runs nothing closes the dialog and the boxes take no
    // keys; afterwards it closes as usual.
    void busyHoldsStill()
    {
        ShareReceiveDialog dialog;
        dialog.show();
        paste(dialog, QStringLiteral("246810"));
        dialog.showShareCategories(QString(), QJsonArray{shared("售后", 1)}, QString());
        dialog.setImportInProgress(true);
        QVERIFY(dialog.busyOverlay()->isVisible());
        QCOMPARE(dialog.busyOverlay()->geometry(), dialog.rect());

        dialog.cancelButton()->click();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.reject();
        QVERIFY(!dialog.close());
        QVERIFY(dialog.isVisible());
        QTest::keyClick(dialog.codeBoxes().first(), Qt::Key_Delete);
        QCOMPARE(dialog.enteredCode(), QStringLiteral("246810"));
        QSignalSpy confirmed(&dialog, &ShareReceiveDialog::importConfirmed);
        dialog.onImportClicked();
        QCOMPARE(confirmed.size(), 0);

        dialog.setImportInProgress(false);
        QVERIFY(dialog.busyOverlay()->isHidden());
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(finished.size(), 1);
        QVERIFY(dialog.isHidden());
    }

    // Both dialogs as the user sees them, for a look at the layout.
    void screenshots()
    {
        const QString dir = ::tivra::test::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        ShareSendDialog send;
        send.setCategories({4});
        send.setCategoryName(QStringLiteral("售后常用"));
        send.show();
        QVERIFY(QTest::qWaitForWindowExposed(&send));
        QVERIFY(send.grab().save(dir + QStringLiteral("/share-send-dialog.png")));
        send.createButton()->click();
        send.showShareCode(QStringLiteral("042917"), QJsonArray{shared("售后常用", 12)}, 1);
        QVERIFY(send.grab().save(dir + QStringLiteral("/share-send-dialog-code.png")));

        ShareReceiveDialog receive;
        receive.show();
        QVERIFY(QTest::qWaitForWindowExposed(&receive));
        QVERIFY(receive.grab().save(dir + QStringLiteral("/share-receive-dialog.png")));
        paste(receive, QStringLiteral("246810"));
        receive.showShareCategories(QString(), QJsonArray{shared("售后", 12), shared("催单", 3)},
                                    QStringLiteral("amy"));
        QVERIFY(receive.grab().save(dir + QStringLiteral("/share-receive-dialog-preview.png")));
        receive.setImportInProgress(true);
        QVERIFY(receive.grab().save(dir + QStringLiteral("/share-receive-dialog-busy.png")));
        receive.setImportInProgress(false);
        receive.showError(QStringLiteral("导入失败：创建本地分类失败\n分享已导入到您的云端账号，正在同步到本机。"));
        QTRY_VERIFY(receive.categoryList()->geometry().bottom() < receive.importButton()->geometry().top());
        QVERIFY(receive.grab().save(dir + QStringLiteral("/share-receive-dialog-error.png")));
    }
};

TIVRA_TEST_MAIN(TestShareDialogs)
#include "tst_sharedialogs.moc"
