/*
 * Tests the library's exported entry points, getModuleProperties and makeModule, against three
 * module types that this test program registers itself through libraryModuleTypes. The factories
 * count their calls in globals, so a test can see whether makeModule reached a type's factory at
 * all. creationFails makes the first type's factory return null. The property tests fill a buffer
 * with 0xAB and then check that only the expected fields' bytes changed. Each record that
 * makeModule returns is closed through a RecordDriver before its test ends, so no instance
 * outlives its test.
 */
#include "frame/exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "frame/module_type.h"
#include "tests/frame/test_module.h"
#include "tests/support/caller_mode.h"

namespace {

// When set, createTestModule still counts the call but returns null. FailedCreationYieldsNull sets
// it and clears it again, so later tests create normally.
bool creationFails = false;
// Counts calls to createTestModule; OnlyListedTypesOfKindOneAreMade resets it and reads it.
int creations = 0;

ModuleBase* createTestModule(HostCallback callback, void* hostData) {
  ++creations;
  if (creationFails) return nullptr;
  // nothrow new turns an allocation failure into the same null result that creationFails gives.
  return new (std::nothrow) TestModule(callback, hostData);
}

// Counted apart from creations so a test can tell which type's factory makeModule reached.
int otherCreations = 0;

ModuleBase* createOtherModule(HostCallback callback, void* hostData) {
  ++otherCreations;
  return new (std::nothrow) TestModule(callback, hostData);
}

// A module type whose constructor computes, as one that tunes from its
// defaults does: a product that is subnormal in the default mode (0 with
// flush-to-zero) and a quotient that rounds up to nearest (down toward zero).
class ComputingModule final : public TestModule {
public:
  ComputingModule(HostCallback callback, void* hostData) : TestModule(callback, hostData) {
    // volatile keeps the compiler from folding these operations at build time, so they run under
    // whatever floating-point mode is active while the constructor runs.
    volatile float tiny = 1e-30f, small = 1e-10f, one = 1.0f, three = 3.0f;
    const float product = tiny * small, third = one / three;
    // Bit patterns are stored rather than floats, so the later check sees the exact result,
    // telling a flushed zero from a subnormal.
    std::memcpy(&productBits, &product, sizeof productBits);
    std::memcpy(&thirdBits, &third, sizeof thirdBits);
  }
  std::uint32_t productBits = 0;
  std::uint32_t thirdBits = 0;
};

ModuleBase* createComputingModule(HostCallback callback, void* hostData) {
  return new (std::nothrow) ComputingModule(callback, hostData);
}

} // namespace

// This program's library offers three module types, by index 0 to 2.
const ModuleType testModuleType = {"Test name", "test.identifier", "About\n\nme@example.org",
                                   createTestModule};
const ModuleType otherModuleType = {"Other", "other.identifier", "The second type", createOtherModule};
const ModuleType computingModuleType = {"Computing", "computing.identifier", "Computes as it is made",
                                        createComputingModule};
// The position in this array is the type index that makeModule and getModuleProperties take; with
// the count of 3, any index outside 0 to 2 names no type.
const ModuleType* const testModuleTypes[] = {&testModuleType, &otherModuleType, &computingModuleType};
const ModuleTypeList libraryModuleTypes = {testModuleTypes, 3};

