#include "core/LogSetup.h"

#include "core/AppIdentity.h"
#include "core/AsyncConsoleLogger.h"
#include "core/Global.h"

void setupLogging()
{
    const QString path = Global::getAppDataPath() + QStringLiteral("/app.log");
    AsyncConsoleLogger &logger = AsyncConsoleLogger::instance();
    logger.configure(path, false, QtWarningMsg);
    logger.start();
    logger.logStartBanner(appVersion());
    qSetMessagePattern(QString::fromLatin1(kLogMessagePattern));
    qInstallMessageHandler(logMessageHandler);
}
