/*
 * Builds a fresh six-pin table on each call, so a test may change one copy without touching
 * another. The pins are numbered by their place in the vector, and most of them come from one
 * helper.
 */
#pragma once
// A pin table for the tests of pin values and automation: the vowel filter's
// four pins and two that this host cannot set.

#include <vector>

#include "host_kit/module_library.h"

inline std::vector<PinInfo> testPins() {
  // Makes one PinInfo whose description and host index both equal `index`, so each pin's place in
  // the vector matches both numbers. hasVariable defaults to true, so only the Stored pin, which
  // passes false, lacks a variable.
  const auto pin = [](std::int32_t index, PinDirection direction, std::int32_t datatype, const char* name,
                      const char* defaultText, std::vector<std::string> entries, bool hasVariable = true) {
    PinInfo info;
    info.description = index;
    info.hostIndex = index;
    info.direction = static_cast<std::int32_t>(direction);
    info.datatype = datatype;
    info.name = name;
    info.defaultText = defaultText;
    info.listEntries = std::move(entries);
    info.hasVariable = hasVariable;
    return info;
  };
  constexpr auto audio = static_cast<std::int32_t>(PinDatatype::Audio);
  constexpr auto list = static_cast<std::int32_t>(PinDatatype::List);
  return {
      pin(0, PinDirection::In, audio, "In", "0", {}),
      pin(1, PinDirection::In, audio, "Gain", "0.5", {}),
      pin(2, PinDirection::In, list, "Vowel", "0", {"Off", "A", "AE", "E", "EE", "ER", "I", "O", "OO", "U", "UH"}),
      pin(3, PinDirection::Out, audio, "Out", "", {}),
      pin(4, PinDirection::In, 6, "Word", "", {}),
      pin(5, PinDirection::In, list, "Stored", "", {"X", "Y"}, false),
  };
}
