// libFuzzer's target for the user-dirs.dirs line parser: each input is one line, read for a
// fixed, clean home. Besides what the sanitizers catch, the folder that a line names must be
// empty (no folder) or an absolute path free of control characters, which could end a path
// early (a NUL) or reach a terminal when the path is shown.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "user-dirs.h"
#include "user-dirs_cases.h"

namespace {

[[noreturn]] void broken(const char* promise, std::string_view line, const std::string& folder) {
    std::fprintf(stderr, "broken promise: %s\nline (%zu bytes) gave \"%s\" (%zu bytes)\n", promise,
                 line.size(), folder.c_str(), folder.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::string home(mawtest::kUserDirsHome);
    const std::string folder = platform::desktopInUserDirsLine(line, home);
    if (folder.empty()) {
        return 0;
    }
    if (folder.front() != '/') {
        broken("the folder is an absolute path", line, folder);
    }
    for (const char c : folder) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            broken("the folder holds no control character", line, folder);
        }
    }
    return 0;
}
