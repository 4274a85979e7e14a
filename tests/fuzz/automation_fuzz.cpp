// libFuzzer target: modhost's automation parser on any text, resolved against
// a pin table (the vowel filter's pins and two the host cannot set) at a
// sample rate the first bytes choose. The parser either refuses the text with
// HostFailure(Automation), naming the file, or resolving refuses an entry with
// HostFailure(Pin or Automation); no other exception leaves it. What it
// accepts:
// - lands on frames from 0 to 2^40, in order, each change on a pin it can set
//   with a value that pin takes;
// - puts an entry whose "at" is a whole number on that very sample.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_kit/failure.h"
#include "modhost/automation.h"
#include "tests/modhost/pin_table.h"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

const char source[] = "fuzz.json";

bool namesTheSource(const HostFailure& failure) { return std::strncmp(failure.what(), source, sizeof source - 1) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint32_t sampleRate = 1 + (std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2]) % 384000;
  const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  static const std::vector<PinInfo> pins = testPins();

  std::vector<AutomationEntry> entries;
  try {
    entries = parseAutomation(text, source);
  } catch (const HostFailure& failure) {
    if (failure.failure != Failure::Automation || !namesTheSource(failure)) broken("a malformed file's failure");
    return 0;
  }
  std::vector<PinChange> changes;
  try {
    changes = resolveAutomation(entries, pins, sampleRate, source);
  } catch (const HostFailure& failure) {
    if ((failure.failure != Failure::Pin && failure.failure != Failure::Automation) || !namesTheSource(failure))
      broken("an unusable entry's failure");
    return 0;
  }

  if (changes.size() != entries.size()) broken("changes lost or made up");
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const PinChange& change = changes[i];
    if (change.frame < 0 || change.frame > (std::int64_t{1} << 40)) broken("a change outside the frames");
    if (i > 0 && change.frame < changes[i - 1].frame) broken("changes out of order");
    const PinInfo& pin = pins.at(change.value.pin);
    if (!pin.isInput() || !(pin.isAudio() || (pin.isList() && pin.hasVariable))) broken("a pin the host cannot set");
    if (pin.isAudio() && !std::isfinite(change.value.level)) broken("a level that is not finite");
    if (pin.isList() && (change.value.entry < 0 || change.value.entry >= static_cast<std::int16_t>(pin.listEntries.size())))
      broken("a list entry the pin does not have");
  }
  // The text read again, independently: an "at" that is a whole number is that sample.
  const nlohmann::json document = nlohmann::json::parse(text);
  for (const AutomationEntry& entry : entries) {
    const nlohmann::json& at = document.at(static_cast<std::size_t>(entry.number - 1)).at("at");
    if (at.is_number_unsigned() &&
        (entry.frame < 0 || static_cast<std::uint64_t>(entry.frame) != at.get<std::uint64_t>()))
      broken("a sample index that lands elsewhere");
  }
  return 0;
}
