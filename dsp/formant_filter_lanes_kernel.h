#pragma once
// The lanes' loops (formant_filter_lanes.h), written once over the register
// operations of an instruction set, V: formant_filter_lanes_sse2.cpp, _avx.cpp,
// _avx512.cpp and _simd128.cpp (WebAssembly's) each supply theirs and
// instantiate the loops, each file built for its instruction set.
// Everything below has internal linkage and calls no inline function of
// another header, so that no function built for AVX can stand in for one
// that code built for SSE2 calls (the test
// wide_simd_objects_define_no_shared_symbol checks it).
//
// V supplies, for V::width lanes:
//   Doubles, Floats      registers of width doubles, and of (at least) width floats
//   load, store          width floats or doubles from or to memory, unaligned
//   widen, narrow        floats to doubles (exact), doubles to floats (rounded)
//   add, sub, mul        double arithmetic, lane by lane
//   broadcast            one double or float in every lane
//   addFloats, mulFloats float arithmetic, lane by lane
//   transposeIn          `transposed` samples of width rows (rows[c] + at) into a
//                        chunk, the lanes of each sample side by side
//   transposeOut         and back
//
// Each lane does FormantFilterBank's arithmetic (mixSample, and the ramped
// loop's), in its order and with its types: every operation is IEEE, so a lane
// gives the bits a scalar does. The float sums are formed in float: a sum or
// half of two floats rounded once to float is the same in float or in double.

#include <cstdint>

#include "dsp/formant_filter_lanes.h"

// The entries each instruction-set file defines; formant_filter_lanes.cpp
// dispatches to them. Their arguments as FormantFilterLanes::mixBlock and
// mixBlockRamped take them, count above 0.
namespace laneKernels {
void mixBlockSse2(FormantFilterLanes& lanes, const float* const* in, float* const* out, int channels,
                  std::int32_t count, float loudness, std::int32_t* lastLoud);
void mixBlockRampedSse2(FormantFilterLanes& lanes, const float* const* in, float* const* out, int channels,
                        std::int32_t count, FormantFilterLanes::Ramp& ramp, FormantFilterBank::Fade* fade);
void mixBlockAvx(FormantFilterLanes& lanes, const float* const* in, float* const* out, int channels,
                 std::int32_t count, float loudness, std::int32_t* lastLoud);
void mixBlockRampedAvx(FormantFilterLanes& lanes, const float* const* in, float* const* out, int channels,
                       std::int32_t count, FormantFilterLanes::Ramp& ramp, FormantFilterBank::Fade* fade);
void mixBlockAvx512(FormantFilterLanes& lanes, const float* const* in, float* const* out, int channels,
                    std::int32_t count, float loudness, std::int32_t* lastLoud);
void mixBlockRampedAvx512(FormantFilterLanes& lanes, const float* const* in, float* const* out, int channels,
                          std::int32_t count, FormantFilterLanes::Ramp& ramp, FormantFilterBank::Fade* fade);
void mixBlockSimd128(FormantFilterLanes& lanes, const float* const* in, float* const* out, int channels,
                     std::int32_t count, float loudness, std::int32_t* lastLoud);
void mixBlockRampedSimd128(FormantFilterLanes& lanes, const float* const* in, float* const* out, int channels,
                           std::int32_t count, FormantFilterLanes::Ramp& ramp, FormantFilterBank::Fade* fade);
} // namespace laneKernels

