// Silence, asked for quantum by quantum as the game's own sound is; it says
// how many it gave once a second, so the bench sees that it runs.
class Silence extends AudioWorkletProcessor {
  constructor() {
    super();
    this.quanta = 0;
  }

  process(inputs, outputs) {
    for (const channel of outputs[0]) channel.fill(0);
    if (++this.quanta % 344 === 0) this.port.postMessage(this.quanta);
    return true;
  }
}

registerProcessor('silence', Silence);
