#include "tests/vst3/vst3_host.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

#include "travesty/host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

bool sameUid(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

std::uint32_t V3_API notCounted(void*) { return 1; }

// The host's context, handed to initialize: IHostApplication, which names
// the host and makes nothing. It lives as long as the program.
struct HostApplication {
  static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** object) {
    if (sameUid(iid, v3_funknown_iid) || sameUid(iid, v3_host_application_iid)) {
      *object = self;
      return V3_OK;
    }
    *object = nullptr;
    return V3_NO_INTERFACE;
  }
  static v3_result V3_API name(void*, v3_str_128 name) {
    const char text[] = "Vowel filter test host";
    for (std::size_t i = 0; i < sizeof text; ++i) name[i] = text[i];
    return V3_OK;
  }
  static v3_result V3_API createInstance(void*, v3_tuid, v3_tuid, void** object) {
    *object = nullptr;
    return V3_NOT_IMPLEMENTED;
  }
  static constexpr v3_host_application_cpp table = {{queryInterface, notCounted, notCounted}, {name, createInstance}};
  const v3_host_application_cpp* vtable = &table;
};
HostApplication hostApplication;

// One parameter's queue of points in one block: IParamValueQueue.
struct HostQueue {
  static HostQueue& of(void* self) { return *static_cast<HostQueue*>(self); }
  static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** object) {
    *object = sameUid(iid, v3_funknown_iid) || sameUid(iid, v3_param_value_queue_iid) ? self : nullptr;
    return *object != nullptr ? V3_OK : V3_NO_INTERFACE;
  }
  static v3_param_id V3_API parameterId(void* self) { return of(self).id; }
  static std::int32_t V3_API pointCount(void* self) { return static_cast<std::int32_t>(of(self).points.size()); }
  static v3_result V3_API point(void* self, std::int32_t index, std::int32_t* offset, double* value) {
    const HostQueue& queue = of(self);
    if (index < 0 || index >= static_cast<std::int32_t>(queue.points.size())) return V3_INVALID_ARG;
    *offset = queue.points[static_cast<std::size_t>(index)].offset;
    *value = queue.points[static_cast<std::size_t>(index)].value;
    return V3_OK;
  }
  static v3_result V3_API addPoint(void* self, std::int32_t offset, double value, std::int32_t* index) {
    HostQueue& queue = of(self);
    *index = static_cast<std::int32_t>(queue.points.size());
    queue.points.push_back({offset, queue.id, value});
    return V3_OK;
  }
  static constexpr v3_param_value_queue_cpp table = {{queryInterface, notCounted, notCounted},
                                                     {parameterId, pointCount, point, addPoint}};

  const v3_param_value_queue_cpp* vtable = &table;
  v3_param_id id = 0;
  std::vector<ParameterPoint> points;
};

// A block's queues, one per parameter: IParameterChanges. Made whole before
// the block, so that the queues the plugin holds pointers to never move.
struct HostChanges {
  explicit HostChanges(const std::vector<ParameterPoint>& points) {
    for (const ParameterPoint& point : points) {
      auto queue = std::find_if(queues.begin(), queues.end(), [&](const HostQueue& q) { return q.id == point.id; });
      if (queue == queues.end()) {
        queues.emplace_back();
        queues.back().id = point.id;
        queue = queues.end() - 1;
      }
      queue->points.push_back(point);
    }
  }
  static HostChanges& of(void* self) { return *static_cast<HostChanges*>(self); }
  static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** object) {
    *object = sameUid(iid, v3_funknown_iid) || sameUid(iid, v3_param_changes_iid) ? self : nullptr;
    return *object != nullptr ? V3_OK : V3_NO_INTERFACE;
  }
  static std::int32_t V3_API count(void* self) { return static_cast<std::int32_t>(of(self).queues.size()); }
  static v3_param_value_queue** V3_API queue(void* self, std::int32_t index) {
    HostChanges& changes = of(self);
    if (index < 0 || index >= static_cast<std::int32_t>(changes.queues.size())) return nullptr;
    return static_cast<v3_param_value_queue**>(static_cast<void*>(&changes.queues[static_cast<std::size_t>(index)].vtable));
  }
  // Output changes: this host takes none.
  static v3_param_value_queue** V3_API addQueue(void*, v3_param_id*, std::int32_t* index) {
    *index = 0;
    return nullptr;
  }
  static constexpr v3_param_changes_cpp table = {{queryInterface, notCounted, notCounted}, {count, queue, addQueue}};

  const v3_param_changes_cpp* vtable = &table;
  std::vector<HostQueue> queues;
};

