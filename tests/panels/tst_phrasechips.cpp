#include "support/TestEnvironment.h"

#include "ui/panels/FrequentPhraseChip.h"

#include <QHoverEvent>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

// Phrase chips, their menu, the flow layout and the text helpers.
class TestPhraseChips : public QObject
{
    Q_OBJECT

    static FrequentPhrase phrase(int id, const QString &content, int sortOrder = 0)
    {
        FrequentPhrase p;
        p.id = id;
        p.content = content;
        p.sortOrder = sortOrder;
        return p;
    }
    static QString plain(const QString &toolTip)
    {
        QTextDocument doc;
        doc.setHtml(toolTip);
        return doc.toPlainText();
    }
    // Opens the chip's menu and hands it to `act` once it is on screen
    // (polls for the popup; the menu runs its own loop).
    static void withMenu(FrequentPhraseChip &chip, const std::function<void(QMenu *)> &act)
    {
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                poll->stop();
                act(menu);
                poll->deleteLater();
            }
        });
        poll->start(1);
        const QPointer<FrequentPhraseChip> guard(&chip); // the callback may delete the chip
        chip.showContextMenuAt(QPoint(50, 50));
        QTRY_VERIFY(!guard || !guard->isMenuOpen());
    }
    static QStringList texts(QMenu *menu)
    {
        QStringList out;
        for (QAction *a : menu->actions())
            out << a->text() + (a->isEnabled() ? "" : " (off)");
        return out;
    }
    // Picks an entry the way the keyboard does, so the menu closes with it.
    static void choose(QMenu *menu, const QString &text)
    {
        for (QAction *a : menu->actions())
            if (a->text() == text)
                menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
    }

