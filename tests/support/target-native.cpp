// The native build: the programs run directly.
#include "target.h"

#include <cerrno>
#include <cstring>

namespace mawtest {

const Target& target() {
    static const Target native{
        .name = "native",
        .programDir = MAWQUIZ_PROGRAM_DIR,
        .standInFollowUp = MAWQUIZ_STANDIN,
        .exeSuffix = "",
        .launcher = {},
        .lineEnd = "\n",
        .underWine = false,
        .wine = nullptr,
        .wineServer = {},
    };
    return native;
}

std::string fileNotFoundWords() {
    return std::strerror(ENOENT);
}

}  // namespace mawtest