struct v3_bstream_cpp : v3_funknown {
  v3_bstream stream;
};

// A stream in memory: IBStream. Reads give at most `chunk` bytes each, as
// a host's stream may.
struct MemoryStream {
  explicit MemoryStream(std::vector<unsigned char> bytes = {}, std::size_t chunk = 5)
      : bytes(std::move(bytes)), chunk(chunk) {}
  static MemoryStream& of(void* self) { return *static_cast<MemoryStream*>(self); }
  static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** object) {
    *object = sameUid(iid, v3_funknown_iid) || sameUid(iid, v3_bstream_iid) ? self : nullptr;
    return *object != nullptr ? V3_OK : V3_NO_INTERFACE;
  }
  static v3_result V3_API read(void* self, void* buffer, std::int32_t size, std::int32_t* read) {
    MemoryStream& stream = of(self);
    if (size < 0) return V3_INVALID_ARG;
    const std::size_t count = std::min({static_cast<std::size_t>(size), stream.chunk, stream.bytes.size() - stream.at});
    if (count > 0) std::memcpy(buffer, stream.bytes.data() + stream.at, count);
    stream.at += count;
    if (read != nullptr) *read = static_cast<std::int32_t>(count);
    return V3_OK;
  }
  static v3_result V3_API write(void* self, void* buffer, std::int32_t size, std::int32_t* written) {
    MemoryStream& stream = of(self);
    if (size < 0) return V3_INVALID_ARG;
    const auto* from = static_cast<const unsigned char*>(buffer);
    if (stream.bytes.size() < stream.at + static_cast<std::size_t>(size)) stream.bytes.resize(stream.at + size);
    std::copy(from, from + size, stream.bytes.begin() + static_cast<std::ptrdiff_t>(stream.at));
    stream.at += static_cast<std::size_t>(size);
    if (written != nullptr) *written = size;
    return V3_OK;
  }
  static v3_result V3_API seek(void* self, std::int64_t position, std::int32_t mode, std::int64_t* result) {
    MemoryStream& stream = of(self);
    const std::int64_t base = mode == V3_SEEK_SET   ? 0
                              : mode == V3_SEEK_CUR ? static_cast<std::int64_t>(stream.at)
                                                    : static_cast<std::int64_t>(stream.bytes.size());
    if (base + position < 0 || base + position > static_cast<std::int64_t>(stream.bytes.size())) return V3_INVALID_ARG;
    stream.at = static_cast<std::size_t>(base + position);
    if (result != nullptr) *result = base + position;
    return V3_OK;
  }
  static v3_result V3_API tell(void* self, std::int64_t* position) {
    *position = static_cast<std::int64_t>(of(self).at);
    return V3_OK;
  }
  static constexpr v3_bstream_cpp table = {{queryInterface, notCounted, notCounted}, {read, write, seek, tell}};

  v3_bstream** stream() { return static_cast<v3_bstream**>(static_cast<void*>(&vtable)); }

  const v3_bstream_cpp* vtable = &table;
  std::vector<unsigned char> bytes;
  std::size_t at = 0;
  std::size_t chunk;
};

std::string utf8(const std::int16_t* text) {
  std::string result;
  for (; *text != 0; ++text) result += static_cast<char>(*text);
  return result;
}

#if defined(_WIN32)
// An export of the library as a function of type Function.
template <typename Function>
Function exported(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}
#endif

// The bundle's name without ".vst3".
std::string bundleName(const std::string& bundle) {
  std::string name = bundle.substr(bundle.find_last_of('/') + 1);
  return name.substr(0, name.size() - std::string(".vst3").size());
}

} // namespace

std::string Vst3Module::libraryPath(const std::string& bundle) {
#if defined(_WIN32)
  return bundle + "/Contents/x86_64-win/" + bundleName(bundle) + ".vst3";
#else
  return bundle + "/Contents/x86_64-linux/" + bundleName(bundle) + ".so";
#endif
}

