#pragma once
// Pins named by the user, and the values the user gives them: a list pin takes
// one of its entries, by name or by index; an audio input takes a constant level.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_kit/module_library.h"

struct PinValue {
  std::size_t pin = 0;     // position in the module's pin descriptions
  float level = 0.0f;      // for an audio pin
  std::int16_t entry = 0;  // for a list pin
};

// The pin called `name`, exactly or else ignoring case; HostFailure(Pin) naming
// the module's pins when there is none.
std::size_t findPin(const std::vector<PinInfo>& pins, const std::string& name);

// `text` as a value of pin `pin`; HostFailure(Pin) for an output, a pin the
// host cannot set, an unknown list entry or a malformed level.
PinValue parsePinValue(const std::vector<PinInfo>& pins, std::size_t pin, const std::string& text);

// The value the pin's default text gives it: entry 0 or level 0 when that text
// is missing or not a value of the pin.
PinValue defaultPinValue(const std::vector<PinInfo>& pins, std::size_t pin);
