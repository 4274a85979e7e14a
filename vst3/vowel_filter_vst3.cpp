// The vowel filter as a VST3 plugin: glue between VST3's interfaces (their C
// declarations, travesty/) and the channels on the DSP core
// (plugin/voice_channels.h). The factory offers two classes, mono and stereo
// (plugin/identifiers.h). Each instance is a single component: the processor
// and its own edit controller in one object, so that no message ever passes
// between two halves. Its controller side has no editor and no state of its
// own: the component's state holds every setting (plugin/controls.h).
//
// Threads, as VST3 prescribes them: the host calls process from its audio
// thread, and everything else from its main thread, never two calls of one
// side at once. setState and getState may come while the audio thread
// processes: the settings both threads see pass through SharedSettings.
//
// A parameter change takes effect at its sample: process splits the block at
// every point of every parameter queue, in the order of their offsets, and
// filters each part with the settings the points before it left.
//
// Every entry that computes or converts a value holds a
// DefaultFloatingPointMode. Only the format's entry points leave the library
// (exports.map on Linux, exports.def on Windows).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>

#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"

#include "dsp/floating_point_mode.h"
#include "dsp/vowel_filter_voice.h"
#include "plugin/controls.h"
#include "plugin/identifiers.h"
#include "plugin/ring_out.h"
#include "plugin/voice_channels.h"
#include "vst3/class_info.h"
#include "vst3/class_uid.h"
#include "vst3/parameters.h"

