// The vowel filter as CLAP plugins: one file whose factory offers the mono
// and the stereo plugin (plugin/identifiers.h), each glue between CLAP's C
// interface and the channels of voices (plugin/voice_channels.h) that
// follow one set of controls. Only clap_entry leaves the library.
//
// Parameters (CLAP's plain values): Vowel, stepped 0 to lastVowel, shown by
// the vowels' names; Glide, the control position 0 to 1, shown and typed in
// milliseconds (plugin/controls.h); Bypass, the host's bypass switch,
// stepped 0 to 1. A change is heard from its event's frame: process splits
// its block at each parameter event. Changes given through params.flush are
// heard from the start of the next block.
//
// Threads, as CLAP prescribes: the factory, init, destroy, activate,
// deactivate, audio-ports, params (but for flush while active) and state
// come from the host's main thread; start_processing, stop_processing,
// reset, process and, while active, flush from its audio thread, one call at
// a time. The audio thread owns the channels and their settings; the main
// thread sees the settings through `published`, which the audio thread
// writes at every change and a state load writes for the audio thread to
// take at its next call. Every entry that computes or converts a value
// holds a DefaultFloatingPointMode.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include "dsp/floating_point_mode.h"
#include "dsp/vowel_filter_voice.h"
#include "dsp/vowels.h"
#include "plugin/controls.h"
#include "plugin/identifiers.h"
#include "plugin/parameter_text.h"
#include "plugin/voice_channels.h"

namespace {

constexpr std::int32_t maxChannels = 2;
static_assert(monoPlugin.channelCount <= maxChannels && stereoPlugin.channelCount <= maxChannels,
              "run() holds every channel's pointers");

const char* monoFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_FILTER, CLAP_PLUGIN_FEATURE_MONO,
                              nullptr};
const char* stereoFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_FILTER,
                                CLAP_PLUGIN_FEATURE_STEREO, nullptr};

constexpr clap_plugin_descriptor_t describe(const PluginIdentity& identity, const char** features) {
  return {CLAP_VERSION_INIT,
          identity.clapId,
          identity.name,
          pluginVendor,
          "",
          "",
          "",
          VOWEL_FILTER_VERSION,
          "A vowel (formant) filter: three band-pass sections tuned to a vowel's formants",
          features};
}

// By the index of pluginIdentities.
const clap_plugin_descriptor_t descriptors[] = {describe(monoPlugin, monoFeatures),
                                                describe(stereoPlugin, stereoFeatures)};
static_assert(std::size(descriptors) == std::size(pluginIdentities), "a descriptor for every plugin");

struct Parameter {
  ParameterId id;
  const char* name;
  clap_param_info_flags flags;
  double minimum, maximum, byDefault;
};

// By index.
constexpr Parameter parameters[] = {
    {vowelParameter, "Vowel", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE, vowelOff, lastVowel, defaultVowel},
    {glideParameter, "Glide", CLAP_PARAM_IS_AUTOMATABLE, 0.0, 1.0, 0.0},
    {bypassParameter, "Bypass", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_AUTOMATABLE, 0.0, 1.0,
     0.0},
};

// The vowel a Vowel value selects: the nearest (the nearer end of the range
// outside it); nothing for a value that is not a number.
std::optional<std::int16_t> vowelAt(double value) {
  if (std::isnan(value)) return std::nullopt;
  const double nearest = std::round(value);
  return static_cast<std::int16_t>(nearest < vowelOff ? vowelOff : nearest > lastVowel ? lastVowel : nearest);
}

// A Glide value as a position from 0 to 1; 0 for a value that is not a number.
double positionAt(double value) { return value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0; }

bool bypassedAt(double value) { return value >= 0.5; }

// `settings` with parameter `id` at `value`; false for an id of none.
bool setParameter(PluginSettings& settings, clap_id id, double value) {
  switch (id) {
  case vowelParameter:
    if (const std::optional<std::int16_t> vowel = vowelAt(value)) settings.vowel = *vowel;
    return true;
  case glideParameter: settings.glidePosition = positionAt(value); return true;
  case bypassParameter: settings.enabled = !bypassedAt(value); return true;
  default: return false;
  }
}

