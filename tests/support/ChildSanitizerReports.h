#pragma once

#include <QTemporaryDir>

namespace brindle::test {

// In a sanitizer build, the programs a test starts (brindle, the helpers) write their sanitizer
// reports into a folder of this test process instead of a standard error that is often captured
// or discarded, so that a report fails the test rather than scrolling by. Nothing happens in a
// normal build.
class ChildSanitizerReports {
public:
    // Points the sanitizer options that programs started from here inherit at the folder.
    ChildSanitizerReports();

    // Prints every report written so far; gives the number of them.
    int printReports() const;

private:
    QTemporaryDir _dir;
};

} // namespace brindle::test