namespace {

// A C string into one of VST3's UTF-16 strings of 128, cut short to fit.
void copyUtf16(const char* from, v3_str_128 to) {
  std::size_t at = 0;
  for (; at + 1 < 128 && from[at] != '\0'; ++at) to[at] = static_cast<std::int16_t>(from[at]);
  to[at] = 0;
}

// A C string into a char field of `size`, cut short to fit.
void copyChars(const char* from, char* to, std::size_t size) {
  std::size_t at = 0;
  for (; at + 1 < size && from[at] != '\0'; ++at) to[at] = from[at];
  to[at] = '\0';
}

bool sameUid(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

// The speaker arrangement of a bus of `channelCount` channels: mono or stereo.
v3_speaker_arrangement arrangementOf(std::int32_t channelCount) {
  return channelCount == 1 ? V3_SPEAKER_M : V3_SPEAKER_L | V3_SPEAKER_R;
}

// Reads a state's bytes from a host's stream: exactly stateSize of them, in
// as many reads as the stream takes.
std::optional<PluginSettings> readState(v3_bstream** stream) {
  if (stream == nullptr) return std::nullopt;
  StateBytes bytes = {};
  std::int32_t got = 0;
  while (got < static_cast<std::int32_t>(stateSize)) {
    std::int32_t read = 0;
    if (v3_cpp_obj(stream)->read(stream, bytes.data() + got, static_cast<std::int32_t>(stateSize) - got, &read) != V3_OK ||
        read <= 0)
      break;
    got += read;
  }
  return loadState(bytes.data(), static_cast<std::size_t>(got));
}

// The settings both threads see. The audio thread publishes the settings it
// has reached at the end of each block that changed them; the main thread
// reads them for getState, and restores a state by publishing it and handing
// it to the audio thread, which takes it at the start of its next block.
// Each field is an atomic of its own: a block that changed the settings
// while a state was restored may publish them as they were before it, and
// the next block publishes the restored ones.
class SharedSettings {
public:
  static_assert(std::atomic<double>::is_always_lock_free && std::atomic<std::int16_t>::is_always_lock_free);

  // Audio thread, or the main thread while the audio thread is stopped.
  void publish(const PluginSettings& settings) { store(published, settings); }
  // Main thread.
  PluginSettings read() const { return load(published); }
  void restore(const PluginSettings& settings) {
    store(published, settings);
    store(restored, settings);
    restores.fetch_add(1, std::memory_order_release);
  }
  // Audio thread: the state restored since it last asked, if any.
  std::optional<PluginSettings> takeRestored() {
    const std::uint32_t count = restores.load(std::memory_order_acquire);
    if (count == restoresTaken) return std::nullopt;
    restoresTaken = count;
    return load(restored);
  }
  // The main thread, while the audio thread is stopped: the settings as they
  // stand, every restored state taken.
  PluginSettings takeAll() {
    restoresTaken = restores.load(std::memory_order_acquire);
    return load(published);
  }

private:
  struct Fields {
    std::atomic<bool> enabled{true};
    std::atomic<std::int16_t> vowel{defaultVowel};
    std::atomic<double> glidePosition{0.0};
  };
  static void store(Fields& fields, const PluginSettings& settings) {
    fields.enabled.store(settings.enabled, std::memory_order_relaxed);
    fields.vowel.store(settings.vowel, std::memory_order_relaxed);
    fields.glidePosition.store(settings.glidePosition, std::memory_order_relaxed);
  }
  static PluginSettings load(const Fields& fields) {
    return {fields.enabled.load(std::memory_order_relaxed), fields.vowel.load(std::memory_order_relaxed),
            fields.glidePosition.load(std::memory_order_relaxed)};
  }

  Fields published, restored;
  std::atomic<std::uint32_t> restores{0};
  std::uint32_t restoresTaken = 0; // the audio thread's
};

// The points of one block's parameter queues, taken in the order of their
// offsets across all queues. Offsets are clamped to the block (0 to
// `frames`), and a point that comes before one already taken is taken with
// the next. Queues of parameters the plugin lacks are passed over; of two
// queues for one parameter, the first counts.
class ParameterPoints {
public:
  ParameterPoints(v3_param_changes** changes, std::int32_t frames) : frames(frames) {
    if (changes == nullptr) return;
    const std::int32_t queueCount = v3_cpp_obj(changes)->get_param_count(changes);
    for (std::int32_t q = 0; q < queueCount && cursorCount < parameterCount; ++q) {
      v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, q);
      if (queue == nullptr) continue;
      const ParameterDescription* description = findParameter(v3_cpp_obj(queue)->get_param_id(queue));
      if (description == nullptr || hasCursor(description->id)) continue;
      cursors[cursorCount++] = {queue, description->id, v3_cpp_obj(queue)->get_point_count(queue), 0};
    }
  }

  static constexpr std::int32_t none = INT32_MAX;

  // The offset of the next point, or none.
  std::int32_t nextOffset() const {
    std::int32_t next = none;
    for (std::int32_t c = 0; c < cursorCount; ++c)
      if (cursors[c].taken < cursors[c].count) {
        const std::int32_t offset = pointAt(cursors[c]).offset;
        next = offset < next ? offset : next;
      }
    return next;
  }

  // Applies to `settings` every point at or before `offset`.
  void takeUpTo(std::int32_t offset, PluginSettings& settings) {
    for (std::int32_t c = 0; c < cursorCount; ++c)
      for (Cursor& cursor = cursors[c]; cursor.taken < cursor.count; ++cursor.taken) {
        const Point point = pointAt(cursor);
        if (point.offset > offset) break;
        if (point.read) setNormalized(settings, cursor.id, point.value);
      }
  }

private:
  struct Cursor {
    v3_param_value_queue** queue;
    ParameterId id;
    std::int32_t count;
    std::int32_t taken;
  };
  struct Point {
    std::int32_t offset;
    double value;
    bool read;
  };

  bool hasCursor(ParameterId id) const {
    for (std::int32_t c = 0; c < cursorCount; ++c)
      if (cursors[c].id == id) return true;
    return false;
  }

  // A point the queue fails to give is passed over at the end of the block.
  Point pointAt(const Cursor& cursor) const {
    Point point = {frames, 0.0, true};
    if (v3_cpp_obj(cursor.queue)->get_point(cursor.queue, cursor.taken, &point.offset, &point.value) != V3_OK)
      point = {frames, 0.0, false};
    if (point.offset < 0) point.offset = 0;
    if (point.offset > frames) point.offset = frames;
    return point;
  }

  std::int32_t frames;
  Cursor cursors[parameterCount] = {};
  std::int32_t cursorCount = 0;
};

// The interface pointers of an instance, each the address a host holds for
// one interface: the trampolines below find the instance from it.
struct InterfacePointers {
  const v3_component_cpp* component;
  const v3_audio_processor_cpp* processor;
  const v3_edit_controller_cpp* controller;
  const v3_process_context_requirements_cpp* contextRequirements;
};

class VowelFilterVst3 : public InterfacePointers {
public:
  explicit VowelFilterVst3(const PluginIdentity& identity);

