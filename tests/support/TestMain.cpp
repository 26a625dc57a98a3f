#include "core/LastTurns.h"
#include "support/ChildSanitizerReports.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

// Every test binary runs its tests on a Qt event loop, as the program does.
int main(int argc, char** argv) {
    const brindle::test::ChildSanitizerReports childReports;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    brindle::runLastTurns();
    return childReports.printReports() > 0 ? 1 : result;
}
