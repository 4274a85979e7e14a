#pragma once
// Pins: how a module describes the values it exchanges with the host, and the
// Pin object that ties one host pin to the module variable holding its value.

#include <cstddef>
#include <cstdint>

class ModuleBase;

enum class PinDirection : std::int32_t { In = 0, Out = 1 };

// What a pin's variable holds. The interface says no more of a datatype than
// its size; other values (1 to 3, 7, above 8) are passed on as they come, and
// the frame sets up no storage for them (see Pin::init).
enum class PinDatatype : std::int32_t {
  List = 0,      // 16-bit signed position in listText
  Byte = 4,      // a one-byte value; what it stands for the interface does not say
  Word = 6,      // a 32-bit value; what it stands for the interface does not say
  OtherWord = 8, // a 32-bit value; how it differs from Word the interface does not say
  Audio = 5,     // address of the host's buffer of 32-bit floats
};

namespace PinFlag {
constexpr std::uint32_t RepeatLast = 0x8;     // last description fills every unbound host pin
constexpr std::uint32_t NoHostPin = 0x400;    // the description takes no host pin
constexpr std::uint32_t ForceHostPin = 0x8000; // cancels NoHostPin
} // namespace PinFlag

enum class PinStatus : std::int32_t { Static = 0, OneChange = 1, Streaming = 2 };

// Filled by ModuleBase::getPinDescription, read by the host and by pin creation.
// A module writes only the fields that apply to the pin; the rest keep the
// caller's contents. Texts are the module's own static strings.
struct PinDescription {
  void* variable;            // module variable the host writes; null for none
  std::int32_t direction;    // a PinDirection
  std::int32_t datatype;     // a PinDatatype
  const char* name;
  const char* defaultText;
  const char* listText;      // choices separated by commas, no blanks
  std::uint32_t flags;       // PinFlag bits
  std::uint32_t spare;       // never touched by the module
};

#if UINTPTR_MAX == UINT32_MAX // the host is a 32-bit process; a 64-bit test build skips the layout
static_assert(sizeof(PinDescription) == 32);
static_assert(offsetof(PinDescription, variable) == 0);
static_assert(offsetof(PinDescription, direction) == 4);
static_assert(offsetof(PinDescription, datatype) == 8);
static_assert(offsetof(PinDescription, name) == 12);
static_assert(offsetof(PinDescription, defaultText) == 16);
static_assert(offsetof(PinDescription, listText) == 20);
static_assert(offsetof(PinDescription, flags) == 24);
static_assert(offsetof(PinDescription, spare) == 28);
#endif

// Writes the four fields every pin's description has into the caller's
// record; a module writes defaultText, listText and flags itself where its
// pin has them, and leaves the rest as the caller put it.
inline void describePin(PinDescription& description, void* variable, PinDirection direction,
                        PinDatatype datatype, const char* name) {
  description.variable = variable;
  description.direction = static_cast<std::int32_t>(direction);
  description.datatype = static_cast<std::int32_t>(datatype);
  description.name = name;
}

// A description is matched to a host pin unless NoHostPin is set alone.
inline bool takesHostPin(const PinDescription& description) {
  return (description.flags & PinFlag::NoHostPin) == 0 ||
         (description.flags & PinFlag::ForceHostPin) != 0;
}

// One per host pin, in the array ModuleBase::open creates. A pin that no
// description reached keeps no module and no variable, and ModuleBase::getPin
// does not hand it out.
class Pin {
public:
  virtual ~Pin() = default; // the variable is the module's, buffers are the host's

  // Binds the pin; for a null variable sets up own storage by datatype, asking
  // the host for the buffer of an audio pin.
  void init(ModuleBase* owner, std::int32_t pinIndex, std::int32_t pinDatatype,
            void* pinVariable);
  std::int32_t getIndex() const { return index; }
  PinStatus getStatus() const { return status; }
  void* getVariable() const { return variable; }

  // The host reported a new status: store it, tell the module, and let a
  // OneChange fall back to Static once the module has seen it.
  void statusChanged(PinStatus newStatus);
  // The audio sample at the host's current sample clock (requests 8, the
  // buffer's first clock, and 3, the clock now); 0 for a pin that is not
  // audio or has no buffer. Any time after open, processing calls included.
  float getValue() const;
  // Announces the pin's new status to the host (HostRequest::SetPinStatus)
  // at `clock`, the current sample clock, which the caller asks for with
  // sampleClock() just before. For output pins; any time after open.
  void sendStatus(std::int32_t clock, PinStatus newStatus) const;

private:
  void* variable = nullptr;    // module variable, &storage, or null
  ModuleBase* module = nullptr; // owner; null while unbound
  std::int32_t index = 0;      // position among the host's pins
  PinStatus status = PinStatus::Static;
  std::int32_t datatype = 0;   // a PinDatatype
  std::uintptr_t storage = 0;  // own storage when the description names no variable: one word
};