std::optional<double> parameterValue(const PluginSettings& settings, clap_id id) {
  switch (id) {
  case vowelParameter: return settings.vowel;
  case glideParameter: return settings.glidePosition;
  case bypassParameter: return settings.enabled ? 0.0 : 1.0;
  default: return std::nullopt;
  }
}

// The settings as the main thread sees them, each field on its own: read
// and written from either thread without a lock.
class PublishedSettings {
public:
  void store(const PluginSettings& settings) {
    enabled.store(settings.enabled, std::memory_order_relaxed);
    vowel.store(settings.vowel, std::memory_order_relaxed);
    glidePosition.store(settings.glidePosition, std::memory_order_relaxed);
  }
  PluginSettings load() const {
    PluginSettings settings;
    settings.enabled = enabled.load(std::memory_order_relaxed);
    settings.vowel = vowel.load(std::memory_order_relaxed);
    settings.glidePosition = glidePosition.load(std::memory_order_relaxed);
    return settings;
  }

private:
  static_assert(std::atomic<double>::is_always_lock_free && std::atomic<std::int16_t>::is_always_lock_free,
                "the audio thread never waits for a lock");
  std::atomic<bool> enabled{true};
  std::atomic<std::int16_t> vowel{defaultVowel};
  std::atomic<double> glidePosition{0.0};
};

class VowelFilterClap {
public:
  VowelFilterClap(std::size_t index, const clap_host_t* host);

  // The host's handle; its plugin_data is this object, which owns it.
  clap_plugin_t clap;

  void init() {
    if (host->get_extension != nullptr)
      hostParams = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
  }

  // Main thread, inactive: the channels for `sampleRate`, or false where
  // the filter cannot run at it (or memory runs out).
  bool activate(double sampleRate) {
    if (!VowelFilterVoice::usableSampleRate(sampleRate)) return false;
    try {
      channels = std::make_unique<VoiceChannels>(static_cast<float>(sampleRate), identity.channelCount);
    } catch (const std::bad_alloc&) {
      return false;
    }
    loadsTaken = loads.load(std::memory_order_acquire);
    settings = published.load();
    channels->apply(settings);
    return true;
  }
  void deactivate() { channels.reset(); }
  bool active() const { return channels != nullptr; }
  void reset() {
    if (channels) channels->reset();
  }

  clap_process_status process(const clap_process_t& process);
  // Audio thread while active, main thread otherwise.
  void flush(const clap_input_events_t* events);

  std::optional<double> value(clap_id id) const { return parameterValue(published.load(), id); }

  bool save(const clap_ostream_t& stream) const;
  bool load(const clap_istream_t& stream);

  std::int32_t channelCount() const { return identity.channelCount; }

private:
  void takeLoadedState();
  // A parameter event, heard from the next frame filtered.
  void take(const clap_event_header_t* event);
  // `count` frames of every channel from `offset` on.
  void run(float* const* in, float* const* out, std::uint32_t offset, std::uint32_t count);

  const PluginIdentity& identity;
  const clap_host_t* host;
  const clap_host_params_t* hostParams = nullptr; // the host's params extension, if it has one

  PublishedSettings published;
  std::atomic<std::uint32_t> loads{0}; // states loaded so far; a new one is for the audio thread to take

  // The audio thread's while active; made and destroyed by the main thread.
  std::unique_ptr<VoiceChannels> channels; // while active
  PluginSettings settings;                 // what the channels follow
  std::uint32_t loadsTaken = 0;
};

VowelFilterClap& plugin(const clap_plugin_t* clap) { return *static_cast<VowelFilterClap*>(clap->plugin_data); }

bool isParameterValue(const clap_event_header_t* event) {
  return event != nullptr && event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE &&
         event->size >= sizeof(clap_event_param_value_t);
}

