// What the host relies on from the frame: the entry points, the blocks
// DLLInit fills, the services copy, and the fields every request writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "plugin_host.h"
#include "quiet.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using host::Host;

namespace {

// Each character takes one byte, the first the highest: 'g' 0x67, 'e' 0x65, 't' 0x74 and 'd' 0x64
// give 0x67657464. CodeText goes the other way and must keep a trailing space, since "int " is a
// code of four characters.
TEST(FourCC, FirstCharacterIsTheMostSignificantByte) {
  EXPECT_EQ(fourcc("getd"), 0x67657464);
  EXPECT_EQ(fourcc("vsi_"), 0x7673695F);
  EXPECT_EQ(host::CodeText(fourcc("int ")), "int ");
}

// A code a plug-in hands over is printed as text only when every byte is
// printable ASCII; DEL, controls and high bytes make it hex, whole.
TEST(FourCC, ACodeWithAByteThatIsNoPrintableAsciiIsHex) {
  // The two ends of the printable range, 0x7E and 0x20, both count as text.
  EXPECT_EQ(host::CodeText(0x7E202141), "~ !A");
  EXPECT_EQ(host::CodeText(0x6974727F), "0x6974727F");  // DEL
  // 0x1F is one below the space; here the bad byte comes first, in the line above last, in the
  // next line second, so a check that skips a position shows.
  EXPECT_EQ(host::CodeText(0x1F747269), "0x1F747269");
  EXPECT_EQ(host::CodeText(0x69807472), "0x69807472");
}

class EntryPoints : public PluginHostTest, public ::testing::WithParamInterface<const char*> {};

// Follows the reference number through a plug-in's life: 0 before DLLInitPrivate, then whatever
// that call was last given, which it also returns. The second call uses -7 to show that the number
// is signed and replaced, and DLLKill must not reset it. The empty call list at the end holds
// these entry points to calling no service.
TEST_P(EntryPoints, SdkVersionAndReferenceNumber) {
  const int p = Load(GetParam());
  EXPECT_EQ(host.CallGetSDKVersion(p), 200);
  EXPECT_EQ(host.CallGetReferenceNumber(p), 0);
  HostServices* table = host.Plugin(p).table;
  EXPECT_EQ(host.CallInitPrivate(p, table, 4242), 4242);
  EXPECT_EQ(host.CallGetReferenceNumber(p), 4242);
  EXPECT_EQ(host.CallInitPrivate(p, table, -7), -7);
  EXPECT_EQ(host.CallGetReferenceNumber(p), -7);
  host.CallKill(p);
  EXPECT_EQ(host.CallGetReferenceNumber(p), -7);
  EXPECT_EQ(host.CallGetSDKVersion(p), 200);
  EXPECT_TRUE(host.Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, EntryPoints, ::testing::Values("eyepoint", "enginewatch"));

// Which table a plug-in calls through: the test's own services, tagged.
char tableSeen = 0;
// The signatures must match the table's slots, as these are assigned without a cast. A and B
// differ only in the tag they leave, which tells the test whose table was used.
void PLUGIN_CDECL RegisterCodeA(std::int32_t, FourCC, FourCC) { tableSeen = 'A'; }
void PLUGIN_CDECL RegisterCodeB(std::int32_t, FourCC, FourCC) { tableSeen = 'B'; }
// The handle is an output of the service, so the stub fills it with zeros; otherwise the plug-in
// would go on with whatever its variable held.
void PLUGIN_CDECL GetUserAircraftA(ObjectHandle* h) { tableSeen = 'A', *h = ObjectHandle{}; }
void PLUGIN_CDECL GetUserAircraftB(ObjectHandle* h) { tableSeen = 'B', *h = ObjectHandle{}; }
// Takes no arguments yet can sit in any slot, because under this convention the caller removes
// what it pushed.
void PLUGIN_CDECL NotTheCopy() { tableSeen = '!'; }

class ServicesCopy : public PluginHostTest {
 protected:
  // The tag is a global shared by the tests, so one left by an earlier test would pass for a call
  // in this one.
  void SetUp() override { tableSeen = 0; }
  // A call the plug-in makes through its copy: Eyepoint's DLLInit registers
  // its camera; Enginewatch's update asks for the user aircraft.
  void CallAService(int eyepoint, int enginewatch) {
    auto& e = host.Plugin(eyepoint);
    host.CallInit(eyepoint, &e.Callbacks(), &e.Info(), e.registration);
    auto& w = host.Plugin(enginewatch);
    host.CallInit(enginewatch, &w.Callbacks(), &w.Info(), w.registration);
    host.CallUpdate(enginewatch);
  }
};

// Both plug-ins get table A and then table B. A plug-in that kept its first table would leave 'A',
// and one that ignored both would leave 0.
TEST_F(ServicesCopy, SecondInitPrivateReplacesTheTable) {
  const int e = Load("eyepoint"), w = Load("enginewatch");
  // Copies on the test's stack: the slots replaced below leave the host's own table as it is.
  HostServices a = Host::ServicesTable(), b = Host::ServicesTable();
  a.RegisterCode = RegisterCodeA;
  b.RegisterCode = RegisterCodeB;
  a.GetUserAircraft = GetUserAircraftA;
  b.GetUserAircraft = GetUserAircraftB;
  for (int p : {e, w}) {
    host.CallInitPrivate(p, &a, 1);
    host.CallInitPrivate(p, &b, 2);
  }
  auto& eye = host.Plugin(e);
  host.CallInit(e, &eye.Callbacks(), &eye.Info(), eye.registration);
  EXPECT_EQ(tableSeen, 'B');
  // Cleared so that the 'B' from Eyepoint's registration cannot stand for a call by Enginewatch.
  tableSeen = 0;
  auto& watch = host.Plugin(w);
  host.CallInit(w, &watch.Callbacks(), &watch.Info(), watch.registration);
  EXPECT_EQ(tableSeen, 0) << "Enginewatch's DLLInit calls no service";
  host.CallUpdate(w);
  EXPECT_EQ(tableSeen, 'B');
}

// A table of the test's own: the host's is held to its services after every call.
TEST_F(ServicesCopy, TableChangedAfterInitPrivateIsNotSeen) {
  const int e = Load("eyepoint"), w = Load("enginewatch");
  HostServices tables[2] = {Host::ServicesTable(), Host::ServicesTable()};
  for (int p : {e, w}) {
    // One table for each plug-in, because the loop ruins a table as soon as it has been handed
    // over. With a shared one the second plug-in would copy slots that already hold NotTheCopy.
    HostServices& table = tables[p == e ? 0 : 1];
    host.CallInitPrivate(p, &table, host.Plugin(p).referenceNumber);
    // The table is walked as a plain array of function pointers, so the slots with names are
    // overwritten as well as the reserved ones.
    auto** slots = reinterpret_cast<ReservedServiceFn*>(&table);
    for (std::size_t i = 0; i < kHostServiceSlots; ++i) slots[i] = NotTheCopy;
  }
  CallAService(e, w);
  EXPECT_EQ(tableSeen, 0);
  // A tag of 0 alone would also fit plug-ins that called nothing. The recorded calls prove that
  // the services copied earlier were reached: first Eyepoint's registration, then Enginewatch's
  // update.
  ASSERT_GE(host.Calls().size(), 2u);
  EXPECT_TRUE(host.Calls()[0].As<host::RegisterCodeCall>());
  EXPECT_TRUE(host.Calls()[1].As<host::GetUserAircraftCall>());
}

// DLLInit writes the five strings with their NULs, 100 at 640, and its own
// callback slots; every other byte of both host blocks keeps the canary.
struct InitCase {
  const char* plugin;
  // In block order, 128 bytes apart: text i starts at byte 128 * i, so the fifth is at 512.
  std::array<const char*, 5> texts;
  // Compared as a list, so the numbers must stand in the order CallbackSlotsSet gives them.
  std::vector<int> slots;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InitCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const InitCase& c, std::ostream* os) { *os << c.plugin; }

class PluginInit : public PluginHostTest, public ::testing::WithParamInterface<InitCase> {};

// Builds the whole expected info block and compares it in one go, so a stray write anywhere in it
// fails, not only a wrong text.
TEST_P(PluginInit, WritesExactlyItsBytes) {
  const InitCase& c = GetParam();
  const int p = Load(c.plugin);
  auto& plugin = host.Plugin(p);
  host.CallGetSDKVersion(p);
  host.CallInitPrivate(p, plugin.table, plugin.referenceNumber);
  EXPECT_EQ(host.CallInit(p, &plugin.Callbacks(), &plugin.Info(), plugin.registration), 1);

  std::array<std::uint8_t, host::kInfoBlockSize> expected;
  expected.fill(host::kCanaryByte);
  // Copies only the text and its NUL. The rest of each 128-byte field stays canary, so a plug-in
  // that padded its strings with zeros would fail.
  for (std::size_t i = 0; i < c.texts.size(); ++i)
    std::memcpy(&expected[128 * i], c.texts[i], std::strlen(c.texts[i]) + 1);
  const std::int32_t hundred = 100;
  std::memcpy(&expected[640], &hundred, 4);
  EXPECT_EQ(plugin.infoBlock, expected);

  EXPECT_EQ(plugin.CallbackSlotsSet(), c.slots);
  for (int slot : c.slots) {
    void* fn;
    // The block is raw bytes, so the pointer is copied out. Slot 4 lies at byte 16 with 4-byte
    // pointers and at 32 with 8-byte ones.
    std::memcpy(&fn, &plugin.callbackBlock[slot * sizeof(void*)], sizeof fn);
    EXPECT_NE(fn, nullptr) << "slot " << slot;
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothPlugins, PluginInit,
    ::testing::Values(InitCase{"eyepoint",
                               {"Eyepoint_F2_Pilot", "Tarvo", KT27_PLUGIN_AUTHOR,
                                "1.00, 28/12/01 Tarvo", KT27_PLUGIN_CONTACT},
                               {4, 17, 24, 25}},
                      InitCase{"enginewatch",
                               {"Enginewatch DLL", "Tarvo.", "Tarvo", "1.00, 29/12/01 Tarvo",
                                KT27_PLUGIN_CONTACT},
                               {6}}),
    [](const auto& info) { return std::string(info.param.plugin); });

TEST_F(PluginHostTest, EnginewatchCallsNoServiceWhileStarting) {
  LoadAndStart("enginewatch");
  EXPECT_TRUE(host.Calls().empty());
}

TEST_F(PluginHostTest, BothPluginsShareOneWorldWithTheirOwnNumbers) {
  const int e = LoadAndStart("eyepoint"), w = LoadAndStart("enginewatch");
  EXPECT_NE(host.Plugin(e).referenceNumber, host.Plugin(w).referenceNumber);
  EXPECT_EQ(host.CallGetReferenceNumber(e), host.Plugin(e).referenceNumber);
  EXPECT_EQ(host.CallGetReferenceNumber(w), host.Plugin(w).referenceNumber);
  host.ClearCalls();
  std::int32_t* answer = nullptr;
  host.CallMessage(e, fourcc("came"), fourcc("intr"), &answer);
  EXPECT_EQ(answer, host.Plugin(e).pluginBlock.block.data());
  host.world.SetAircraftName("Other");
  host.CallUpdate(w);
  ASSERT_EQ(host.Calls().size(), 4u);
  EXPECT_EQ(host::CallText(host.Calls()[0]), "GetPluginBlock(" + std::to_string(host.Plugin(e).referenceNumber) + ")");
  EXPECT_EQ(host.Calls()[0].plugin, e);
  EXPECT_EQ(host.Calls()[1].plugin, w);
}

// Keys are pressed first, then the same camera input is run before and after DLLKill. The view and
// the result must not change, the result compared byte by byte, so even 0.0 against -0.0 would
// fail.
TEST_F(PluginHostTest, KillLeavesEveryStateAsItWas) {
  const int e = LoadAndStart("eyepoint");
  host.world.SetAircraftName("KT-27");
  host.world.activeCamera = fourcc("intr");
  host.CallKey(e, 75, 0);
  host.CallKey(e, 80, 1);
  const double position[3] = {1, 2, 3}, angles[2] = {0.1, 0.2};
  double before[3], after[3];
  host.CallCamera(e, position, angles, before);
  const auto view = host.world.viewDirection;
  host.CallKill(e);
  host.CallCamera(e, position, angles, after);
  EXPECT_EQ(host.world.viewDirection, view);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
  EXPECT_EQ(host.CallGetReferenceNumber(e), host.Plugin(e).referenceNumber);
}

// The host's side of its contract.
TEST(HostStandIn, EveryUnmodelledSlotIsAStubOfItsOwn) {
  Host host;
  const HostServices& table = Host::ServicesTable();
  const auto* slots = reinterpret_cast<const ReservedServiceFn*>(&table);
  // A set drops duplicates, so two slots sharing a function would make it smaller than the table.
  // A shared stub could not tell which slot was called.
  std::set<ReservedServiceFn> distinct(slots, slots + kHostServiceSlots);
  EXPECT_EQ(distinct.size(), kHostServiceSlots);
  slots[1]();
  slots[536]();
  // The array's name gives its first slot: element 0 is slot 230, and element 70 would be slot
  // 300.
  table.reserved230[0]();
  EXPECT_THAT(host.UnmodelledSlotsCalled(), ElementsAre(1, 536, 230));
  EXPECT_THAT(host::CallText(host.Calls()[0]), ::testing::StartsWith("not modelled here: "));
}

// A stub answers 0 and keeps the calling contract whatever its caller
// passed: each is called through a gate of the test's own, which holds a
// call to every rule as it holds a plug-in's, with esp at 4, 8 and 12 mod 16
// in turn on Win32. The words it saw are recorded; the quiet table's stubs
// only count.
TEST(HostStandIn, AnUnmodelledSlotAnswersZeroAndKeepsTheContract) {
  using Word = std::uintptr_t;
  using None = Word(PLUGIN_CDECL*)();
  using Three = Word(PLUGIN_CDECL*)(std::int32_t, const char*, std::int32_t);
  using Six = Word(PLUGIN_CDECL*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t);
  // How a caller of a function that returns a structure calls: a pointer to
  // the result first, removed by the caller with the rest.
  using Structure = Word(PLUGIN_CDECL*)(Position3*, const double*, const double*);
  Host host;
  // One gate serves the whole test, so its faults add up over tables and slots, and its stack
  // offsets run on from call to call.
  host::CallGate gate;
  const auto* recording = reinterpret_cast<const ReservedServiceFn*>(&Host::ServicesTable());
  const auto* quiet = reinterpret_cast<const ReservedServiceFn*>(&host::QuietServicesTable());
  const char* const text = "KT-27";
  const double position[3] = {1, 2, 3}, offset[3] = {0.1, 0.2, 5};
  Position3 result{};
  for (const auto* table : {recording, quiet})
    for (std::size_t slot : {1u, 12u, 300u, 536u}) {
      SCOPED_TRACE(slot);
      // The quiet counters run on, so the check below is on the difference from here.
      const std::uint32_t counted = host::Quiet().calls[slot];
      host.ClearCalls();
      // Three rounds of four signatures make 12 calls. With three stack offsets taken in turn, a
      // given signature falls on calls 0, 4 and 8, which are 0, 1 and 2 mod 3, so it meets each
      // offset once. With three or six signatures in a round it would meet the same offset each
      // time.
      for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(gate.Call(host::kNoPlugin, "slot", reinterpret_cast<None>(table[slot])), 0u);
        EXPECT_EQ(gate.Call(host::kNoPlugin, "slot", reinterpret_cast<Three>(table[slot]), 7, text, -1), 0u);
        EXPECT_EQ(gate.Call(host::kNoPlugin, "slot", reinterpret_cast<Six>(table[slot]), 1, 2, 3, 4, 5, 6), 0u);
        EXPECT_EQ(gate.Call(host::kNoPlugin, "slot", reinterpret_cast<Structure>(table[slot]), &result, position,
                            offset),
                  0u);
      }
      for (const auto& fault : gate.ContractFaults()) ADD_FAILURE() << host::ContractFaultText(fault, "stub");
      if (table == quiet) {
        EXPECT_EQ(host::Quiet().calls[slot], counted + 12);
        EXPECT_TRUE(host.Calls().empty());
        continue;
      }
      ASSERT_EQ(host.Calls().size(), 12u);
      EXPECT_EQ(host.UnmodelledSlotsCalled(), std::vector<int>(12, static_cast<int>(slot)));
      // Indexes follow the first round: 0 is None, 1 Three, 2 Six and 3 Structure.
      const auto seen = [&](int call) { return host.Calls()[call].As<host::UnmodelledCall>()->seen; };
      const host::SeenWords three = seen(1);
      // Only three words were passed, so the others are not compared. The -1 was a 32-bit argument
      // and is expected as 0xFFFFFFFF, not sign-extended when Word has 64 bits.
      EXPECT_THAT(std::vector<Word>(three.begin(), three.begin() + 3),
                  ElementsAre(7u, reinterpret_cast<Word>(text), static_cast<std::uint32_t>(-1)));
      EXPECT_THAT(seen(2), ElementsAre(1u, 2u, 3u, 4u, 5u, 6u));
      EXPECT_EQ(seen(3)[0], reinterpret_cast<Word>(&result));
    }
  // The whole of a wider answer is 0 too: edx:eax on Win32; natively rax,
  // and xmm0 and xmm1 for doubles.
  const auto wide = reinterpret_cast<std::int64_t(PLUGIN_CDECL*)(std::int32_t)>(recording[300]);
  EXPECT_EQ(wide(-1), 0);
  if constexpr (!kWin32) {
    struct TwoDoubles {
      double a, b;
    };
    const auto doubles = reinterpret_cast<TwoDoubles (*)()>(recording[300]);
    const TwoDoubles answer = doubles();
    EXPECT_EQ(answer.a, 0.0);
    EXPECT_EQ(answer.b, 0.0);
  }
}

// Both failures must come as a HostError whose text tells what was missing. FAIL leaves the test,
// so a load that wrongly succeeds cannot pass unnoticed.
TEST(HostStandIn, LoadErrorsNameTheFileOrTheExport) {
  Host host;
  try {
    host.Load(PluginPath("no-such-plugin"));
    FAIL() << "loaded a missing file";
  } catch (const host::HostError& e) {
    EXPECT_THAT(e.what(), HasSubstr("no-such-plugin"));
  }
  try {
    host.Load(KT27_INCOMPLETE_PLUGIN);
    FAIL() << "loaded a library without DLLKill";
  } catch (const host::HostError& e) {
    EXPECT_THAT(e.what(), HasSubstr("incomplete_plugin"));
    EXPECT_THAT(e.what(), HasSubstr("DLLKill"));
  }
}

// Each request's row: the fields it writes (an empty one it never writes).
struct RequestRow {
  FourCC operation;
  FourCC variable;
  // Empty means that the request leaves the field alone, so the record must still carry there what
  // the host last returned in it.
  std::optional<FourCC> valueType;
  std::optional<std::int32_t> index;
  std::optional<std::int32_t> format;
  // When true, variable2 receives the same code as variable.
  bool variable2;
};

// Operation and variable together pick a row, and that pair must stay unique: "thro" appears
// twice, once read and once written, and RowOf returns the first match.
const RequestRow kRequestRows[] = {
    {kGetd, fourcc("rpm1"), kReal, 1, 6, false},
    {kGetd, fourcc("sped"), {}, {}, 6, true},
    {kGetd, fourcc("alti"), {}, {}, 6, true},
    {kGetd, fourcc("vsi_"), {}, {}, 6, true},
    {kGetd, fourcc("thro"), {}, {}, {}, true},
    {kSetd, fourcc("thro"), {}, {}, {}, true},
    {kGetd, fourcc("oilT"), kReal, 1, 6, false},
    {kGetd, fourcc("eCHT"), kReal, 1, 6, false},
    {kGetd, fourcc("chSw"), kInt, {}, 2, false},
    {kSetd, fourcc("mfSS"), {}, {}, {}, false},
};

const RequestRow* RowOf(const VarRequest& sent) {
  for (const auto& row : kRequestRows)
    if (row.operation == sent.operation && row.variable == sent.variable) return &row;
  return nullptr;
}

// The record as it must be sent: as the host left it, with the row's fields.
VarRequest WithRowFields(VarRequest r, const RequestRow& row) {
  r.operation = row.operation;
  r.variable = row.variable;
  if (row.valueType) r.valueType = *row.valueType;
  if (row.index) r.index = *row.index;
  if (row.format) r.format = *row.format;
  if (row.variable2) r.variable2 = row.variable;
  return r;
}

// Replays the recorded requests in order. Each record's expected content is what the host last
// returned in it, with the row's fields laid over; the comparison is of whole records, so one
// field written too many or too few fails.
TEST_F(PluginHostTest, EveryRequestWritesExactlyItsFieldsEveryTime) {
  const int e = LoadAndStart("eyepoint"), w = LoadAndStart("enginewatch");
  auto& world = host.world;
  world.SetAircraftName("KT-27");
  for (FourCC code : {fourcc("rpm1"), fourcc("sped"), fourcc("alti"), fourcc("vsi_"), fourcc("thro")})
    world.SetReal(code, 2500.5);
  world.SetReal(fourcc("eCHT"), 180);  // warning 3: the "mfSS" writes
  world.SetReal(fourcc("oilT"), 30);   // cold oil: the throttle read and write
  world.SetInteger(fourcc("chSw"), 1);
  host.scribble.on = true;
  // The replay below takes each record as zeroed before its first request, so no request may be
  // among the calls dropped here.
  host.ClearCalls();
  const double position[3] = {1, 2, 3}, angles[2] = {0.1, 0.2};
  double result[3];
  // The later passes matter most: by then the records hold what the host returned, and a field set
  // only on first use would show.
  for (int pass = 0; pass < 3; ++pass) {
    host.CallCamera(e, position, angles, result);
    host.CallUpdate(w);
  }

  std::map<const void*, VarRequest> lastReturned;  // per record; records start zeroed
  std::map<std::pair<int, const RequestRow*>, std::set<const void*>> recordsOfRow;
  std::optional<double> throttleRead;
  std::vector<std::int32_t> mfssValues;
  for (const auto& c : host.Calls()) {
    const auto* call = c.As<host::SendRequestCall>();
    if (!call) continue;
    const RequestRow* row = RowOf(call->sent);
    // A request without a row fails here, so a new request in a plug-in needs a row in the table.
    ASSERT_NE(row, nullptr) << host::CallText(c);
    recordsOfRow[{c.plugin, row}].insert(call->record);
    VarRequest base{};
    if (auto it = lastReturned.find(call->record); it != lastReturned.end()) base = it->second;
    VarRequest expected = WithRowFields(base, *row);
    VarRequest sent = call->sent;
    // A written value is no fixed field of the row. It is checked by itself, then replaced by the
    // base's bytes so that the comparison below covers the rest of the record.
    if (row->operation == kSetd) {
      if (row->variable == fourcc("thro")) {
        ASSERT_TRUE(throttleRead);
        // Exact equality is meant: after a read of 2500.5 the write must carry the very double
        // that 2500.5 * 0.8 gives.
        EXPECT_EQ(sent.value.real, *throttleRead * 0.8);
        std::memcpy(sent.value.bytes, base.value.bytes, 8);
      } else {
        mfssValues.push_back(sent.value.integer);
        std::memcpy(sent.value.bytes, base.value.bytes, 4);  // upper 4 bytes: the host's
      }
    }
    EXPECT_EQ(std::memcmp(&sent, &expected, sizeof sent), 0) << host::CallText(c);
    if (row->operation == kGetd && row->variable == fourcc("thro"))
      throttleRead = call->returned.value.real;
    // Must follow the comparison, as it becomes the base for the next request in the same record.
    lastReturned[call->record] = call->returned;
  }
  // Eyepoint's five reads, Enginewatch's four reads, its throttle read and
  // write and the "mfSS" write: each in one record of its own.
  EXPECT_EQ(recordsOfRow.size(), 5u + 7u);
  std::set<const void*> all;
  for (const auto& [key, records] : recordsOfRow) {
    EXPECT_EQ(records.size(), 1u);
    all.insert(records.begin(), records.end());
  }
  // If two requests shared a record, its address would be counted once and the set would hold
  // fewer than twelve.
  EXPECT_EQ(all.size(), recordsOfRow.size());
  // Two writes in each of the three passes, 0 and then 3.
  EXPECT_THAT(mfssValues, ElementsAre(0, 3, 0, 3, 0, 3));
}

TEST_F(PluginHostTest, CallsIntoPluginsMeetEveryStackMisalignment) {
#if !(defined(_WIN32) && defined(__i386__))
  // The skip returns from the test, so on other platforms the rest is compiled but not run.
  GTEST_SKIP() << "the trampoline is the 32-bit host's";
#endif
  const int e = LoadAndStart("eyepoint"), w = LoadAndStart("enginewatch");
  host.world.SetAircraftName("KT-27");
  host.world.activeCamera = fourcc("intr");
  host.world.SetReal(fourcc("rpm1"), 2500);
  host.world.SetReal(fourcc("oilT"), 30);
  const double position[3] = {1, 2, 3}, angles[2] = {0.1, 0.2};
  double result[3];
  std::int32_t* answer = nullptr;
  // Five calls a pass, 15 in all. If the three offsets are taken in turn, each entry point falls
  // on calls five apart, such as 0, 5 and 10, which are 0, 2 and 1 mod 3, and so meets all three.
  // A sixth call in the loop would tie each of them to one offset.
  for (int i = 0; i < 3; ++i) {
    host.CallCamera(e, position, angles, result);
    host.CallKey(e, 77, i % 2);
    host.CallMessage(e, fourcc("came"), fourcc("intr"), &answer);
    EXPECT_EQ(host.CallQuery(e), 0);
    host.CallUpdate(w);
  }
  // Offset 0 must be absent: an aligned stack would hide a plug-in that relies on alignment.
  EXPECT_THAT(host.StackOffsetsUsed(), ElementsAre(4u, 8u, 12u));
}

}  // namespace
