#include "program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "boundary.h"
#include "coverage.h"
#include "system-calls.h"

namespace mawtest {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// `resource` limited to `limit` (soft and hard), when set. What failed, or empty.
std::string setLimit(int resource, const char* name, const std::optional<rlim_t>& limit) {
    if (!limit) {
        return {};
    }
    const rlimit both{*limit, *limit};
    return ::setrlimit(resource, &both) == 0 ? std::string()
                                             : errnoText(std::string("setrlimit(") + name + ")");
}

// The umask, the limits, the address layout and the extra descriptor that `program` asks for. What
// failed, or empty.
std::string applyLimits(const Program& program) {
    if (program.umask) {
        ::umask(*program.umask);
    }
    if (program.fileSizeLimit) {
        // An ignored signal stays ignored in the program that exec starts.
        ::signal(SIGXFSZ, program.fileSizeSignalIgnored ? SIG_IGN : SIG_DFL);
    }
    for (const std::string& failure :
         {setLimit(RLIMIT_FSIZE, "RLIMIT_FSIZE", program.fileSizeLimit),
          setLimit(RLIMIT_CORE, "RLIMIT_CORE", program.coreSizeLimit),
          setLimit(RLIMIT_AS, "RLIMIT_AS", program.memoryLimit)}) {
        if (!failure.empty()) {
            return failure;
        }
    }
    if (program.fixedAddressLayout) {
        const int current = ::personality(0xffffffff);
        if (current == -1 ||
            ::personality(static_cast<unsigned long>(current) | ADDR_NO_RANDOMIZE) == -1) {
            return errnoText("personality(ADDR_NO_RANDOMIZE)");
        }
    }
    if (program.inheritedDescriptor) {
        // Opened without close-on-exec; it may land on the wanted number at once.
        const int wanted = *program.inheritedDescriptor;
        const int null = ::open("/dev/null", O_RDONLY);
        if (null < 0 || (null != wanted && ::dup2(null, wanted) < 0)) {
            return errnoText("opening descriptor " + std::to_string(wanted));
        }
        if (null != wanted) {
            ::close(null);
        }
    }
    return {};
}

// Run in the child once its standard streams are in place: enters the sandbox, sets the limits
// and starts the program. Reports a failure on `errorPipe` and never returns.
[[noreturn]] void becomeProgram(const Program& program, int errorPipe) {
    std::string failure = enterSandbox(program.sandbox);
    if (failure.empty() && !program.cwd.empty() && ::chdir(program.cwd.c_str()) != 0) {
        failure = errnoText("chdir " + program.cwd.string());
    }
    if (failure.empty()) {
        failure = applyLimits(program);
    }
    if (failure.empty()) {
        ::signal(SIGPIPE, SIG_DFL);
        std::vector<std::string> argv = program.argv;
        std::vector<std::string> env = program.env;
        ::execve(argv.at(0).c_str(), pointers(argv).data(), pointers(env).data());
        failure = errnoText("execve " + program.argv.at(0));
    }
    [[maybe_unused]] const auto written = ::write(errorPipe, failure.data(), failure.size());
    ::_exit(127);
}

// Waits for the child's report: empty once it started the program. The pipe closes when the
// child starts the program or ends; a child stuck before that is given up on.
std::string readSetupReport(int errorPipe) {
    std::string report;
    char buffer[512];
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        pollfd watched{errorPipe, POLLIN, 0};
        if (::poll(&watched, 1, 100) == 0) {
            if (Clock::now() > deadline) {
                report = "the child did not start the program within 30 s";
                break;
            }
            continue;
        }
        const ssize_t n = ::read(errorPipe, buffer, sizeof buffer);
        if (n > 0) {
            report.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(errorPipe);
    return report;
}

}  // namespace

void setEnvironment(Program& program, std::string_view name, const std::string& value) {
    const std::string prefix = std::string(name) + "=";
    std::erase_if(program.env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    program.env.push_back(prefix + value);
}

pid_t spawn(const Program& started, std::string& setupError,
            const std::function<std::string()>& arrange) {
    Program program = started;
    measureCoverage(program.argv, program.env, program.sandbox);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        setupError = errnoText("pipe2");
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        setupError = errnoText("fork");
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (child == 0) {
        ::close(report[0]);
        const std::string failure = arrange();
        if (!failure.empty()) {
            [[maybe_unused]] const auto n = ::write(report[1], failure.data(), failure.size());
            ::_exit(127);
        }
        if (program.boundaryReport >= 0) {
            enterBoundary(program.boundaryReport, report[1]);
        }
        becomeProgram(program, report[1]);
    }
    ::close(report[1]);
    setupError = readSetupReport(report[0]);
    return child;
}

}  // namespace mawtest
