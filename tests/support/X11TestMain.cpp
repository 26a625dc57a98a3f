#include "core/LastTurns.h"
#include "support/ChildSanitizerReports.h"
#include "support/XvfbFixture.h"

#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

// X11 tests run against their own Xvfb, started before the application connects to it. A
// QApplication, as in the program: the tray's menu is a widget.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS(); // listing the tests needs no X server
    }
    const brindle::test::ChildSanitizerReports childReports;
    std::unique_ptr<brindle::test::XvfbFixture> xvfb;
    try {
        xvfb = std::make_unique<brindle::test::XvfbFixture>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "X11 tests cannot run: %s\n", e.what());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    brindle::runLastTurns();
    return childReports.printReports() > 0 ? 1 : result;
}
