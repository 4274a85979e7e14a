#include "frame/settling_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/scripted_host.h"

namespace {

// The smallest module on the cycle: In copied to Out, quiet at 0.0001 or
// less for more than 1000 samples.
class QuietCopy final : public SettlingModule {
public:
  explicit QuietCopy(ScriptedHost& host) : SettlingModule(ScriptedHost::callback, &host, {0, 1, 1e-4f, 1000}) {}

  bool getPinDescription(std::int32_t index, PinDescription& description) override {
    if (index == 0) describePin(description, &in, PinDirection::In, PinDatatype::Audio, "In");
    else if (index == 1) describePin(description, &out, PinDirection::Out, PinDatatype::Audio, "Out");
    else return false;
    return true;
  }
  void open() override {
    SettlingModule::open();
    announceRunning();
  }

private:
  bool render(std::int32_t offset, std::int32_t count, std::int32_t& lastLoud) override {
    std::memmove(out + offset, in + offset, static_cast<std::size_t>(count) * sizeof(float));
    lastLoud = lastLoudSample(out + offset, count);
    return true;
  }

  float* in = nullptr;
  float* out = nullptr;
};

// The statuses the module announced for Out (host pin 1), in order.
std::vector<std::int32_t> announced(const ScriptedHost& host) {
  std::vector<std::int32_t> statuses;
  for (const HostCall& call : host.calls)
    if (call.opcode == static_cast<std::int32_t>(HostRequest::SetPinStatus) && call.index == 1)
      statuses.push_back(call.value);
  return statuses;
}

constexpr auto streaming = static_cast<std::int32_t>(PinStatus::Streaming);
constexpr auto oneChange = static_cast<std::int32_t>(PinStatus::OneChange);

// Open starts the count of quiet samples afresh, a second open too: the
// output settles only after more than 1000 quiet samples since the last open.
TEST(SettlingModule, EachOpenStartsTheQuietCountAfresh) {
  ScriptedHost host;
  host.pinCount = 2;
  QuietCopy* module = new QuietCopy(host);
  RecordDriver driver{&module->getRecord()};
  std::vector<float> in(2048, 0.0f), out(2048, 0.0f);
  const auto bind = [&] {
    PinDescription description{};
    float* buffers[2] = {in.data(), out.data()};
    for (std::int32_t pin : {0, 1}) {
      ASSERT_TRUE(driver.describe(pin, description));
      std::memcpy(description.variable, &buffers[pin], sizeof(float*));
    }
  };
  driver.setBlockSize(2048);
  bind();
  driver.open();
  driver.process(0, 2000); // quiet since open: settled
  EXPECT_EQ((std::vector<std::int32_t>{streaming, oneChange}), announced(host));
  const ProcessRoutine settling = driver.record->processEntry;

  host.calls.clear();
  driver.open();
  EXPECT_NE(settling, driver.record->processEntry);
  driver.process(0, 1); // the first quiet call after the second open
  driver.process(1, 999);
  EXPECT_EQ((std::vector<std::int32_t>{streaming}), announced(host));
  driver.process(1000, 1); // the 1001st quiet sample since that open
  EXPECT_EQ((std::vector<std::int32_t>{streaming, oneChange}), announced(host));
  EXPECT_EQ(settling, driver.record->processEntry);
  driver.close();
}

} // namespace
