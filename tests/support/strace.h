// Faults made on purpose in a program's own system calls: the program run under strace, whose
// injection makes a named call fail (inject=read:error=EIO:when=1) wherever it is made.
#pragma once

#include <string>
#include <vector>

#include "program.h"

namespace mawtest {

// Why no fault can be injected here (strace is not installed); empty when one can.
std::string straceUnavailable();

// Makes `program` run under strace, which follows its children and execs, prints nothing of its
// own and applies `options` ("-e", "inject=...", ...).
void runUnderStrace(Program& program, const std::vector<std::string>& options);

}  // namespace mawtest