  // FUnknown, shared by every interface.
  v3_result queryInterface(const v3_tuid iid, void** object);
  std::uint32_t addReference() { return references.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t release() {
    const std::uint32_t left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // IComponent
  std::int32_t busCount(std::int32_t mediaType) const { return mediaType == V3_AUDIO ? 1 : 0; }
  v3_result busInfo(std::int32_t mediaType, std::int32_t direction, std::int32_t index, v3_bus_info* info) const;
  v3_result activateBus(std::int32_t mediaType, std::int32_t index) const {
    return mediaType == V3_AUDIO && index == 0 ? V3_OK : V3_INVALID_ARG;
  }
  v3_result setActive(bool active);
  v3_result setState(v3_bstream** stream);
  v3_result getState(v3_bstream** stream);

  // IAudioProcessor
  v3_result setBusArrangements(const v3_speaker_arrangement* inputs, std::int32_t inputCount,
                               const v3_speaker_arrangement* outputs, std::int32_t outputCount) const;
  v3_result busArrangement(std::int32_t index, v3_speaker_arrangement* arrangement) const;
  v3_result setupProcessing(const v3_process_setup* setup);
  v3_result process(v3_process_data* data);
  std::uint32_t tailSamples() const;

  // IEditController
  v3_result setComponentState(v3_bstream** stream);
  v3_result parameterInfo(std::int32_t index, v3_param_info* info) const;
  v3_result valueString(v3_param_id id, double normalized, v3_str_128 text) const;
  v3_result stringValue(v3_param_id id, const std::int16_t* text, double* normalized) const;
  double toPlain(v3_param_id id, double normalized) const;
  double toNormalized(v3_param_id id, double plain) const;
  double parameterValue(v3_param_id id) const;
  v3_result setParameterValue(v3_param_id id, double normalized);

private:
  void showSettings(const PluginSettings& settings);
  // Filters frames [from, to) of the block's buses.
  void run(const v3_process_data& data, std::int32_t from, std::int32_t to);

  std::atomic<std::uint32_t> references{1};
  const PluginIdentity& identity;

  // The processor's side.
  double sampleRate = 0.0;                 // from setupProcessing; 0 before it
  std::optional<VoiceChannels> channels;   // made by setActive, at sampleRate
  float channelsRate = 0.0f;
  PluginSettings settings;                 // the audio thread's
  SharedSettings shared;

  // The controller's side: each parameter's normalized value, as the host
  // last set it or the component's state gave it, by parameter id.
  double controllerValues[parameterCount] = {};
};

static_assert(vowelParameter < parameterCount && glideParameter < parameterCount && bypassParameter < parameterCount,
              "controllerValues is indexed by parameter id");

// The trampolines, one per interface method: each finds the instance from
// the interface pointer the host calls it through, `offset` bytes into
// InterfacePointers.
template <std::size_t offset>
VowelFilterVst3& instanceAt(void* self) {
  auto* pointers = reinterpret_cast<InterfacePointers*>(static_cast<char*>(self) - offset);
  return *static_cast<VowelFilterVst3*>(pointers);
}

template <std::size_t offset>
struct UnknownEntries {
  static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** object) {
    return instanceAt<offset>(self).queryInterface(iid, object);
  }
  static std::uint32_t V3_API ref(void* self) { return instanceAt<offset>(self).addReference(); }
  static std::uint32_t V3_API unref(void* self) { return instanceAt<offset>(self).release(); }
  static constexpr v3_funknown table = {queryInterface, ref, unref};
};

// The plugin asks its host for nothing: it keeps no host context.
v3_result V3_API initialize(void*, v3_funknown**) { return V3_OK; }
v3_result V3_API terminate(void*) { return V3_OK; }

struct ComponentEntries {
  static constexpr std::size_t at = offsetof(InterfacePointers, component);
  static VowelFilterVst3& of(void* self) { return instanceAt<at>(self); }
  // No controller class: the component is its own.
  static v3_result V3_API controllerClassId(void*, v3_tuid) { return V3_NOT_IMPLEMENTED; }
  static v3_result V3_API setIoMode(void*, std::int32_t) { return V3_NOT_IMPLEMENTED; }
  static std::int32_t V3_API busCount(void* self, std::int32_t mediaType, std::int32_t) {
    return of(self).busCount(mediaType);
  }
  static v3_result V3_API busInfo(void* self, std::int32_t mediaType, std::int32_t direction, std::int32_t index,
                                  v3_bus_info* info) {
    return of(self).busInfo(mediaType, direction, index, info);
  }
  static v3_result V3_API routingInfo(void*, v3_routing_info*, v3_routing_info*) { return V3_NOT_IMPLEMENTED; }
  static v3_result V3_API activateBus(void* self, std::int32_t mediaType, std::int32_t, std::int32_t index,
                                      v3_bool) {
    return of(self).activateBus(mediaType, index);
  }
  static v3_result V3_API setActive(void* self, v3_bool active) { return of(self).setActive(active != 0); }
  static v3_result V3_API setState(void* self, v3_bstream** stream) { return of(self).setState(stream); }
  static v3_result V3_API getState(void* self, v3_bstream** stream) { return of(self).getState(stream); }
};

const v3_component_cpp componentTable = {
    UnknownEntries<ComponentEntries::at>::table,
    {initialize, terminate},
    {ComponentEntries::controllerClassId, ComponentEntries::setIoMode, ComponentEntries::busCount,
     ComponentEntries::busInfo, ComponentEntries::routingInfo, ComponentEntries::activateBus,
     ComponentEntries::setActive, ComponentEntries::setState, ComponentEntries::getState}};

struct ProcessorEntries {
  static constexpr std::size_t at = offsetof(InterfacePointers, processor);
  static VowelFilterVst3& of(void* self) { return instanceAt<at>(self); }
  static v3_result V3_API setBusArrangements(void* self, v3_speaker_arrangement* inputs, std::int32_t inputCount,
                                             v3_speaker_arrangement* outputs, std::int32_t outputCount) {
    return of(self).setBusArrangements(inputs, inputCount, outputs, outputCount);
  }
  static v3_result V3_API busArrangement(void* self, std::int32_t, std::int32_t index,
                                         v3_speaker_arrangement* arrangement) {
    return of(self).busArrangement(index, arrangement);
  }
  static v3_result V3_API canProcessSampleSize(void*, std::int32_t size) {
    return size == V3_SAMPLE_32 ? V3_TRUE : V3_FALSE;
  }
  static std::uint32_t V3_API latencySamples(void*) { return 0; }
  static v3_result V3_API setupProcessing(void* self, v3_process_setup* setup) {
    return of(self).setupProcessing(setup);
  }
  static v3_result V3_API setProcessing(void*, v3_bool) { return V3_OK; }
  static v3_result V3_API process(void* self, v3_process_data* data) { return of(self).process(data); }
  static std::uint32_t V3_API tailSamples(void* self) { return of(self).tailSamples(); }
};

const v3_audio_processor_cpp processorTable = {
    UnknownEntries<ProcessorEntries::at>::table,
    {ProcessorEntries::setBusArrangements, ProcessorEntries::busArrangement, ProcessorEntries::canProcessSampleSize,
     ProcessorEntries::latencySamples, ProcessorEntries::setupProcessing, ProcessorEntries::setProcessing,
     ProcessorEntries::process, ProcessorEntries::tailSamples}};

struct ControllerEntries {
  static constexpr std::size_t at = offsetof(InterfacePointers, controller);
  static VowelFilterVst3& of(void* self) { return instanceAt<at>(self); }
  static v3_result V3_API setComponentState(void* self, v3_bstream** stream) {
    return of(self).setComponentState(stream);
  }
  // The controller's own state is empty: the component's holds every setting.
  static v3_result V3_API setState(void*, v3_bstream**) { return V3_OK; }
  static v3_result V3_API getState(void*, v3_bstream**) { return V3_OK; }
  static std::int32_t V3_API parameterCount(void*) { return ::parameterCount; }
  static v3_result V3_API parameterInfo(void* self, std::int32_t index, v3_param_info* info) {
    return of(self).parameterInfo(index, info);
  }
  static v3_result V3_API valueString(void* self, v3_param_id id, double normalized, v3_str_128 text) {
    return of(self).valueString(id, normalized, text);
  }
  static v3_result V3_API stringValue(void* self, v3_param_id id, std::int16_t* text, double* normalized) {
    return of(self).stringValue(id, text, normalized);
  }
  static double V3_API toPlain(void* self, v3_param_id id, double normalized) {
    return of(self).toPlain(id, normalized);
  }
  static double V3_API toNormalized(void* self, v3_param_id id, double plain) {
    return of(self).toNormalized(id, plain);
  }
  static double V3_API parameterValue(void* self, v3_param_id id) { return of(self).parameterValue(id); }
  static v3_result V3_API setParameterValue(void* self, v3_param_id id, double normalized) {
    return of(self).setParameterValue(id, normalized);
  }
  // The plugin never edits a parameter itself: it has no editor.
  static v3_result V3_API setComponentHandler(void*, v3_component_handler**) { return V3_OK; }
  static v3_plugin_view** V3_API createView(void*, const char*) { return nullptr; }
};

const v3_edit_controller_cpp controllerTable = {
    UnknownEntries<ControllerEntries::at>::table,
    {initialize, terminate},
    {ControllerEntries::setComponentState, ControllerEntries::setState, ControllerEntries::getState,
     ControllerEntries::parameterCount, ControllerEntries::parameterInfo, ControllerEntries::valueString,
     ControllerEntries::stringValue, ControllerEntries::toPlain, ControllerEntries::toNormalized,
     ControllerEntries::parameterValue, ControllerEntries::setParameterValue,
     ControllerEntries::setComponentHandler, ControllerEntries::createView}};

// The filter needs nothing of the host's transport.
std::uint32_t V3_API contextRequirements(void*) { return 0; }

const v3_process_context_requirements_cpp contextRequirementsTable = {
    UnknownEntries<offsetof(InterfacePointers, contextRequirements)>::table, {contextRequirements}};

VowelFilterVst3::VowelFilterVst3(const PluginIdentity& identity)
    : InterfacePointers{&componentTable, &processorTable, &controllerTable, &contextRequirementsTable},
      identity(identity) {
  showSettings(settings);
}

v3_result VowelFilterVst3::queryInterface(const v3_tuid iid, void** object) {
  if (object == nullptr) return V3_INVALID_ARG;
  *object = nullptr;
  if (sameUid(iid, v3_funknown_iid) || sameUid(iid, v3_plugin_base_iid) || sameUid(iid, v3_component_iid))
    *object = &component;
  else if (sameUid(iid, v3_audio_processor_iid))
    *object = &processor;
  else if (sameUid(iid, v3_edit_controller_iid))
    *object = &controller;
  else if (sameUid(iid, v3_process_context_requirements_iid))
    *object = &contextRequirements;
  else
    return V3_NO_INTERFACE;
  addReference();
  return V3_OK;
}

v3_result VowelFilterVst3::busInfo(std::int32_t mediaType, std::int32_t direction, std::int32_t index,
                                   v3_bus_info* info) const {
  if (info == nullptr || mediaType != V3_AUDIO || index != 0 || (direction != V3_INPUT && direction != V3_OUTPUT))
    return V3_INVALID_ARG;
  *info = {};
  info->media_type = V3_AUDIO;
  info->direction = direction;
  info->channel_count = identity.channelCount;
  copyUtf16(direction == V3_INPUT ? "Input" : "Output", info->bus_name);
  info->bus_type = V3_MAIN;
  info->flags = V3_DEFAULT_ACTIVE;
  return V3_OK;
}

// Activating makes the channels for the rate setupProcessing gave (a voice
// tunes every vowel as it is made) and starts them afresh on the present
// settings; there is no instance without a usable rate.
v3_result VowelFilterVst3::setActive(bool active) {
  if (!active) return V3_OK;
  const DefaultFloatingPointMode mode;
  if (!VowelFilterVoice::usableSampleRate(sampleRate)) return V3_FALSE;
  const auto rate = static_cast<float>(sampleRate);
  if (!channels || channelsRate != rate) {
    channels.reset();
    try {
      channels.emplace(rate, identity.channelCount);
    } catch (const std::bad_alloc&) {
      return V3_NOMEM;
    }
    channelsRate = rate;
  }
  settings = shared.takeAll();
  channels->apply(settings);
  channels->reset();
  return V3_OK;
}

v3_result VowelFilterVst3::setState(v3_bstream** stream) {
  const DefaultFloatingPointMode mode;
  const std::optional<PluginSettings> loaded = readState(stream);
  if (!loaded) return V3_FALSE;
  shared.restore(*loaded);
  showSettings(*loaded);
  return V3_OK;
}

v3_result VowelFilterVst3::getState(v3_bstream** stream) {
  if (stream == nullptr) return V3_INVALID_ARG;
  const DefaultFloatingPointMode mode;
  StateBytes bytes = saveState(shared.read());
  for (std::int32_t written = 0; written < static_cast<std::int32_t>(stateSize);) {
    std::int32_t wrote = 0;
    if (v3_cpp_obj(stream)->write(stream, bytes.data() + written, static_cast<std::int32_t>(stateSize) - written, &wrote) !=
            V3_OK ||
        wrote <= 0)
      return V3_FALSE;
    written += wrote;
  }
  return V3_OK;
}

v3_result VowelFilterVst3::setBusArrangements(const v3_speaker_arrangement* inputs, std::int32_t inputCount,
                                              const v3_speaker_arrangement* outputs,
                                              std::int32_t outputCount) const {
  const v3_speaker_arrangement ours = arrangementOf(identity.channelCount);
  const bool accepted = inputCount == 1 && outputCount == 1 && inputs != nullptr && outputs != nullptr &&
                        inputs[0] == ours && outputs[0] == ours;
  return accepted ? V3_TRUE : V3_FALSE;
}

v3_result VowelFilterVst3::busArrangement(std::int32_t index, v3_speaker_arrangement* arrangement) const {
  if (index != 0 || arrangement == nullptr) return V3_INVALID_ARG;
  *arrangement = arrangementOf(identity.channelCount);
  return V3_TRUE;
}

v3_result VowelFilterVst3::setupProcessing(const v3_process_setup* setup) {
  if (setup == nullptr) return V3_INVALID_ARG;
  const DefaultFloatingPointMode mode;
  if (setup->symbolic_sample_size != V3_SAMPLE_32 || !VowelFilterVoice::usableSampleRate(setup->sample_rate))
    return V3_FALSE;
  sampleRate = setup->sample_rate;
  return V3_OK;
}

// Whether the block has audio to filter: 32-bit buffers for one input and
// one output bus of the plugin's channels.
bool hasAudio(const v3_process_data& data, std::int32_t channelCount) {
  if (data.symbolic_sample_size != V3_SAMPLE_32 || data.nframes <= 0 || data.num_input_buses < 1 ||
      data.num_output_buses < 1 || data.inputs == nullptr || data.outputs == nullptr)
    return false;
  const v3_audio_bus_buffers& in = data.inputs[0];
  const v3_audio_bus_buffers& out = data.outputs[0];
  if (in.num_channels != channelCount || out.num_channels != channelCount || in.channel_buffers_32 == nullptr ||
      out.channel_buffers_32 == nullptr)
    return false;
  for (std::int32_t c = 0; c < channelCount; ++c)
    if (in.channel_buffers_32[c] == nullptr || out.channel_buffers_32[c] == nullptr) return false;
  return true;
}

// Without an input (its bus deactivated), the outputs get silence.
void silenceOutputs(const v3_process_data& data) {
  if (data.symbolic_sample_size != V3_SAMPLE_32 || data.nframes <= 0 || data.num_output_buses < 1 ||
      data.outputs == nullptr || data.outputs[0].channel_buffers_32 == nullptr)
    return;
  v3_audio_bus_buffers& out = data.outputs[0];
  for (std::int32_t c = 0; c < out.num_channels && c < 64; ++c) {
    if (out.channel_buffers_32[c] == nullptr) continue;
    std::memset(out.channel_buffers_32[c], 0, static_cast<std::size_t>(data.nframes) * sizeof(float));
    out.channel_silence_bitset |= std::uint64_t{1} << c;
  }
}

v3_result VowelFilterVst3::process(v3_process_data* data) {
  if (data == nullptr) return V3_INVALID_ARG;
  if (!channels) return V3_NOT_INITIALIZED;
  const DefaultFloatingPointMode mode;
  bool changed = false;
  if (const std::optional<PluginSettings> restored = shared.takeRestored()) {
    settings = *restored;
    channels->apply(settings);
    changed = true;
  }
  const bool audio = hasAudio(*data, identity.channelCount);
  const std::int32_t frames = audio ? data->nframes : 0;
  if (audio) data->outputs[0].channel_silence_bitset = 0;
  ParameterPoints points(data->input_params, frames);
  for (std::int32_t done = 0;;) {
    const std::int32_t next = points.nextOffset();
    const std::int32_t until = next < frames ? next : frames;
    if (until > done) {
      run(*data, done, until);
      done = until;
    }
    if (next == ParameterPoints::none) break;
    points.takeUpTo(done, settings);
    channels->apply(settings);
    changed = true;
  }
  if (!audio) silenceOutputs(*data);
  if (changed) shared.publish(settings);
  return V3_OK;
}

void VowelFilterVst3::run(const v3_process_data& data, std::int32_t from, std::int32_t to) {
  static_assert(monoPlugin.channelCount <= 2 && stereoPlugin.channelCount <= 2);
  const float* in[2] = {};
  float* out[2] = {};
  for (std::int32_t c = 0; c < identity.channelCount; ++c) {
    in[c] = data.inputs[0].channel_buffers_32[c] + from;
    out[c] = data.outputs[0].channel_buffers_32[c] + from;
  }
  channels->process(in, out, to - from);
}

// How long the filter rings on after its input stops, at the rate
// setupProcessing gave (UINT32_MAX is VST3's endless tail); 0 before it.
std::uint32_t VowelFilterVst3::tailSamples() const {
  const DefaultFloatingPointMode mode;
  return VowelFilterVoice::usableSampleRate(sampleRate) ? ringOutSamples(static_cast<float>(sampleRate)) : 0;
}

v3_result VowelFilterVst3::setComponentState(v3_bstream** stream) {
  const DefaultFloatingPointMode mode;
  const std::optional<PluginSettings> loaded = readState(stream);
  if (!loaded) return V3_FALSE;
  showSettings(*loaded);
  return V3_OK;
}

v3_result VowelFilterVst3::parameterInfo(std::int32_t index, v3_param_info* info) const {
  if (info == nullptr || index < 0 || index >= parameterCount) return V3_INVALID_ARG;
  const DefaultFloatingPointMode mode;
  const ParameterDescription& description = parameterDescriptions[index];
  *info = {};
  info->param_id = description.id;
  copyUtf16(description.title, info->title);
  copyUtf16(description.title, info->short_title);
  copyUtf16(description.units, info->units);
  info->step_count = description.stepCount;
  info->default_normalised_value = normalizedValue(PluginSettings{}, description.id);
  info->unit_id = 0; // the root unit
  info->flags = V3_PARAM_CAN_AUTOMATE | (description.isList ? V3_PARAM_IS_LIST : 0) |
                (description.isBypass ? V3_PARAM_IS_BYPASS : 0);
  return V3_OK;
}

v3_result VowelFilterVst3::valueString(v3_param_id id, double normalized, v3_str_128 text) const {
  const ParameterDescription* description = findParameter(id);
  if (description == nullptr || text == nullptr) return V3_INVALID_ARG;
  const DefaultFloatingPointMode mode;
  char chars[32];
  valueText(description->id, normalized, chars, sizeof chars);
  copyUtf16(chars, text);
  return V3_OK;
}

v3_result VowelFilterVst3::stringValue(v3_param_id id, const std::int16_t* text, double* normalized) const {
  const ParameterDescription* description = findParameter(id);
  if (description == nullptr || text == nullptr || normalized == nullptr) return V3_INVALID_ARG;
  const DefaultFloatingPointMode mode;
  // Every value's text is ASCII: other characters match none.
  char chars[128];
  std::size_t at = 0;
  for (; at + 1 < sizeof chars && text[at] != 0; ++at)
    chars[at] = text[at] > 0 && text[at] < 128 ? static_cast<char>(text[at]) : '\x7F';
  chars[at] = '\0';
  const std::optional<double> value = normalizedFromText(description->id, chars);
  if (!value) return V3_FALSE;
  *normalized = *value;
  return V3_OK;
}

double VowelFilterVst3::toPlain(v3_param_id id, double normalized) const {
  const ParameterDescription* description = findParameter(id);
  if (description == nullptr) return 0.0;
  const DefaultFloatingPointMode mode;
  return plainValue(description->id, normalized);
}

double VowelFilterVst3::toNormalized(v3_param_id id, double plain) const {
  const ParameterDescription* description = findParameter(id);
  if (description == nullptr) return 0.0;
  const DefaultFloatingPointMode mode;
  return normalizedFromPlain(description->id, plain);
}

double VowelFilterVst3::parameterValue(v3_param_id id) const {
  return findParameter(id) != nullptr ? controllerValues[id] : 0.0;
}

v3_result VowelFilterVst3::setParameterValue(v3_param_id id, double normalized) {
  if (findParameter(id) == nullptr) return V3_INVALID_ARG;
  const DefaultFloatingPointMode mode;
  controllerValues[id] = normalized > 0.0 ? (normalized < 1.0 ? normalized : 1.0) : 0.0;
  return V3_OK;
}

void VowelFilterVst3::showSettings(const PluginSettings& shown) {
  for (const ParameterDescription& description : parameterDescriptions)
    controllerValues[description.id] = normalizedValue(shown, description.id);
}

// The factory: one for the library, never freed.
const PluginIdentity* identityOf(const v3_tuid classId) {
  for (const PluginIdentity* identity : pluginIdentities) {
    v3_tuid uid;
    classUid(identity->vst3ClassId, uid);
    if (sameUid(uid, classId)) return identity;
  }
  return nullptr;
}

constexpr std::int32_t classCount = static_cast<std::int32_t>(std::size(pluginIdentities));

struct FactoryEntries {
  static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** object);
  static std::uint32_t V3_API ref(void*) { return 1; }
  static std::uint32_t V3_API unref(void*) { return 1; }

