#include "sound/effects.h"

#include "sound/gus_card.h"

namespace sound {

EffectState effectState;

namespace {

EffectListener listener = nullptr;

void play(int voice, std::uint8_t sample, std::uint16_t frequencyValue, std::uint16_t volume) {
    EffectCall call{voice, sample, frequencyValue, effectVolumeValue(volume)};
    if (listener) listener(call);
    // The sample's place in card memory comes with the module loader; until
    // then an effect starts its voice on an empty stretch.
    startVoice(voice, VoiceMode::Once, 0, 0, 0, frequencyValue, call.volumeValue);
}

}  // namespace

std::uint16_t effectVolumeValue(std::uint16_t volume) {
    return static_cast<std::uint16_t>((volume + 4 * effectState.masterVolume - 63) * 1024);
}

void playEffect(std::uint8_t sample, std::uint16_t frequencyValue, std::uint16_t volume) {
    play(effectState.effectVoice, sample, frequencyValue, volume);
    if (++effectState.effectVoice == 9) effectState.effectVoice = 5;
}

void playEffectAlt(std::uint8_t sample, std::uint16_t frequencyValue, std::uint16_t volume) {
    play(effectState.altEffectVoice, sample, frequencyValue, volume);
    if (++effectState.altEffectVoice == 5) effectState.altEffectVoice = 3;
}

void setEffectListener(EffectListener l) { listener = l; }

}  // namespace sound