void VowelFilterClap::takeLoadedState() {
  const std::uint32_t loaded = loads.load(std::memory_order_acquire);
  if (loaded == loadsTaken) return;
  loadsTaken = loaded;
  settings = published.load();
  channels->apply(settings);
}

void VowelFilterClap::take(const clap_event_header_t* event) {
  if (!isParameterValue(event)) return;
  const auto& change = *reinterpret_cast<const clap_event_param_value_t*>(event);
  if (!setParameter(settings, change.param_id, change.value)) return;
  published.store(settings);
  if (channels) channels->apply(settings);
}

void VowelFilterClap::run(float* const* in, float* const* out, std::uint32_t offset, std::uint32_t count) {
  const float* from[maxChannels];
  float* to[maxChannels];
  for (std::int32_t c = 0; c < identity.channelCount; ++c) {
    from[c] = in[c] + offset;
    to[c] = out[c] + offset;
  }
  // The voices count in 32-bit signed numbers: a longer block goes in
  // parts, exactly as if the host had split it.
  constexpr std::uint32_t longestPart = 1u << 30;
  while (count > 0) {
    const std::uint32_t part = count < longestPart ? count : longestPart;
    channels->process(from, to, static_cast<std::int32_t>(part));
    for (std::int32_t c = 0; c < identity.channelCount; ++c) {
      from[c] += part;
      to[c] += part;
    }
    count -= part;
  }
}

// Audio thread. Each parameter event is heard from its frame: the block is
// filtered up to it with the settings before it, then on with its value.
// Events of other kinds are ignored. Buffers that are not the ports'
// (missing, or too few channels) give an error; their events still count.
clap_process_status VowelFilterClap::process(const clap_process_t& process) {
  if (!channels) return CLAP_PROCESS_ERROR;
  takeLoadedState();
  const clap_input_events_t* events = process.in_events;
  const std::uint32_t eventCount = events != nullptr ? events->size(events) : 0;
  const auto channelsIn = [&](const clap_audio_buffer_t* buffers, std::uint32_t count) {
    if (count != 1 || buffers == nullptr || buffers->data32 == nullptr ||
        buffers->channel_count != static_cast<std::uint32_t>(identity.channelCount))
      return false;
    for (std::int32_t c = 0; c < identity.channelCount; ++c)
      if (buffers->data32[c] == nullptr) return false;
    return true;
  };
  if (!channelsIn(process.audio_inputs, process.audio_inputs_count) ||
      !channelsIn(process.audio_outputs, process.audio_outputs_count)) {
    for (std::uint32_t e = 0; e < eventCount; ++e) take(events->get(events, e));
    return CLAP_PROCESS_ERROR;
  }
  float* const* in = process.audio_inputs[0].data32;
  float* const* out = process.audio_outputs[0].data32;
  process.audio_outputs[0].constant_mask = 0;
  const std::uint32_t frames = process.frames_count;
  std::uint32_t done = 0;
  for (std::uint32_t e = 0; e < eventCount; ++e) {
    const clap_event_header_t* event = events->get(events, e);
    if (!isParameterValue(event)) continue;
    const std::uint32_t at = event->time < frames ? event->time : frames;
    if (at > done) {
      run(in, out, done, at - done);
      done = at;
    }
    take(event);
  }
  run(in, out, done, frames - done);
  return CLAP_PROCESS_CONTINUE;
}

void VowelFilterClap::flush(const clap_input_events_t* events) {
  if (channels) takeLoadedState();
  const std::uint32_t count = events != nullptr ? events->size(events) : 0;
  for (std::uint32_t e = 0; e < count; ++e) take(events->get(events, e));
}

bool VowelFilterClap::save(const clap_ostream_t& stream) const {
  const StateBytes bytes = saveState(published.load());
  for (std::size_t written = 0; written < bytes.size();) {
    const std::int64_t count = stream.write(&stream, bytes.data() + written, bytes.size() - written);
    if (count <= 0 || static_cast<std::uint64_t>(count) > bytes.size() - written) return false;
    written += static_cast<std::size_t>(count);
  }
  return true;
}