  static v3_result V3_API factoryInfo(void*, v3_factory_info* info) {
    if (info == nullptr) return V3_INVALID_ARG;
    *info = {};
    copyChars(pluginVendor, info->vendor, sizeof info->vendor);
    info->flags = unicodeFactory;
    return V3_OK;
  }
  static std::int32_t V3_API countClasses(void*) { return classCount; }
  static v3_result V3_API classInfo(void*, std::int32_t index, v3_class_info* info) {
    if (info == nullptr || index < 0 || index >= classCount) return V3_INVALID_ARG;
    *info = {};
    classUid(pluginIdentities[index]->vst3ClassId, info->class_id);
    info->cardinality = manyInstances;
    copyChars(audioEffectCategory, info->category, sizeof info->category);
    copyChars(pluginIdentities[index]->name, info->name, sizeof info->name);
    return V3_OK;
  }
  static v3_result V3_API createInstance(void*, const v3_tuid classId, const v3_tuid iid, void** instance) {
    if (instance == nullptr) return V3_INVALID_ARG;
    *instance = nullptr;
    const PluginIdentity* identity = identityOf(classId);
    if (identity == nullptr) return V3_NO_INTERFACE;
    const DefaultFloatingPointMode mode;
    auto* plugin = new (std::nothrow) VowelFilterVst3(*identity);
    if (plugin == nullptr) return V3_NOMEM;
    const v3_result result = plugin->queryInterface(iid, instance);
    plugin->release();
    return result;
  }

