#include "ui/FocusLossFilter.h"

#include "support/VirtualClock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace brindle;

namespace {

struct FocusCase {
    const char* name;
    // What the popup and the platform did, in order: S shown, H hidden, A activated,
    // D deactivated, W the settle time passing.
    const char* events;
    int blurs;
};

class FocusLossFilterTest : public ::testing::TestWithParam<FocusCase> {};

TEST_P(FocusLossFilterTest, TellsBlursFromTheLateNewsOfAHide) {
    test::VirtualClock clock;
    FocusLossFilter filter(clock);
    QSignalSpy blurs(&filter, &FocusLossFilter::blurred);
    for (const char event : std::string_view(GetParam().events)) {
        switch (event) {
        case 'S':
            filter.shown();
            break;
        case 'H':
            filter.hidden();
            break;
        case 'A':
            filter.activeChanged(true);
            break;
        case 'D':
            filter.activeChanged(false);
            break;
        case 'W':
            clock.advance(FocusLossFilter::kSettle);
            break;
        }
    }
    EXPECT_EQ(blurs.size(), GetParam().blurs);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FocusLossFilterTest,
    ::testing::Values(FocusCase{"AClickElsewhereBlursAtOnce", "SAD", 1},
                      FocusCase{"EveryLossWhileShownBlurs", "SADHSADW", 2},
                      FocusCase{"TheDeactivationOfTheHideItself", "SAHDW", 0},
                      // Hidden and shown again within the platform's wait: its late deactivation
                      // comes while the popup is back, then the new activation.
                      FocusCase{"TheHidesDeactivationAfterAQuickShow", "SAHSDAW", 0},
                      // The platform saw the focus come back in time and reported nothing at all;
                      // a later loss cannot be told from the late news until the focus settles.
                      FocusCase{"ALossBeforeAnyActivationWaitsForTheFocusToSettle", "SAHSD", 0},
                      FocusCase{"ALossBeforeAnyActivationBlursOnceSettled", "SAHSDW", 1},
                      FocusCase{"HidingWhileSettlingBlursNothing", "SAHSDHW", 0},
                      FocusCase{"ADeactivationWhileHiddenBlursNothing", "DW", 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
