#include "support/TestPaths.h"

namespace tivra::test {

QString sourceDir()
{
    return QStringLiteral(TIVRA_SOURCE_DIR);
}

QString binaryDir()
{
    return QStringLiteral(TIVRA_BINARY_DIR);
}

QString devServerPath()
{
    return QStringLiteral(TIVRA_DEVSERVER_PATH);
}

} // namespace tivra::test