  static v3_result V3_API classInfo2(void*, std::int32_t index, v3_class_info_2* info) {
    if (info == nullptr || index < 0 || index >= classCount) return V3_INVALID_ARG;
    *info = {};
    classUid(pluginIdentities[index]->vst3ClassId, info->class_id);
    info->cardinality = manyInstances;
    copyChars(audioEffectCategory, info->category, sizeof info->category);
    copyChars(pluginIdentities[index]->name, info->name, sizeof info->name);
    info->class_flags = classFlags;
    copyChars(classSubcategories, info->sub_categories, sizeof info->sub_categories);
    copyChars(pluginVendor, info->vendor, sizeof info->vendor);
    copyChars(VOWEL_FILTER_VERSION, info->version, sizeof info->version);
    copyChars(classSdkVersion, info->sdk_version, sizeof info->sdk_version);
    return V3_OK;
  }

  static v3_result V3_API classInfoUtf16(void*, std::int32_t index, v3_class_info_3* info) {
    if (info == nullptr || index < 0 || index >= classCount) return V3_INVALID_ARG;
    *info = {};
    classUid(pluginIdentities[index]->vst3ClassId, info->class_id);
    info->cardinality = manyInstances;
    copyChars(audioEffectCategory, info->category, sizeof info->category);
    copyUtf16(pluginIdentities[index]->name, info->name);
    info->class_flags = classFlags;
    copyChars(classSubcategories, info->sub_categories, sizeof info->sub_categories);
    copyUtf16(pluginVendor, info->vendor);
    copyUtf16(VOWEL_FILTER_VERSION, info->version);
    copyUtf16(classSdkVersion, info->sdk_version);
    return V3_OK;
  }
  // The plugin asks its host for nothing.
  static v3_result V3_API setHostContext(void*, v3_funknown**) { return V3_OK; }
};

const v3_plugin_factory_cpp factoryTable = {
    {FactoryEntries::queryInterface, FactoryEntries::ref, FactoryEntries::unref},
    {FactoryEntries::factoryInfo, FactoryEntries::countClasses, FactoryEntries::classInfo,
     FactoryEntries::createInstance},
    {FactoryEntries::classInfo2},
    {FactoryEntries::classInfoUtf16, FactoryEntries::setHostContext}};

const v3_plugin_factory_cpp* factoryPointer = &factoryTable;

v3_result V3_API FactoryEntries::queryInterface(void*, const v3_tuid iid, void** object) {
  if (object == nullptr) return V3_INVALID_ARG;
  if (sameUid(iid, v3_funknown_iid) || sameUid(iid, v3_plugin_factory_iid) ||
      sameUid(iid, v3_plugin_factory_2_iid) || sameUid(iid, v3_plugin_factory_3_iid)) {
    *object = &factoryPointer;
    return V3_OK;
  }
  *object = nullptr;
  return V3_NO_INTERFACE;
}

} // namespace

#if defined(_WIN32)
#define VST3_ENTRY_POINT extern "C"
#else
#define VST3_ENTRY_POINT extern "C" __attribute__((visibility("default")))
// Linux hosts call ModuleEntry once after loading the library and ModuleExit
// before unloading it; the plugin has nothing to set up or tear down.
VST3_ENTRY_POINT bool ModuleEntry(void*) { return true; }
VST3_ENTRY_POINT bool ModuleExit() { return true; }
#endif

// The factory, for the library's lifetime; its references are not counted.
VST3_ENTRY_POINT v3_plugin_factory** V3_API GetPluginFactory() {
  return reinterpret_cast<v3_plugin_factory**>(const_cast<v3_plugin_factory_cpp**>(&factoryPointer));
}
