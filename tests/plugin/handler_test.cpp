// The handler through the loaded bundle: instance life, track and stream copies, the notices
// that only set or keep state, and the answers to bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render.h"
#include "testhost.h"

namespace lumetra::test {
namespace {

// True when addresses are 4 bytes wide; only then do the record and block layouts match the
// literal byte offsets (24, 0 and 4) that some tests check.
constexpr bool kIlp32 = sizeof(void*) == 4;

// Copies the whole record, padding included, so two states compare byte for byte with vector
// equality and a failure names the first differing byte.
std::vector<uint8_t> bytesOf(const VisualPluginState* state) {
  const auto* p = reinterpret_cast<const uint8_t*>(state);
  return {p, p + sizeof *state};
}

// A host with a live instance.
class HandlerTest : public ::testing::Test {
 protected:
  // The live pointer count is taken before 'init' so tests can check that the instance record is
  // exactly one extra allocation. The calls are cleared afterwards because 'init' itself asks the
  // host for the file spec, and most tests expect no host call of their own.
  void SetUp() override {
    startPtrs_ = LumetraLivePtrCount();
    ASSERT_EQ(host_.initInstance(), noErr);
    ASSERT_NE(host_.refCon(), nullptr);
    host_.clearCalls();
  }
  // The reference value that 'init' handed back is the instance record itself.
  VisualPluginState* state() { return static_cast<VisualPluginState*>(host_.refCon()); }

