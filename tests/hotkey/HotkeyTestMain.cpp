#include "support/XvfbServer.h"

#include <QGuiApplication>
#include <cstdio>
#include <exception>
#include <gtest/gtest.h>

// Global hotkeys need a real X server: a private Xvfb starts before Qt connects to it.
int main(int argc, char** argv) {
    try {
        brindle::test::XvfbServer xvfb;
        qputenv("QT_QPA_PLATFORM", "xcb");
        QGuiApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
