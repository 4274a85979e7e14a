#pragma once
// A small LV2 host on lilv: loads the build's bundle, finds a plugin of it
// by its URI, makes instances and runs them with the control values and
// block sizes a test or a benchmark gives. LV2_BUNDLE (the bundle's folder
// in the build tree) comes from the build.

#include <lilv/lilv.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "lv2/plugin.h"

// The world with the bundle loaded; `ports`' plugin found by its URI.
class LilvBundle {
public:
  explicit LilvBundle(const Lv2Plugin& ports = lv2Mono) : world(lilv_world_new()), ports(ports) {
    const std::string folder = std::string(LV2_BUNDLE) + "/";
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, folder.c_str());
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(world, ports.identity.lv2Uri);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
  }
  ~LilvBundle() { lilv_world_free(world); }
  LilvBundle(const LilvBundle&) = delete;
  LilvBundle& operator=(const LilvBundle&) = delete;

  LilvWorld* world;
  const Lv2Plugin& ports;
  const LilvPlugin* plugin = nullptr; // null when the bundle does not describe it
};

// One instance, activated; its control ports read `enabled`, `vowel` and
// `glide`, which start at the ports' defaults and which the test changes
// between runs as a host does. A host that knows only the ports the mono
// plugin was first released with leaves the glide port unconnected.
class PluginInstance {
public:
  enum class GlidePort { Connected, Unconnected };
  PluginInstance(const LilvBundle& bundle, double sampleRate, GlidePort connection = GlidePort::Connected)
      : instance(lilv_plugin_instantiate(bundle.plugin, sampleRate, nullptr)), ports(bundle.ports) {
    if (instance == nullptr) throw std::runtime_error("the plugin did not instantiate");
    lilv_instance_connect_port(instance, ports.enabled, &enabled);
    lilv_instance_connect_port(instance, ports.vowel, &vowel);
    if (connection == GlidePort::Connected) lilv_instance_connect_port(instance, ports.glide, &glide);
    lilv_instance_activate(instance);
  }
  ~PluginInstance() {
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
  }
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  // As a host does to reset the plugin, between runs.
  void activateAgain() {
    lilv_instance_deactivate(instance);
    lilv_instance_activate(instance);
  }

  // The audio buffers of the runs from now on, one a channel; in[c] and
  // out[c] may be the same.
  void connectChannels(const float* const* in, float* const* out) {
    for (std::int32_t c = 0; c < ports.identity.channelCount; ++c) {
      lilv_instance_connect_port(instance, ports.in[c], const_cast<float*>(in[c]));
      lilv_instance_connect_port(instance, ports.out[c], out[c]);
    }
  }
  // The mono plugin's.
  void connectAudio(const float* in, float* out) { connectChannels(&in, &out); }
  void run(std::uint32_t count) { lilv_instance_run(instance, count); }

  float enabled = 1.0f;
  float vowel = 1.0f;
  float glide = 0.0f; // milliseconds

private:
  LilvInstance* instance;
  const Lv2Plugin& ports;
};
