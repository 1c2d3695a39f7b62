// What the parts of texts-tool share (texts-tool.cpp, same-words.cpp).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mawtest {

// What each picture of the README shows, line by line: (the picture, as the README names it;
// one line of it).
std::vector<std::pair<std::string, std::string>> pictureLines();

// Whether `text` is `pattern`, each kAnyValue (texts.h) of which stands for any text of at least
// `shortestValue` bytes.
bool matches(std::string_view text, std::string_view pattern, std::size_t shortestValue = 0);

// The documents under `root` in the programs' own words and numbers, with `mandoc` to read the
// manual pages (same-words.cpp): prints every departure and returns 1, or 0 when there is none.
int checkSameWords(const std::filesystem::path& root, const std::string& mandoc);

}  // namespace mawtest