// Main thread. A state of this format becomes the settings the host sees at
// once and the audio thread takes at its next call: as a change, which a
// glide set then moves over, or at once in a fresh instance. The host's
// parameter values are rescanned.
bool VowelFilterClap::load(const clap_istream_t& stream) {
  unsigned char bytes[stateSize + 1]; // one more, to tell a longer stream
  std::size_t size = 0;
  while (size < sizeof bytes) {
    const std::int64_t count = stream.read(&stream, bytes + size, sizeof bytes - size);
    if (count == 0) break;
    if (count < 0 || static_cast<std::uint64_t>(count) > sizeof bytes - size) return false;
    size += static_cast<std::size_t>(count);
  }
  const std::optional<PluginSettings> loaded = loadState(bytes, size);
  if (!loaded) return false;
  published.store(*loaded);
  loads.fetch_add(1, std::memory_order_release);
  if (hostParams != nullptr && hostParams->rescan != nullptr) hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
  return true;
}

// The trampolines: the host's calls into the instance.

bool CLAP_ABI pluginInit(const clap_plugin_t* clap) {
  plugin(clap).init();
  return true;
}

void CLAP_ABI pluginDestroy(const clap_plugin_t* clap) { delete &plugin(clap); }

bool CLAP_ABI pluginActivate(const clap_plugin_t* clap, double sampleRate, std::uint32_t, std::uint32_t) {
  const DefaultFloatingPointMode mode;
  return plugin(clap).activate(sampleRate);
}

void CLAP_ABI pluginDeactivate(const clap_plugin_t* clap) { plugin(clap).deactivate(); }

bool CLAP_ABI pluginStartProcessing(const clap_plugin_t*) { return true; }

void CLAP_ABI pluginStopProcessing(const clap_plugin_t*) {}

void CLAP_ABI pluginReset(const clap_plugin_t* clap) { plugin(clap).reset(); }

clap_process_status CLAP_ABI pluginProcess(const clap_plugin_t* clap, const clap_process_t* process) {
  const DefaultFloatingPointMode mode;
  return process != nullptr ? plugin(clap).process(*process) : CLAP_PROCESS_ERROR;
}

void CLAP_ABI pluginOnMainThread(const clap_plugin_t*) {}

std::uint32_t CLAP_ABI portCount(const clap_plugin_t*, bool) { return 1; }

bool CLAP_ABI portInfo(const clap_plugin_t* clap, std::uint32_t index, bool isInput, clap_audio_port_info_t* info) {
  if (index != 0 || info == nullptr) return false;
  const bool stereo = plugin(clap).channelCount() == 2;
  *info = {};
  info->id = 0;
  std::snprintf(info->name, sizeof info->name, "%s", isInput ? "In" : "Out");
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->channel_count = static_cast<std::uint32_t>(plugin(clap).channelCount());
  info->port_type = stereo ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
  info->in_place_pair = 0; // the other direction's port
  return true;
}

const clap_plugin_audio_ports_t audioPorts = {portCount, portInfo};

std::uint32_t CLAP_ABI parameterCount(const clap_plugin_t*) { return std::size(parameters); }

bool CLAP_ABI parameterInfo(const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info) {
  if (index >= std::size(parameters) || info == nullptr) return false;
  const Parameter& parameter = parameters[index];
  *info = {};
  info->id = parameter.id;
  info->flags = parameter.flags;
  std::snprintf(info->name, sizeof info->name, "%s", parameter.name);
  info->min_value = parameter.minimum;
  info->max_value = parameter.maximum;
  info->default_value = parameter.byDefault;
  return true;
}

bool CLAP_ABI currentValue(const clap_plugin_t* clap, clap_id id, double* value) {
  const DefaultFloatingPointMode mode;
  const std::optional<double> found = plugin(clap).value(id);
  if (!found || value == nullptr) return false;
  *value = *found;
  return true;
}

