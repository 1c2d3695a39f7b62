#include "target.h"

#include "accounts.h"
#include "wine.h"

namespace mawtest {

std::string logonName() {
    return target().underWine ? target().wine->user : accountName();
}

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
