// What a test executable of the Windows build sets up once and ends at its end: the Wine
// prefix of its run (testPrefix()), copied from the one prepared for its account, with its one
// wineserver, and a display of the run's own. CTest runs each case in a process of its own, so
// each case has all of these to itself. Built with MAWQUIZ_XVFB set to an X server program, the
// run starts that server on a free display of its own, and Wine opens its windows there; with
// MAWQUIZ_WINDOW_MANAGER also set, a window manager draws the windows' frames and title bars, as
// a user sees them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "background.h"
#include "prepared-prefixes.h"
#include "run.h"
#include "target.h"
#include "wine.h"

namespace mawtest {
namespace {

// Copies the prefix, keeps one wineserver running for the whole run, and warms Wine up once
// with its standard streams on /dev/null: Wine's helper processes inherit the streams of the
// run that starts them, and would otherwise hold every later test's pipes open. A run whose
// tests all passed removes its prefix at its end; a failed run leaves it for a look.
class WineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        startDisplay();
        // Cases that run only in prefixes of their own need none of testPrefix()'s.
        prefixStarted = testPrefixUsed();
        if (!prefixStarted) {
            return;
        }
        const WinePrefix& prefix = testPrefix();
        ASSERT_EQ(copyWinePrefix(preparedPrefix(prefix.user), prefix), "");
        ASSERT_EQ(warmUpWine(prefix, crossBuilt("MAWQUIZ_PART2")), "");
    }

    void TearDown() override {
        // Shown in the output of every run, passed or failed; each test's own count is also in
        // its result (the property "retries").
        std::cout << "note: " << retriesSoFar(kWineLoaderFault)
                  << " Wine runs were made again for Wine's loader assertion\n";
        if (prefixStarted) {
            endWinePrefix(testPrefix());
        }
        stop(windowManager);
        stop(display);
        if (::testing::UnitTest::GetInstance()->Passed()) {
            std::error_code ignored;
            fs::remove_all(testPrefix().root, ignored);
        }
    }

private:
    // Wine's windows go to a display of this run's own, or to none at all: never to the
    // display of whoever runs the tests.
    void startDisplay() {
        ::unsetenv("DISPLAY");
#ifdef MAWQUIZ_XVFB
        Program server;
        // -displayfd: the server picks a free display and writes its number on descriptor 3.
        server.argv = {MAWQUIZ_XVFB,  "-displayfd", "3",   "-screen", "0",
                       "1024x768x24", "-nolisten",  "tcp", "-noreset"};
        server.env = {"PATH=/usr/local/bin:/usr/bin:/bin"};
        server.cwd = "/";
        display = startInBackground(server, true);
        ASSERT_EQ(display.setupError, "");
        const std::string number = readReportLine(display, milliseconds(30000));
        ASSERT_FALSE(number.empty()) << MAWQUIZ_XVFB << " reported no display";
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
#ifdef MAWQUIZ_WINDOW_MANAGER
        Program manager;
        manager.argv = {MAWQUIZ_WINDOW_MANAGER};
        manager.env = {"PATH=/usr/local/bin:/usr/bin:/bin", "DISPLAY=:" + number,
                       "HOME=" + testPrefix().home().string()};
        manager.cwd = "/";
        fs::create_directories(testPrefix().home());
        windowManager = startInBackground(manager, false);
        ASSERT_EQ(windowManager.setupError, "");
#endif
#endif
    }

    bool prefixStarted = false;
    Background display;
    Background windowManager;
};

[[maybe_unused]] auto* const kWine = ::testing::AddGlobalTestEnvironment(new WineEnvironment);

}  // namespace
}  // namespace mawtest
