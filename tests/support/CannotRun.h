#pragma once

// A test that needs a program of the machine's (a window manager, a browser,
// a Python module, a font) and does not find it cannot run. In CI
// (CI=true) that fails the test; elsewhere the test is skipped. Either way
// its line says "cannot run: " and why, and the test command's summary
// lists every such line (scripts/test.sh), so that a run without them never
// passes for a whole one.

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QTest>

namespace tivra::test {

inline bool inContinuousIntegration()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

inline bool programInstalled(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromUtf8(name)).isEmpty();
}

} // namespace tivra::test

// Ends the current test function (or data row): a failure in CI, a skip
// elsewhere. `why` is a QByteArray or a string literal.
#define TIVRA_CANNOT_RUN(why)                                                     \
    do {                                                                          \
        const QByteArray tivraCannotRun_ = QByteArray("cannot run: ") + (why);    \
        if (::tivra::test::inContinuousIntegration())                             \
            QFAIL(tivraCannotRun_.constData());                                   \
        QSKIP(tivraCannotRun_.constData());                                       \
    } while (false)

// The same when the program `name` is not on PATH.
#define TIVRA_REQUIRE_PROGRAM(name)                                                          \
    do {                                                                                     \
        if (!::tivra::test::programInstalled(name))                                          \
            TIVRA_CANNOT_RUN(QByteArray(name) + " is not installed (scripts/install-deps.sh installs it)"); \
    } while (false)
