// The one way the table draws random bytes (tokens, run ids, a challenge's
// clock): the kernel's getrandom, asked again when a signal breaks it off
// or it gives fewer than asked for. Anything else it says is thrown as a
// RandomError with its reason, never waited out: a server without a random
// source answers that it failed, and neither hands out a guessable token
// nor holds a worker for ever.
#pragma once

#include <cstddef>
#include <string>

namespace server {

struct RandomError {
    std::string message;
};

void randomBytes(void* buffer, std::size_t size);

}  // namespace server