Vst3Module::Vst3Module(const std::string& bundle) {
  using GetFactory = v3_plugin_factory** (V3_API*)();
  const std::string path = libraryPath(bundle);
  GetFactory getFactory = nullptr;
#if defined(_WIN32)
  std::string windowsPath = path;
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  HMODULE handle = LoadLibraryA(windowsPath.c_str());
  if (handle == nullptr) {
    failure = "LoadLibrary failed for " + windowsPath + ", error " + std::to_string(GetLastError());
    return;
  }
  library = handle;
  // Optional on Windows.
  if (auto initDll = exported<bool (*)()>(handle, "InitDll"); initDll && !initDll()) {
    failure = "InitDll failed";
    return;
  }
  getFactory = exported<GetFactory>(handle, "GetPluginFactory");
#else
  library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    failure = std::string("dlopen failed: ") + dlerror();
    return;
  }
  // Required on Linux, with the library's handle.
  auto moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
  if (moduleEntry == nullptr || !moduleEntry(library)) {
    failure = "ModuleEntry missing or failed";
    return;
  }
  getFactory = reinterpret_cast<GetFactory>(dlsym(library, "GetPluginFactory"));
#endif
  if (getFactory == nullptr) {
    failure = "GetPluginFactory missing";
    return;
  }
  factory = getFactory();
  if (factory == nullptr) failure = "GetPluginFactory gave no factory";
}

Vst3Module::~Vst3Module() {
  if (factory != nullptr) v3_cpp_obj_unref(factory);
  if (library == nullptr) return;
#if defined(_WIN32)
  if (auto exitDll = exported<bool (*)()>(static_cast<HMODULE>(library), "ExitDll")) exitDll();
  FreeLibrary(static_cast<HMODULE>(library));
#else
  if (auto moduleExit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"))) moduleExit();
  dlclose(library);
#endif
}

v3_plugin_factory_2** Vst3Module::factory2() const {
  v3_plugin_factory_2** found = nullptr;
  if (v3_cpp_obj_query_interface(factory, v3_plugin_factory_2_iid, &found) != V3_OK) return nullptr;
  v3_cpp_obj_unref(found);
  return found;
}

v3_plugin_factory_3** Vst3Module::factory3() const {
  v3_plugin_factory_3** found = nullptr;
  if (v3_cpp_obj_query_interface(factory, v3_plugin_factory_3_iid, &found) != V3_OK) return nullptr;
  v3_cpp_obj_unref(found);
  return found;
}

template <typename Call>
auto Vst3Instance::watched(Call call) {
  const unsigned int before = _mm_getcsr();
  auto result = call();
  callerModeChanges += _mm_getcsr() != before;
  return result;
}

Vst3Instance::Vst3Instance(Vst3Module& module, const v3_tuid classId) {
  if (!module.loaded()) return;
  v3_result result = watched([&] {
    return v3_cpp_obj(module.factory)
        ->create_instance(module.factory, classId, v3_component_iid, reinterpret_cast<void**>(&component));
  });
  if (result != V3_OK || component == nullptr) {
    component = nullptr;
    return;
  }
  auto* context = static_cast<v3_funknown**>(static_cast<void*>(&hostApplication.vtable));
  if (watched([&] { return v3_cpp_obj_initialize(component, context); }) != V3_OK) return;
  watched([&] { return v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor); });
  // A single component is its own controller; otherwise the factory makes
  // the controller class the component names.
  if (watched([&] { return v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller); }) != V3_OK) {
    controller = nullptr;
    v3_tuid controllerId;
    if (watched([&] { return v3_cpp_obj(component)->get_controller_class_id(component, controllerId); }) != V3_OK)
      return;
    result = watched([&] {
      return v3_cpp_obj(module.factory)
          ->create_instance(module.factory, controllerId, v3_edit_controller_iid, reinterpret_cast<void**>(&controller));
    });
    if (result != V3_OK || controller == nullptr) {
      controller = nullptr;
      return;
    }
    separateController = true;
    watched([&] { return v3_cpp_obj_initialize(controller, context); });
  }
}

Vst3Instance::~Vst3Instance() {
  if (started) stop();
  if (controller != nullptr) {
    if (separateController) watched([&] { return v3_cpp_obj_terminate(controller); });
    watched([&] { return v3_cpp_obj_unref(controller); });
  }
  if (processor != nullptr) watched([&] { return v3_cpp_obj_unref(processor); });
  if (component != nullptr) {
    watched([&] { return v3_cpp_obj_terminate(component); });
    watched([&] { return v3_cpp_obj_unref(component); });
  }
}