  TestHost host_;
  long startPtrs_ = 0;
};

// ---- 'init' and 'clr ' ----------------------------------------------------------------------

TEST_F(HandlerTest, InitKeepsTheHostAndItsFileSpecAndLeavesTheRestZero) {
  // The host's cookie and callback from the init block are kept in the record for later host
  // calls.
  EXPECT_EQ(state()->hostCookie, host_.cookie());
  EXPECT_EQ(state()->hostProc, host_.hostProc());
  EXPECT_STREQ(state()->pluginFile.path, host_.bundleDir().c_str());
  // The record is the only allocation 'init' leaves alive.
  EXPECT_EQ(LumetraLivePtrCount(), startPtrs_ + 1);
  const std::vector<uint8_t> bytes = bytesOf(state());
  // Everything from destPort to the end, padding included, must start at zero; only the fields
  // laid out before destPort are filled by 'init'.
  for (size_t i = offsetof(VisualPluginState, destPort); i < bytes.size(); ++i) {
    ASSERT_EQ(bytes[i], 0) << "byte " << i << " of the new record";
  }
}

// The file specification is asked for with the host's own cookie and callback, and lands in the
// record.
TEST(HandlerInit, AsksTheHostForTheFileSpecOfTheRecord) {
  TestHost host;
  ASSERT_EQ(host.initInstance(), noErr);
  const auto calls = host.callsFor(kPlayerGetPluginFileSpecMessage);
  ASSERT_EQ(calls.size(), 1u);
  auto* state = static_cast<VisualPluginState*>(host.refCon());
  // The 'pspc' block points into the record, so the host writes the path straight into pluginFile.
  EXPECT_EQ(calls[0].block().u.getPluginFileSpecMessage.fileSpec, &state->pluginFile);
}

// The block's offset 24 (through the struct) gets the record; nothing else in it is written.
TEST(HandlerInit, WritesOnlyTheRecordAddress) {
  TestHost host;
  ASSERT_EQ(host.registerPlugin(), noErr);
  VisualMessageBlock block;
  // With every byte set to 0x3C, any write other than the record address differs from the copy
  // taken below.
  std::memset(&block, 0x3C, sizeof block);
  block.u.initMessage.appCookie = host.cookie();
  block.u.initMessage.appProc = host.hostProc();
  VisualMessageBlock expected = block;

  // A null reference value makes 'init' create a record rather than reuse one.
  ASSERT_EQ(host.sendWithRefCon(kPluginInitMessage, &block, nullptr), noErr);

  void* record = block.u.initMessage.refCon;
  ASSERT_NE(record, nullptr);
  // With 32-bit addresses the record address lands at literal byte 24 of the block.
  if (kIlp32) {
    void* at24 = nullptr;
    std::memcpy(&at24, reinterpret_cast<uint8_t*>(&block) + 24, 4);
    EXPECT_EQ(at24, record);
  }
  // Only the reference value may differ; memcmp covers the padding as well.
  expected.u.initMessage.refCon = record;
  EXPECT_EQ(std::memcmp(&block, &expected, sizeof block), 0);
  // Cleanup with the record frees it, so this test leaves nothing allocated behind.
  EXPECT_EQ(host.sendWithRefCon(kPluginCleanupMessage, nullptr, record), noErr);
}

TEST(HandlerInit, NoMemoryAnswersMemFullAndWritesNothing) {
  TestHost host;
  ASSERT_EQ(host.registerPlugin(), noErr);
  host.clearCalls();
  const long before = LumetraLivePtrCount();
  VisualMessageBlock block{};
  block.u.initMessage.appCookie = host.cookie();
  block.u.initMessage.appProc = host.hostProc();
  // A non-null value is used so that a write of null would also be caught.
  void* const untouched = reinterpret_cast<void*>(uintptr_t{0x5A5A5A5A});
  block.u.initMessage.refCon = untouched;

  // Set to 1 only around the 'init' so the record's allocation fails, then reset to 0 so later
  // allocations succeed.
  LumetraFailNthAllocation(1);
  EXPECT_EQ(host.sendWithRefCon(kPluginInitMessage, &block, nullptr), memFullErr);
  LumetraFailNthAllocation(0);

  EXPECT_EQ(block.u.initMessage.refCon, untouched);
  EXPECT_EQ(LumetraLivePtrCount(), before);
  // The file spec is asked for only once a record exists to receive it.
  EXPECT_TRUE(host.calls().empty()) << "no 'pspc' without a record";
}

// A failing 'pspc' is the answer to 'init'; the record exists all the same and reaches the host.
TEST(HandlerInit, FileSpecFailureIsTheAnswerAndTheRecordStillArrives) {
  TestHost host;
  const long before = LumetraLivePtrCount();
  // The host answers -43 to 'pspc'; 'init' passes that status on as its own answer.
  host.setStatus(kPlayerGetPluginFileSpecMessage, -43);
  EXPECT_EQ(host.initInstance(), -43);
  ASSERT_NE(host.refCon(), nullptr);
  EXPECT_EQ(LumetraLivePtrCount(), before + 1);
  auto* state = static_cast<VisualPluginState*>(host.refCon());
  EXPECT_EQ(state->hostCookie, host.cookie());
  // The host wrote no path, so the record's path stays empty.
  EXPECT_STREQ(state->pluginFile.path, "");
  // The record still counts as live and must be cleaned up like any other.
  EXPECT_EQ(host.cleanupInstance(), noErr);
  EXPECT_EQ(LumetraLivePtrCount(), before);
}

TEST(HandlerInit, NullBlockAnswersParamErrAndAllocatesNothing) {
  TestHost host;
  ASSERT_EQ(host.registerPlugin(), noErr);
  host.clearCalls();
  const long before = LumetraLivePtrCount();
  // A null block is refused with paramErr before anything is allocated or sent.
  EXPECT_EQ(host.sendWithRefCon(kPluginInitMessage, nullptr, nullptr), paramErr);
  EXPECT_EQ(LumetraLivePtrCount(), before);
  EXPECT_TRUE(host.calls().empty());
}

TEST(HandlerCleanup, InitThenCleanupLeavesNoBlock) {
  TestHost host;
  const long before = LumetraLivePtrCount();
  ASSERT_EQ(host.initInstance(), noErr);
  EXPECT_EQ(LumetraLivePtrCount(), before + 1);
  EXPECT_EQ(host.cleanupInstance(), noErr);
  EXPECT_EQ(LumetraLivePtrCount(), before);
}

// The fixture's record stays alive here; cleanup with a null reference value, with or without a
// block, must not free it or anything else.
TEST_F(HandlerTest, CleanupWithNullRefConAnswers0AndFreesNothing) {
  const long before = LumetraLivePtrCount();
  VisualMessageBlock block{};
  EXPECT_EQ(host_.sendWithRefCon(kPluginCleanupMessage, &block, nullptr), noErr);
  EXPECT_EQ(host_.sendWithRefCon(kPluginCleanupMessage, nullptr, nullptr), noErr);
  EXPECT_EQ(LumetraLivePtrCount(), before);
}

// ---- 'vply' and 'ctrk' ----------------------------------------------------------------------

struct TrackCase {
  const char* name;
  OSType message;
  // Whether the message block carries a track address and a stream address.
  bool withTrack;
  bool withStream;
  // The playing flag set in the record before the message, and the value expected after it.
  Boolean playingBefore;
  Boolean playingAfter;
};

// 'vply' always sets playing to 1 while 'ctrk' keeps it as it was; in every row a missing address
// clears that copy to zeros instead of leaving it.
const TrackCase kTrackCases[] = {
    {"Play_Both", kVisualPluginPlayMessage, true, true, 0, 1},
    {"Play_TrackOnly", kVisualPluginPlayMessage, true, false, 0, 1},
    {"Play_StreamOnly", kVisualPluginPlayMessage, false, true, 0, 1},
    {"Play_Neither", kVisualPluginPlayMessage, false, false, 0, 1},
    {"ChangeTrack_Both_Stopped", kVisualPluginChangeTrackMessage, true, true, 0, 0},
    {"ChangeTrack_Both_Playing", kVisualPluginChangeTrackMessage, true, true, 1, 1},
    {"ChangeTrack_TrackOnly", kVisualPluginChangeTrackMessage, true, false, 1, 1},
    {"ChangeTrack_Neither_Stopped", kVisualPluginChangeTrackMessage, false, false, 0, 0},
    {"ChangeTrack_Neither_Playing", kVisualPluginChangeTrackMessage, false, false, 1, 1},
};

class TrackTest : public HandlerTest, public ::testing::WithParamInterface<TrackCase> {};

// The copies start out stale, so that a copy that should be cleared but is left shows.
TEST_P(TrackTest, CopiesOrClearsTheInformation) {
  const TrackCase& c = GetParam();
  VisualPluginState* s = state();
  std::memset(&s->trackInfo, 0x77, sizeof s->trackInfo);
  std::memset(&s->streamInfo, 0x77, sizeof s->streamInfo);
  s->playing = c.playingBefore;
  TrackInfoBlock track;
  // Distinct patterns show which source each copied byte came from: track byte 0 is 1, byte 1 is
  // 8, and byte 40 wraps from 281 to 25.
  for (size_t i = 0; i < sizeof track.bytes; ++i) track.bytes[i] = static_cast<UInt8>(i * 7 + 1);
  StreamInfoBlock stream;
  for (size_t i = 0; i < sizeof stream.bytes; ++i) stream.bytes[i] = static_cast<UInt8>(i * 13 + 5);
  // The expected record starts as the current one, and only trackInfo, streamInfo and playing are
  // changed, so any other byte that moves fails.
  std::vector<uint8_t> expected = bytesOf(s);
  auto* expectedState = reinterpret_cast<VisualPluginState*>(expected.data());
  // A value-initialised block supplies the all-zero bytes expected when no address was sent.
  std::memcpy(&expectedState->trackInfo, c.withTrack ? track.bytes : TrackInfoBlock{}.bytes, sizeof track);
  std::memcpy(&expectedState->streamInfo, c.withStream ? stream.bytes : StreamInfoBlock{}.bytes, sizeof stream);
  expectedState->playing = c.playingAfter;

  VisualMessageBlock block{};
  block.u.playMessage.trackInfo = c.withTrack ? &track : nullptr;
  block.u.playMessage.streamInfo = c.withStream ? &stream : nullptr;
  EXPECT_EQ(host_.send(c.message, &block), noErr);

  const std::vector<uint8_t> after = bytesOf(s);
  // ASSERT stops at the first differing byte instead of reporting every one.
  for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], expected[i]) << "record byte " << i;
  EXPECT_TRUE(host_.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Messages, TrackTest, ::testing::ValuesIn(kTrackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On ILP32 the two addresses are read at offsets 0 and 4 of the block.
TEST_F(HandlerTest, PlayReadsTheAddressesAtTheirOffsets) {
  // With 8-byte addresses the two fields do not sit at offsets 0 and 4, so the test has nothing to
  // check.
  if (!kIlp32) GTEST_SKIP() << "the literal offsets hold with 32-bit addresses";
  TrackInfoBlock track{};
  track.bytes[0] = 0x42;
  StreamInfoBlock stream{};
  // A byte far into the stream block shows the whole block is copied, not only its start.
  stream.bytes[771] = 0x24;
  // The block is written as raw bytes so the two addresses sit exactly at literal offsets 0 and 4,
  // whatever the struct declares.
  std::vector<uint8_t> raw(64, 0);
  const TrackInfoBlock* trackAddress = &track;
  const StreamInfoBlock* streamAddress = &stream;
  std::memcpy(raw.data() + 0, &trackAddress, 4);
  std::memcpy(raw.data() + 4, &streamAddress, 4);
  EXPECT_EQ(host_.send(kVisualPluginPlayMessage, reinterpret_cast<VisualMessageBlock*>(raw.data())), noErr);
  EXPECT_EQ(state()->trackInfo.bytes[0], 0x42);
  EXPECT_EQ(state()->streamInfo.bytes[771], 0x24);
}

// ---- Notices that set or keep state --------------------------------------------------------

struct NoticeCase {
  const char* name;
  OSType message;
  bool setsPlaying;
};

// Only Unpause sets playing to 1; the other notices leave the record exactly as it was.
const NoticeCase kNotices[] = {
    {"Unpause", kVisualPluginUnpauseMessage, true},
    {"Enable", kVisualPluginEnableMessage, false},
    {"Disable", kVisualPluginDisableMessage, false},
    {"SetPosition", kVisualPluginSetPositionMessage, false},
};

class NoticeTest : public HandlerTest, public ::testing::WithParamInterface<NoticeCase> {};

// Nothing but `playing` may change, and nothing is asked of the host (nothing drawn).
TEST_P(NoticeTest, AnswersZeroAndChangesOnlyWhatItShould) {
  const NoticeCase& c = GetParam();
  // Filling the track copy with 0x19 makes a notice that cleared or rewrote it visible.
  std::memset(&state()->trackInfo, 0x19, sizeof state()->trackInfo);
  std::vector<uint8_t> expected = bytesOf(state());
  if (c.setsPlaying) reinterpret_cast<VisualPluginState*>(expected.data())->playing = 1;
  VisualMessageBlock block{};
  // Every block byte set to 0x6B must come back unchanged, since the notices only read their
  // block.
  std::memset(&block, 0x6B, sizeof block);
  const VisualMessageBlock blockBefore = block;

  EXPECT_EQ(host_.send(c.message, &block), noErr);

  EXPECT_EQ(bytesOf(state()), expected);
  EXPECT_EQ(std::memcmp(&block, &blockBefore, sizeof block), 0);
  EXPECT_TRUE(host_.calls().empty());
  // The notices read no block, so they need none.
  EXPECT_EQ(host_.send(c.message, nullptr), noErr);
}

INSTANTIATE_TEST_SUITE_P(Messages, NoticeTest, ::testing::ValuesIn(kNotices),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Bad input ------------------------------------------------------------------------------

struct CodeCase {
  const char* name;
  OSType message;
};

// Near misses of real codes: wrong case, a missing trailing space, a last byte off by one, a
// host-call selector, zero and all bits set.
const CodeCase kUnknownCodes[] = {
    {"xyzw", LUMETRA_FOURCC('x', 'y', 'z', 'w')},
    {"UpperCaseInit", LUMETRA_FOURCC('I', 'N', 'I', 'T')},
    {"UpperCasePlay", LUMETRA_FOURCC('V', 'P', 'L', 'Y')},
    {"EnableWithoutTheSpace", LUMETRA_FOURCC('v', 'o', 'n', 0)},
    {"CleanupOneByteOff", LUMETRA_FOURCC('c', 'l', 'r', '!')},
    {"HostCallSelector", kPlayerRegisterVisualPluginMessage},
    {"Zero", 0},
    {"AllBits", 0xFFFFFFFFu},
};

class UnknownCodeTest : public HandlerTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(UnknownCodeTest, AnswersMinus4AndChangesNothing) {
  const CodeCase& c = GetParam();
  const std::vector<uint8_t> before = bytesOf(state());
  const long ptrs = LumetraLivePtrCount();
  VisualMessageBlock block{};
  std::memset(&block, 0x6B, sizeof block);
  const VisualMessageBlock blockBefore = block;

  // Unknown codes answer unimpErr even with a null block and a null reference value, so the code
  // is matched before either is checked for paramErr.
  EXPECT_EQ(host_.send(c.message, &block), unimpErr);
  EXPECT_EQ(host_.send(c.message, nullptr), unimpErr);
  EXPECT_EQ(host_.sendWithRefCon(c.message, nullptr, nullptr), unimpErr);

  EXPECT_EQ(bytesOf(state()), before);
  EXPECT_EQ(std::memcmp(&block, &blockBefore, sizeof block), 0);
  EXPECT_EQ(LumetraLivePtrCount(), ptrs);
  EXPECT_TRUE(host_.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, UnknownCodeTest, ::testing::ValuesIn(kUnknownCodes),
                         [](const auto& info) { return std::string(info.param.name); });

// Messages that read their block, sent without one.
const CodeCase kBlockReaders[] = {
    {"show", kVisualPluginShowWindowMessage},  {"swin", kVisualPluginSetWindowMessage},
    {"vrnd", kVisualPluginRenderMessage},      {"vply", kVisualPluginPlayMessage},
    {"ctrk", kVisualPluginChangeTrackMessage}, {"vevt", kVisualPluginEventMessage},
};

class NullBlockTest : public HandlerTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(NullBlockTest, AnswersParamErrAndChangesNothing) {
  std::memset(&state()->trackInfo, 0x19, sizeof state()->trackInfo);
  const std::vector<uint8_t> before = bytesOf(state());
  const long ptrs = LumetraLivePtrCount();
  // The reference value is the live record here, so paramErr comes from the missing block alone.
  EXPECT_EQ(host_.send(GetParam().message, nullptr), paramErr);
  EXPECT_EQ(bytesOf(state()), before);
  EXPECT_EQ(LumetraLivePtrCount(), ptrs);
  EXPECT_TRUE(host_.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Messages, NullBlockTest, ::testing::ValuesIn(kBlockReaders),
                         [](const auto& info) { return std::string(info.param.name); });

// Every message that works on the instance, sent with a null reference value (with a block).
const CodeCase kInstanceMessages[] = {
    {"vply", kVisualPluginPlayMessage},      {"ctrk", kVisualPluginChangeTrackMessage},
    {"vunp", kVisualPluginUnpauseMessage},   {"show", kVisualPluginShowWindowMessage},
    {"swin", kVisualPluginSetWindowMessage}, {"hide", kVisualPluginHideWindowMessage},
    {"vrnd", kVisualPluginRenderMessage},    {"vupd", kVisualPluginUpdateMessage},
    {"vstp", kVisualPluginStopMessage},      {"vpau", kVisualPluginPauseMessage},
    {"null", kVisualPluginIdleMessage},
};

class NullRefConTest : public HandlerTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(NullRefConTest, AnswersParamErr) {
  const long ptrs = LumetraLivePtrCount();
  TrackInfoBlock track{};
  VisualMessageBlock block{};
  // Setting a track address gives the play messages something valid to read; every other field of
  // the block stays zero.
  block.u.playMessage.trackInfo = &track;  // a block every one of them could read
  const VisualMessageBlock blockBefore = block;
  // A null reference value answers paramErr whether or not a block comes with it, and the block is
  // left untouched.
  EXPECT_EQ(host_.sendWithRefCon(GetParam().message, &block, nullptr), paramErr);
  EXPECT_EQ(host_.sendWithRefCon(GetParam().message, nullptr, nullptr), paramErr);
  EXPECT_EQ(std::memcmp(&block, &blockBefore, sizeof block), 0);
  EXPECT_EQ(LumetraLivePtrCount(), ptrs);
  EXPECT_TRUE(host_.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Messages, NullRefConTest, ::testing::ValuesIn(kInstanceMessages),
                         [](const auto& info) { return std::string(info.param.name); });

// The notices that never touch the instance answer as always, whatever the reference value.
TEST_F(HandlerTest, NoticesWithoutInstanceAnswerZero) {
  // Enable, disable and set position answer noErr even with a null reference value, with or
  // without a block.
  for (OSType message : {kVisualPluginEnableMessage, kVisualPluginDisableMessage, kVisualPluginSetPositionMessage}) {
    VisualMessageBlock block{};
    EXPECT_EQ(host_.sendWithRefCon(message, &block, nullptr), noErr);
    EXPECT_EQ(host_.sendWithRefCon(message, nullptr, nullptr), noErr);
  }
  EXPECT_TRUE(host_.calls().empty());
}

}  // namespace
}  // namespace lumetra::test
