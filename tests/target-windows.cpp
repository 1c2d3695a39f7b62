// The Windows build: the .exe files run under Wine, in a prefix made for this run inside the
// build tree, so that nothing outside the build tree is touched. Built with
// MAWQUIZ_WINE_DISPLAY set to an X server program, the run also starts that server on a free
// display of its own, and Wine opens its windows there.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.h"

namespace mawtest {
namespace {

const fs::path kWineRoot = MAWQUIZ_WINE_ROOT;

Launch wineCommand(std::vector<std::string> arguments) {
    Launch launch;
    launch.argv = {MAWQUIZ_WINE};
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    launch.cwd = kWineRoot;
    const std::string name = accountName();
    launch.env = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "HOME=" + (kWineRoot / "home").string(),
        "WINEPREFIX=" + (kWineRoot / "prefix").string(),
        "WINEDEBUG=-all",
        "USER=" + name,
        "LOGNAME=" + name,
        "LC_ALL=C",
    };
    if (const char* display = std::getenv("DISPLAY")) {
        launch.env.push_back(std::string("DISPLAY=") + display);
    }
    launch.stdoutFile = "/dev/null";
    launch.timeout = milliseconds(120000);
    return launch;
}

// Runs wineserver with `option` on the prefix: -p starts a persistent server, -k ends it.
Outcome wineserver(const char* option) {
    Launch launch = wineCommand({});
    launch.argv = {MAWQUIZ_WINESERVER, option};
    return run(launch);
}

// Makes the prefix, keeps one wineserver running for the whole run, and warms Wine up once
// with its standard streams on /dev/null: Wine's helper processes inherit the streams of the
// run that starts them, and would otherwise hold every later test's pipes open.
class WineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        startDisplay();
        std::error_code ignored;
        if (fs::exists(kWineRoot / "prefix")) {
            // A server left behind by an earlier run that did not end properly.
            wineserver("-k");
        }
        fs::remove_all(kWineRoot, ignored);
        fs::create_directories(kWineRoot / "home");
        fs::create_directories(kWineRoot / "prefix");

        const Outcome started = wineserver("-p");
        ASSERT_EQ(started.exitCode, 0) << describe(started);

        const Outcome booted = run(wineCommand({"wineboot", "-i"}));
        ASSERT_EQ(booted.exitCode, 0) << describe(booted);

        // The desktop is a real folder of the prefix, not Wine's link into HOME.
        // The prefix's desktop does not depend on a test's workspace.
        const fs::path desktop = testDesktop(Workspace{});
        fs::remove(desktop, ignored);
        fs::create_directories(desktop);

        const Outcome warm = run(wineCommand({MAWQUIZ_WINDOWS_DIR "/MAWQUIZ_PART2.exe"}));
        ASSERT_FALSE(warm.timedOut) << describe(warm);
    }

    void TearDown() override {
        wineserver("-k");
        stop(display);
    }

private:
    // Wine's windows go to a display of this run's own, or to none at all: never to the
    // display of whoever runs the tests.
    void startDisplay() {
        ::unsetenv("DISPLAY");
#ifdef MAWQUIZ_WINE_DISPLAY
        Launch server;
        // -displayfd: the server picks a free display and writes its number on descriptor 3.
        server.argv = {MAWQUIZ_WINE_DISPLAY, "-displayfd", "3",   "-screen", "0",
                       "1024x768x24",        "-nolisten",  "tcp", "-noreset"};
        server.env = {"PATH=/usr/local/bin:/usr/bin:/bin"};
        server.cwd = "/";
        display = startInBackground(server, true);
        ASSERT_EQ(display.setupError, "");
        const std::string number = readReportLine(display, milliseconds(30000));
        ASSERT_FALSE(number.empty()) << MAWQUIZ_WINE_DISPLAY << " reported no display";
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
#endif
    }

    Background display;
};

[[maybe_unused]] auto* const kWine = ::testing::AddGlobalTestEnvironment(new WineEnvironment);

}  // namespace

const Target& target() {
    static const Target windows{
        .name = "windows",
        .programDir = MAWQUIZ_WINDOWS_DIR,
        .standInFollowUp = MAWQUIZ_WINDOWS_STANDIN,
        .exeSuffix = ".exe",
        .launcher = {MAWQUIZ_WINE},
        .lineEnd = "\r\n",
        .underWine = true,
        .winePrefix = kWineRoot / "prefix",
        .wineHome = kWineRoot / "home",
    };
    return windows;
}

}  // namespace mawtest