v3_result Vst3Instance::start(double sampleRate, std::int32_t maxBlock) {
  v3_process_setup setup = {V3_REALTIME, V3_SAMPLE_32, maxBlock, sampleRate};
  v3_result result = watched([&] { return v3_cpp_obj(processor)->setup_processing(processor, &setup); });
  if (result != V3_OK) return result;
  result = watched([&] { return v3_cpp_obj(component)->set_active(component, true); });
  if (result != V3_OK) return result;
  started = true;
  return watched([&] { return v3_cpp_obj(processor)->set_processing(processor, true); });
}

void Vst3Instance::stop() {
  watched([&] { return v3_cpp_obj(processor)->set_processing(processor, false); });
  watched([&] { return v3_cpp_obj(component)->set_active(component, false); });
  started = false;
}

v3_result Vst3Instance::process(const std::vector<const float*>& in, const std::vector<float*>& out,
                                std::int32_t frames, const std::vector<ParameterPoint>& points) {
  HostChanges changes(points);
  v3_audio_bus_buffers inputs = {};
  inputs.num_channels = static_cast<std::int32_t>(in.size());
  inputs.channel_buffers_32 = const_cast<float**>(in.data());
  v3_audio_bus_buffers outputs = {};
  outputs.num_channels = static_cast<std::int32_t>(out.size());
  outputs.channel_buffers_32 = const_cast<float**>(out.data());
  v3_process_data data = {};
  data.process_mode = V3_REALTIME;
  data.symbolic_sample_size = V3_SAMPLE_32;
  data.nframes = frames;
  data.num_input_buses = in.empty() ? 0 : 1;
  data.num_output_buses = out.empty() ? 0 : 1;
  data.inputs = in.empty() ? nullptr : &inputs;
  data.outputs = out.empty() ? nullptr : &outputs;
  data.input_params = static_cast<v3_param_changes**>(static_cast<void*>(&changes.vtable));
  return watched([&] { return v3_cpp_obj(processor)->process(processor, &data); });
}

std::optional<std::vector<unsigned char>> Vst3Instance::saveState() {
  MemoryStream stream;
  if (watched([&] { return v3_cpp_obj(component)->get_state(component, stream.stream()); }) != V3_OK)
    return std::nullopt;
  return stream.bytes;
}

v3_result Vst3Instance::restoreState(const std::vector<unsigned char>& bytes) {
  MemoryStream stream(bytes);
  const v3_result result = watched([&] { return v3_cpp_obj(component)->set_state(component, stream.stream()); });
  if (result != V3_OK) return result;
  stream.at = 0;
  return watched([&] { return v3_cpp_obj(controller)->set_component_state(controller, stream.stream()); });
}

v3_result Vst3Instance::parameterInfo(std::int32_t index, v3_param_info& info) {
  return watched([&] { return v3_cpp_obj(controller)->get_parameter_info(controller, index, &info); });
}

std::string Vst3Instance::valueString(v3_param_id id, double normalized) {
  v3_str_128 text = {};
  if (watched([&] {
        return v3_cpp_obj(controller)->get_parameter_string_for_value(controller, id, normalized, text);
      }) != V3_OK)
    return "(refused)";
  return utf8(text);
}

std::optional<double> Vst3Instance::stringValue(v3_param_id id, const std::string& text) {
  std::vector<std::int16_t> utf16(text.begin(), text.end());
  utf16.push_back(0);
  double value = -1.0;
  if (watched([&] {
        return v3_cpp_obj(controller)->get_parameter_value_for_string(controller, id, utf16.data(), &value);
      }) != V3_OK)
    return std::nullopt;
  return value;
}

double Vst3Instance::toPlain(v3_param_id id, double normalized) {
  return watched([&] { return v3_cpp_obj(controller)->normalised_parameter_to_plain(controller, id, normalized); });
}

double Vst3Instance::toNormalized(v3_param_id id, double plain) {
  return watched([&] { return v3_cpp_obj(controller)->plain_parameter_to_normalised(controller, id, plain); });
}

double Vst3Instance::parameterValue(v3_param_id id) {
  return watched([&] { return v3_cpp_obj(controller)->get_parameter_normalised(controller, id); });
}

v3_result Vst3Instance::setParameterValue(v3_param_id id, double normalized) {
  return watched([&] { return v3_cpp_obj(controller)->set_parameter_normalised(controller, id, normalized); });
}
