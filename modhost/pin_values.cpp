/*
 * Resolves pin names the user types and turns text into pin values. findPin and parsePinValue
 * throw HostFailure(Pin) listing the choices, while defaultPinValue falls back to zero. A name
 * matches exactly first, then ignoring case only when that match is unique. A list entry is tried
 * by name before index, and a level must be a finite number that fits a float.
 */
#include "pin_values.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "host_kit/failure.h"
#include "host_kit/names.h"

namespace {

// The position of `wanted` among `names`: exact, else the only match ignoring
// case; -1 when there is neither.
long findName(const std::vector<std::string>& names, const std::string& wanted) {
  long found = -1;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == wanted) return static_cast<long>(i);
  // The case-insensitive pass runs only without an exact match: with "Gain" and "gain" both
  // present, "GAIN" matches two and gives -1.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (equalIgnoringCase(names[i], wanted)) {
      if (found >= 0) return -1;
      found = static_cast<long>(i);
    }
  return found;
}


bool isIndex(const std::string& text) {
  // Five digits at most, so strtol below cannot overflow; 99999 still fails the 32767 check in
  // parseEntry.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A finite number written whole, or false.
bool parseLevel(const std::string& text, float& level) {
  // strtod would skip leading whitespace itself; refusing it here rejects " 1".
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // Rejects trailing text ("1x"), overflow, inf, nan, and doubles beyond float's range, so the
  // cast below stays finite.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value) ||
      std::fabs(value) > std::numeric_limits<float>::max())
    return false;
  level = static_cast<float>(value);
  return true;
}

// A list entry by name or index, or false.
bool parseEntry(const PinInfo& pin, const std::string& text, std::int16_t& entry) {
  // A name wins over an index: an entry literally named "2" is chosen by name even when it is not
  // entry 2.
  const long named = findName(pin.listEntries, text);
  if (named >= 0) {
    entry = static_cast<std::int16_t>(named);
    return true;
  }
  if (!isIndex(text)) return false;
  const long index = std::strtol(text.c_str(), nullptr, 10);
  // With no entry names, any index up to 32767, int16_t's largest, is taken.
  if (index > 32767 || (!pin.listEntries.empty() && index >= static_cast<long>(pin.listEntries.size())))
    return false;
  entry = static_cast<std::int16_t>(index);
  return true;
}

} // namespace

std::size_t findPin(const std::vector<PinInfo>& pins, const std::string& name) {
  std::vector<std::string> names;
  for (const PinInfo& pin : pins) names.push_back(pin.name);
  const long found = findName(names, name);
  if (found < 0)
    throw HostFailure(Failure::Pin,
                      "unknown pin \"" + name + "\"; the module's pins are " + joined(names));
  return static_cast<std::size_t>(found);
}

PinValue parsePinValue(const std::vector<PinInfo>& pins, std::size_t pin, const std::string& text) {
  const PinInfo& info = pins[pin];
  PinValue value;
  value.pin = pin;
  if (!info.isInput())
    throw HostFailure(Failure::Pin, "pin " + info.name + " is an output; only inputs take values");
  if (info.isAudio()) {
    if (!parseLevel(text, value.level))
      throw HostFailure(Failure::Pin, "pin " + info.name + " takes a number, not \"" + text + "\"");
    return value;
  }
  // Besides audio pins, only list pins with hasVariable can be set; any other input is refused.
  if (!info.isList() || !info.hasVariable)
    throw HostFailure(Failure::Pin, "pin " + info.name + " cannot be set by this host");
  if (!parseEntry(info, text, value.entry)) {
    std::string choices = info.listEntries.empty()
                              ? "an index"
                              : joined(info.listEntries) + ", or an index from 0 to " +
                                    std::to_string(info.listEntries.size() - 1);
    throw HostFailure(Failure::Pin, "pin " + info.name + " has no entry \"" + text +
                                        "\"; it takes " + choices);
  }
  return value;
}

PinValue defaultPinValue(const std::vector<PinInfo>& pins, std::size_t pin) {
  PinValue value;
  value.pin = pin;
  const PinInfo& info = pins[pin];
  if (info.isAudio() && !parseLevel(info.defaultText, value.level)) value.level = 0.0f;
  // The default text is read as a level for an audio pin and as an entry for a list pin; a pin
  // that is neither keeps level 0 and entry 0.
  if (info.isList() && !parseEntry(info, info.defaultText, value.entry)) value.entry = 0;
  return value;
}
