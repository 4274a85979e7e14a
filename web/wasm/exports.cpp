// The vowel filter's C interface in WebAssembly: what the page's JavaScript
// (vowel-filter.js, worklet.js) calls. Each filter is one channel, a
// VowelFilterVoice with the LV2 plugin's meanings: its settings are state,
// engaged means enabled with a vowel other than Off, bypassed copies bytes.
//
// One instance of the module serves every filter of its JavaScript realm
// (the page, or an AudioWorklet's global scope and all its processors), so
// that they hold one WebAssembly memory, not one each: browsers reserve
// address space for every memory and refuse more past their limit.
// JavaScript is single-threaded within a realm, so no call overlaps another.
//
// Memory: filters and sample buffers live in the module's memory, allocated
// by vf_make and vf_alloc_samples and owned by the caller until it frees them.
// Any allocation may grow the memory, which detaches every view JavaScript
// holds on its old buffer: views are made anew after an allocation.
//
// No imports: malloc and memmove come from wasi-libc, which needs nothing
// from its host for them.

#include <cstdint>
#include <cstdlib>
#include <new>

#include "dsp/vowel_filter_voice.h"

#define EXPORT(name) extern "C" __attribute__((export_name(#name)))

// A filter at `sampleRate`, enabled on the default vowel (A) with no glide;
// null when the rate is not usable or memory cannot grow. Making one tunes
// every vowel (some tens of microseconds natively).
EXPORT(vf_make) VowelFilterVoice* vf_make(double sampleRate) {
  if (!VowelFilterVoice::usableSampleRate(sampleRate)) return nullptr;
  void* place = std::malloc(sizeof(VowelFilterVoice));
  return place ? new (place) VowelFilterVoice(static_cast<float>(sampleRate)) : nullptr;
}

EXPORT(vf_free) void vf_free(VowelFilterVoice* filter) {
  if (!filter) return;
  filter->~VowelFilterVoice();
  std::free(filter);
}

// Vowel numbers as in dsp/vowels.h: 0 Off, 1 A ... 10 UH; others count as Off.
EXPORT(vf_set_vowel) void vf_set_vowel(VowelFilterVoice* filter, std::int32_t vowel) {
  filter->setVowel(vowel >= vowelOff && vowel <= lastVowel ? static_cast<std::int16_t>(vowel) : vowelOff);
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
EXPORT(vf_process) void vf_process(VowelFilterVoice* filter, const float* in, float* out, std::int32_t count) {
  filter->process(in, out, count);
}

EXPORT(vf_reset) void vf_reset(VowelFilterVoice* filter) { filter->reset(); }

// Room for `count` floats (4-byte aligned), or null: for a count below 1, for
// one whose size in bytes a 32-bit size_t cannot hold (2^30 and more), or
// when memory cannot grow.
EXPORT(vf_alloc_samples) float* vf_alloc_samples(std::int32_t count) {
  if (count <= 0 || static_cast<std::size_t>(count) > SIZE_MAX / sizeof(float)) return nullptr;
  return static_cast<float*>(std::malloc(static_cast<std::size_t>(count) * sizeof(float)));
}

EXPORT(vf_free_samples) void vf_free_samples(float* samples) { std::free(samples); }
