/*
 * Joins every path from two directories fixed as string literals at compile time, without checking
 * that anything exists there.
 */
#include "support/TestPaths.h"

namespace brindle::test {

QString testsDir() {
    return QStringLiteral(BRINDLE_TESTS_DIR);
}

QString testDataDir() {
    return testsDir() + QStringLiteral("/data/vectors");
}

QString buildDir() {
    return QStringLiteral(BRINDLE_BINARY_DIR);
}

QString helperProgram(const QString& name) {
    return buildDir() + QStringLiteral("/tests/") + name;
}

} // namespace brindle::test
