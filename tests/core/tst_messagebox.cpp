#include "support/TestEnvironment.h"

#include "core/CustomMessageBox.h"
#include "core/StyleHelpers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <functional>

namespace {

// Runs `action` on the message box once it is the active modal window (the
// static functions build and run their box themselves).
void whenBoxShown(std::function<void(CustomMessageBox *)> action)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto *box = qobject_cast<CustomMessageBox *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(box);
        }
    });
    timer->start();
}

QList<QPushButton *> rowButtons(CustomMessageBox *box)
{
    QList<QPushButton *> result;
    for (QPushButton *push : box->findChildren<QPushButton *>()) {
        if (push->property("buttonType").isValid() && !push->isHidden())
            result.append(push);
    }
    std::sort(result.begin(), result.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    return result;
}

QPushButton *buttonOf(CustomMessageBox *box, int value)
{
    for (QPushButton *push : box->findChildren<QPushButton *>()) {
        if (push->property("buttonType").toInt() == value)
            return push;
    }
    return nullptr;
}

QLabel *messageLabel(CustomMessageBox *box)
{
    return qobject_cast<QLabel *>(box->findChild<QScrollArea *>()->widget());
}

QStringList captions(const QList<QPushButton *> &buttons)
{
    QStringList texts;
    for (QPushButton *push : buttons)
        texts.append(push->text());
    return texts;
}

} // namespace

class MessageBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // No box or tip may outlive its test.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("FloatingTip"))
                delete w;
        }
    }

    void informationResults()
    {
        whenBoxShown([](CustomMessageBox *box) { buttonOf(box, QMessageBox::Ok)->click(); });
        QCOMPARE(CustomMessageBox::information(nullptr, QStringLiteral("提示"), QStringLiteral("已保存")),
                 int(QMessageBox::Ok));

        // The title bar's close button: no button value.
        whenBoxShown([](CustomMessageBox *box) { box->close(); });
        QCOMPARE(CustomMessageBox::information(nullptr, QStringLiteral("提示"), QStringLiteral("已保存")), 0);

        whenBoxShown([](CustomMessageBox *box) {
            QCOMPARE(box->type(), int(CustomMessageBox::Critical));
            buttonOf(box, QMessageBox::Ok)->click();
        });
        QCOMPARE(CustomMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("失败")),
                 int(QMessageBox::Ok));
    }

    void questionRowAndEscape()
    {
        QStringList seen;
        whenBoxShown([&seen](CustomMessageBox *box) {
            seen = captions(rowButtons(box));
            QTest::keyClick(box, Qt::Key_Escape);
        });
        const int result = CustomMessageBox::question(nullptr, QStringLiteral("确认"), QStringLiteral("删除吗？"),
                                                      QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(seen, (QStringList{QStringLiteral("否"), QStringLiteral("是")}));
        QCOMPARE(result, 0); // Escape did not click "否"

        // Flags beyond the four supported give no button.
        CustomMessageBox box(CustomMessageBox::Question, QString(), QStringLiteral("x"),
                             QMessageBox::Save | QMessageBox::Cancel | QMessageBox::Ok | QMessageBox::Yes
                                 | QMessageBox::No);
        QCOMPARE(captions(rowButtons(&box)),
                 (QStringList{QStringLiteral("取消"), QStringLiteral("否"), QStringLiteral("确定"), QStringLiteral("是")}));
    }

    // Enter presses the marked button (Ok or Yes), whichever button comes
    // first in the row; Escape never presses it. The keys go where a user's
    // would: to the box's focus.
    void enterPressesTheMarkedButton_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        const int yesNo = QMessageBox::Yes | QMessageBox::No;
        const int okCancel = QMessageBox::Ok | QMessageBox::Cancel;
        const int three = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        QTest::newRow("question yes/no, Enter") << 4 << yesNo << int(Qt::Key_Return) << int(QMessageBox::Yes);
        QTest::newRow("question yes/no, keypad Enter") << 4 << yesNo << int(Qt::Key_Enter) << int(QMessageBox::Yes);
        QTest::newRow("question yes/no, Escape") << 4 << yesNo << int(Qt::Key_Escape) << 0;
        QTest::newRow("warning ok/cancel, Enter") << 2 << okCancel << int(Qt::Key_Return) << int(QMessageBox::Ok);
        QTest::newRow("yes/no/cancel, Enter") << 4 << three << int(Qt::Key_Return) << int(QMessageBox::Yes);
        QTest::newRow("yes/no/cancel, Escape") << 4 << three << int(Qt::Key_Escape) << int(QMessageBox::Cancel);
    }

    void enterPressesTheMarkedButton()
    {
        QFETCH(int, type);
        QFETCH(int, buttons);
        QFETCH(int, key);
        QFETCH(int, expected);
        CustomMessageBox box(type, QStringLiteral("确认"), QStringLiteral("继续吗？"), buttons);
        QTimer::singleShot(0, &box, [&box, key] {
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus && focus->window() == &box ? focus : static_cast<QWidget *>(&box), Qt::Key(key));
        });
        box.exec();
        QCOMPARE(box.clickedButton(), expected);
    }

    void escapeClicksCancelUnlessItsCaptionChanged()
    {
        CustomMessageBox box(CustomMessageBox::Question, QString(), QStringLiteral("继续？"),
                             QMessageBox::Ok | QMessageBox::Cancel);
        QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Escape); });
        QCOMPARE(box.exec(), int(QMessageBox::Cancel));
        QCOMPARE(box.clickedButton(), int(QMessageBox::Cancel));

        CustomMessageBox renamed(CustomMessageBox::Question, QString(), QStringLiteral("继续？"),
                                 QMessageBox::Ok | QMessageBox::Cancel);
        renamed.setButtonText(QMessageBox::Cancel, QStringLiteral("放弃"));
        QCOMPARE(buttonOf(&renamed, QMessageBox::Cancel)->text(), QStringLiteral("放弃"));
        QTimer::singleShot(0, &renamed, [&renamed] { QTest::keyClick(&renamed, Qt::Key_Escape); });
        QCOMPARE(renamed.exec(), int(QDialog::Rejected));
        QCOMPARE(renamed.clickedButton(), 0);
    }

    void getTextOutcomes_data()
    {
        QTest::addColumn<int>("how"); // 0 Enter, 1 Cancel button, 2 Escape, 3 close
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("expectedOk");
        QTest::newRow("enter clicks ok, text untrimmed") << 0 << "  新名称 " << true;
        QTest::newRow("cancel") << 1 << "" << false;
        QTest::newRow("escape clicks cancel") << 2 << "" << false;
        QTest::newRow("title bar close") << 3 << "" << false;
    }

    void getTextOutcomes()
    {
        QFETCH(int, how);
        QFETCH(QString, expected);
        QFETCH(bool, expectedOk);
        QString initial;
        whenBoxShown([how, &initial](CustomMessageBox *box) {
            QLineEdit *edit = box->findChild<QLineEdit *>();
            initial = edit->text();
            edit->setText(QStringLiteral("  新名称 "));
            switch (how) {
            case 0:
                QTest::keyClick(edit, Qt::Key_Return);
                break;
            case 1:
                buttonOf(box, QMessageBox::Cancel)->click();
                break;
            case 2:
                QTest::keyClick(edit, Qt::Key_Escape);
                break;
            default:
                box->close();
            }
        });
        bool ok = !expectedOk;
        const QString text = CustomMessageBox::getText(nullptr, QStringLiteral("重命名"), QStringLiteral("新的名称："),
                                                       QStringLiteral("旧名称"), &ok);
        QCOMPARE(initial, QStringLiteral("旧名称"));
        QCOMPARE(text, expected);
        QCOMPARE(ok, expectedOk);
    }

    void getTextMaxLengthAndAnchor()
    {
        QWidget host;
        host.setGeometry(600, 500, 300, 40);
        host.show();
        int maxLength = 0;
        QPoint boxPos;
        whenBoxShown([&](CustomMessageBox *box) {
            maxLength = box->findChild<QLineEdit *>()->maxLength();
            boxPos = box->frameGeometry().topLeft();
            box->close();
        });
        CustomMessageBox::getText(&host, QStringLiteral("短语"), QStringLiteral("内容"), QString(), nullptr, 40,
                                  QIcon(), true);
        QCOMPARE(maxLength, 40);
        // Anchored: above the host, its bottom 8 pixels above the host's top.
        QVERIFY(boxPos.y() < host.frameGeometry().top());

        whenBoxShown([&](CustomMessageBox *box) {
            maxLength = box->findChild<QLineEdit *>()->maxLength();
            box->close();
        });
        CustomMessageBox::getText(nullptr, QString(), QString(), QString(), nullptr, 0);
        QCOMPARE(maxLength, 32767);
    }

    void typedConfirmation()
    {
        CustomMessageBox box(CustomMessageBox::Warning, QStringLiteral("删除分类"), QStringLiteral("将删除全部话术"),
                             QMessageBox::Yes | QMessageBox::Cancel);
        box.confirmByTyping(QStringLiteral("我确认删除"));
        QLineEdit *edit = box.findChild<QLineEdit *>();
        QPushButton *yes = buttonOf(&box, QMessageBox::Yes);
        QPushButton *cancel = buttonOf(&box, QMessageBox::Cancel);
        QCOMPARE(edit->maxLength(), 5);
        QVERIFY(!yes->isEnabled());
        QVERIFY(cancel->isEnabled());

        edit->setText(QStringLiteral("我确认"));
        QVERIFY(!yes->isEnabled());
        edit->setText(QStringLiteral("我确认删除"));
        QVERIFY(yes->isEnabled());
        edit->setText(QStringLiteral("我确认删"));
        QVERIFY(!yes->isEnabled());

        // Enter on a disabled Yes does nothing; the fill button enables it at once.
        QTimer::singleShot(0, &box, [&] {
            QTest::keyClick(edit, Qt::Key_Return);
            QVERIFY(box.isVisible());
            QPushButton *fill = nullptr;
            for (QPushButton *push : box.findChildren<QPushButton *>()) {
                if (push->text() == QStringLiteral("一键填入"))
                    fill = push;
            }
            QVERIFY(fill && fill->isVisible());
            fill->click();
            QCOMPARE(edit->text(), QStringLiteral("我确认删除"));
            QVERIFY(yes->isEnabled());
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QCOMPARE(box.exec(), int(QMessageBox::Yes));
    }

    void confirmationPromptEscapesTheWord()
    {
        CustomMessageBox box(CustomMessageBox::Warning, QString(), QString(), QMessageBox::Yes);
        box.confirmByTyping(QStringLiteral("<img src=x>"));
        QLabel *prompt = nullptr;
        for (QLabel *label : box.findChildren<QLabel *>()) {
            if (label->text().contains(QStringLiteral("以确认删除")))
                prompt = label;
        }
        QVERIFY(prompt);
        QVERIFY(prompt->text().contains(QStringLiteral("&lt;img src=x&gt;")));
        QVERIFY(!prompt->text().contains(QStringLiteral("<img")));
        QVERIFY(prompt->text().contains(QStringLiteral("color:#F56C6C")));
    }

    void enterWithoutAffirmativeButtonAccepts()
    {
        CustomMessageBox box(CustomMessageBox::Question, QString(), QStringLiteral("输入"), QMessageBox::Cancel);
        box.setInputVisible(true);
        QTimer::singleShot(0, &box, [&box] { QTest::keyClick(box.findChild<QLineEdit *>(), Qt::Key_Enter); });
        QCOMPARE(box.exec(), int(QDialog::Accepted));
        QCOMPARE(box.clickedButton(), 0);
    }

    void affirmativeStyleFollowsType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("danger");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("information") << 1 << false;
        QTest::newRow("warning") << 2 << true;
        QTest::newRow("error") << 3 << true;
        QTest::newRow("question") << 4 << false;
    }

    void affirmativeStyleFollowsType()
    {
        QFETCH(int, type);
        QFETCH(bool, danger);
        CustomMessageBox box(type, QString(), QStringLiteral("x"),
                             QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        const QString affirmative = danger ? dangerButtonStyle() : primaryButtonStyle();
        QCOMPARE(buttonOf(&box, QMessageBox::Ok)->styleSheet(), affirmative);
        QCOMPARE(buttonOf(&box, QMessageBox::Yes)->styleSheet(), affirmative);
        QCOMPARE(buttonOf(&box, QMessageBox::No)->styleSheet(), secondaryButtonStyle());
        QCOMPARE(buttonOf(&box, QMessageBox::Cancel)->styleSheet(), secondaryButtonStyle());

        QLabel *badge = nullptr;
        for (QLabel *label : box.findChildren<QLabel *>()) {
            if (label->size() == QSize(44, 44))
                badge = label;
        }
        QVERIFY(badge);
        QCOMPARE(badge->isHidden(), type == 0);
    }

    void layoutOfShortAndLongTexts()
    {
        CustomMessageBox shortBox(CustomMessageBox::Information, QString(), QStringLiteral("好"), QMessageBox::Ok);
        QCOMPARE(shortBox.width(), 400);
        QCOMPARE(shortBox.height(), 180);
        QCOMPARE(messageLabel(&shortBox)->width(), 294); // 400 - 48 margins - 44 badge - 14 spacing
        QCOMPARE(shortBox.findChild<QScrollArea *>()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        CustomMessageBox noBadge(CustomMessageBox::NoIcon, QString(), QString(), QMessageBox::Ok);
        QCOMPARE(messageLabel(&noBadge)->width(), 352);
        QCOMPARE(noBadge.height(), 180);

        QStringList lines;
        for (int i = 1; i <= 30; ++i)
            lines << QStringLiteral("第 %1 行").arg(i);
        CustomMessageBox longBox(CustomMessageBox::Warning, QString(), lines.join(QLatin1Char('\n')),
                                 QMessageBox::Ok);
        longBox.show();
        QScrollArea *area = longBox.findChild<QScrollArea *>();
        QCOMPARE(area->height(), 220);
        QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QVERIFY(messageLabel(&longBox)->height() > 220);
        QVERIFY(area->verticalScrollBar()->maximum() > 0);
        QCOMPARE(longBox.height(), 220 + 126);
        QVERIFY(longBox.height() <= 560);

        // Optional parts make room for themselves.
        CustomMessageBox withCheck(CustomMessageBox::Question, QString(), QStringLiteral("好"), QMessageBox::Ok);
        withCheck.setCheckBoxText(QStringLiteral("不再提示"));
        withCheck.setCheckBoxVisible(true);
        longBox.setCheckBoxVisible(true);
        QVERIFY(longBox.height() > 220 + 126 + 16);
        QVERIFY(longBox.height() <= 560);
        withCheck.setCheckBoxChecked(true);
        QVERIFY(withCheck.isCheckBoxChecked());
    }

    // A message that scrolls ends its lines before the scroll bar, and a
    // title too long for the title bar widens the box (an English result
    // title is longer than its Chinese source).
    void longMessagesAndTitlesShowWhole()
    {
        QStringList lines;
        for (int i = 1; i <= 30; ++i)
            lines << QStringLiteral("Row %1 was not imported: the script text is longer than the limit").arg(i);
        CustomMessageBox box(CustomMessageBox::Warning, QStringLiteral("Import not complete"),
                             lines.join(QLatin1Char('\n')), QMessageBox::Ok);
        box.show();
        QScrollArea *area = box.findChild<QScrollArea *>();
        QLabel *label = messageLabel(&box);
        QVERIFY(area->verticalScrollBar()->isVisible());
        QVERIFY2(label->width() <= area->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(label->width()).arg(area->viewport()->width())));
        QVERIFY(label->height() >= label->heightForWidth(label->width()) - 2);
        QCOMPARE(box.width(), 400);

        const QString title = QStringLiteral("Export finished; some content was not exported to the chosen file");
        CustomMessageBox titled(CustomMessageBox::Warning, title, QStringLiteral("x"), QMessageBox::Ok);
        QFont bold = titled.font();
        bold.setBold(true);
        QVERIFY(titled.width() > 400);
        QVERIFY(titled.width() >= QFontMetrics(bold).horizontalAdvance(title) + 100);
        titled.setWindowTitle(QStringLiteral("OK"));
        QCOMPARE(titled.width(), 400);
    }

    // A word wider than the box (a folder path, an address) is shown whole,
    // broken over lines inside the box; the box's text stays as given.
    void longWordsStayInsideTheBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("folder path")
            << QStringLiteral("无法写入本机数据位置：\n/home/agent/.local/share/Calvenor/tivra/users/u_1024_customer-service-team-"
                              "shanghai/tivra.db\n请确认它是可写入的文件夹且磁盘有空闲空间，然后重新登录。");
        QTest::newRow("address") << QStringLiteral("Copy this address: https://downloads.example.com/releases/stable/"
                                                   "4.5.0/tivra-setup-4.5.0-x86_64.exe?channel=desktop&lang=ja_JP");
        QTest::newRow("no separators") << QString(90, QLatin1Char('W'));
    }

    void longWordsStayInsideTheBox()
    {
        QFETCH(QString, text);
        CustomMessageBox box(CustomMessageBox::Critical, QString(), text, QMessageBox::Ok);
        box.show();
        QCOMPARE(box.text(), text);
        QLabel *label = messageLabel(&box);
        const QString shown = label->text();
        QCOMPARE(QString(shown).remove(QChar(0x200B)), text);
        // Every piece between break opportunities fits the line.
        const QFontMetrics metrics(label->font());
        static const QRegularExpression breaks(QStringLiteral("[\\s\\x{200B}]+"));
        for (const QString &piece : shown.split(breaks, Qt::SkipEmptyParts))
            QVERIFY2(metrics.horizontalAdvance(piece) <= label->width(), qPrintable(piece));
        // The label is tall enough for the wrapped lines.
        QVERIFY(label->height() >= label->heightForWidth(label->width()) - 2);
    }

    void messageIsPlainTextUnlessAskedFor()
    {
        const QString html = QStringLiteral("<b>团队</b><img src=\"file:///etc/passwd\">");
        CustomMessageBox box(CustomMessageBox::Information, QString(), html, QMessageBox::Ok);
        QLabel *label = messageLabel(&box);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), html);
        box.setTextFormat(Qt::RichText);
        QCOMPARE(label->textFormat(), Qt::RichText);
    }

    void progressBoxFinishes()
    {
        CustomMessageBox box(CustomMessageBox::NoIcon, QStringLiteral("导入"), QStringLiteral("正在导入…"),
                             QMessageBox::Cancel);
        box.setProgressVisible(true);
        box.setProgress(30, 60);
        QProgressBar *bar = box.findChild<QProgressBar *>();
        QCOMPARE(bar->maximum(), 60);
        QCOMPARE(bar->value(), 30);
        QVERIFY(rowButtons(&box).isEmpty());

        box.finishWithMessage(QStringLiteral("导入完成"));
        QVERIFY(bar->isHidden());
        QCOMPARE(box.type(), int(CustomMessageBox::Information));
        QCOMPARE(box.text(), QStringLiteral("导入完成"));
        QCOMPARE(captions(rowButtons(&box)), QStringList{QStringLiteral("确定")});
    }

    void floatingTipPlacement()
    {
        showFloatingTip(nullptr, QString(), 1000);
        QWidget *none = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("FloatingTip"))
                none = w;
        QVERIFY(!none);

        // A hidden parent: near the bottom of the primary screen.
        QWidget hidden;
        showFloatingTip(&hidden, QStringLiteral("已复制"), 5000);
        QWidget *tip = hidden.findChild<QWidget *>(QStringLiteral("FloatingTip"));
        QVERIFY(tip && tip->isVisible());
        QVERIFY(tip->width() >= 280 && tip->width() <= 480);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(tip->geometry().bottom() + 1, area.y() + area.height() - 80);
        QVERIFY(qAbs(tip->geometry().center().x() - area.center().x()) <= 1);
        QVERIFY(!tip->isActiveWindow());
        delete tip;

        // A visible parent: centred on it, 60 pixels above its bottom edge.
        QWidget parent;
        parent.setGeometry(100, 100, 800, 600);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        const QString longText(300, QChar(0x5B57));
        showFloatingTip(&parent, longText, 50);
        QPointer<QWidget> shown = parent.findChild<QWidget *>(QStringLiteral("FloatingTip"));
        QVERIFY(shown);
        QVERIFY(shown->width() <= 480);
        const QPoint origin = parent.mapToGlobal(QPoint(0, 0));
        QCOMPARE(shown->geometry().bottom() + 1, origin.y() + 600 - 60);
        QVERIFY(qAbs(shown->geometry().center().x() - (origin.x() + 400)) <= 1);
        // It closes and deletes itself after its duration.
        QTRY_VERIFY_WITH_TIMEOUT(shown.isNull(), 2000);
    }
};

TIVRA_TEST_MAIN(MessageBoxTest)
#include "tst_messagebox.moc"
