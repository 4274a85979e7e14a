// The page's signals and measurements: the demo's pulse train, a spectrum by
// FFT, and a vowel's magnitude response measured from an impulse through the
// core, as `make demo` measures it through the DLL (scripts/demo_signals.py).

// 5.5 s of a voice-like 110 Hz pulse train: every harmonic up to 5 kHz at
// equal strength, peaking at half scale.
export function pulseTrain(sampleRate = 44100, seconds = 5.5) {
  const length = Math.round(sampleRate * seconds);
  const sum = new Float64Array(length);
  const f0 = 110;
  for (let k = 1; k * f0 <= 5000; ++k) {
    const step = (2 * Math.PI * k * f0) / sampleRate;
    for (let i = 0; i < length; ++i) sum[i] += Math.cos(step * i);
  }
  let peak = 0;
  for (const value of sum) peak = Math.max(peak, Math.abs(value));
  return Float32Array.from(sum, (value) => (0.5 * value) / peak);
}

// Magnitudes of the first half of the FFT of `samples` (a power of two long).
export function magnitudeSpectrum(samples) {
  const n = samples.length;
  const re = Float64Array.from(samples);
  const im = new Float64Array(n);
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) [re[i], re[j]] = [re[j], re[i]];
  }
  for (let size = 2; size <= n; size <<= 1) {
    const angle = (-2 * Math.PI) / size;
    for (let start = 0; start < n; start += size) {
      for (let k = 0; k < size / 2; ++k) {
        const wr = Math.cos(angle * k);
        const wi = Math.sin(angle * k);
        const a = start + k;
        const b = a + size / 2;
        const tr = re[b] * wr - im[b] * wi;
        const ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
  return Float64Array.from({ length: n / 2 + 1 }, (_, k) => Math.hypot(re[k], im[k]));
}

export const responseLength = 8192;

// The magnitude response in dB of the filter with `settings` at `sampleRate`,
// from an impulse through `core` (vowel-filter.js): { frequencies, decibels }.
export function measureResponse(core, sampleRate, settings) {
  const impulse = new Float32Array(responseLength);
  impulse[0] = 1;
  const spectrum = magnitudeSpectrum(core.render(impulse, sampleRate, settings));
  return {
    frequencies: Float64Array.from(spectrum, (_, k) => (k * sampleRate) / responseLength),
    decibels: Float64Array.from(spectrum, (magnitude) => 20 * Math.log10(Math.max(magnitude, 1e-6))),
  };
}
