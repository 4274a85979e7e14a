// Writes the LV2 bundle's Turtle files, manifest.ttl and vowel_filter.ttl, at
// build time: the version from the project's, the Vowel port's scale points
// from the vowel list the plugin itself uses (dsp/vowels.h).
//
// Usage: make_turtle BUNDLE_FOLDER VERSION BINARY
//   VERSION: the project's version, MAJOR.MINOR.PATCH or, between releases,
//   MAJOR.MINOR.PATCH-dev (lv2_version.h); BINARY: the plugin library's file
//   name inside the bundle.

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "dsp/vowels.h"
#include "lv2/lv2_version.h"
#include "lv2/plugin.h"

namespace {

// The Glide port's range ends here, though the voice takes longer glides:
// a second is as slow a vowel change as a musician automates.
constexpr int glidePortMaximum = 1000;

constexpr const char* prefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

std::string manifest(const std::string& binary) {
  std::ostringstream out;
  out << prefixes << '<' << pluginUri << ">\n"
      << "\ta lv2:Plugin ;\n"
      << "\tlv2:binary <" << binary << "> ;\n"
      << "\trdfs:seeAlso <vowel_filter.ttl> .\n";
  return out.str();
}

void writeScalePoints(std::ostream& out) {
  for (std::int16_t vowel = vowelOff; vowel <= lastVowel; ++vowel)
    out << "\t\tlv2:scalePoint [ rdfs:label \"" << vowelNames[vowel] << "\" ; rdf:value " << vowel << " ] ;\n";
}

std::string pluginDescription(const std::string& version, Lv2Version lv2) {
  std::ostringstream out;
  out << prefixes << '<' << pluginUri << ">\n"
      << "\ta lv2:Plugin , lv2:FilterPlugin , doap:Project ;\n"
      << "\tdoap:name \"Vowel Filter\" ;\n"
      << "\tdoap:shortdesc \"A vowel (formant) filter\" ;\n"
      << "\trdfs:comment \"Three band-pass sections tuned to the first three formants of a vowel; "
         "the output is half their sum, the same to the bit on every machine.\" ;\n"
      << "\tdoap:license <http://spdx.org/licenses/MIT> ;\n"
      << "\tdoap:maintainer [\n"
      << "\t\ta foaf:Person ;\n"
      << "\t\tfoaf:name \"Teskar\" ;\n"
      << "\t\tfoaf:mbox <mailto:vowel-filter@example.org>\n"
      << "\t] ;\n"
      << "\tdoap:release [ doap:revision \"" << version << "\" ] ;\n"
      << "\tlv2:minorVersion " << lv2.minor << " ;\n"
      << "\tlv2:microVersion " << lv2.micro << " ;\n"
      << "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
      << "\tlv2:port [\n"
      << "\t\ta lv2:InputPort , lv2:AudioPort ;\n"
      << "\t\tlv2:index " << inPort << " ;\n"
      << "\t\tlv2:symbol \"in\" ;\n"
      << "\t\tlv2:name \"In\"\n"
      << "\t] , [\n"
      << "\t\ta lv2:OutputPort , lv2:AudioPort ;\n"
      << "\t\tlv2:index " << outPort << " ;\n"
      << "\t\tlv2:symbol \"out\" ;\n"
      << "\t\tlv2:name \"Out\"\n"
      << "\t] , [\n"
      << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
      << "\t\tlv2:index " << enabledPort << " ;\n"
      << "\t\tlv2:symbol \"gain\" ;\n"
      << "\t\tlv2:name \"Enabled\" ;\n"
      << "\t\tlv2:designation lv2:enabled ;\n"
      << "\t\tlv2:portProperty lv2:toggled ;\n"
      << "\t\trdfs:comment \"On (above 0): the filter runs with the vowel chosen; off (0 or below): "
         "the input passes unchanged. A host's own bypass switch drives it.\" ;\n"
      << "\t\tlv2:default 1 ;\n"
      << "\t\tlv2:minimum 0 ;\n"
      << "\t\tlv2:maximum 1\n"
      << "\t] , [\n"
      << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
      << "\t\tlv2:index " << vowelPort << " ;\n"
      << "\t\tlv2:symbol \"vowel\" ;\n"
      << "\t\tlv2:name \"Vowel\" ;\n"
      << "\t\trdfs:comment \"The vowel the filter is tuned to while enabled; Off passes the input unchanged\" ;\n"
      << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n";
  writeScalePoints(out);
  out << "\t\tlv2:default " << defaultVowel << " ;\n"
      << "\t\tlv2:minimum " << vowelOff << " ;\n"
      << "\t\tlv2:maximum " << lastVowel << "\n"
      << "\t] , [\n"
      << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
      << "\t\tlv2:index " << glidePort << " ;\n"
      << "\t\tlv2:symbol \"glide\" ;\n"
      << "\t\tlv2:name \"Glide\" ;\n"
      << "\t\trdfs:comment \"How long a vowel change moves the formants, and switching on or off "
         "cross-fades, in milliseconds; 0 changes at once\" ;\n"
      << "\t\tlv2:portProperty lv2:connectionOptional ;\n"
      << "\t\tunits:unit units:ms ;\n"
      << "\t\tlv2:default 0 ;\n"
      << "\t\tlv2:minimum 0 ;\n"
      << "\t\tlv2:maximum " << glidePortMaximum << "\n"
      << "\t] .\n";
  return out.str();
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::cerr << "make_turtle: cannot write " << path << '\n';
  return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
  static_assert(std::size(vowelNames) == lastVowel + 1, "a name for every vowel number");
  if (argc != 4) {
    std::cerr << "usage: make_turtle BUNDLE_FOLDER VERSION BINARY\n";
    return 2;
  }
  const std::string folder = argv[1], version = argv[2], binary = argv[3];
  const std::optional<Lv2Version> lv2 = lv2Version(version, pluginMajorVersion);
  if (!lv2) {
    std::cerr << "make_turtle: the version " << version << " is not " << pluginMajorVersion
              << ".MINOR.PATCH or " << pluginMajorVersion << ".MINOR.PATCH-dev\n";
    return 2;
  }
  const bool written = writeFile(folder + "/manifest.ttl", manifest(binary)) &&
                       writeFile(folder + "/vowel_filter.ttl", pluginDescription(version, *lv2));
  return written ? 0 : 1;
}
