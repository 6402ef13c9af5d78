// A stand-in for the intro, which is not built yet: it finds and resets the
// card, as the intro's first steps do, and returns.
#include "intro/intro.h"
#include "sound/gus_card.h"

namespace intro {
void runIntro() {
    sound::detectCard();
    sound::resetCard();
}
}  // namespace intro
