#include "support/TestEnvironment.h"

#include "ui/editor/EmojiPickerDialog.h"
#include "ui/editor/ScriptDialog.h"

#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

class TestEmojiPicker : public QObject
{
    Q_OBJECT

    static QList<QToolButton *> emojiButtons(EmojiPickerDialog &d)
    {
        return d.findChild<QScrollArea *>()->widget()->findChildren<QToolButton *>();
    }
    static QPushButton *category(EmojiPickerDialog &d, const QString &name)
    {
        for (QPushButton *b : d.findChildren<QPushButton *>())
            if (b->text() == name)
                return b;
        return nullptr;
    }

private slots:
    void categories_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count");
        QTest::newRow("常用") << "常用" << 20;
        QTest::newRow("手势") << "手势" << 22;
        QTest::newRow("热门") << "热门" << 17;
        QTest::newRow("笑脸") << "笑脸" << 21;
    }
    void categories()
    {
        QFETCH(QString, name);
        QFETCH(int, count);
        EmojiPickerDialog dialog;
        QVERIFY(category(dialog, "常用")->isChecked());
        category(dialog, name)->click();
        const auto buttons = emojiButtons(dialog);
        QCOMPARE(buttons.size(), count);
        auto *grid = qobject_cast<QGridLayout *>(dialog.findChild<QScrollArea *>()->widget()->layout()->itemAt(0)->layout());
        QCOMPARE(grid->rowCount(), 2);
    }

    void pickTwoCodePoints()
    {
        EmojiPickerDialog dialog;
        category(dialog, "手势")->click();
        QSignalSpy spy(&dialog, &EmojiPickerDialog::emojiSelected);
        const QString hand = QString::fromUcs4(U"\U0001F590\uFE0F");
        for (QToolButton *b : emojiButtons(dialog))
            if (b->text() == hand)
                b->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), hand);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // The editor inserts the picked emoji at its cursor.
    void editorInsertsEmoji()
    {
        ScriptDialog editor(nullptr, 0);
        editor.setEditMode(0);
        auto *body = editor.findChild<QTextEdit *>("contentTextEdit");
        body->setPlainText("你好");
        body->moveCursor(QTextCursor::End);
        QTimer::singleShot(0, [] {
            auto *picker = qobject_cast<EmojiPickerDialog *>(QApplication::activeModalWidget());
            QVERIFY(picker);
            picker->findChild<QScrollArea *>()->widget()->findChildren<QToolButton *>().first()->click();
        });
        editor.findChild<QPushButton *>("emojiButton")->click();
        QCOMPARE(body->toPlainText(), QString("你好😀"));
    }
};

TIVRA_TEST_MAIN(TestEmojiPicker)
#include "tst_emojipicker.moc"
