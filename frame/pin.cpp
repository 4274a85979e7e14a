/*
 * Binds one host pin to the variable that carries its value, relays status changes between host
 * and module, and reads audio samples. init must run before the other members, since it sets the
 * owner that statusChanged, getValue and sendStatus call through. An audio pin without a module
 * variable keeps the host's buffer address in its own storage word, so getValue reads the address
 * back through variable either way.
 */
#include "pin.h"

#include <cstring>

#include "module_base.h"

void Pin::init(ModuleBase* owner, std::int32_t pinIndex, std::int32_t pinDatatype,
               void* pinVariable) {
  module = owner;
  index = pinIndex;
  datatype = pinDatatype;
  variable = pinVariable;
  status = PinStatus::Static;
  storage = 0;
  if (variable != nullptr) return;

  switch (static_cast<PinDatatype>(datatype)) {
  case PinDatatype::List:
  case PinDatatype::Byte:
  case PinDatatype::Word:
  case PinDatatype::OtherWord:
    variable = &storage;
    return;
  case PinDatatype::Audio: { // the host's buffer address
    const std::intptr_t buffer = module->callHost(HostRequest::GetPinBuffer, index);
    // memcpy moves the address's bytes into the one-word storage without a pointer cast.
    std::memcpy(&storage, &buffer, sizeof storage);
    variable = &storage;
    return;
  }
  default: // nothing the frame sets up storage for
    return;
  }
}

void Pin::statusChanged(PinStatus newStatus) {
  status = newStatus;
  module->onPinStatusChange(*this);
  // The reset comes after the module's handler, so onPinStatusChange still sees OneChange.
  if (newStatus == PinStatus::OneChange) status = PinStatus::Static;
}

float Pin::getValue() const {
  const std::int32_t bufferStart =
      static_cast<std::int32_t>(module->callHost(HostRequest::GetBufferStartClock, index));
  const std::int32_t now = module->sampleClock();
  if (datatype != static_cast<std::int32_t>(PinDatatype::Audio) || variable == nullptr) return 0.0f;
  const float* buffer;
  std::memcpy(&buffer, variable, sizeof buffer);
  if (buffer == nullptr) return 0.0f;
  // The index is the current clock minus the buffer's first clock: with the buffer starting at
  // clock 1000 and now at 1003, buffer[3] is returned.
  return buffer[now - bufferStart];
}

void Pin::sendStatus(std::int32_t clock, PinStatus newStatus) const {
  module->callHost(HostRequest::SetPinStatus, index, static_cast<std::int32_t>(newStatus),
                   reinterpret_cast<void*>(static_cast<std::intptr_t>(clock)));
}
