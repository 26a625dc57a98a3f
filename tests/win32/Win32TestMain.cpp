#include "ClipboardWriter.h"

#include <gtest/gtest.h>
#include <string>

// The tests, or, started by a test as "--write-clipboard <fixture>", the other process that
// writes the clipboard.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-clipboard") {
        return brindle::test::runClipboardWriter(argv[2]);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
