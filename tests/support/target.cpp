/*
 * Converts text written with "\n" to the target's line ends: "a\n" becomes "a\r\n" for Windows.
 */
#include "target.h"

namespace mawtest {

std::string lines(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (c == '\n') {
            result += target().lineEnd;
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace mawtest