namespace {

// The host's record in bytes, wherever this build's layout puts its fields
// (a 32-bit host's layout is checked where it is declared): the module writes
// the three texts and the interface version, no other byte.
std::vector<std::size_t> writtenBytes(bool texts) {
  std::vector<std::size_t> written;
  const auto field = [&](std::size_t offset, std::size_t size) {
    for (std::size_t i = offset; i < offset + size; ++i) written.push_back(i);
  };
  // Only a listed index gets its texts written; any other index gets only the interface version.
  if (texts) {
    field(offsetof(ModuleProperties, nameText), sizeof(const char*));
    field(offsetof(ModuleProperties, identifierText), sizeof(const char*));
    field(offsetof(ModuleProperties, aboutText), sizeof(const char*));
  }
  field(offsetof(ModuleProperties, interfaceVersion), sizeof(std::int32_t));
  return written;
}

// Every byte of `bytes` not in `written` still holds 0xAB.
void expectUntouchedBut(const unsigned char* bytes, std::size_t size, const std::vector<std::size_t>& written) {
  // Linear search is enough, since written holds at most a few dozen offsets.
  for (std::size_t i = 0; i < size; ++i)
    if (std::find(written.begin(), written.end(), i) == written.end()) {
      EXPECT_EQ(0xAB, bytes[i]) << "byte " << i;
    }
}

TEST(GetModuleProperties, OtherTypeIndicesOnlyWriteTheInterfaceVersion) {
  // 3 is one past the last listed index, and -1 and 7 probe both sides of the range.
  for (std::int32_t index : {3, -1, 7}) {
    SCOPED_TRACE(index);
    // Eight spare bytes past the record catch any write that runs off its end.
    unsigned char bytes[sizeof(ModuleProperties) + 8];
    std::memset(bytes, 0xAB, sizeof bytes);
    // 0 tells the host that no type exists at this index.
    EXPECT_EQ(0, getModuleProperties(index, reinterpret_cast<ModuleProperties*>(bytes)));
    expectUntouchedBut(bytes, sizeof bytes, writtenBytes(false));
    std::int32_t version;
    // Read through memcpy because this buffer has no alignas, so the field may be misaligned.
    std::memcpy(&version, bytes + offsetof(ModuleProperties, interfaceVersion), 4);
    EXPECT_EQ(2230, version);
  }
}

TEST(GetModuleProperties, EachListedTypeGetsItsOwnTexts) {
  const struct {
    std::int32_t index;
    const char *name, *identifier, *about;
  } types[] = {{0, "Test name", "test.identifier", "About\n\nme@example.org"},
               {1, "Other", "other.identifier", "The second type"},
               {2, "Computing", "computing.identifier", "Computes as it is made"}};
  for (const auto& type : types) {
    SCOPED_TRACE(type.index);
    // alignas lets the fields be read directly through the cast pointer.
    alignas(ModuleProperties) unsigned char bytes[sizeof(ModuleProperties) + 8];
    std::memset(bytes, 0xAB, sizeof bytes);
    auto* properties = reinterpret_cast<ModuleProperties*>(bytes);
    EXPECT_EQ(1, getModuleProperties(type.index, properties));
    EXPECT_STREQ(type.name, properties->nameText);
    EXPECT_STREQ(type.identifier, properties->identifierText);
    EXPECT_STREQ(type.about, properties->aboutText);
    EXPECT_EQ(2230, properties->interfaceVersion);
    expectUntouchedBut(bytes, sizeof bytes, writtenBytes(true));
  }
}

TEST(MakeModule, OnlyListedTypesOfKindOneAreMade) {
  creations = otherCreations = 0;
  const struct {
    std::int32_t index, kind;
  } cases[] = {{0, 0}, {0, 2}, {3, 1}, {-1, 1}, {0, -1}, {1, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(nullptr, makeModule(c.index, c.kind, ScriptedHost::callback, nullptr));
  EXPECT_EQ(0, creations + otherCreations);

  // Index 1 with kind 1 reaches only the second type's factory, showing that the index selects the
  // type.
  ModuleRecord* other = makeModule(1, 1, ScriptedHost::callback, nullptr);
  ASSERT_NE(nullptr, other);
  EXPECT_EQ(1, otherCreations);
  EXPECT_EQ(0, creations);
  // Closing through the record destroys the instance, so it cannot leak into later tests.
  RecordDriver{other}.close();
}

TEST(MakeModule, FailedCreationYieldsNull) {
  creationFails = true;
  EXPECT_EQ(nullptr, makeModule(0, 1, ScriptedHost::callback, nullptr));
  creationFails = false;
}

TEST(MakeModule, RecordNamesTheNewInstance) {
  // A real callback and a null one must both yield a fully filled record.
  for (HostCallback callback : {HostCallback{ScriptedHost::callback}, HostCallback{nullptr}}) {
    // Any distinctive pointer serves here; this test only compares it.
    void* hostData = reinterpret_cast<void*>(0xC0FFEE);
    ModuleRecord* record = makeModule(0, 1, callback, hostData);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(moduleRecordMagic, record->magic);
    EXPECT_EQ(1, record->version);
    EXPECT_EQ(hostData, record->hostData);
    // The record and its module object point at each other.
    EXPECT_EQ(record, &record->moduleObject->getRecord());
    EXPECT_NE(nullptr, dynamic_cast<TestModule*>(record->moduleObject));
    // A new instance starts with processNothing as its routine.
    EXPECT_EQ(&processNothing, record->processEntry);
    EXPECT_NE(nullptr, record->dispatchEntry);
    EXPECT_NE(nullptr, record->eventEntry);
    RecordDriver{record}.close();
  }
}

TEST(MakeModule, InstancesAreIndependent) {
  ScriptedHost host;
  ModuleRecord* first = makeModule(0, 1, ScriptedHost::callback, &host);
  ModuleRecord* second = makeModule(0, 1, ScriptedHost::callback, &host);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_NE(first, second);
  EXPECT_NE(first->moduleObject, second->moduleObject);

  // Closing the first instance must leave the second fully usable.
  RecordDriver{first}.close();
  RecordDriver driver{second};
  driver.setBlockSize(64);
  driver.open();
  driver.process(0, 64);
  // Only the second instance's open reaches the host, with a single GetPinCount, and nothing comes
  // from the closed first one.
  EXPECT_EQ((std::vector<std::int32_t>{static_cast<std::int32_t>(HostRequest::GetPinCount)}),
            host.opcodes());
  // The host receives the second record, so each request names the instance that asked.
  EXPECT_EQ(second, host.calls[0].record);
  driver.close();
}

// The frame computes every module type's constructor in the default
// floating-point mode, whatever mode the host's thread is in, and gives the
// host its own back.
TEST(MakeModule, TheConstructorComputesInTheDefaultModeWhateverTheCallers) {
  // Each caller mode sets the thread's MXCSR for the scope of ScopedCallerMode, and restores it
  // when that scope ends.
  for (const CallerMode& mode : callerModes) {
    SCOPED_TRACE(mode.name);
    ModuleRecord* record;
    {
      const ScopedCallerMode callerMode(mode.mxcsr);
      record = makeModule(2, 1, ScriptedHost::callback, nullptr);
      // The low six MXCSR bits are exception flags that the computation may set, so they are
      // masked off. The rest must again equal the caller's mode once makeModule returns.
      EXPECT_EQ(mode.mxcsr, _mm_getcsr() & ~0x3Fu);
    }
    ASSERT_NE(nullptr, record);
    // The reference dynamic_cast throws if index 2 made any other type.
    const auto& made = dynamic_cast<const ComputingModule&>(*record->moduleObject);
    EXPECT_EQ(0x000116C2u, made.productBits); // 1e-40, subnormal
    EXPECT_EQ(0x3EAAAAABu, made.thirdBits);   // 1/3 rounded to nearest
    RecordDriver{record}.close();
  }
}

} // namespace
