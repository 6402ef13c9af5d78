// The refusal the table's programs (the server and the verifier) give a
// word they do not take and an option given last without its value: one
// message for both, the word as typed, cut short.
#pragma once

#include <string>
#include <string_view>

namespace server {

inline std::string optionRefusal(std::string_view word) {
    return "unknown option or missing value: " + std::string(word.substr(0, 60));
}

}  // namespace server
