// The language catalogue and service codes, the language dropdown in both of
// its modes, and the inline language selector.

#include "support/TestEnvironment.h"

#include "translation/LanguageUtils.h"
#include "translation/TranslationLanguages.h"
#include "ui/panels/LanguageDropdown.h"
#include "ui/panels/LanguageSelector.h"

#include <QApplication>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {

using Lang = TranslationService::Language;

// Button texts in grid order (row by row), shown buttons only.
QStringList gridTexts(const QList<QPushButton *> &buttons)
{
    QList<QPair<QPair<int, int>, QString>> cells;
    for (QPushButton *b : buttons) {
        if (b->isHidden())
            continue;
        auto *grid = qobject_cast<QGridLayout *>(b->parentWidget()->layout());
        if (!grid)
            continue;
        int row = 0, column = 0, rs = 0, cs = 0;
        const int index = grid->indexOf(b);
        if (index < 0)
            continue;
        grid->getItemPosition(index, &row, &column, &rs, &cs);
        cells.append({{row, column}, b->text()});
    }
    std::sort(cells.begin(), cells.end());
    QStringList out;
    for (const auto &c : cells)
        out << c.second;
    return out;
}

QPushButton *buttonWithText(const QList<QPushButton *> &buttons, const QString &text)
{
    for (QPushButton *b : buttons)
        if (b->text() == text)
            return b;
    return nullptr;
}

