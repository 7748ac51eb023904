#include "support/TestEnvironment.h"
#include "support/TestPaths.h"

#include "core/Translations.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QTranslator>
#include <QXmlStreamReader>

#include <functional>

namespace {

struct MenuEntry
{
    QString text;
    bool enabled;
    QKeySequence shortcut;
};

// Opens the line edit's menu, records its entries, then runs `pick` on it
// (which may trigger an entry) and closes it.
QList<MenuEntry> openMenu(QLineEdit *edit, std::function<void(QMenu *)> pick = {})
{
    QList<MenuEntry> entries;
    QTimer::singleShot(0, [&entries, pick] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                entries.append({QStringLiteral("-"), false, {}});
            else
                entries.append({action->text(), action->isEnabled(), action->shortcut()});
        }
        if (pick)
            pick(menu);
        menu->close();
    });
    showLineEditContextMenu(edit, QPoint(5, 5));
    return entries;
}

QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void removeTranslators()
{
    for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

} // namespace

class TranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { removeTranslators(); }

    void cataloguesAreCompiledIn_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *p : {":/i18n/tivra_zh_CN.qm", ":/i18n/tivra_en_US.qm", ":/i18n/tivra_ja_JP.qm",
                              ":/translations/qtbase_zh_CN.qm", ":/translations/qtbase_ja.qm",
                              ":/translations/qtbase_en.qm"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }

    void cataloguesAreCompiledIn()
    {
        QFETCH(QString, path);
        QVERIFY(QFile::exists(path));
        QTranslator translator;
        QVERIFY(translator.load(path));
    }

    void languageFromLocaleName_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::newRow("mainland") << "zh_CN" << "zh_CN";
        QTest::newRow("hong kong") << "zh_HK" << "zh_CN";
        QTest::newRow("taiwan") << "zh_TW" << "zh_CN";
        QTest::newRow("japanese") << "ja_JP" << "ja_JP";
        QTest::newRow("french") << "fr_FR" << "en_US";
        QTest::newRow("british") << "en_GB" << "en_US";
        QTest::newRow("c locale") << "C" << "en_US";
        QTest::newRow("case matters") << "ZH_CN" << "en_US";
    }

    void languageFromLocaleName()
    {
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QCOMPARE(uiLanguageForLocaleName(locale), language);
    }

    void configuredLanguageWins()
    {
        QCOMPARE(resolveUiLanguage(QStringLiteral("ja_JP")), QStringLiteral("ja_JP"));
        QCOMPARE(resolveUiLanguage(QStringLiteral("ko_KR")), QStringLiteral("ko_KR"));
    }

    // The system locale decides when nothing is configured: checked in child
    // processes started with another locale environment.
    void emptySettingFollowsSystemLocale_data()
    {
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh_HK") << "zh_HK.UTF-8" << "zh_CN";
        QTest::newRow("fr_FR") << "fr_FR.UTF-8" << "en_US";
        QTest::newRow("ja_JP") << "ja_JP.UTF-8" << "ja_JP";
    }

    void emptySettingFollowsSystemLocale()
    {
        QFETCH(QString, lcAll);
        QFETCH(QString, expected);
        if (qEnvironmentVariableIsSet("TIVRA_EXPECT_LANGUAGE"))
            QSKIP("runs in the parent only");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), lcAll);
        env.insert(QStringLiteral("LANG"), lcAll);
        env.insert(QStringLiteral("TIVRA_EXPECT_LANGUAGE"), expected);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("systemLocaleChild")});
        QVERIFY(child.waitForFinished(30000));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
    }

    void systemLocaleChild()
    {
        const QString expected = qEnvironmentVariable("TIVRA_EXPECT_LANGUAGE");
        if (expected.isEmpty())
            QSKIP("started by emptySettingFollowsSystemLocale");
        QCOMPARE(resolveUiLanguage(QString()), expected);
    }

    void appTranslator_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("loadedLanguage");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("english") << "en_US" << "en_US" << "Cancel";
        QTest::newRow("japanese") << "ja_JP" << "ja_JP" << "キャンセル";
        QTest::newRow("chinese") << "zh_CN" << "zh_CN" << "取消";
        QTest::newRow("korean falls back to chinese") << "ko_KR" << "zh_CN" << "取消";
        QTest::newRow("name shortened at the dot") << "en_US.UTF-8" << "en_US" << "Cancel";
    }

    void appTranslator()
    {
        QFETCH(QString, language);
        QFETCH(QString, loadedLanguage);
        QFETCH(QString, cancel);
        QTranslator *translator = loadAppTranslator(qApp, language);
        QVERIFY(translator);
        QCOMPARE(translator->parent(), qApp);
        QCOMPARE(translator->language(), loadedLanguage);
        QCOMPARE(QCoreApplication::translate("CustomMessageBox", "取消"), cancel);
    }

    void qtBaseTranslator_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("found");
        QTest::newRow("japanese") << "ja_JP" << true;
        QTest::newRow("chinese") << "zh_CN" << true;
        QTest::newRow("english") << "en_US" << true;
        QTest::newRow("no catalogue anywhere") << "xx_XX" << false;
    }

    void qtBaseTranslator()
    {
        QFETCH(QString, language);
        QFETCH(bool, found);
        QTranslator *translator = installQtBaseTranslator(qApp, language);
        QCOMPARE(translator != nullptr, found);
        if (translator)
            QCOMPARE(translator->parent(), qApp);
        QCOMPARE(qApp->findChildren<QTranslator *>().size(), found ? 1 : 0);
    }

    void qtCatalogueFromResourcesByLocale()
    {
        QTranslator translator;
        QVERIFY(!tryLoadQtTranslation(&translator, QLocale(QStringLiteral("ja_JP")), QStringLiteral("qtbase"),
                                      QString()));
        QVERIFY(tryLoadQtTranslation(&translator, QLocale(QStringLiteral("ja_JP")), QStringLiteral("qtbase"),
                                     QStringLiteral(":/translations")));
        QCOMPARE(translator.language(), QStringLiteral("ja"));
        QVERIFY(tryLoadQtTranslation(&translator, QLocale(QStringLiteral("en_US")), QStringLiteral("qtbase"),
                                     QStringLiteral(":/translations")));
        QVERIFY(!tryLoadQtTranslation(&translator, QLocale(QStringLiteral("ko_KR")), QStringLiteral("qtbase"),
                                      QStringLiteral(":/translations")));
    }

    // Every message of the English and Japanese catalogues is translated,
    // and keeps the placeholders of its source.
    void cataloguesAreComplete_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("en_US") << "tivra_en_US.ts";
        QTest::newRow("ja_JP") << "tivra_ja_JP.ts";
        QTest::newRow("zh_CN") << "tivra_zh_CN.ts";
    }

    void cataloguesAreComplete()
    {
        QFETCH(QString, file);
        QFile ts((::tivra::test::sourceDir() + QStringLiteral("/resources/translations/")) + file);
        QVERIFY(ts.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&ts);
        QString source;
        QStringList problems;
        int messages = 0;
        const QRegularExpression placeholder(QStringLiteral("%\\d+"));
        auto placeholders = [&placeholder](const QString &text) {
            QStringList found;
            for (auto it = placeholder.globalMatch(text); it.hasNext();)
                found.append(it.next().captured());
            found.sort();
            found.removeDuplicates();
            return found;
        };
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                ++messages;
                const bool unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
                const QString translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (unfinished || translation.isEmpty())
                    problems << QStringLiteral("untranslated: ") + source;
                else if (placeholders(translation) != placeholders(source))
                    problems << QStringLiteral("placeholders differ: ") + source;
            }
        }
        QVERIFY(!xml.hasError());
        QVERIFY(messages > 0);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void contextMenuStates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("select");
        // enabled: undo redo cut copy paste delete selectAll
        QTest::addColumn<QList<bool>>("enabled");
        QTest::newRow("read-only with selection")
            << "只读文本" << true << true << QList<bool>{false, false, false, true, false, false, true};
        QTest::newRow("empty and editable")
            << "" << false << false << QList<bool>{false, false, false, false, true, false, false};
        QTest::newRow("editable with selection")
            << "可编辑" << false << true << QList<bool>{false, false, true, true, true, true, true};
        QTest::newRow("editable without selection")
            << "可编辑" << false << false << QList<bool>{false, false, false, false, true, false, true};
    }

    void contextMenuStates()
    {
        QFETCH(QString, text);
        QFETCH(bool, readOnly);
        QFETCH(bool, select);
        QFETCH(QList<bool>, enabled);
        QLineEdit edit;
        edit.setText(text);
        edit.setReadOnly(readOnly);
        if (select)
            edit.selectAll();
        edit.show();

        const QList<MenuEntry> entries = openMenu(&edit);
        QStringList texts;
        for (const MenuEntry &e : entries)
            texts << e.text;
        QCOMPARE(texts, (QStringList{"撤销", "重做", "-", "剪切", "复制", "粘贴", "删除", "-", "全选"}));
        QList<bool> states;
        for (const MenuEntry &e : entries) {
            if (e.text != QLatin1String("-"))
                states << e.enabled;
        }
        QCOMPARE(states, enabled);
        QCOMPARE(entries.at(0).shortcut, QKeySequence(QKeySequence::Undo));
        QCOMPARE(entries.at(4).shortcut, QKeySequence(QKeySequence::Copy));
        QVERIFY(entries.at(6).shortcut.isEmpty()); // "删除" has none
        QCOMPARE(entries.at(8).shortcut, QKeySequence(QKeySequence::SelectAll));
    }

    void contextMenuActionsAct()
    {
        QLineEdit edit;
        edit.setText(QStringLiteral("你好世界"));
        edit.setSelection(0, 2);
        edit.show();
        openMenu(&edit, [](QMenu *menu) { actionNamed(menu, QStringLiteral("删除"))->trigger(); });
        QCOMPARE(edit.text(), QStringLiteral("世界"));

        // The edit now has history: undo is offered and restores the text.
        QList<MenuEntry> entries =
            openMenu(&edit, [](QMenu *menu) { actionNamed(menu, QStringLiteral("撤销"))->trigger(); });
        QVERIFY(entries.at(0).enabled);
        QCOMPARE(edit.text(), QStringLiteral("你好世界"));

        openMenu(&edit, [](QMenu *menu) { actionNamed(menu, QStringLiteral("全选"))->trigger(); });
        QCOMPARE(edit.selectedText(), QStringLiteral("你好世界"));

        showLineEditContextMenu(nullptr, QPoint()); // nothing happens
    }

    void contextMenuIsTranslated()
    {
        QVERIFY(loadAppTranslator(qApp, QStringLiteral("en_US")));
        QLineEdit edit;
        edit.show();
        const QList<MenuEntry> entries = openMenu(&edit);
        QStringList texts;
        for (const MenuEntry &e : entries)
            texts << e.text;
        QCOMPARE(texts, (QStringList{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Delete", "-", "Select All"}));
    }
};

TIVRA_TEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
