/*
 * Turns an effect request into a card voice started on a sample of the loaded module. Both entry
 * points share one routine, which scales the volume by the master volume, tells the listener if
 * one is set, and then starts the voice. Each entry point then moves its own counter in the shared
 * state on, so a new effect takes the voice its group started longest ago.
 */
#include "sound/sound_effects.h"

#include "sound/effect_listener.h"
#include "sound/gus_card.h"
#include "sound/module.h"

namespace sound {

EffectState effectState;

namespace {

EffectListener listener = nullptr;

void play(int voice, std::uint8_t sample, std::uint16_t frequencyValue, std::uint16_t volume) {
    EffectCall call{voice, sample, frequencyValue, effectVolumeValue(volume)};
    if (listener) listener(call);
    // Once from the sample's first byte, never looping; numbers past the 31
    // records play the empty slot 0.
    const ModSample& s = modModule.samples[sample < modModule.samples.size() ? sample : 0];
    startVoice(voice, VoiceMode::Once, s.cardAddress, s.cardAddress, s.cardAddress + s.length, frequencyValue,
               call.volumeValue);
}

}  // namespace

std::uint16_t effectVolumeValue(std::uint16_t volume) {
    // With master volume 15, volume 63 gives (63 + 60 - 63) x 1024 = 61440.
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

void resetEffectState() {
    effectState = EffectState{};
    listener = nullptr;
}

}  // namespace sound
