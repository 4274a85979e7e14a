// The vowel filter's C interface in WebAssembly: what the page's JavaScript
// (vowel-filter.js, worklet.js) calls. A filter is one channel, a
// VowelFilterVoice (vf_...), or 1 to vf_multi_max_channels() channels that
// share their settings, a MultichannelVoice (vf_multi_...), each channel bit
// for bit a VowelFilterVoice's. Both have the LV2 plugin's meanings: their
// settings are state, engaged means enabled with a vowel other than Off,
// bypassed copies bytes. The calls of each are alike; a handle of one kind
// is never passed to a call of the other.
//
// One instance of the module serves every filter of its JavaScript realm
// (the page, or an AudioWorklet's global scope and all its processors), so
// that they hold one WebAssembly memory, not one each: browsers reserve
// address space for every memory and refuse more past their limit.
// JavaScript is single-threaded within a realm, so no call overlaps another.
//
// Memory: filters and sample buffers live in the module's memory, allocated
// by vf_make, vf_multi_make and vf_alloc_samples and owned by the caller
// until it frees them. Any allocation may grow the memory, which detaches
// every view JavaScript holds on its old buffer: views are made anew after an
// allocation.
//
// No imports: malloc and memmove come from wasi-libc, which needs nothing
// from its host for them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "dsp/multichannel_voice.h"
#include "dsp/vowel_filter_voice.h"

#define EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// A Voice made with `arguments` in memory of its own, or null when memory
// cannot grow.
template <class Voice, class... Arguments> Voice* make(Arguments... arguments) {
  static_assert(alignof(Voice) <= alignof(std::max_align_t), "malloc's memory holds a voice");
  void* place = std::malloc(sizeof(Voice));
  return place ? new (place) Voice(arguments...) : nullptr;
}

template <class Voice> void destroy(Voice* filter) {
  if (!filter) return;
  filter->~Voice();
  std::free(filter);
}

std::int16_t vowelOrOff(std::int32_t vowel) {
  return vowel >= vowelOff && vowel <= lastVowel ? static_cast<std::int16_t>(vowel) : vowelOff;
}

} // namespace

// A filter at `sampleRate`, enabled on the default vowel (A) with no glide;
// null when the rate is not usable or memory cannot grow. Making one tunes
// every vowel (some tens of microseconds natively).
EXPORT(vf_make) VowelFilterVoice* vf_make(double sampleRate) {
  if (!VowelFilterVoice::usableSampleRate(sampleRate)) return nullptr;
  return make<VowelFilterVoice>(static_cast<float>(sampleRate));
}

EXPORT(vf_free) void vf_free(VowelFilterVoice* filter) { destroy(filter); }

// Vowel numbers as in dsp/vowels.h: 0 Off, 1 A ... 10 UH; others count as Off.
EXPORT(vf_set_vowel) void vf_set_vowel(VowelFilterVoice* filter, std::int32_t vowel) {
  filter->setVowel(vowelOrOff(vowel));
}

EXPORT(vf_set_enabled) void vf_set_enabled(VowelFilterVoice* filter, std::int32_t on) { filter->setEnabled(on != 0); }

// How long a change takes, in milliseconds: 0 (or below, or not a number) at
// once, as the filter was before glides; longer than VowelFilterVoice::maxGlide
// counts as that.
EXPORT(vf_set_glide) void vf_set_glide(VowelFilterVoice* filter, float milliseconds) {
  filter->setGlide(milliseconds);
}

// `count` samples from `in` to `out`, addresses in the module's memory (the
// same buffer, or apart), following the settings set since the last call.
// Nothing for a count of 0 or below.
EXPORT(vf_process) void vf_process(VowelFilterVoice* filter, const float* in, float* out, std::int32_t count) {
  filter->process(in, out, count);
}

EXPORT(vf_reset) void vf_reset(VowelFilterVoice* filter) { filter->reset(); }

// The most channels one multichannel filter holds.
EXPORT(vf_multi_max_channels) std::int32_t vf_multi_max_channels() { return MultichannelVoice::maxChannels; }

// A filter of `channels` channels at `sampleRate`, as vf_make's for each, on
// the fastest of this build's paths; null when the rate is not usable, the
// channels are not 1 to vf_multi_max_channels(), or memory cannot grow.
EXPORT(vf_multi_make) MultichannelVoice* vf_multi_make(double sampleRate, std::int32_t channels) {
  if (!MultichannelVoice::usableSampleRate(sampleRate) || channels < 1 || channels > MultichannelVoice::maxChannels)
    return nullptr;
  return make<MultichannelVoice>(static_cast<float>(sampleRate), static_cast<int>(channels));
}

EXPORT(vf_multi_free) void vf_multi_free(MultichannelVoice* filter) { destroy(filter); }

// As vf_set_vowel, vf_set_enabled and vf_set_glide, for every channel.
EXPORT(vf_multi_set_vowel) void vf_multi_set_vowel(MultichannelVoice* filter, std::int32_t vowel) {
  filter->setVowel(vowelOrOff(vowel));
}

EXPORT(vf_multi_set_enabled) void vf_multi_set_enabled(MultichannelVoice* filter, std::int32_t on) {
  filter->setEnabled(on != 0);
}

EXPORT(vf_multi_set_glide) void vf_multi_set_glide(MultichannelVoice* filter, float milliseconds) {
  filter->setGlide(milliseconds);
}

// `count` samples of each channel c from in + c * stride to out + c * stride,
// as vf_process for each: the channels lie `stride` floats apart, `in` and
// `out` are the same buffer or apart. Nothing for a count of 0 or below or
// one above the stride (its channels would overlap).
EXPORT(vf_multi_process)
void vf_multi_process(MultichannelVoice* filter, const float* in, float* out, std::int32_t stride,
                      std::int32_t count) {
  if (count > stride) return;
  const float* from[MultichannelVoice::maxChannels];
  float* to[MultichannelVoice::maxChannels];
  for (int c = 0; c < filter->channelCount(); ++c) {
    from[c] = in + static_cast<std::ptrdiff_t>(c) * stride;
    to[c] = out + static_cast<std::ptrdiff_t>(c) * stride;
  }
  filter->process(from, to, count);
}

EXPORT(vf_multi_reset) void vf_multi_reset(MultichannelVoice* filter) { filter->reset(); }

// Room for `count` floats (4-byte aligned), or null: for a count below 1, for
// one whose size in bytes a 32-bit size_t cannot hold (2^30 and more), or
// when memory cannot grow.
EXPORT(vf_alloc_samples) float* vf_alloc_samples(std::int32_t count) {
  if (count <= 0 || static_cast<std::size_t>(count) > SIZE_MAX / sizeof(float)) return nullptr;
  return static_cast<float*>(std::malloc(static_cast<std::size_t>(count) * sizeof(float)));
}

EXPORT(vf_free_samples) void vf_free_samples(float* samples) { std::free(samples); }
