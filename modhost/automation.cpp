#include "automation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "host_kit/failure.h"
#include "host_kit/names.h"

namespace {

// A time such as "2.5s" or "250ms" (the unit in any case) in seconds; false for anything else.
bool parseTime(const std::string& text, double& seconds) {
  std::size_t digits = 0;
  std::size_t end = 0;
  bool point = false;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (std::isdigit(static_cast<unsigned char>(c))) ++digits;
    else if (c == '.' && !point) point = true;
    else break;
  }
  const std::string unit = lowercase(text.substr(end));
  if (digits == 0 || (unit != "s" && unit != "ms")) return false;
  seconds = std::strtod(text.substr(0, end).c_str(), nullptr);
  if (unit == "ms") seconds /= 1000.0;
  return true;
}

// Far beyond any input the host's 32-bit sample clock can count, and exact as a double.
constexpr std::uint64_t latestFrame = std::uint64_t{1} << 40;

[[noreturn]] void malformed(const std::string& source, int number, const std::string& what) {
  throw HostFailure(Failure::Automation,
                    source + ": entry " + std::to_string(number) + ": " + what);
}

AutomationEntry readEntry(const nlohmann::json& item, int number, const std::string& source) {
  if (!item.is_object())
    malformed(source, number, "not an object with \"at\", \"pin\" and \"value\"");
  for (const auto& field : item.items())
    if (field.key() != "at" && field.key() != "pin" && field.key() != "value")
      malformed(source, number, "unknown key \"" + field.key() + "\"");
  for (const char* key : {"at", "pin", "value"})
    if (!item.contains(key)) malformed(source, number, std::string("no \"") + key + "\"");

  AutomationEntry entry;
  entry.number = number;
  const nlohmann::json& at = item["at"];
  if (at.is_number_unsigned()) {
    const std::uint64_t frame = at.get<std::uint64_t>();
    if (frame > latestFrame) malformed(source, number, "\"at\" is too late");
    entry.frame = static_cast<std::int64_t>(frame);
  } else if (!at.is_string() || !parseTime(at.get<std::string>(), entry.seconds)) {
    malformed(source, number, "\"at\" must be a sample index or a time such as \"2.5s\"");
  }

  if (!item["pin"].is_string()) malformed(source, number, "\"pin\" must be a pin's name");
  entry.pin = item["pin"].get<std::string>();

  const nlohmann::json& value = item["value"];
  if (value.is_string()) entry.value = value.get<std::string>();
  else if (value.is_number()) entry.value = value.dump();
  else malformed(source, number, "\"value\" must be a string or a number");
  return entry;
}

} // namespace

std::vector<AutomationEntry> parseAutomation(const std::string& text, const std::string& source) {
  // Where the parser is, for a number it cannot hold: in the list, after `entriesDone` entries.
  bool inList = false;
  int entriesDone = 0;
  const auto track = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    using Event = nlohmann::json::parse_event_t;
    if (depth == 0 && event == Event::array_start) inList = true;
    if (depth == 1 && (event == Event::object_end || event == Event::array_end || event == Event::value))
      ++entriesDone;
    return true;
  };
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text, track);
  } catch (const nlohmann::json::parse_error& error) {
    std::string what = error.what();
    const auto bracket = what.find("] ");
    if (bracket != std::string::npos) what = what.substr(bracket + 2);
    throw HostFailure(Failure::Automation, source + ": not valid JSON: " + what);
  } catch (const nlohmann::json::out_of_range&) {
    // A number beyond a double's range, such as 1e400.
    if (inList) malformed(source, entriesDone + 1, "a number too large to read");
    throw HostFailure(Failure::Automation, source + ": a number too large to read");
  }
  if (!document.is_array())
    throw HostFailure(Failure::Automation,
                      source + ": must be a list of changes such as "
                               "[{\"at\": \"2.5s\", \"pin\": \"Vowel\", \"value\": \"O\"}]");
  std::vector<AutomationEntry> entries;
  int number = 0;
  for (const nlohmann::json& item : document) entries.push_back(readEntry(item, ++number, source));
  return entries;
}

std::vector<PinChange> resolveAutomation(const std::vector<AutomationEntry>& entries,
                                         const std::vector<PinInfo>& pins,
                                         std::uint32_t sampleRate, const std::string& source) {
  std::vector<PinChange> changes;
  for (const AutomationEntry& entry : entries) {
    PinChange change{entry.frame, {}, entry.number};
    if (change.frame < 0) {
      const double frame = std::nearbyint(entry.seconds * sampleRate);
      if (frame > static_cast<double>(latestFrame))
        malformed(source, entry.number, "\"at\" is too late");
      change.frame = static_cast<std::int64_t>(frame);
    }
    try {
      change.value = parsePinValue(pins, findPin(pins, entry.pin), entry.value);
    } catch (const HostFailure& failure) {
      throw HostFailure(failure.failure,
                        source + ": entry " + std::to_string(entry.number) + ": " + failure.what());
    }
    changes.push_back(change);
  }
  std::stable_sort(changes.begin(), changes.end(),
                   [](const PinChange& a, const PinChange& b) { return a.frame < b.frame; });
  return changes;
}
