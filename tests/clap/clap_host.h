#pragma once
// A CLAP host of the tests' own. It loads a .clap file as a DAW does
// (dlopen, or LoadLibrary on Windows; clap_entry, its init and the plugin
// factory), makes instances of the file's plugins, activates them, runs them
// with parameter events at frames and saves and loads their state through
// streams; it destroys them, and deinits the entry when it lets go of the
// file. The calling thread plays the DAW's main thread and its audio thread
// in turn, as CLAP allows one thread to.

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// The file, loaded, its entry initialised. Throws std::runtime_error where
// it cannot be loaded, has no clap_entry, or its entry refuses to init.
class ClapFile {
public:
  explicit ClapFile(const std::string& path);
  ~ClapFile();
  ClapFile(const ClapFile&) = delete;
  ClapFile& operator=(const ClapFile&) = delete;

  const clap_plugin_entry_t& entry() const { return *entryPoint; }
  // The entry's plugin factory; null where it has none.
  const clap_plugin_factory_t* factory() const { return pluginFactory; }

private:
  void* library = nullptr;
  const clap_plugin_entry_t* entryPoint = nullptr;
  const clap_plugin_factory_t* pluginFactory = nullptr;
};

// One plugin instance, made and initialised; its extensions as the plugin
// gives them. Throws std::runtime_error where the factory makes none or init
// fails. Destroying it stops processing, deactivates and destroys it.
class ClapInstance {
public:
  ClapInstance(const ClapFile& file, const char* pluginId);
  ~ClapInstance();
  ClapInstance(const ClapInstance&) = delete;
  ClapInstance& operator=(const ClapInstance&) = delete;

  // Activates the plugin at `sampleRate` for blocks of 1 to maxFrames frames
  // and starts processing; false where activate refuses.
  bool activate(double sampleRate);
  void deactivate();
  static constexpr std::uint32_t maxFrames = 8192;
  static constexpr std::uint32_t maxChannels = 8; // of a port this host gives buffers

  // A parameter event for the next process or flush call: parameter `id`
  // takes `value` from `frame` of the block on.
  void setParameter(std::uint32_t frame, clap_id id, double value);
  // `frames` frames of every channel from in[c] to out[c] (the same buffers,
  // or apart), with the events set since the last call.
  clap_process_status process(const float* const* in, float* const* out, std::uint32_t frames);
  // The events set since the last call, through params.flush.
  void flush();

  // The state as the plugin saves it into a stream that takes at most
  // `piece` bytes a call; nothing where save fails.
  std::optional<std::vector<unsigned char>> saveState(std::size_t piece = std::numeric_limits<std::size_t>::max());
  // Loads `state` from a stream that gives at most `piece` bytes a call.
  bool loadState(const std::vector<unsigned char>& state, std::size_t piece = std::numeric_limits<std::size_t>::max());

  const clap_plugin_t* plugin = nullptr;
  const clap_plugin_params_t* params = nullptr;
  const clap_plugin_state_t* state = nullptr;
  const clap_plugin_audio_ports_t* audioPorts = nullptr;
  std::uint32_t channelCount = 0; // of the main input port
  bool active = false;

  // What the plugin asked of the host: params.rescan's flags, call by call.
  std::vector<std::uint32_t> rescans;
  // The events the plugin sent the host.
  int eventsOut = 0;

private:
  static const void* CLAP_ABI hostExtension(const clap_host_t* host, const char* id);
  static void CLAP_ABI request(const clap_host_t*) {}
  static void CLAP_ABI rescan(const clap_host_t* host, clap_param_rescan_flags flags);
  static void CLAP_ABI clear(const clap_host_t*, clap_id, clap_param_clear_flags) {}
  static std::uint32_t CLAP_ABI eventCount(const clap_input_events_t* list);
  static const clap_event_header_t* CLAP_ABI event(const clap_input_events_t* list, std::uint32_t index);
  static bool CLAP_ABI pushEvent(const clap_output_events_t* list, const clap_event_header_t* event);

  clap_host_t host;
  clap_host_params_t hostParams = {rescan, clear, request};
  std::vector<clap_event_param_value_t> events;
  clap_input_events_t inEvents = {this, eventCount, event};
  clap_output_events_t outEvents = {this, pushEvent};
  std::int64_t steadyTime = 0;
};
