// What the host relies on from the entry points, the blocks DLLInit fills
// and the services copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_host.h"

using ::testing::ElementsAre;

namespace {

TEST(FourCC, FirstCharacterIsTheMostSignificantByte) {
  EXPECT_EQ(fourcc("getd"), 0x67657464);
  EXPECT_EQ(fourcc("vsi_"), 0x7673695F);
  EXPECT_EQ(simhost::CodeText(fourcc("int ")), "int ");
}

class EntryPoints : public PluginHostTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EntryPoints, SdkVersionAndReferenceNumber) {
  const int p = Load(GetParam());
  EXPECT_EQ(host.CallGetSDKVersion(p), 200);
  EXPECT_EQ(host.CallGetReferenceNumber(p), 0);
  auto& table = host.Plugin(p).table;
  EXPECT_EQ(host.CallInitPrivate(p, &table, 4242), 4242);
  EXPECT_EQ(host.CallGetReferenceNumber(p), 4242);
  EXPECT_EQ(host.CallInitPrivate(p, &table, -7), -7);
  EXPECT_EQ(host.CallGetReferenceNumber(p), -7);
  host.CallKill(p);
  EXPECT_EQ(host.CallGetReferenceNumber(p), -7);
  EXPECT_EQ(host.CallGetSDKVersion(p), 200);
  EXPECT_TRUE(host.Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, EntryPoints, ::testing::Values("eyepoint", "enginewatch"));

}  // namespace
