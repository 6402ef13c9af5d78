// The sound card's output on its way to the speakers: the page posts the
// card's frames (16-bit stereo, 44,100 a second) as the program renders
// them; this plays them in order and reports how many it has played, which
// is the clock the program is paced to.
const kScale = 1 / 32768; // a 16-bit sample as the speakers take it

class CardOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0; // frames of queue[0] already played
    this.queued = 0;
    this.played = 0;
    this.underruns = 0;
    // Only once the program has first caught up is an empty queue a gap.
    this.counting = false;
    this.countFrom = 1536;
    this.quanta = 0;
    this.port.onmessage = (e) => {
      if (e.data.frames) {
        this.queue.push(e.data.frames);
        this.queued += e.data.frames.length / 2;
        // Half a second behind (the worklet was not asked for a while, and
        // the page went on by its clock): the oldest goes, so the sound
        // does not stay that far behind the picture.
        while (this.queued > 22050 && this.queue.length > 1) {
          const old = this.queue.shift();
          this.queued -= old.length / 2 - this.offset;
          this.played += old.length / 2 - this.offset;
          this.offset = 0;
        }
        if (this.queued >= this.countFrom && this.countFrom > 0) {
          this.counting = true;
          this.countFrom = 0;
        }
      }
      if (e.data.counting === false) this.counting = false;
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
    const n = left.length;
    let i = 0;
    while (i < n && this.queue.length) {
      const chunk = this.queue[0];
      const frames = chunk.length / 2;
      const take = Math.min(n - i, frames - this.offset);
      for (let k = 0, at = 2 * this.offset; k < take; ++k, at += 2) {
        left[i + k] = chunk[at] * kScale;
        right[i + k] = chunk[at + 1] * kScale;
      }
      i += take;
      this.offset += take;
      if (this.offset === frames) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    this.played += i;
    this.queued -= i;
    if (i < n) {
      left.fill(0, i);
      right.fill(0, i);
      if (this.counting) ++this.underruns;
    }
    // Every 32nd quantum (92.9 ms), and at once when it ran short: the
    // page counts on by the audio clock between reports.
    if (++this.quanta % 32 === 0 || i < n)
      this.port.postMessage({ played: this.played, underruns: this.underruns, frame: currentFrame + n });
    return true;
  }
}

registerProcessor('card-output', CardOutput);
