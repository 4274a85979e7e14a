#pragma once
// Timed pin changes, read from a JSON file such as
//
//   [ {"at": 0,      "pin": "Vowel", "value": "A"},
//     {"at": "2.5s", "pin": "Vowel", "value": "O"},
//     {"at": "250ms", "pin": "Gain", "value": 1} ]
//
// "at" is a sample index (a whole number) or a time in seconds ("2.5s") or
// milliseconds ("250ms"; the unit in any case), rounded to the nearest sample; "value" is what
// --pin takes, as a string or a number. Changes at the same sample keep the
// file's order.

#include <cstdint>
#include <string>
#include <vector>

#include "host_kit/module_library.h"
#include "modhost/pin_values.h"

struct AutomationEntry {
  int number = 0;           // 1 for the file's first entry, for messages
  std::int64_t frame = -1;  // when "at" is a sample index
  double seconds = 0.0;     // when "at" is a time
  std::string pin;
  std::string value;
};

// The entries of a file's text; HostFailure(Automation) naming `source` and
// the entry at fault when the text is not such a file.
std::vector<AutomationEntry> parseAutomation(const std::string& text, const std::string& source);

struct PinChange {
  std::int64_t frame;
  PinValue value;
  int entry = 0; // the automation entry it comes from, for messages
};

// The entries as changes of the module's pins at `sampleRate`, ordered by
// frame; HostFailure(Pin) naming `source` and the entry for an unknown pin or value.
std::vector<PinChange> resolveAutomation(const std::vector<AutomationEntry>& entries,
                                         const std::vector<PinInfo>& pins,
                                         std::uint32_t sampleRate, const std::string& source);
