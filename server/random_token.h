// Tokens and run ids: 128 bits from the kernel's random source, as 32 hex
// digits, so none can be guessed or counted through.
#pragma once

#include <string>

namespace server {

std::string randomToken();
bool isToken(const std::string& text);

}  // namespace server
