#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tivra::test {

// A test program may start itself again as a child process (for instance to
// write settings or a store the way a later start finds them, or to be
// killed in the middle of a write). The child runs in its parent's HOME:
// childEnvironment() names it, and a process started with it takes that HOME
// instead of a fresh one (childHome() is then set).
constexpr char kChildHomeVariable[] = "TIVRA_TEST_PARENT_HOME";
QString childHome();
QProcessEnvironment childEnvironment();

} // namespace tivra::test
