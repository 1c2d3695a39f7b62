// What every test of the two programs shares, one concern a file:
//   target.h     the build under test (native, or Windows under Wine) and its line ends
//   settings.h   CI, the skips it forbids, and the tests' numeric settings
//   workspace.h  a private folder for each test, the programs in it, and launches of them
//   standin.h    the stand-in follow-up and the stand-in web handler
//   desktop.h    the desktop of the test's own that "no" writes to
//   wine.h       Wine prefixes of the tests' own
//   texts.h      the texts that the programs must show
//   process.h    running a program on pipes or a pseudo-terminal, fenced off, with a deadline
#pragma once

#include "desktop.h"
#include "process.h"
#include "settings.h"
#include "standin.h"
#include "target.h"
#include "texts.h"
#include "wine.h"
#include "workspace.h"
