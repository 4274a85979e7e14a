// Writes the LV2 bundle's Turtle files, manifest.ttl and vowel_filter.ttl, at
// build time: both plugins by their URIs (plugin/identifiers.h), the version
// from the project's, the Vowel port's scale points from the vowel list the
// plugins themselves use (dsp/vowels.h).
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
#include "plugin/controls.h"

namespace {

// The Glide port's range ends where the other formats' Glide ends
// (plugin/controls.h), though the voice takes longer glides: a second is as
// slow a vowel change as a musician automates. The port is not marked
// pprops:logarithmic: LV2 asks a logarithmic port's bounds to be of one
// sign, and hosts scale one as minimum * (maximum / minimum)^x, which a
// minimum of 0 makes 0 throughout; Glide's 0, its default, is the plugin
// without a glide, and the range is the one sessions saved the port with.
constexpr double glidePortMaximum = longestGlide;

constexpr const char* prefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

std::string manifest(const std::string& binary) {
  std::ostringstream out;
  out << prefixes;
  for (const Lv2Plugin* plugin : lv2Plugins)
    out << '<' << plugin->identity.lv2Uri << ">\n"
        << "\ta lv2:Plugin ;\n"
        << "\tlv2:binary <" << binary << "> ;\n"
        << "\trdfs:seeAlso <vowel_filter.ttl> .\n\n";
  return out.str();
}

void writeScalePoints(std::ostream& out) {
  for (std::int16_t vowel = vowelOff; vowel <= lastVowel; ++vowel)
    out << "\t\tlv2:scalePoint [ rdfs:label \"" << vowelNames[vowel] << "\" ; rdf:value " << vowel << " ] ;\n";
}

// A stereo plugin's audio ports form a group each way, its ports the
// group's left and right channels.
std::string groupUri(const Lv2Plugin& plugin, const char* symbol) {
  return std::string(plugin.identity.lv2Uri) + "#" + symbol;
}

void writeAudioPort(std::ostream& out, const Lv2Plugin& plugin, bool input, std::int32_t channel) {
  const bool stereo = plugin.identity.channelCount == 2;
  const char* side = channel == 0 ? "l" : "r";
  out << "\t\ta lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
      << "\t\tlv2:index " << (input ? plugin.in : plugin.out)[channel] << " ;\n"
      << "\t\tlv2:symbol \"" << (input ? "in" : "out") << (stereo ? std::string("_") + side : "") << "\" ;\n"
      << "\t\tlv2:name \"" << (input ? "In" : "Out") << (stereo ? channel == 0 ? " L" : " R" : "") << '"';
  if (stereo)
    out << " ;\n\t\tpg:group <" << groupUri(plugin, input ? "in" : "out") << "> ;\n"
        << "\t\tlv2:designation pg:" << (channel == 0 ? "left" : "right");
  out << "\n";
}

void writePlugin(std::ostream& out, const Lv2Plugin& plugin, const std::string& version, Lv2Version lv2) {
  const bool stereo = plugin.identity.channelCount == 2;
  if (stereo)
    for (const bool input : {true, false})
      out << '<' << groupUri(plugin, input ? "in" : "out") << ">\n"
          << "\ta pg:StereoGroup , pg:" << (input ? "InputGroup" : "OutputGroup") << " ;\n"
          << "\tlv2:symbol \"" << (input ? "in" : "out") << "\" ;\n"
          << "\tlv2:name \"" << (input ? "In" : "Out") << "\" .\n\n";
  out << '<' << plugin.identity.lv2Uri << ">\n"
      << "\ta lv2:Plugin , lv2:FilterPlugin , doap:Project ;\n"
      << "\tdoap:name \"" << plugin.identity.name << "\" ;\n"
      << "\tdoap:shortdesc \"A vowel (formant) filter" << (stereo ? ", stereo" : "") << "\" ;\n"
      << "\trdfs:comment \"Three band-pass sections tuned to the first three formants of a vowel; "
         "the output is half their sum, the same to the bit on every machine."
      << (stereo ? " Each channel is filtered as the mono plugin filters it, with the same controls." : "")
      << "\" ;\n"
      << "\tdoap:license <http://spdx.org/licenses/MIT> ;\n"
      << "\tdoap:maintainer [\n"
      << "\t\ta foaf:Person ;\n"
      << "\t\tfoaf:name \"" << pluginVendor << "\" ;\n"
      << "\t\tfoaf:mbox <mailto:vowel-filter@example.org>\n"
      << "\t] ;\n"
      << "\tdoap:release [ doap:revision \"" << version << "\" ] ;\n"
      << "\tlv2:minorVersion " << lv2.minor << " ;\n"
      << "\tlv2:microVersion " << lv2.micro << " ;\n"
      << "\tlv2:optionalFeature lv2:hardRTCapable ;\n";
  if (stereo)
    out << "\tpg:mainInput <" << groupUri(plugin, "in") << "> ;\n"
        << "\tpg:mainOutput <" << groupUri(plugin, "out") << "> ;\n";
  out << "\tlv2:port [\n";
  for (const bool input : {true, false})
    for (std::int32_t channel = 0; channel < plugin.identity.channelCount; ++channel) {
      writeAudioPort(out, plugin, input, channel);
      out << "\t] , [\n";
    }
  out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
      << "\t\tlv2:index " << plugin.enabled << " ;\n"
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
      << "\t\tlv2:index " << plugin.vowel << " ;\n"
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
      << "\t\tlv2:index " << plugin.glide << " ;\n"
      << "\t\tlv2:symbol \"glide\" ;\n"
      << "\t\tlv2:name \"Glide\" ;\n"
      << "\t\trdfs:comment \"How long a vowel change moves the formants, and switching on or off "
         "cross-fades, in milliseconds; 0 changes at once\" ;\n"
      << "\t\tlv2:portProperty lv2:connectionOptional ;\n"
      << "\t\tunits:unit units:ms ;\n"
      << "\t\tlv2:default 0 ;\n"
      << "\t\tlv2:minimum 0 ;\n"
      << "\t\tlv2:maximum " << glidePortMaximum << "\n"
      << "\t] .\n\n";
}

std::string pluginDescriptions(const std::string& version, Lv2Version lv2) {
  std::ostringstream out;
  out << prefixes;
  for (const Lv2Plugin* plugin : lv2Plugins) writePlugin(out, *plugin, version, lv2);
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
                       writeFile(folder + "/vowel_filter.ttl", pluginDescriptions(version, *lv2));
  return written ? 0 : 1;
}
