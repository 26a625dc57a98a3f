#pragma once

#include <QString>

namespace brindle::test {

// Where the checkout's test files and the build's programs are. Only TestPaths.cpp is compiled
// with these absolute paths, so every other test object is the same in any checkout and a
// compiler cache shared between checkouts finds it.
QString testsDir();
QString testDataDir();
QString buildDir();
// A helper program built with the tests, such as x11_clip_owner.
QString helperProgram(const QString& name);

} // namespace brindle::test
