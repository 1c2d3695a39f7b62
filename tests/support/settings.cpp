/*
 * Turns environment text into a truth value or a number, accepting a number only when
 * std::from_chars consumes the whole text.
 */
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace mawtest {

bool cmakeTrue(std::string_view value) {
    std::string upper(value);
    // The unsigned char parameter matters, since std::toupper is undefined for negative values
    // other than EOF.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper == "ON" || upper == "YES" || upper == "TRUE" || upper == "Y") {
        return true;
    }
    // A number, as CMake reads one: the whole text, and not zero.
    double number = 0;
    const char* end = upper.data() + upper.size();
    const auto [at, error] = std::from_chars(upper.data(), end, number);
    return !upper.empty() && error == std::errc() && at == end && number != 0;
}

bool everythingRequired() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && cmakeTrue(ci);
}

std::optional<std::uint64_t> numberSetting(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return fallback;
    }
    const std::string_view text(value);
    std::uint64_t number = 0;
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // For "3oo" parsing stops after the 3, short of the end; "-1" and a number too large for 64
    // bits set `error`. These give nothing, not `fallback`.
    if (error != std::errc() || at != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

}  // namespace mawtest
