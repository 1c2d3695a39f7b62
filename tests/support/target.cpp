#include "target.h"

#include <pwd.h>
#include <unistd.h>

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

std::string accountName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : "";
}

fs::path accountHome() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? fs::path(entry->pw_dir) : fs::path();
}

std::string logonName() {
    return target().underWine ? target().wine.user : accountName();
}

}  // namespace mawtest