private slots:
    void labelsAndToolTips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("toolTip");
        const QString twenty = QString(20, QChar(0x4F60));
        const QString emoji = QString::fromUcs4(QList<char32_t>(20, 0x1F600).constData(), 20);
        const QString long250 = QString(250, 'x');
        QTest::newRow("20 code points") << twenty << 0 << twenty << QString();
        QTest::newRow("21 code points") << twenty + "a" << 0 << twenty + "..." << twenty + "a";
        QTest::newRow("20 emoji: whole, with tip") << emoji << 0 << emoji << emoji;
        QTest::newRow("250 units") << long250 << 0 << QString(20, 'x') + "..." << QString(200, 'x') + "...";
        QTest::newRow("ampersand") << "Tom & Jerry" << 0 << "Tom & Jerry" << QString();
        QTest::newRow("clip mode: no tip") << long250 << 1 << QString(20, 'x') + "..." << QString();
        QTest::newRow("mark-up shown literally") << "<b>bold</b> and <img src=x> text" << 0 << "<b>bold</b> and <img..."
                                                 << "<b>bold</b> and <img src=x> text";
    }
    void labelsAndToolTips()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QFETCH(QString, label);
        QFETCH(QString, toolTip);
        FrequentPhraseChip chip(phrase(1, "plain"));
        chip.setMode(mode);
        chip.setDisplayText(text);
        QCOMPARE(chip.labelText(), label);
        // "&" would otherwise be read as a mnemonic marker by the button.
        QCOMPARE(chip.findChild<QPushButton *>()->text(), QString(label).replace("&", "&&"));
        QCOMPARE(plain(chip.toolTip()), toolTip);
        QCOMPARE(chip.height(), 28);
    }

    void elideFileNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("budget");
        QTest::addColumn<QString>("expected");
        QTest::newRow("middle keeps extension") << "abcdefghij.txt" << 12 << "abcd…hij.txt";
        QTest::newRow("no extension") << "abcdef" << 4 << "ab…f";
        QTest::newRow("extension alone") << "a.txt" << 4 << ".txt";
        QTest::newRow("extension too long") << "a.abcdefghijklmnopq" << 5 << "a.ab…";
        QTest::newRow("leading dot is no extension") << ".bashrc_long" << 6 << ".ba…ng";
        QTest::newRow("budget 1") << "ab" << 1 << "…";
        QTest::newRow("fits") << "short.txt" << 9 << "short.txt";
        QTest::newRow("zero") << "x" << 0 << "";
        QTest::newRow("surrogates kept whole") << QString::fromUcs4(U"😀😀😀😀😀😀.png") << 8
                                               << QString::fromUcs4(U"😀😀…😀.png");
    }
    void elideFileNames()
    {
        QFETCH(QString, text);
        QFETCH(int, budget);
        QFETCH(QString, expected);
        QCOMPARE(elideFileNameMiddle(text, budget), expected);
    }

    void signatureSeesOrderAndContent()
    {
        QCOMPARE(frequentPhrasesSignature({}), QString());
        const QList<FrequentPhrase> a{phrase(1, "hi", 0), phrase(2, "bye", 1)};
        QCOMPARE(frequentPhrasesSignature(a), QString("1:0:hi\n2:1:bye\n"));
        QVERIFY(frequentPhrasesSignature(a) != frequentPhrasesSignature({phrase(1, "hi", 1), phrase(2, "bye", 1)}));
    }

    void updateInPlaceKeepsTheChip()
    {
        QWidget row;
        auto *layout = new FrequentPhraseWrapLayout(&row);
        auto *chip = new FrequentPhraseChip(phrase(1, "one"), &row);
        layout->addWidget(chip);
        layout->addWidget(new QPushButton("not a chip", &row));
        QVERIFY(updateFrequentPhraseChipAt(layout, 0, 0, phrase(1, "uno")));
        QCOMPARE(chipAtLayoutIndex(layout, 0, 0), chip);
        QCOMPARE(chip->labelText(), QString("uno"));
        QCOMPARE(chip->property("phraseContent").toString(), QString("uno"));
        QVERIFY(!updateFrequentPhraseChipAt(layout, 0, 1, phrase(2, "x")));
        QVERIFY(!updateFrequentPhraseChipAt(layout, 0, 5, phrase(2, "x")));
        QVERIFY(!chipAtLayoutIndex(layout, 0, -1));
        QVERIFY(!chipAtLayoutIndex(nullptr, 0, 0));
    }

    void flowLayoutWrapsRows()
    {
        QWidget row;
        auto *layout = new FrequentPhraseWrapLayout(&row);
        QCOMPARE(layout->heightForWidth(100), 0);
        QList<QWidget *> boxes;
        for (int w : {40, 10, 50, 30, 200}) {
            auto *box = new QWidget(&row);
            box->setFixedSize(w, 20);
            layout->addWidget(box);
            boxes << box;
        }
        boxes.takeAt(1)->hide(); // hidden items take no space
        layout->setGeometry(QRect(0, 0, 100, 200));
        QCOMPARE(boxes[0]->geometry(), QRect(0, 0, 40, 20));
        QCOMPARE(boxes[1]->geometry(), QRect(46, 0, 50, 20));
        QCOMPARE(boxes[2]->geometry(), QRect(0, 26, 30, 20));
        QCOMPARE(boxes[3]->geometry(), QRect(0, 52, 200, 20)); // alone and overflowing
        QCOMPARE(layout->heightForWidth(100), 72);
        // Narrower than the first item: one item per row.
        QCOMPARE(layout->heightForWidth(10), 4 * 20 + 3 * 6);
        QCOMPARE(layout->minimumSize(), QSize(200, 20));
    }

    void phraseMenuFollowsPosition_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("provider");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("first") << 1 << true << QStringList{"编辑", "删除", "前移 (off)", "后移"};
        QTest::newRow("middle") << 2 << true << QStringList{"编辑", "删除", "前移", "后移"};
        QTest::newRow("last") << 3 << true << QStringList{"编辑", "删除", "前移", "后移 (off)"};
        QTest::newRow("unknown") << 9 << true << QStringList{"编辑", "删除", "前移 (off)", "后移 (off)"};
        QTest::newRow("no provider") << 2 << false << QStringList{"编辑", "删除", "前移 (off)", "后移 (off)"};
    }
    void phraseMenuFollowsPosition()
    {
        QFETCH(int, id);
        QFETCH(bool, provider);
        QFETCH(QStringList, entries);
        FrequentPhraseChip chip(phrase(id, "text"));
        if (provider)
            chip.phrasesProvider = [] { return QList<FrequentPhrase>{phrase(1, "a"), phrase(2, "b"), phrase(3, "c")}; };
        QStringList seen;
        withMenu(chip, [&](QMenu *menu) {
            seen = texts(menu);
            menu->close();
        });
        QCOMPARE(seen, entries);
    }

    void clipMenuRunsCallbacksAndSurvivesDeletion()
    {
        QWidget row;
        auto *chip = new FrequentPhraseChip(phrase(4, "copied text"), &row);
        chip->setMode(FrequentPhraseChip::ClipMode);
        QStringList seen;
        withMenu(*chip, [&](QMenu *menu) {
            seen = texts(menu);
            menu->close();
        });
        QCOMPARE(seen, (QStringList{"重新复制", "删除", "清空剪贴板历史"}));

        chip->setSaveAsPhraseEnabled(true);
        int saved = 0;
        chip->onSaveAsPhrase = [&] { ++saved; };
        withMenu(*chip, [&](QMenu *menu) { choose(menu, "存为常用短语"); });
        QCOMPARE(saved, 1);

        // The owner deletes the chip from inside the delete callback.
        QPointer<FrequentPhraseChip> guard = chip;
        FrequentPhrase removed;
        chip->onDelete = [&](const FrequentPhrase &p) {
            removed = p;
            delete guard.data();
        };
        withMenu(*chip, [&](QMenu *menu) { choose(menu, "删除"); });
        QVERIFY(!guard);
        QCOMPARE(removed.id, 4);
    }

    void secondRequestIsIgnoredWhileOpen()
    {
        FrequentPhraseChip chip(phrase(1, "x"));
        int menus = 0;
        withMenu(chip, [&](QMenu *menu) {
            ++menus;
            chip.showContextMenuAt(QPoint(10, 10)); // ignored: one is open
            menu->close();
        });
        QCOMPARE(menus, 1);
        QCOMPARE(chip.findChildren<QMenu *>().size() <= 1, true);
    }

    // A double-click sends once, and only after its second click: that click
    // brings the program to the front, which must not happen mid-paste.
    void doubleClickSendsOnceAfterIt()
    {
        FrequentPhraseChip chip(phrase(8, "twice"));
        chip.resize(chip.sizeHint());
        QList<int> clicked;
        chip.onClicked = [&](const FrequentPhrase &p) { clicked << p.id; };
        // What a widget gets for a double-click: press, release, double-click, release.
        QTest::mousePress(&chip, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(&chip, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseDClick(&chip, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicked.size(), 0);
        QTRY_COMPARE(clicked, QList<int>{8});
        QTest::mousePress(&chip, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(clicked, (QList<int>{8, 8}));
    }

    void leftPressSendsAndHoverRepaints()
    {
        FrequentPhraseChip chip(phrase(7, "send me"));
        chip.resize(chip.sizeHint());
        QList<int> clicked;
        chip.onClicked = [&](const FrequentPhrase &p) { clicked << p.id; };
        QTest::mousePress(&chip, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(clicked, QList<int>{7});
        QTest::mousePress(&chip, Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(clicked.size(), 1);

        const auto fillAt = [&chip] {
            QImage image(chip.size(), QImage::Format_ARGB32);
            image.fill(Qt::black);
            chip.render(&image);
            return image.pixelColor(5, chip.height() / 2);
        };
        QCOMPARE(fillAt(), QColor("#F2F4F7"));
        QHoverEvent enter(QEvent::HoverEnter, QPointF(5, 5), QPointF(5, 5), QPointF(-1, -1));
        QApplication::sendEvent(&chip, &enter);
        QVERIFY(chip.isHovered());
        QCOMPARE(fillAt(), QColor("#E8F3FF"));
        QCOMPARE(chip.sizeHint().height(), 28);
        const int plainWidth = chip.sizeHint().width();
        QPixmap icon(14, 14);
        icon.fill(Qt::red);
        chip.setIconPixmap(icon);
        QCOMPARE(chip.sizeHint().width(), plainWidth + 18);
    }
};

TIVRA_TEST_MAIN(TestPhraseChips)
#include "tst_phrasechips.moc"