QPushButton *buttonWithCode(const QList<QPushButton *> &buttons, const QString &code)
{
    for (QPushButton *b : buttons)
        if (b->property("languageCode").toString() == code)
            return b;
    return nullptr;
}

} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<TranslationService::Language>(); }

    // ---- catalogue ----

    void catalogue()
    {
        const QList<int> all = LanguageUtils::allLanguages();
        QCOMPARE(all.size(), 90);
        QCOMPARE(all.first(), 0);
        QCOMPARE(all.last(), 89);
        QCOMPARE(LanguageUtils::commonLanguages(), QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QCOMPARE(LanguageUtils::languageName(Lang(0)), QStringLiteral("自动检测"));
        QCOMPARE(LanguageUtils::languageCode(Lang(4)), QStringLiteral("jp"));
        QCOMPARE(LanguageUtils::languageCode(Lang(5)), QStringLiteral("kor"));
        QCOMPARE(LanguageUtils::nativeName(Lang(21)), QStringLiteral("Svenska"));
        for (int unknown : {90, -1}) {
            QCOMPARE(LanguageUtils::languageName(Lang(unknown)), QStringLiteral("未知语言"));
            QCOMPARE(LanguageUtils::languageCode(Lang(unknown)), QStringLiteral("unknown"));
            QCOMPARE(LanguageUtils::nativeName(Lang(unknown)), QStringLiteral("Unknown"));
        }
        QVERIFY(LanguageUtils::isAutoDetect(Lang(0)));
        QVERIFY(!LanguageUtils::isAutoDetect(Lang(1)));
    }

    void catalogueSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("first");
        QTest::newRow("ENG") << "ENG" << 1 << QList<int>{3};
        QTest::newRow("SVENSKA") << "SVENSKA" << 1 << QList<int>{21};
        QTest::newRow("中文") << "中文" << 2 << QList<int>{1, 2};
        QTest::newRow("语") << "语" << 87 << QList<int>{3};
        QTest::newRow("codes are not searched") << "kor" << 0 << QList<int>();
        QTest::newRow("empty") << "" << 90 << QList<int>{0};
    }
    void catalogueSearch()
    {
        QFETCH(QString, query);
        QFETCH(int, count);
        QFETCH(QList<int>, first);
        const QList<int> found = LanguageUtils::searchLanguages(query);
        QCOMPARE(found.size(), count);
        QCOMPARE(found.mid(0, first.size()), first);
    }

    void serviceCodes()
    {
        const auto list = TranslationLanguages::languageList();
        QCOMPARE(list.size(), 199);
        QCOMPARE(list.at(0), qMakePair(QStringLiteral("en"), QStringLiteral("英语")));
        QCOMPARE(list.at(5), qMakePair(QStringLiteral("ara"), QStringLiteral("阿拉伯语")));
        QCOMPARE(list.at(6), qMakePair(QStringLiteral("ace"), QStringLiteral("亚齐语")));
        QCOMPARE(list.last(), qMakePair(QStringLiteral("zza"), QStringLiteral("扎扎其语")));
        const auto names = TranslationLanguages::nameMap();
        QCOMPARE(names.size(), 199);
        QCOMPARE(names.value("srp-cyrl"), QStringLiteral("塞尔维亚语(西里尔文)"));
        QVERIFY(!names.contains("auto") && !names.contains("ja"));
        // The rest after the first six is ordered by code.
        for (int i = 7; i < list.size(); ++i)
            QVERIFY2(list.at(i - 1).first < list.at(i).first, qPrintable(list.at(i).first));
        QCOMPARE(TranslationLanguages::codeFor(Lang(0)), QStringLiteral("auto"));
        QCOMPARE(TranslationLanguages::codeFor(Lang(4)), QStringLiteral("jp"));
        QCOMPARE(TranslationLanguages::codeFor(Lang(19)), QStringLiteral("bur"));
        for (int other : {3, 20, 89, 90, -1})
            QCOMPARE(TranslationLanguages::codeFor(Lang(other)), QStringLiteral("en"));
    }

    // ---- dropdown ----

    // The value a service code reports: the service's own codes name their
    // language too (Japanese is "jp" there, not English).
    void codeToLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("language");
        QTest::newRow("auto") << "auto" << 0;
        QTest::newRow("en") << "en" << 3;
        QTest::newRow("ja") << "ja" << 4;
        QTest::newRow("jp") << "jp" << 4;
        QTest::newRow("kor") << "kor" << 5;
        QTest::newRow("fra") << "fra" << 6;
        QTest::newRow("spa") << "spa" << 8;
        QTest::newRow("ara") << "ara" << 13;
        QTest::newRow("cht") << "cht" << 2;
        QTest::newRow("EN is not en") << "EN" << 3;
        QTest::newRow("no such language") << "ace" << 3;
    }
    void codeToLanguage()
    {
        QFETCH(QString, code);
        QFETCH(int, language);
        QCOMPARE(int(LanguageDropdown::languageFromCode(code)), language);
    }

    void dropdownLanguageMode()
    {
        LanguageDropdown dropdown;
        QCOMPARE(dropdown.mainButton()->text(), LanguageUtils::languageName(Lang(3)) + QStringLiteral("  ▼"));
        QCOMPARE(dropdown.languageButtons().size(), 89);  // without auto-detect
        QVERIFY(!buttonWithText(dropdown.languageButtons(), "自动检测"));

        dropdown.setShowAutoDetect(true);
        QCOMPARE(gridTexts(dropdown.languageButtons()).first(), QStringLiteral("自动检测"));
        QCOMPARE(gridTexts(dropdown.languageButtons()).count("自动检测"), 1);
        QCOMPARE(dropdown.languageButtons().size(), 90);

        QSignalSpy changed(&dropdown, &LanguageDropdown::languageChanged);
        dropdown.setCurrentLanguage(Lang(3));
        dropdown.setCurrentLanguage(Lang(4));
        QCOMPARE(changed.size(), 0);
        QVERIFY(buttonWithText(dropdown.languageButtons(), LanguageUtils::languageName(Lang(4)))->isChecked());

        // Picking the current language closes the popup and still reports it.
        dropdown.showPopup();
        QVERIFY(dropdown.isPopupVisible());
        buttonWithText(dropdown.languageButtons(), LanguageUtils::languageName(Lang(4)))->click();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().value<Lang>(), Lang(4));
        QVERIFY(!dropdown.isPopupVisible());
        QVERIFY(!dropdown.popup()->isVisible());

        // A value outside the table: the fallback name; an empty name: the placeholder.
        dropdown.setCurrentLanguage(Lang(120));
        QCOMPARE(dropdown.mainButton()->text(), QStringLiteral("未知语言  ▼"));
    }

    void dropdownCodeMode()
    {
        LanguageDropdown dropdown;
        dropdown.setShowAutoDetect(true);
        dropdown.setLanguageNameMap(TranslationLanguages::nameMap());
        QCOMPARE(dropdown.languageButtons().size(), 200);
        QCOMPARE(gridTexts(dropdown.languageButtons()).first(), QStringLiteral("自动检测"));
        for (QPushButton *b : dropdown.languageButtons())
            QVERIFY(!b->isChecked());
        QSignalSpy changed(&dropdown, &LanguageDropdown::languageChanged);

        buttonWithCode(dropdown.languageButtons(), "auto")->click();
        QCOMPARE(dropdown.mainButton()->text(), QStringLiteral("自动检测  ▼"));
        QCOMPARE(changed.last().first().value<Lang>(), Lang(0));

        buttonWithCode(dropdown.languageButtons(), "jp")->click();
        QCOMPARE(dropdown.currentLanguageCode(), QStringLiteral("jp"));
        QCOMPARE(dropdown.mainButton()->text(), QStringLiteral("日语  ▼"));
        QCOMPARE(changed.last().first().value<Lang>(), Lang(4));
        QCOMPARE(dropdown.currentLanguage(), Lang(4));
        QCOMPARE(changed.size(), 2);
    }

    void dropdownSearch()
    {
        LanguageDropdown dropdown;
        dropdown.setLanguageNameMap(TranslationLanguages::nameMap());
        dropdown.searchField()->setText(QStringLiteral("中文"));
        QCOMPARE(gridTexts(dropdown.languageButtons()),
                 QStringList({"中文(繁体)", "中文(文言文)", "中文(粤语)", "中文(简体)"}));
        dropdown.searchField()->clear();
        QStringList all;
        for (const auto &entry : TranslationLanguages::languageList())
            all << entry.second;
        QCOMPARE(gridTexts(dropdown.languageButtons()), all);
    }

    // Reopening after a search shows an empty field over the full grid.
    void reopenedPopupShowsEveryLanguage()
    {
        QWidget window;
        window.resize(800, 600);
        auto *dropdown = new LanguageDropdown(&window);
        dropdown->setGeometry(10, 10, 200, 40);
        window.show();
        dropdown->showPopup();
        dropdown->searchField()->setText(QStringLiteral("英"));
        QCOMPARE(gridTexts(dropdown->languageButtons()).size(), 1);
        dropdown->hidePopup();
        dropdown->showPopup();
        QTRY_VERIFY(dropdown->searchField()->text().isEmpty() && dropdown->searchField()->hasFocus());
        QCOMPARE(gridTexts(dropdown->languageButtons()).size(), 89);
    }

    void outsidePressAndEscapeClose()
    {
        QWidget window;
        window.resize(800, 600);
        auto *dropdown = new LanguageDropdown(&window);
        dropdown->setGeometry(10, 10, 200, 40);
        auto *other = new QPushButton(QStringLiteral("别处"), &window);
        other->setGeometry(600, 500, 100, 30);
        QSignalSpy otherClicked(other, &QPushButton::clicked);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        dropdown->showPopup();
        QVERIFY(dropdown->popup()->isVisible());
        // A press inside the popup keeps it open.
        QTest::mouseClick(dropdown->searchField(), Qt::LeftButton);
        QVERIFY(dropdown->isPopupVisible());
        // A press elsewhere closes it and does not reach the pressed widget.
        QTest::mouseClick(other, Qt::LeftButton);
        QVERIFY(!dropdown->isPopupVisible());
        QCOMPARE(otherClicked.size(), 0);

        dropdown->showPopup();
        QTest::keyClick(dropdown->searchField(), Qt::Key_Escape);
        QVERIFY(!dropdown->isPopupVisible());
        // Closed, the filter lets presses through.
        QTest::mouseClick(other, Qt::LeftButton);
        QCOMPARE(otherClicked.size(), 1);
    }

    void popupPlacement()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget window;
        window.setGeometry(screen.x() + 100, screen.y() + 100, 700, 500);
        auto *left = new LanguageDropdown(&window);
        left->setGeometry(10, 10, 150, 40);
        auto *right = new LanguageDropdown(&window);
        right->setGeometry(540, 10, 150, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        left->showPopup();
        QCOMPARE(left->popup()->pos(), left->mapToGlobal(QPoint(0, 40)));
        // Near the window's right edge: right sides aligned.
        right->showPopup();
        QCOMPARE(right->popup()->x() + right->popup()->width(), right->mapToGlobal(QPoint(150, 0)).x());

        // Near the screen's bottom: above the dropdown.
        QWidget low;
        low.setGeometry(screen.x() + 100, screen.bottom() - 120, 400, 100);
        auto *bottom = new LanguageDropdown(&low);
        bottom->setGeometry(10, 40, 150, 40);
        low.show();
        QVERIFY(QTest::qWaitForWindowExposed(&low));
        bottom->showPopup();
        QCOMPARE(bottom->popup()->y() + bottom->popup()->height(), bottom->mapToGlobal(QPoint(0, 0)).y());
    }

    // ---- selector ----

    void selectorGrid()
    {
        LanguageSelector selector;
        const QStringList texts = gridTexts(selector.gridButtons());
        QCOMPARE(texts.size(), 34);
        QCOMPARE(texts.first(), QStringLiteral("自动检测"));
        QCOMPARE(texts.at(1), LanguageUtils::languageName(Lang(13)));
        QCOMPARE(texts.last(), LanguageUtils::languageName(Lang(15)));
        auto *grid = qobject_cast<QGridLayout *>(selector.gridButtons().first()->parentWidget()->layout());
        QCOMPARE(grid->columnCount(), 6);
        QVERIFY(buttonWithText(selector.gridButtons(), LanguageUtils::languageName(Lang(3)))->isChecked());

        selector.setShowAutoDetect(false);
        const QStringList shifted = gridTexts(selector.gridButtons());
        QCOMPARE(shifted, texts.mid(1));
        QVERIFY(buttonWithText(selector.gridButtons(), LanguageUtils::languageName(Lang(3)))->isChecked());

        selector.setColumns(0);
        selector.setColumns(-2);
        QCOMPARE(selector.columns(), 4);
    }

    void selectorChoices()
    {
        LanguageSelector selector;
        QSignalSpy changed(&selector, &LanguageSelector::languageChanged);
        QPushButton *english = buttonWithText(selector.gridButtons(), LanguageUtils::languageName(Lang(3)));
        english->click();  // already checked: reported again
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().first().value<Lang>(), Lang(3));

        QPushButton *japaneseTab = buttonWithText(selector.quickButtons(), QStringLiteral("日本語"));
        japaneseTab->click();
        QCOMPARE(changed.last().first().value<Lang>(), Lang(4));
        QVERIFY(buttonWithText(selector.gridButtons(), LanguageUtils::languageName(Lang(4)))->isChecked());
        QVERIFY(japaneseTab->isChecked());
        japaneseTab->click();
        QCOMPARE(changed.size(), 3);
        QCOMPARE(changed.last().first().value<Lang>(), Lang(4));
        QVERIFY(!japaneseTab->isChecked());

        // A language the grid lacks: stored, nothing checked, no signal.
        selector.setCurrentLanguage(Lang(50));
        QCOMPARE(selector.currentLanguage(), Lang(50));
        for (QPushButton *b : selector.gridButtons())
            QVERIFY(!b->isChecked());
        QCOMPARE(changed.size(), 3);

        // The search field narrows the grid.
        selector.searchField()->setText(QStringLiteral("中文"));
        QCOMPARE(gridTexts(selector.gridButtons()), QStringList{LanguageUtils::languageName(Lang(1))});
    }
};

TIVRA_TEST_MAIN(TestLanguage)
#include "tst_language.moc"
