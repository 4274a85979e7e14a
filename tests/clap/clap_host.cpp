#include "tests/clap/clap_host.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

ClapFile::ClapFile(const std::string& path) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) throw std::runtime_error("LoadLibrary cannot load " + path);
  library = module;
  entryPoint = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(module, "clap_entry"));
#else
  library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw std::runtime_error("dlopen cannot load " + path + ": " + dlerror());
  entryPoint = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
#endif
  if (entryPoint == nullptr) throw std::runtime_error(path + " has no clap_entry");
  if (!clap_version_is_compatible(entryPoint->clap_version) || !entryPoint->init(path.c_str()))
    throw std::runtime_error("the entry of " + path + " does not init");
  pluginFactory = static_cast<const clap_plugin_factory_t*>(entryPoint->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

ClapFile::~ClapFile() {
  if (entryPoint != nullptr) entryPoint->deinit();
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
}

ClapInstance::ClapInstance(const ClapFile& file, const char* pluginId)
    : host{CLAP_VERSION_INIT, this, "vowel filter tests", "Teskar", "", "1", hostExtension, request, request,
           request} {
  if (file.factory() == nullptr) throw std::runtime_error("the file has no plugin factory");
  plugin = file.factory()->create_plugin(file.factory(), &host, pluginId);
  if (plugin == nullptr) throw std::runtime_error(std::string("the factory makes no ") + pluginId);
  if (!plugin->init(plugin)) {
    plugin->destroy(plugin);
    throw std::runtime_error(std::string(pluginId) + " does not init");
  }
  params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
  audioPorts = static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
  clap_audio_port_info_t port = {};
  if (audioPorts != nullptr && audioPorts->get(plugin, 0, true, &port)) channelCount = port.channel_count;
}

ClapInstance::~ClapInstance() {
  deactivate();
  plugin->destroy(plugin);
}

bool ClapInstance::activate(double sampleRate) {
  active = plugin->activate(plugin, sampleRate, 1, maxFrames);
  if (active && !plugin->start_processing(plugin)) {
    plugin->deactivate(plugin);
    active = false;
  }
  return active;
}

void ClapInstance::deactivate() {
  if (!active) return;
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  active = false;
}

void ClapInstance::setParameter(std::uint32_t frame, clap_id id, double value) {
  clap_event_param_value_t change = {};
  change.header = {sizeof change, frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  change.param_id = id;
  change.note_id = -1;
  change.port_index = -1;
  change.channel = -1;
  change.key = -1;
  change.value = value;
  events.push_back(change);
}

clap_process_status ClapInstance::process(const float* const* in, float* const* out, std::uint32_t frames) {
  // As a DAW's audio thread does, without allocating.
  float* inputs[maxChannels];
  float* outputs[maxChannels];
  const std::uint32_t channels = std::min(channelCount, maxChannels);
  for (std::uint32_t c = 0; c < channels; ++c) {
    inputs[c] = const_cast<float*>(in[c]); // the plugin only reads them
    outputs[c] = out[c];
  }
  const clap_audio_buffer_t input = {inputs, nullptr, channels, 0, 0};
  clap_audio_buffer_t output = {outputs, nullptr, channels, 0, 0};
  clap_process_t block = {};
  block.steady_time = steadyTime;
  block.frames_count = frames;
  block.audio_inputs = &input;
  block.audio_outputs = &output;
  block.audio_inputs_count = 1;
  block.audio_outputs_count = 1;
  block.in_events = &inEvents;
  block.out_events = &outEvents;
  const clap_process_status status = plugin->process(plugin, &block);
  steadyTime += frames;
  events.clear();
  return status;
}

void ClapInstance::flush() {
  params->flush(plugin, &inEvents, &outEvents);
  events.clear();
}

namespace {

struct Stream {
  std::vector<unsigned char> bytes;
  std::size_t position = 0;
  std::size_t piece;
};

std::int64_t CLAP_ABI writeStream(const clap_ostream_t* stream, const void* from, std::uint64_t size) {
  Stream& to = *static_cast<Stream*>(stream->ctx);
  const std::size_t count = std::min<std::uint64_t>(size, to.piece);
  const auto* bytes = static_cast<const unsigned char*>(from);
  to.bytes.insert(to.bytes.end(), bytes, bytes + count);
  return static_cast<std::int64_t>(count);
}

std::int64_t CLAP_ABI readStream(const clap_istream_t* stream, void* to, std::uint64_t size) {
  Stream& from = *static_cast<Stream*>(stream->ctx);
  const std::size_t count = std::min<std::uint64_t>({size, from.piece, from.bytes.size() - from.position});
  if (count > 0) std::memcpy(to, from.bytes.data() + from.position, count);
  from.position += count;
  return static_cast<std::int64_t>(count);
}

} // namespace

std::optional<std::vector<unsigned char>> ClapInstance::saveState(std::size_t piece) {
  Stream saved{{}, 0, piece};
  const clap_ostream_t stream = {&saved, writeStream};
  if (!state->save(plugin, &stream)) return std::nullopt;
  return saved.bytes;
}

bool ClapInstance::loadState(const std::vector<unsigned char>& bytes, std::size_t piece) {
  Stream loaded{bytes, 0, piece};
  const clap_istream_t stream = {&loaded, readStream};
  return state->load(plugin, &stream);
}

const void* CLAP_ABI ClapInstance::hostExtension(const clap_host_t* host, const char* id) {
  auto& self = *static_cast<ClapInstance*>(host->host_data);
  return std::strcmp(id, CLAP_EXT_PARAMS) == 0 ? &self.hostParams : nullptr;
}

void CLAP_ABI ClapInstance::rescan(const clap_host_t* host, clap_param_rescan_flags flags) {
  static_cast<ClapInstance*>(host->host_data)->rescans.push_back(flags);
}

std::uint32_t CLAP_ABI ClapInstance::eventCount(const clap_input_events_t* list) {
  return static_cast<std::uint32_t>(static_cast<ClapInstance*>(list->ctx)->events.size());
}

const clap_event_header_t* CLAP_ABI ClapInstance::event(const clap_input_events_t* list, std::uint32_t index) {
  auto& self = *static_cast<ClapInstance*>(list->ctx);
  return index < self.events.size() ? &self.events[index].header : nullptr;
}

bool CLAP_ABI ClapInstance::pushEvent(const clap_output_events_t* list, const clap_event_header_t*) {
  ++static_cast<ClapInstance*>(list->ctx)->eventsOut;
  return true;
}
