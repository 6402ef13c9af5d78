// Silence, asked for quantum by quantum as the game's own sound is; it says
// how many it gave once a second, so the bench sees that it runs. With
// the option `tone` it plays instead a 440 Hz tone one step of 16-bit
// sound loud (-90 dB, below hearing): to the browser that is sound, which
// it must carry all the way, where true silence may take a cheaper path.
class Silence extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.quanta = 0;
    this.tone = !!(options && options.processorOptions && options.processorOptions.tone);
    this.phase = 0;
  }

  process(inputs, outputs) {
    if (this.tone) {
      const step = (2 * Math.PI * 440) / sampleRate;
      for (let i = 0; i < outputs[0][0].length; ++i) {
        const v = Math.sin(this.phase) / 32768;
        this.phase += step;
        for (const channel of outputs[0]) channel[i] = v;
      }
      if (this.phase > 2 * Math.PI) this.phase -= 2 * Math.PI * Math.floor(this.phase / (2 * Math.PI));
    } else {
      for (const channel of outputs[0]) channel.fill(0);
    }
    if (++this.quanta % 344 === 0) this.port.postMessage(this.quanta);
    return true;
  }
}

registerProcessor('silence', Silence);
