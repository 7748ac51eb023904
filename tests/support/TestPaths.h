#pragma once

#include <QString>

namespace tivra::test {

// The source root, the build folder and the devserver program of this build.
QString sourceDir();
QString binaryDir();
QString devServerPath();

} // namespace tivra::test