namespace {

constexpr int sectionCount = FormantFilterLanes::sectionCount;

// The loops go through the inputs and outputs a chunk at a time, the lanes of
// each sample side by side on the stack.
constexpr std::int32_t chunkLength = 64;

// Lanes [0, active) of `row` in a register, the others 0.
template <class V, class T> auto loadLanes(const T* row, int active) {
  if (active == V::width) return V::load(row);
  T padded[V::width] = {};
  for (int c = 0; c < active; ++c) padded[c] = row[c];
  return V::load(padded);
}

// A register's lanes [0, active) to `row`; the rest of the row untouched.
template <class V, class T, class Register> void storeLanes(T* row, Register lanes, int active) {
  if (active == V::width) return V::store(row, lanes);
  T all[V::width];
  V::store(all, lanes);
  for (int c = 0; c < active; ++c) row[c] = all[c];
}

// Inputs nobody filters: an idle lane's.
alignas(64) const float silence[chunkLength] = {};

// Chunk positions [start, start + length) of channels [first, first + active)
// into `chunk`, the lanes of each sample side by side; the lanes from `active`
// on 0.
template <class V>
void gatherChunk(const float* const* in, int first, int active, std::int32_t start, std::int32_t length,
                 float* chunk) {
  constexpr int width = V::width;
  const float* rows[width];
  for (int c = 0; c < width; ++c) rows[c] = c < active ? in[first + c] + start : silence;
  std::int32_t j = 0;
  for (; j + V::transposed <= length; j += V::transposed) V::transposeIn(rows, j, chunk + j * width);
  for (; j < length; ++j)
    for (int c = 0; c < width; ++c) chunk[j * width + c] = rows[c][j];
}

// The outputs of lanes [0, active) of a chunk to their channels; the others
// to `discard`.
template <class V>
void scatterChunk(const float* chunk, int first, int active, std::int32_t start, std::int32_t length,
                  float* const* out, float* discard) {
  constexpr int width = V::width;
  float* rows[width];
  for (int c = 0; c < width; ++c) rows[c] = c < active ? out[first + c] + start : discard;
  std::int32_t j = 0;
  for (; j + V::transposed <= length; j += V::transposed) V::transposeOut(chunk + j * width, rows, j);
  for (; j < length; ++j)
    for (int c = 0; c < width; ++c) rows[c][j] = chunk[j * width + c];
}

// Lane c's last position in a chunk of `length` outputs whose magnitude
// exceeds `loudness`, or -1. Scanned from the end: a loud lane answers at
// once. Compares as fabs(y) > loudness does, a NaN never loud.
template <int width>
std::int32_t lastLoudIn(const float* chunk, int c, std::int32_t length, float loudness) {
  for (std::int32_t j = length - 1; j >= 0; --j) {
    const float y = chunk[j * width + c];
    if (y > loudness || y < -loudness) return j;
  }
  return -1;
}

// One section in the lanes of a register: filterSample's arithmetic.
template <class V> struct SectionLanes {
  using Doubles = typename V::Doubles;
  Doubles b0, b1, b2, a1, a2; // the coefficients, widened
  Doubles y1, y2;             // the output memories, floats widened

  [[gnu::always_inline]] typename V::Floats output(Doubles x, Doubles x1, Doubles x2) {
    Doubles y = V::mul(x, b0);
    y = V::add(y, V::mul(b1, x1));
    y = V::add(y, V::mul(b2, x2));
    y = V::sub(y, V::mul(a1, y1));
    y = V::sub(y, V::mul(a2, y2));
    const typename V::Floats out = V::narrow(y);
    y2 = y1;
    y1 = V::widen(out);
    return out;
  }
};

// One section in lanes while its coefficients ramp: the mono ramped loop's
// arithmetic, y = ((x*b0 - b0*x2) - a2*y2) - a1*y1 after each step (b1 is 0
// and b2 -b0 in every ramp; x1 takes no part).
template <class V> struct RampedSectionLanes {
  using Doubles = typename V::Doubles;
  Doubles b0, a1, a2;             // the coefficients now
  Doubles b0Step, a1Step, a2Step; // what each gains per sample
  Doubles y1, y2;                 // the output memories, floats widened

  [[gnu::always_inline]] typename V::Floats output(Doubles x, Doubles, Doubles x2) {
    b0 = V::add(b0, b0Step);
    a1 = V::add(a1, a1Step);
    a2 = V::add(a2, a2Step);
    Doubles y = V::mul(x, b0);
    y = V::sub(y, V::mul(b0, x2));
    y = V::sub(y, V::mul(a2, y2));
    y = V::sub(y, V::mul(a1, y1));
    const typename V::Floats out = V::narrow(y);
    y2 = y1;
    y1 = V::widen(out);
    return out;
  }
};

// The three sections of a pass's lanes and the mix of their outputs:
// mixSample's sum and halving. x1 and x2 are each section's input memories.
template <class V, template <class> class Section> struct BankLanes {
  using Doubles = typename V::Doubles;
  using Floats = typename V::Floats;
  Section<V> s0, s1, s2;
  Floats sum;  // the last sample's rounded sum (mixSum)
  Floats half; // 0.5 in every lane

  [[gnu::always_inline]] Floats mix(Doubles x, const Doubles (&x1)[sectionCount],
                                    const Doubles (&x2)[sectionCount]) {
    const Floats out0 = s0.output(x, x1[0], x2[0]);
    const Floats out1 = s1.output(x, x1[1], x2[1]);
    const Floats out2 = s2.output(x, x1[2], x2[2]);
    sum = V::addFloats(out1, out0);
    sum = V::addFloats(out2, sum);
    return V::mulFloats(sum, half);
  }

  Section<V>& section(int k) { return k == 0 ? s0 : k == 1 ? s1 : s2; }
};

template <class V> typename V::Doubles widenedLanes(const float* row, int active) {
  return V::widen(loadLanes<V>(row, active));
}

// The last two inputs of a pass's lanes, as they came: no conversion, so
// that a signalling NaN keeps its bits. Read before the loop writes an output
// over an input; lanes from `active` on 0.
template <class V> struct LastInputs {
  typename V::Floats last, beforeLast;

  LastInputs(const float* const* in, int first, int active, std::int32_t count) {
    float lanes[2][V::width] = {};
    for (int c = 0; c < active; ++c) {
      lanes[0][c] = in[first + c][count - 1];
      lanes[1][c] = count >= 2 ? in[first + c][count - 2] : 0.0f;
    }
    last = V::load(lanes[0]);
    beforeLast = V::load(lanes[1]);
  }
};

// The loop both kinds of pass share: `count` > 0 samples of a pass's lanes
// through `bank`, each output handed to write(to, dry, mix) for the chunk's
// output at `to`, each chunk then to done(start, length, chunkOut). x1s and
// x2s: each section's input memories at the call, which differ from section
// to section only until the block's first two samples have replaced them:
// from then on every section's are the last two inputs, read from `history`,
// the chunk's inputs widened behind the two before it. Every chunk is read
// in before any of its outputs is written: a channel may be filtered in
// place.
template <class V, class Bank, class Write, class Done>
[[gnu::always_inline]] inline void runChunks(Bank& bank, const float* const* in, int first, int active,
                                             std::int32_t count, typename V::Doubles (&x1s)[sectionCount],
                                             typename V::Doubles (&x2s)[sectionCount], Write write, Done done) {
  using Doubles = typename V::Doubles;
  constexpr int width = V::width;
  float chunkIn[chunkLength * width], chunkOut[chunkLength * width];
  double history[(2 + chunkLength) * width];
  for (std::int32_t start = 0; start < count; start += chunkLength) {
    const std::int32_t length = count - start < chunkLength ? count - start : chunkLength;
    gatherChunk<V>(in, first, active, start, length, chunkIn);
    std::int32_t j = 0;
    for (; start + j < 2 && j < length; ++j) {
      const Doubles x = V::widen(V::load(&chunkIn[j * width]));
      V::store(&history[(j + 2) * width], x);
      write(chunkOut + j * width, x, bank.mix(x, x1s, x2s));
      for (int k = 0; k < sectionCount; ++k) x2s[k] = x1s[k], x1s[k] = x;
    }
    for (; j < length; ++j) {
      const Doubles x = V::widen(V::load(&chunkIn[j * width]));
      V::store(&history[(j + 2) * width], x);
      const Doubles x1 = V::load(&history[(j + 1) * width]), x2 = V::load(&history[j * width]);
      const Doubles x1k[sectionCount] = {x1, x1, x1}, x2k[sectionCount] = {x2, x2, x2};
      write(chunkOut + j * width, x, bank.mix(x, x1k, x2k));
    }
    V::store(&history[0], V::load(&history[length * width]));
    V::store(&history[width], V::load(&history[(length + 1) * width]));
    done(start, length, chunkOut);
  }
}

// x1 and x2 of a pass's lanes after a block of `count` > 0 inputs, as the
// mono loops leave them: the last two inputs, or after a single one, that
// input and the section's x1 from before.
template <class V>
void storeInputMemories(FormantFilterLanes& lanes, int first, int active, std::int32_t count,
                        const LastInputs<V>& inputs) {
  for (int k = 0; k < sectionCount; ++k) {
    storeLanes<V>(&lanes.x2[k][first], count >= 2 ? inputs.beforeLast : loadLanes<V>(&lanes.x1[k][first], active),
                  active);
    storeLanes<V>(&lanes.x1[k][first], inputs.last, active);
  }
}

// Lanes [first, first + active) of a group filtered by the block loop.
template <class V>
void mixBlockPass(FormantFilterLanes& lanes, const float* const* in, float* const* out, int first, int active,
                  std::int32_t count, float loudness, std::int32_t* lastLoud) {
  using Doubles = typename V::Doubles;
  using Floats = typename V::Floats;
  constexpr int width = V::width;
  BankLanes<V, SectionLanes> bank;
  Doubles x1s[sectionCount], x2s[sectionCount];
  for (int k = 0; k < sectionCount; ++k) {
    SectionLanes<V>& s = bank.section(k);
    s.b0 = widenedLanes<V>(&lanes.b0[k][first], active);
    s.b1 = widenedLanes<V>(&lanes.b1[k][first], active);
    s.b2 = widenedLanes<V>(&lanes.b2[k][first], active);
    s.a1 = widenedLanes<V>(&lanes.a1[k][first], active);
    s.a2 = widenedLanes<V>(&lanes.a2[k][first], active);
    s.y1 = widenedLanes<V>(&lanes.y1[k][first], active);
    s.y2 = widenedLanes<V>(&lanes.y2[k][first], active);
    x1s[k] = widenedLanes<V>(&lanes.x1[k][first], active);
    x2s[k] = widenedLanes<V>(&lanes.x2[k][first], active);
  }
  bank.sum = V::broadcast(0.0f);
  bank.half = V::broadcast(0.5f);
  for (int c = first; c < first + active; ++c) lastLoud[c] = -1;

  const LastInputs<V> inputs(in, first, active, count);
  float discard[chunkLength];
  runChunks<V>(
      bank, in, first, active, count, x1s, x2s, [](float* to, Doubles, Floats mix) { V::store(to, mix); },
      [&](std::int32_t start, std::int32_t length, const float* chunkOut) {
        scatterChunk<V>(chunkOut, first, active, start, length, out, discard);
        for (int c = 0; c < active; ++c) {
          const std::int32_t loud = lastLoudIn<width>(chunkOut, c, length, loudness);
          if (loud >= 0) lastLoud[first + c] = start + loud;
        }
      });

  storeInputMemories(lanes, first, active, count, inputs);
  for (int k = 0; k < sectionCount; ++k) {
    SectionLanes<V>& s = bank.section(k);
    storeLanes<V>(&lanes.y1[k][first], V::narrow(s.y1), active);
    storeLanes<V>(&lanes.y2[k][first], V::narrow(s.y2), active);
  }
  storeLanes<V>(&lanes.mixSum[first], bank.sum, active);
}

// The fade's filtered share at `position`, as the mono ramped loop computes it.
inline double shareAt(const FormantFilterBank::Fade& fade, double position) {
  const double share = ((fade.c3 * position + fade.c2) * position + fade.c1) * position + fade.c0;
  return share < 0.0 ? 0.0 : share > 1.0 ? 1.0 : share;
}

// Lanes [first, first + active) of a group filtered by the ramped loop, with
// `fade` (fading) from its position at the call. Returns the fade's position
// after the block.
template <class V, bool fading>
double mixRampedPass(FormantFilterLanes& lanes, const float* const* in, float* const* out, int first,
                     int active, std::int32_t count, FormantFilterLanes::Ramp& ramp,
                     const FormantFilterBank::Fade& fade) {
  using Doubles = typename V::Doubles;
  using Floats = typename V::Floats;
  BankLanes<V, RampedSectionLanes> bank;
  Doubles x1s[sectionCount], x2s[sectionCount];
  for (int k = 0; k < sectionCount; ++k) {
    RampedSectionLanes<V>& s = bank.section(k);
    s.b0 = loadLanes<V>(&ramp.b0[k][first], active);
    s.a1 = loadLanes<V>(&ramp.a1[k][first], active);
    s.a2 = loadLanes<V>(&ramp.a2[k][first], active);
    s.b0Step = loadLanes<V>(&ramp.b0Step[k][first], active);
    s.a1Step = loadLanes<V>(&ramp.a1Step[k][first], active);
    s.a2Step = loadLanes<V>(&ramp.a2Step[k][first], active);
    s.y1 = widenedLanes<V>(&lanes.y1[k][first], active);
    s.y2 = widenedLanes<V>(&lanes.y2[k][first], active);
    x1s[k] = widenedLanes<V>(&lanes.x1[k][first], active);
    x2s[k] = widenedLanes<V>(&lanes.x2[k][first], active);
  }
  bank.sum = V::broadcast(0.0f);
  bank.half = V::broadcast(0.5f);
  double position = fade.position;

  const LastInputs<V> inputs(in, first, active, count);
  float discard[chunkLength];
  runChunks<V>(
      bank, in, first, active, count, x1s, x2s,
      [&](float* to, Doubles dry, Floats wet) {
        if (fading) {
          // dry * (1 - share) + wet * share, rounded to float.
          position += fade.step;
          const double share = shareAt(fade, position);
          wet = V::narrow(V::add(V::mul(dry, V::broadcast(1.0 - share)), V::mul(V::widen(wet), V::broadcast(share))));
        }
        V::store(to, wet);
      },
      [&](std::int32_t start, std::int32_t length, const float* chunkOut) {
        scatterChunk<V>(chunkOut, first, active, start, length, out, discard);
      });

  storeInputMemories(lanes, first, active, count, inputs);
  for (int k = 0; k < sectionCount; ++k) {
    RampedSectionLanes<V>& s = bank.section(k);
    storeLanes<V>(&ramp.b0[k][first], s.b0, active);
    storeLanes<V>(&ramp.a1[k][first], s.a1, active);
    storeLanes<V>(&ramp.a2[k][first], s.a2, active);
    storeLanes<V>(&lanes.y1[k][first], V::narrow(s.y1), active);
    storeLanes<V>(&lanes.y2[k][first], V::narrow(s.y2), active);
  }
  storeLanes<V>(&lanes.mixSum[first], bank.sum, active);
  return position;
}

// The loops over a group: its channels a register's width at a time.
template <class V>
void mixBlockLanes(FormantFilterLanes& lanes, const float* const* in, float* const* out, int channels,
                   std::int32_t count, float loudness, std::int32_t* lastLoud) {
  for (int first = 0; first < channels; first += V::width) {
    const int active = channels - first < V::width ? channels - first : V::width;
    mixBlockPass<V>(lanes, in, out, first, active, count, loudness, lastLoud);
  }
}

template <class V>
void mixBlockRampedLanes(FormantFilterLanes& lanes, const float* const* in, float* const* out, int channels,
                         std::int32_t count, FormantFilterLanes::Ramp& ramp, FormantFilterBank::Fade* fade) {
  const FormantFilterBank::Fade start = fade != nullptr ? *fade : FormantFilterBank::Fade{};
  double position = start.position;
  for (int first = 0; first < channels; first += V::width) {
    const int active = channels - first < V::width ? channels - first : V::width;
    if (fade != nullptr) position = mixRampedPass<V, true>(lanes, in, out, first, active, count, ramp, start);
    else mixRampedPass<V, false>(lanes, in, out, first, active, count, ramp, start);
  }
  if (fade != nullptr) fade->position = position;
}

} // namespace
