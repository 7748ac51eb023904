#include "core/LogSetup.h"

#include "core/AsyncConsoleLogger.h"
#include "core/Global.h"

#include <QCoreApplication>

void setupLogging()
{
    const QString path = Global::getAppDataPath() + QStringLiteral("/app.log");
    AsyncConsoleLogger &logger = AsyncConsoleLogger::instance();
    logger.configure(path, false, QtWarningMsg);
    logger.start();
    logger.logStartBanner(QCoreApplication::applicationVersion());
    qSetMessagePattern(QString::fromLatin1(kLogMessagePattern));
    qInstallMessageHandler(logMessageHandler);
}