bool CLAP_ABI valueToText(const clap_plugin_t*, clap_id id, double value, char* text, std::uint32_t size) {
  const DefaultFloatingPointMode mode;
  if (text == nullptr) return false;
  switch (id) {
  case vowelParameter: vowelText(vowelAt(value).value_or(vowelOff), text, size); return true;
  case glideParameter: glideText(positionAt(value), text, size); return true;
  case bypassParameter: bypassText(bypassedAt(value), text, size); return true;
  default: return false;
  }
}

bool CLAP_ABI textToValue(const clap_plugin_t*, clap_id id, const char* text, double* value) {
  const DefaultFloatingPointMode mode;
  if (text == nullptr || value == nullptr) return false;
  std::optional<double> typed;
  switch (id) {
  case vowelParameter:
    if (const std::optional<std::int16_t> vowel = vowelFromText(text)) typed = *vowel;
    break;
  case glideParameter: typed = glidePositionFromText(text); break;
  case bypassParameter:
    if (const std::optional<bool> bypassed = bypassFromText(text)) typed = *bypassed ? 1.0 : 0.0;
    break;
  default: break;
  }
  if (!typed) return false;
  *value = *typed;
  return true;
}

void CLAP_ABI flush(const clap_plugin_t* clap, const clap_input_events_t* in, const clap_output_events_t*) {
  const DefaultFloatingPointMode mode;
  plugin(clap).flush(in);
}

const clap_plugin_params_t params = {parameterCount, parameterInfo, currentValue, valueToText, textToValue, flush};

bool CLAP_ABI saveInto(const clap_plugin_t* clap, const clap_ostream_t* stream) {
  const DefaultFloatingPointMode mode;
  return stream != nullptr && plugin(clap).save(*stream);
}

bool CLAP_ABI loadFrom(const clap_plugin_t* clap, const clap_istream_t* stream) {
  const DefaultFloatingPointMode mode;
  return stream != nullptr && plugin(clap).load(*stream);
}

const clap_plugin_state_t state = {saveInto, loadFrom};

const void* CLAP_ABI pluginExtension(const clap_plugin_t*, const char* id) {
  if (id == nullptr) return nullptr;
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &audioPorts;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
  return nullptr;
}

VowelFilterClap::VowelFilterClap(std::size_t index, const clap_host_t* host)
    : clap{&descriptors[index], this, pluginInit, pluginDestroy, pluginActivate, pluginDeactivate,
           pluginStartProcessing, pluginStopProcessing, pluginReset, pluginProcess, pluginExtension,
           pluginOnMainThread},
      identity(*pluginIdentities[index]),
      host(host) {}

// The factory and the entry.

std::uint32_t CLAP_ABI pluginCount(const clap_plugin_factory_t*) { return std::size(descriptors); }

const clap_plugin_descriptor_t* CLAP_ABI pluginDescriptor(const clap_plugin_factory_t*, std::uint32_t index) {
  return index < std::size(descriptors) ? &descriptors[index] : nullptr;
}

const clap_plugin_t* CLAP_ABI createPlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
  if (host == nullptr || id == nullptr || !clap_version_is_compatible(host->clap_version)) return nullptr;
  for (std::size_t index = 0; index < std::size(pluginIdentities); ++index)
    if (std::strcmp(id, pluginIdentities[index]->clapId) == 0) {
      VowelFilterClap* made = new (std::nothrow) VowelFilterClap(index, host);
      return made != nullptr ? &made->clap : nullptr;
    }
  return nullptr;
}

const clap_plugin_factory_t factory = {pluginCount, pluginDescriptor, createPlugin};

bool CLAP_ABI entryInit(const char*) { return true; }

void CLAP_ABI entryDeinit() {}

const void* CLAP_ABI entryFactory(const char* id) {
  return id != nullptr && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
}

} // namespace

extern "C" const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entryInit, entryDeinit, entryFactory};
