// UTF-8 text in UTF-16, as the Windows files of the platform layer (platform-win32.cpp,
// save-win32.cpp) hand it to the system's wide calls.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring widen(std::string_view text);

}  // namespace platform
