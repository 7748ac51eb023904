// The command line of the program and the start in dock mode.

#include "app/Application.h"
#include "app/MainWindow.h"
#include "cloud/CloudService.h"
#include "core/AsyncConsoleLogger.h"
#include "storage/DatabaseManager.h"
#include "support/CannotRun.h"
#include "support/TestEnvironment.h"
#include "teams/StartupFakes.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#if defined(Q_OS_LINUX)
#include <dlfcn.h>
#endif

using namespace tivra::test::startup;

class TestStartOptions : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("dock");
        QTest::addColumn<bool>("autostart");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("token");

        const QString exe = QStringLiteral("/opt/tivra/tivra");
        QTest::newRow("nothing") << QStringList{exe} << false << false << false << QString();
        QTest::newRow("dock") << QStringList{exe, QStringLiteral("--dock")} << true << false << false << QString();
        QTest::newRow("dock in other case is ignored")
            << QStringList{exe, QStringLiteral("--Dock"), QStringLiteral("--DOCK")} << false << false << false
            << QString();
        QTest::newRow("autostart") << QStringList{exe, QStringLiteral("--autostart")} << false << true << false
                                   << QString();
        QTest::newRow("later token wins")
            << QStringList{exe, QStringLiteral("--dock"), QStringLiteral("--token=a1"), QStringLiteral("--token=b2")}
            << true << false << false << QStringLiteral("b2");
        QTest::newRow("empty token") << QStringList{exe, QStringLiteral("--token=")} << false << false << false
                                     << QString();
        QTest::newRow("token prefix is case-sensitive")
            << QStringList{exe, QStringLiteral("--TOKEN=x")} << false << false << false << QString();
        QTest::newRow("side is read and ignored")
            << QStringList{exe, QStringLiteral("--side=left"), QStringLiteral("--autostart")} << false << true
            << false << QString();
        QTest::newRow("dock with restart")
            << QStringList{exe, QStringLiteral("--restart"), QStringLiteral("--dock")} << true << false << true
            << QString();
        QTest::newRow("restart only exactly")
            << QStringList{exe, QStringLiteral("--restart=1"), QStringLiteral("-restart")} << false << false << false
            << QString();
        QTest::newRow("token keeps what follows the prefix")
            << QStringList{exe, QStringLiteral("--token=--dock")} << false << false << false
            << QStringLiteral("--dock");
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, dock);
        QFETCH(bool, autostart);
        QFETCH(bool, restart);
        QFETCH(QString, token);
        const StartupOptions options = parseStartupOptions(arguments);
        QCOMPARE(options.dockMode, dock);
        QCOMPARE(options.autostart, autostart);
        QCOMPARE(options.restart, restart);
        QCOMPARE(options.token, token);
    }

#if defined(Q_OS_LINUX)
    // Chinese text in a CFF-outline font (the Noto CJK fonts the project's
    // set-up installs) is drawn without Qt's stem darkening once the program
    // prepared its application object, as FreeType itself draws it.
    void cffFontsAreDrawnWithoutStemDarkening()
    {
        using LibraryOf = void *(*)();
        using Property = int (*)(void *, const char *, const char *, const void *);
        const auto library = reinterpret_cast<LibraryOf>(::dlsym(RTLD_DEFAULT, "_Z14qt_getFreetypev"));
        const auto set = reinterpret_cast<Property>(::dlsym(RTLD_DEFAULT, "FT_Property_Set"));
        const auto get = reinterpret_cast<Property>(::dlsym(RTLD_DEFAULT, "FT_Property_Get"));
        QVERIFY(library && set && get);
        if (QFontInfo(QFont(QStringLiteral("Noto Sans CJK SC"))).family() != QLatin1String("Noto Sans CJK SC"))
            TIVRA_CANNOT_RUN("no Noto CJK font installed (fonts-noto-cjk)");
        // Qt's own choice, whatever ran before in this process.
        const unsigned char darken = 0;
        QCOMPARE(set(library(), "cff", "no-stem-darkening", &darken), 0);
        // A line of Chinese; a style strategy of its own for each drawing (it
        // changes nothing drawn), so that each gets a font engine of its own.
        const auto line = [](QFont::StyleStrategy strategy) {
            QFont font(QStringLiteral("Noto Sans CJK SC"));
            font.setPixelSize(28);
            font.setStyleStrategy(strategy);
            QImage image(400, 60, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPoint(4, 40), QStringLiteral("您好请问发货了吗谢谢"));
            painter.end();
            return image;
        };
        const QImage darkened = line(QFont::PreferDefault);
        QCOMPARE(line(QFont::PreferQuality), darkened);
        QVERIFY(useFreeTypeCffDefaults());
        unsigned char off = 0;
        QCOMPARE(get(library(), "cff", "no-stem-darkening", &off), 0);
        QCOMPARE(off, 1);
        QVERIFY(line(QFont::PreferAntialias) != darkened);
    }
