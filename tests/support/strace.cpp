/*
 * Finds an installed strace and puts it, with its options, in front of a program's own command
 * line.
 */
#include "strace.h"

#include <unistd.h>

namespace mawtest {
namespace {

std::string straceProgram() {
    for (const char* candidate : {"/usr/bin/strace", "/bin/strace"}) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

}  // namespace

std::string straceUnavailable() {
    return straceProgram().empty() ? "strace is not installed: install strace" : "";
}

// Needs straceUnavailable() to be empty first: without strace the command line would start with an
// empty program name.
void runUnderStrace(Program& program, const std::vector<std::string>& options) {
    std::vector<std::string> prefix = {straceProgram(), "-f", "-qq", "-o", "/dev/null"};
    prefix.insert(prefix.end(), options.begin(), options.end());
    prefix.push_back("--");
    program.argv.insert(program.argv.begin(), prefix.begin(), prefix.end());
}

}  // namespace mawtest
