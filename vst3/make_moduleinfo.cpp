// Writes the VST3 bundle's Contents/Resources/moduleinfo.json at build time,
// into the working folder: what the factory says of itself and of each class
// (plugin/identifiers.h, class_info.h), for hosts that read the bundle without
// loading its library. Each class id is the string of its four words, the
// same on every system (class_uid.h).
//
// Usage: make_moduleinfo VERSION

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "plugin/identifiers.h"
#include "vst3/class_info.h"

namespace {

std::string classId(const std::uint32_t (&words)[4]) {
  std::string id;
  for (std::uint32_t word : words) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(word));
    id += hex;
  }
  return id;
}

// The subcategories as a JSON array: "Fx|Filter" as ["Fx", "Filter"].
std::string subcategoryArray() {
  std::string array = "[\"";
  for (const char* c = classSubcategories; *c != '\0'; ++c) array += *c == '|' ? std::string("\", \"") : std::string(1, *c);
  return array + "\"]";
}

std::string moduleInfo(const std::string& version) {
  std::ostringstream out;
  out << "{\n"
      << "  \"Name\": \"" << monoPlugin.name << "\",\n"
      << "  \"Version\": \"" << version << "\",\n"
      << "  \"Factory Info\": {\n"
      << "    \"Vendor\": \"" << pluginVendor << "\",\n"
      << "    \"URL\": \"\",\n"
      << "    \"E-Mail\": \"\",\n"
      << "    \"Flags\": {\n"
      << "      \"Unicode\": true,\n" // unicodeFactory
      << "      \"Classes Discardable\": false,\n"
      << "      \"Component Non Discardable\": false\n"
      << "    }\n"
      << "  },\n"
      << "  \"Classes\": [\n";
  bool first = true;
  for (const PluginIdentity* identity : pluginIdentities) {
    out << (first ? "" : ",\n") << "    {\n"
        << "      \"CID\": \"" << classId(identity->vst3ClassId) << "\",\n"
        << "      \"Category\": \"" << audioEffectCategory << "\",\n"
        << "      \"Name\": \"" << identity->name << "\",\n"
        << "      \"Vendor\": \"" << pluginVendor << "\",\n"
        << "      \"Version\": \"" << version << "\",\n"
        << "      \"SDKVersion\": \"" << classSdkVersion << "\",\n"
        << "      \"Sub Categories\": " << subcategoryArray() << ",\n"
        << "      \"Class Flags\": " << classFlags << ",\n"
        << "      \"Cardinality\": " << manyInstances << ",\n"
        << "      \"Snapshots\": []\n"
        << "    }";
    first = false;
  }
  out << "\n  ]\n}\n";
  return out.str();
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_moduleinfo VERSION\n";
    return 2;
  }
  // Binary: the same bytes on every system.
  std::ofstream file("moduleinfo.json", std::ios::binary);
  file << moduleInfo(argv[1]);
  file.close();
  if (!file) {
    std::cerr << "make_moduleinfo: cannot write moduleinfo.json\n";
    return 1;
  }
  return 0;
}