#endif

    // Without the interface font installed, the program's font is the
    // Simplified Chinese sans serif that stands in for it (the set-up
    // installs Noto CJK), not a Latin font that finds Chinese characters
    // only through the fallback fonts.
    void theInterfaceFontHasAStandInWhereItIsMissing()
    {
        if (QFontDatabase::hasFamily(QStringLiteral("Microsoft YaHei UI")))
            QSKIP("the interface font is installed");
        if (!QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK SC")))
            TIVRA_CANNOT_RUN("no Noto CJK font installed (fonts-noto-cjk)");
        const QFont font = QApplication::font();
        const QString organisation = QCoreApplication::organizationName();
        const QString name = QCoreApplication::applicationName();
        const QString version = QCoreApplication::applicationVersion();
        prepareApplicationObject(*static_cast<QApplication *>(QCoreApplication::instance()));
        const QString family = QFontInfo(QApplication::font()).family();
        QApplication::setFont(font);
        QCoreApplication::setOrganizationName(organisation);
        QCoreApplication::setApplicationName(name);
        QCoreApplication::setApplicationVersion(version);
        QCOMPARE(family, QStringLiteral("Noto Sans CJK SC"));
    }

    void dockTitle()
    {
        QCOMPARE(dockWindowTitle(QStringLiteral("b2"), 1700000000000), QStringLiteral("TivraDock-b2"));
        QCOMPARE(dockWindowTitle(QString(), 1700000000123), QStringLiteral("TivraDock-1700000000123"));
    }

    // The first page shown is logged once per run, whatever the log level
    // (the file takes warnings and worse), with the time since the start;
    // a later sign-in's first page is not logged again.
    void firstPageShownIsLoggedOnce()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("app.log"));
        AsyncConsoleLogger &logger = AsyncConsoleLogger::instance();
        logger.configure(path, false, QtWarningMsg);
        logger.start();
        {
            MainWindow window(DatabaseManager::instance());
            QElapsedTimer elapsed;
            elapsed.start();
            ApplicationShell shell(StartupOptions(), &window, CloudService::instance(), DatabaseManager::instance(),
                                   elapsed, nullptr, new FakeServices);
            emit window.firstPageShown();
            emit window.firstPageShown();
        }
        logger.stop(5000);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const QRegularExpression line(QStringLiteral("\\] \\[info\\] Start-up: first page shown after (\\d+) ms\\n"));
        QCOMPARE(text.count(line), 1);
        QCOMPARE(ApplicationShell::firstPageLogLine(1234), QStringLiteral("Start-up: first page shown after 1234 ms"));
    }

    // Dock mode: a frameless tool window titled by its token, the flow
    // started at once without a panel, no overlay and no log-on refresh.
    void dockModeStartsTheFlowWithoutOverlay()
    {
        StartupOptions options = parseStartupOptions(
            {QStringLiteral("tivra"), QStringLiteral("--dock"), QStringLiteral("--token=77")});
        MainWindow window(DatabaseManager::instance());
        auto *services = new FakeServices;
        QElapsedTimer elapsed;
        elapsed.start();
        ApplicationShell shell(options, &window, CloudService::instance(), DatabaseManager::instance(), elapsed,
                               nullptr, services);
        shell.begin();
        QCOMPARE(window.windowTitle(), QStringLiteral("TivraDock-77"));
        QVERIFY(window.windowFlags().testFlag(Qt::Tool));
        QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(window.testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(qApp->property("dockMode").toBool(), true);
        QCOMPARE(shell.flowStarts(), 1);
        QVERIFY(!window.authOverlayWidget());
        QVERIFY(!window.isVisible());   // the flow shows it when the workspace is ready
        qApp->setProperty("dockMode", QVariant());
    }
};

TIVRA_TEST_MAIN(TestStartOptions)
#include "tst_startoptions.moc"
