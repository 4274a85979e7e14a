#include "frame/exports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "frame/module_type.h"
#include "tests/frame/test_module.h"
#include "tests/support/host_layout.h"

namespace {

bool creationFails = false;
int creations = 0;

ModuleBase* createTestModule(HostCallback callback, void* hostData) {
  ++creations;
  if (creationFails) return nullptr;
  return new (std::nothrow) TestModule(callback, hostData);
}

int otherCreations = 0;

ModuleBase* createOtherModule(HostCallback callback, void* hostData) {
  ++otherCreations;
  return new (std::nothrow) TestModule(callback, hostData);
}

} // namespace

// This program's library offers two module types, by index 0 and 1.
const ModuleType testModuleType = {"Test name", "test.identifier", "About\n\nme@example.org",
                                   createTestModule};
const ModuleType otherModuleType = {"Other", "other.identifier", "The second type", createOtherModule};
const ModuleType* const testModuleTypes[] = {&testModuleType, &otherModuleType};
const ModuleTypeList libraryModuleTypes = {testModuleTypes, 2};

namespace {

TEST(GetModuleProperties, OtherTypeIndicesOnlyWriteTheInterfaceVersion) {
  SKIP_UNLESS_32_BIT_HOST();
  for (std::int32_t index : {2, -1, 7}) {
    SCOPED_TRACE(index);
    unsigned char bytes[32];
    std::memset(bytes, 0xAB, sizeof bytes);
    EXPECT_EQ(0, getModuleProperties(index, reinterpret_cast<ModuleProperties*>(bytes)));
    for (int i : {0, 4, 8, 12, 16, 19, 24, 31}) EXPECT_EQ(0xAB, bytes[i]) << i;
    std::int32_t version;
    std::memcpy(&version, bytes + 20, 4);
    EXPECT_EQ(2230, version);
  }
}

TEST(GetModuleProperties, EachListedTypeGetsItsOwnTexts) {
  SKIP_UNLESS_32_BIT_HOST();
  const struct {
    std::int32_t index;
    const char *name, *identifier, *about;
  } types[] = {{0, "Test name", "test.identifier", "About\n\nme@example.org"},
               {1, "Other", "other.identifier", "The second type"}};
  for (const auto& type : types) {
    SCOPED_TRACE(type.index);
    unsigned char bytes[32];
    std::memset(bytes, 0xAB, sizeof bytes);
    auto* properties = reinterpret_cast<ModuleProperties*>(bytes);
    EXPECT_EQ(1, getModuleProperties(type.index, properties));
    EXPECT_STREQ(type.name, properties->nameText);
    EXPECT_STREQ(type.identifier, properties->identifierText);
    EXPECT_STREQ(type.about, properties->aboutText);
    EXPECT_EQ(2230, properties->interfaceVersion);
    for (int i = 12; i < 20; ++i) EXPECT_EQ(0xAB, bytes[i]) << i;
    for (int i = 24; i < 32; ++i) EXPECT_EQ(0xAB, bytes[i]) << i;
  }
}

TEST(MakeModule, OnlyListedTypesOfKindOneAreMade) {
  creations = otherCreations = 0;
  const struct {
    std::int32_t index, kind;
  } cases[] = {{0, 0}, {0, 2}, {2, 1}, {-1, 1}, {0, -1}, {1, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(nullptr, makeModule(c.index, c.kind, ScriptedHost::callback, nullptr));
  EXPECT_EQ(0, creations + otherCreations);

  ModuleRecord* other = makeModule(1, 1, ScriptedHost::callback, nullptr);
  ASSERT_NE(nullptr, other);
  EXPECT_EQ(1, otherCreations);
  EXPECT_EQ(0, creations);
  RecordDriver{other}.close();
}

TEST(MakeModule, FailedCreationYieldsNull) {
  creationFails = true;
  EXPECT_EQ(nullptr, makeModule(0, 1, ScriptedHost::callback, nullptr));
  creationFails = false;
}

TEST(MakeModule, RecordNamesTheNewInstance) {
  for (HostCallback callback : {HostCallback{ScriptedHost::callback}, HostCallback{nullptr}}) {
    void* hostData = reinterpret_cast<void*>(0xC0FFEE);
    ModuleRecord* record = makeModule(0, 1, callback, hostData);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(moduleRecordMagic, record->magic);
    EXPECT_EQ(1, record->version);
    EXPECT_EQ(hostData, record->hostData);
    EXPECT_EQ(record, &record->moduleObject->getRecord());
    EXPECT_NE(nullptr, dynamic_cast<TestModule*>(record->moduleObject));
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

  RecordDriver{first}.close();
  RecordDriver driver{second};
  driver.setBlockSize(64);
  driver.open();
  driver.process(0, 64);
  EXPECT_EQ((std::vector<std::int32_t>{static_cast<std::int32_t>(HostRequest::GetPinCount)}),
            host.opcodes());
  EXPECT_EQ(second, host.calls[0].record);
  driver.close();
}

} // namespace
