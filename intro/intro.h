#pragma once

namespace intro {

// The opening sequence. Not built yet: returns at once.
void runIntro();

}  // namespace intro
