#pragma once

// The test framework's own headers, not the module umbrella <QtTest/QtTest>,
// which pulls in the whole of QtCore and doubles every test's compile time.
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QString>
#include <QTest>

namespace tivra::test {

// Points HOME, the XDG folders and the runtime folder at a fresh temporary
// folder, so settings, the data folder and databases never touch the real
// user's. Selects the offscreen platform unless the caller asked for another
// (the xvfb tests set QT_QPA_PLATFORM=xcb). Must run before the application
// object exists; the TIVRA_TEST_MAIN macros call it.
void prepareIsolatedEnvironment(const char *testName);

// The temporary HOME of this test process.
QString isolatedHome();

// Waits for the global thread pool's work and then for its threads to be
// gone from the process. Qt lets a pool thread go without joining it, so its
// teardown (thread-local connections and caches) can still run while the
// program exits, where the leak checker of an instrumented build stops every
// thread and fails on one half gone. The TIVRA_TEST_MAIN macros call it after
// the tests ran; bounded, so a thread that never ends only costs its bound.
void endPoolThreads();

} // namespace tivra::test

#define TIVRA_TEST_MAIN_IMPL(TestObject, AppClass)                         \
    int main(int argc, char **argv)                                        \
    {                                                                      \
        ::tivra::test::prepareIsolatedEnvironment(#TestObject);            \
        AppClass app(argc, argv);                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                           \
        TestObject tc;                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                         \
        const int failed = QTest::qExec(&tc, argc, argv);                  \
        ::tivra::test::endPoolThreads();                                   \
        return failed;                                                     \
    }

// A test with widgets (QApplication), offscreen unless told otherwise.
#define TIVRA_TEST_MAIN(TestObject) TIVRA_TEST_MAIN_IMPL(TestObject, QApplication)
// A test without a GUI (QCoreApplication).
#define TIVRA_TEST_MAIN_CORE(TestObject) TIVRA_TEST_MAIN_IMPL(TestObject, QCoreApplication)
// A test that needs images or the clipboard but no widgets.
#define TIVRA_TEST_MAIN_GUI(TestObject) TIVRA_TEST_MAIN_IMPL(TestObject, QGuiApplication)
