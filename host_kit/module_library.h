#pragma once
// A module library as the host uses it: its two entry points, wherever they
// come from (a DLL the platform loaded, or a module linked into the program),
// and what they tell about the module type it offers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/exports.h"

struct ModuleLibrary {
  GetModulePropertiesFunction getProperties = nullptr;
  MakeModuleFunction make = nullptr;
  // Keeps a loaded library in memory while any copy of this value lives;
  // empty for a module linked into the program.
  std::shared_ptr<void> keepLoaded;
};

// The texts and interface version of module type 0, copied out of the library.
struct ModuleTypeInfo {
  std::string name;
  std::string identifier;
  std::string about;
  std::int32_t interfaceVersion = 0;
};

// One pin description, copied out of an instance, in description order.
struct PinInfo {
  std::int32_t description = 0; // the description's index
  std::int32_t hostIndex = -1;  // position among the host's pins; -1 when it takes none
  std::int32_t direction = 0;   // a PinDirection
  std::int32_t datatype = 0;    // a PinDatatype, or a value the frame does not name
  std::string name;
  std::string defaultText;
  std::vector<std::string> listEntries; // the list text split at its commas
  bool hasVariable = false;     // the description names a variable the host can write

  bool isInput() const { return direction == static_cast<std::int32_t>(PinDirection::In); }
  bool isAudio() const { return datatype == static_cast<std::int32_t>(PinDatatype::Audio); }
  bool isList() const { return datatype == static_cast<std::int32_t>(PinDatatype::List); }
};

// Opens the module library at `path`; HostFailure(LibraryNotLoaded or
// NotAModule) when there is none to be had. Tools take one, so that their
// tests can hand in a module linked into the test program.
using OpenLibrary = std::function<ModuleLibrary(const std::string& path)>;

// Windows only (module_library_win32.cpp): loads the DLL at `path` (a file
// path, never a search through the system's folders) and finds its two
// exports. HostFailure(LibraryNotLoaded) when the file is missing or is no DLL
// this process can load, HostFailure(NotAModule) when it lacks either export.
// The library stays loaded while the result, or any copy of it, lives.
ModuleLibrary openModuleLibrary(const std::string& path);

// What `modhost info` shows.
struct ModuleDescription {
  ModuleTypeInfo type;
  std::vector<PinInfo> pins;
};

// Type 0's properties; HostFailure(NotAModule) when the library offers no type 0.
ModuleTypeInfo readModuleType(const ModuleLibrary& library);

// Makes an instance of type `typeIndex` and kind `kind` (a host asks for type 0
// of the module kind) that will reach the host through `callback` with
// `hostData` in its record; HostFailure(NotAModule) when the library makes
// none or hands back something that is not a module record.
ModuleRecord* makeInstance(const ModuleLibrary& library, HostCallback callback, void* hostData,
                           std::int32_t typeIndex = 0, std::int32_t kind = moduleKind);

// Sends command `opcode`, with no index or pointer, to the instance behind `record`.
std::intptr_t dispatch(ModuleRecord* record, DispatchOpcode opcode, std::int32_t value = 0,
                       float floatValue = 0.0f);

// Asks the instance behind `record` for its pin descriptions, 0, 1, 2, ...
// until it answers 0; HostFailure(NotAModule) past a sane number of pins.
// `variables` receives each description's variable address, which stays
// valid while the instance lives.
std::vector<PinInfo> readPinDescriptions(ModuleRecord* record, std::vector<void*>& variables);

// Type 0's properties and pins, from an instance made and closed for the purpose.
ModuleDescription describeModule(const ModuleLibrary& library);
