#include "support/TestEnvironment.h"

#include "platform/Platform.h"

#include <cstdio>

class TestAccessorXvfb : public QObject
{
    Q_OBJECT

private slots:
    void xcbApplicationGetsTheX11Backend()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(QByteArray(tivra::platform::current().name()), QByteArray("x11"));
        QCOMPARE(tivra::platform::current().system().currentProcessId(), quint32(QCoreApplication::applicationPid()));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("SKIP: no X display (the test command starts Xvfb)");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    ::tivra::test::prepareIsolatedEnvironment("TestAccessorXvfb");
    QGuiApplication app(argc, argv);
    TestAccessorXvfb tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_accessor_xvfb.moc"
