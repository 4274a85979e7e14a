#pragma once
// What the validator adds to an instance: checks that watch the module
// instead of trusting it. They never answer a request; the instance does.
//
// Requests the module makes while a processing call runs are tallied: the
// interface's own requests are allowed there, those that only read the host's
// state (the sample clock, a pin's buffer, a buffer's first clock, the pin
// count) and those of the run cycle (status, routine changed, sleep); any
// other number is counted as forbidden, for a host may answer a request it
// does not know by blocking, allocating or changing its graph. Status requests
// must name an output pin and a valid status, and a settled status or a sleep
// request must come only while the output has been quiet. A sleep request
// must not come while an input streams (the host would not call the module
// again), and an output announced settled must not move in a later call
// unless that call announces its status again.
//
// The tallies are plain counters and fixed fields, so that watching a
// processing call never allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host_kit/hosted_instance.h"

class InstanceChecks final : public InstanceWatcher {
public:
  static constexpr std::size_t historySamples = 32; // the output's last samples, across calls
  static constexpr float quietLevel = 1e-3f;         // quieter |samples| count as silence

  struct Tally {
    std::int64_t forbiddenRequests = 0;   // inside processing calls
    std::int32_t firstForbiddenOpcode = -1;
    std::int64_t badStatusRequests = 0;   // not an output pin, or not a valid status
    std::int64_t settledWhileMoving = 0;  // Static or OneChange on an output that still moves
    std::int64_t sleepWhileLoud = 0;      // the output was not quiet at the request
    std::int64_t sleepWhileInputStreams = 0; // an input's last delivered status was Streaming
    std::int64_t movedWhileSettled = 0;   // calls in which a settled output moved unannounced
  };

  // Watches `instance` from now on, for as long as this object lives.
  explicit InstanceChecks(HostedInstance& instance);
  ~InstanceChecks() { instance.watch(nullptr); }
  InstanceChecks(const InstanceChecks&) = delete;
  InstanceChecks& operator=(const InstanceChecks&) = delete;

  const Tally& tally() const { return counts; }

  void requestAnswered(const HostedInstance& instance, std::int32_t opcode, std::int32_t index,
                       std::int32_t value, std::intptr_t answer) override;
  void eventDelivered(const HostedInstance& instance, const ModuleEvent& event) override;
  void callBegins(const HostedInstance& instance, std::int32_t offset, std::int32_t count) override;
  void processed(const HostedInstance& instance, std::int32_t offset, std::int32_t count,
                 bool called) override;

private:
  bool outputQuiet(std::size_t output, bool requireSilence) const;
  // The call's samples of `output`, with the one before them, span more than quietLevel.
  bool outputMoved(std::size_t output, std::int32_t offset, std::int32_t count) const;

  HostedInstance& instance;
  std::vector<std::array<float, historySamples>> history; // by description; outputs only
  std::vector<std::int32_t> statusOf;      // by description: an input's last delivered
                                           // status, an output's last announced; -1 for none
  std::vector<bool> settledBefore;         // by description: an output was settled when the call began
  std::vector<bool> announcedInCall;       // by description: an output's status came in this call
  Tally counts;
};

// An instance as the validator drives it: guard samples around every buffer,
// and the checks watching it.
struct CheckedInstance {
  static constexpr std::size_t guardSamples = 16;

  CheckedInstance(const ModuleLibrary& library, std::int32_t blockSize, bool grantSleep, bool inPlace = false)
      : instance(library, blockSize, grantSleep, {guardSamples, inPlace}), checks(instance) {}

  HostedInstance instance;
  InstanceChecks checks;
};
