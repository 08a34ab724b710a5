// The interface file format: what parses, what is refused, and that refusing leaks nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform.h"
#include "tempbundle.h"

namespace {

using lumetra::test::kTestInfo;
using lumetra::test::TempBundle;

// A well-formed file with one window, "Main", holding a check box and a button. Control lines read
// as signature, number, title, then top, left, bottom and right, as the read-back test shows: "10
// 10 30 190" comes back as top 10, left 10, bottom 30, right 190. The last broken row appends a
// bad window to this text.
const std::string kGoodNib =
    "nib 1\n"
    "window \"Main\"\n"
    "  title \"A window\"\n"
    "  size 200 100\n"
    "  checkbox 'cbox' 3 \"First\" 10 10 30 190\n"
    "  button 'bttn' 5 \"Done\" 70 120 90 190\n"
    "end\n";

// Each test gets a freshly written bundle, registered and looked up by identifier before the test
// body runs. open() writes and opens a nib into the shared nib member, which TearDown disposes.
struct NibFixture : ::testing::Test {
  void SetUp() override {
    bundle.writeInfo(kTestInfo);
    // ASSERT in SetUp ends the test here, so no test body runs against an unregistered bundle.
    ASSERT_EQ(LumetraRegisterBundle(bundle.path().c_str()), noErr);
    // The identifier looked up has to be the one the Info written above registers, or the
    // reference stays null and the ASSERT stops the test.
    ref = CFBundleGetBundleWithIdentifier(CFSTR("Lumetra Test.bundle"));
    ASSERT_NE(ref, nullptr);
    // Made now, so that block counts and failing allocations later leave the names out.
    CFSTR("Test");
    CFSTR("Main");
  }
  // Opens Resources/<name>.nib holding text; the status, with the reference in nib.
  OSStatus open(const std::string& text, const char* name = "Test") {
    // The file is written on every call, so one test can open several texts in turn under the same
    // name.
    bundle.writeNib(name, text);
    // The name is made from a run-time C string rather than a literal. Because "Test" was already
    // made in SetUp, this call allocates nothing new and block counts taken before it stay exact.
    return CreateNibReferenceWithCFBundle(ref, __CFStringMakeConstantString(name), &nib);
  }
  // Runs after every test, including the broken-file rows where nib is left null. Tests that
  // dispose the reference themselves set nib to null first, so it is not disposed twice.
  void TearDown() override { DisposeNibReference(nib); }

  TempBundle bundle;
  CFBundleRef ref = nullptr;
  IBNibRef nib = nullptr;
};

// Each row breaks one rule of the format.
struct BrokenNib {
  // Gives the test instance its name and is all that PrintTo shows.
  const char* name;
  // A std::string rather than a C string, so rows can hold an embedded NUL byte and be built by
  // concatenation.
  std::string text;
};

// Read together with the limits test, the bounds are: size from 1 to 4096 (4097 is refused), a
// title of at most 127 bytes (128 is refused), and a window name of 1 to 63 bytes (64 is refused).
// A signature is exactly four bytes in single quotes. Numbers must fit in a signed 32-bit value. A
// frame must fit the window's size even when the size line comes after the control.
const std::vector<BrokenNib> kBrokenNibs = {
    {"Empty", ""},
    {"OnlyComments", "# nothing here\n\n"},
    {"NoHeader", "window \"Main\"\n size 10 10\nend\n"},
    {"WrongVersion", "nib 2\n"},
    {"HeaderWithExtra", "nib 1 2\n"},
    {"HeaderTwice", "nib 1\nnib 1\n"},
    {"UnclosedWindow", "nib 1\nwindow \"Main\"\n size 10 10\n"},
    {"EndOutsideWindow", "nib 1\nend\n"},
    {"TitleOutsideWindow", "nib 1\ntitle \"x\"\n"},
    {"NestedWindow", "nib 1\nwindow \"A\"\n size 10 10\nwindow \"B\"\n"},
    {"NoSize", "nib 1\nwindow \"Main\"\nend\n"},
    {"SizeTwice", "nib 1\nwindow \"Main\"\n size 10 10\n size 10 10\nend\n"},
    {"SizeZero", "nib 1\nwindow \"Main\"\n size 0 10\nend\n"},
    {"SizeTooLarge", "nib 1\nwindow \"Main\"\n size 4097 10\nend\n"},
    {"SizeNegative", "nib 1\nwindow \"Main\"\n size -5 10\nend\n"},
    {"SizeHuge", "nib 1\nwindow \"Main\"\n size 99999999999999999999 10\nend\n"},
    {"SizeNotANumber", "nib 1\nwindow \"Main\"\n size 1x 10\nend\n"},
    {"SizeMissingHeight", "nib 1\nwindow \"Main\"\n size 10\nend\n"},
    {"TitleTwice", "nib 1\nwindow \"Main\"\n title \"a\"\n title \"b\"\n size 10 10\nend\n"},
    {"TitleNotQuoted", "nib 1\nwindow \"Main\"\n title word\n size 10 10\nend\n"},
    {"TitleTooLong", "nib 1\nwindow \"Main\"\n title \"" + std::string(128, 't') + "\"\n size 10 10\nend\n"},
    {"UnterminatedString", "nib 1\nwindow \"Main\n size 10 10\nend\n"},
    {"StringTouchingWord", "nib 1\nwindow \"Main\"x\n size 10 10\nend\n"},
    {"EmptyWindowName", "nib 1\nwindow \"\"\n size 10 10\nend\n"},
    {"WindowNameTooLong", "nib 1\nwindow \"" + std::string(64, 'n') + "\"\n size 10 10\nend\n"},
    {"DuplicateWindowName", "nib 1\nwindow \"A\"\n size 10 10\nend\nwindow \"A\"\n size 10 10\nend\n"},
    {"ControlCharacterInTitle",
     "nib 1\nwindow \"Main\"\n title \"a\x01"
     "b\"\n size 10 10\nend\n"},
    {"NulByte", "nib 1\nwindow \"Main\"\n size 10 10\n" + std::string(1, '\0') + "end\n"},
    {"UnknownStatement", "nib 1\nwindow \"Main\"\n size 10 10\n slider 'cbox' 1 \"s\" 0 0 5 5\nend\n"},
    {"ControlMissingFrame", "nib 1\nwindow \"Main\"\n size 10 10\n checkbox 'cbox' 1 \"c\" 0 0 5\nend\n"},
    {"ControlExtraToken", "nib 1\nwindow \"Main\"\n size 10 10\n checkbox 'cbox' 1 \"c\" 0 0 5 5 6\nend\n"},
    {"SignatureTooShort", "nib 1\nwindow \"Main\"\n size 10 10\n checkbox 'cbx' 1 \"c\" 0 0 5 5\nend\n"},
    {"SignatureTooLong", "nib 1\nwindow \"Main\"\n size 10 10\n checkbox 'cboxx' 1 \"c\" 0 0 5 5\nend\n"},
    {"SignatureNotAscii", "nib 1\nwindow \"Main\"\n size 10 10\n checkbox 'cb\xC3\xA9' 1 \"c\" 0 0 5 5\nend\n"},
    {"SignatureInDoubleQuotes", "nib 1\nwindow \"Main\"\n size 10 10\n checkbox \"cbox\" 1 \"c\" 0 0 5 5\nend\n"},
    {"NumberBeyond32Bits", "nib 1\nwindow \"Main\"\n size 10 10\n checkbox 'cbox' 2147483648 \"c\" 0 0 5 5\nend\n"},
    {"NumberOnlyMinus", "nib 1\nwindow \"Main\"\n size 10 10\n checkbox 'cbox' - \"c\" 0 0 5 5\nend\n"},
    {"FrameEmpty", "nib 1\nwindow \"Main\"\n size 10 10\n checkbox 'cbox' 1 \"c\" 5 0 5 5\nend\n"},
    {"FrameInverted", "nib 1\nwindow \"Main\"\n size 10 10\n checkbox 'cbox' 1 \"c\" 0 5 5 0\nend\n"},
    {"FrameNegative", "nib 1\nwindow \"Main\"\n size 10 10\n checkbox 'cbox' 1 \"c\" -1 0 5 5\nend\n"},
    {"FrameOutsideWindow", "nib 1\nwindow \"Main\"\n size 10 10\n checkbox 'cbox' 1 \"c\" 0 0 11 5\nend\n"},
    {"FrameOutsideLaterSize", "nib 1\nwindow \"Main\"\n checkbox 'cbox' 1 \"c\" 0 0 5 50\n size 10 10\nend\n"},
    {"DuplicateControlID",
     "nib 1\nwindow \"Main\"\n size 10 10\n checkbox 'cbox' 1 \"a\" 0 0 5 5\n button 'cbox' 1 \"b\" 5 5 9 9\nend\n"},
    {"TooManyTokens", "nib 1\nwindow \"Main\"\n size 10 10 1 2 3 4 5 6 7 8 9 10 11\nend\n"},
    {"LineTooLong", "nib 1\nwindow \"Main\"\n size 10 10" + std::string(520, ' ') + "\nend\n"},
    {"BrokenAfterGoodWindow", kGoodNib + "window \"Second\"\n size 10 10\n bogus\nend\n"},
};

// Found by argument-dependent lookup, so gtest prints a row by its name instead of dumping the
// struct's bytes, NULs included.
void PrintTo(const BrokenNib& row, std::ostream* out) { *out << row.name; }

// Deriving from the fixture gives every row its own freshly registered bundle.
class BrokenNibTest : public NibFixture, public ::testing::WithParamInterface<BrokenNib> {};

TEST_P(BrokenNibTest, IsRefusedAndLeavesNothingBehind) {
  // Counted after SetUp, so the bundle record and the pre-made strings are already included. Only
  // what the failed open leaves behind can change the count.
  long blocksBefore = LumetraLiveToolkitBlockCount();
  nib = reinterpret_cast<IBNibRef>(this);  // must be overwritten with null
  // Every row expects the same nibMalformedErr; the kind of rule broken does not choose the
  // status.
  EXPECT_EQ(open(GetParam().text), nibMalformedErr);
  EXPECT_EQ(nib, nullptr);
  // Equal counts mean any partial reference, window or control built before the bad line was
  // reached has been freed.
  EXPECT_EQ(LumetraLiveToolkitBlockCount(), blocksBefore);
}

// The row's name becomes the instance's name, for example Table/BrokenNibTest.SizeZero, so names
// must stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(Table, BrokenNibTest, ::testing::ValuesIn(kBrokenNibs),
                         [](const auto& info) { return std::string(info.param.name); });

// One past each limit. The limits test accepts 32 controls; here 33 buttons and 17 windows are
// refused.
TEST_F(NibFixture, TooManyControlsOrWindowsAreRefused) {
  std::string controls = "nib 1\nwindow \"Main\"\n size 400 400\n";
  // Numbers 0 to 32 are all distinct, and each 1-by-1 frame fits the 400-by-400 window, so the
  // count is the only rule broken.
  for (int k = 0; k < 33; ++k) controls += " button 'bttn' " + std::to_string(k) + " \"b\" 0 0 1 1\n";
  EXPECT_EQ(open(controls + "end\n"), nibMalformedErr);

  std::string windows = "nib 1\n";
  // Names W0 to W16 are distinct, so neither a duplicate nor a bad window can cause the refusal.
  for (int k = 0; k < 17; ++k) windows += "window \"W" + std::to_string(k) + "\"\n size 10 10\nend\n";
  EXPECT_EQ(open(windows), nibMalformedErr);
}

TEST_F(NibFixture, AFileLongerThanTheLimitIsRefused) {
  // The loop stops at the first size above 65536 bytes. Only comment lines are added, so length is
  // the only rule broken.
  std::string text = "nib 1\n";
  while (text.size() <= 65536) text += "# padding padding padding padding padding padding\n";
  EXPECT_EQ(open(text), nibMalformedErr);
}

// Packs every accepted extreme into one file. It uses CRLF and tab separators, comments after
// tokens, a 63-byte name and a 127-byte title. It also has size 4096, the lowest 32-bit number, an
// empty control title, a frame as large as the window, 32 controls and no final newline.
TEST_F(NibFixture, TheLimitsThemselvesAreAccepted) {
  // The '#' after the closing quote starts a trailing comment, and the "\r" before the newline is
  // accepted as part of the line ending.
  std::string text = "nib 1\r\n# comment\n\twindow\t\"" + std::string(63, 'n') + "\" # trailing comment\r\n";
  text += " title \"" + std::string(127, 't') + "\"\n size 4096 4096\n";
  // Inside single quotes, a space and '#' are signature bytes, not a separator or a comment. An
  // empty control title is allowed, unlike an empty window name.
  text += " checkbox 'a #b' -2147483648 \"\" 0 0 4096 4096\n";
  // k runs from 1 to 31, giving 31 buttons; with the check box that makes 32 controls, one fewer
  // than the 33 refused above.
  for (int k = 1; k < 32; ++k) text += " button 'bttn' " + std::to_string(k) + " \"b\" 0 0 1 1\n";
  text += "end";  // no final newline
  ASSERT_EQ(open(text), noErr);
  WindowRef window = nullptr;
  // The name is built at run time. Equal text gives the same string object, so the lookup finds
  // the 63-byte window.
  ASSERT_EQ(CreateWindowFromNib(nib, __CFStringMakeConstantString(std::string(63, 'n').c_str()), &window), noErr);
  ShowWindow(window);
  LumetraWindowInfo info = {};
  ASSERT_EQ(LumetraGetVisibleWindow(0, &info), noErr);
  EXPECT_EQ(std::string(info.title), std::string(127, 't'));
  EXPECT_EQ(info.width, 4096);
  // The count is compared with 32u because controlCount is unsigned.
  EXPECT_EQ(info.controlCount, 32u);
  LumetraControlInfo first = {};
  // Index 0 is the first control written in the file, the check box.
  ASSERT_EQ(LumetraGetWindowControl(window, 0, &first), noErr);
  // The signature's four bytes are packed in the order written, space and '#' included.
  EXPECT_EQ(first.id.signature, LUMETRA_FOURCC('a', ' ', '#', 'b'));
  EXPECT_EQ(first.id.id, INT32_MIN);
  EXPECT_EQ(first.frame.bottom, 4096);
}

TEST_F(NibFixture, AGoodFileGivesItsWindowsAsWritten) {
  ASSERT_EQ(open(kGoodNib), noErr);
  ASSERT_NE(nib, nullptr);
  WindowRef window = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Main"), &window), noErr);
  ShowWindow(window);
  LumetraWindowInfo info = {};
  ASSERT_EQ(LumetraGetVisibleWindow(0, &info), noErr);
  EXPECT_EQ(std::string(info.title), "A window");
  EXPECT_EQ(info.width, 200);
  EXPECT_EQ(info.height, 100);
  // ASSERT rather than EXPECT, so the control reads below do not run if the count is wrong.
  ASSERT_EQ(info.controlCount, 2u);

  LumetraControlInfo box = {};
  ASSERT_EQ(LumetraGetWindowControl(window, 0, &box), noErr);
  EXPECT_EQ(box.kind, static_cast<UInt32>(kLumetraCheckBoxControl));
  EXPECT_EQ(box.id.signature, LUMETRA_FOURCC('c', 'b', 'o', 'x'));
  EXPECT_EQ(box.id.id, 3);
  EXPECT_EQ(std::string(box.title), "First");
  EXPECT_EQ(box.frame.top, 10);
  EXPECT_EQ(box.frame.left, 10);
  EXPECT_EQ(box.frame.bottom, 30);
  EXPECT_EQ(box.frame.right, 190);
  // A control starts with value 0 when the file gives none.
  EXPECT_EQ(box.value, 0);

  LumetraControlInfo button = {};
  ASSERT_EQ(LumetraGetWindowControl(window, 1, &button), noErr);
  EXPECT_EQ(button.kind, static_cast<UInt32>(kLumetraButtonControl));
  EXPECT_EQ(button.id.signature, LUMETRA_FOURCC('b', 't', 't', 'n'));
  EXPECT_EQ(std::string(button.title), "Done");
  // Index 2 is one past the last of the two controls, which is paramErr rather than a read of a
  // missing entry.
  EXPECT_EQ(LumetraGetWindowControl(window, 2, &button), paramErr);
}

// Shows that a file that cannot be read gets its own status, separate from a malformed file and
// from a bad argument.
TEST_F(NibFixture, ReadingErrorsAreTheirOwnStatuses) {
  EXPECT_EQ(CreateNibReferenceWithCFBundle(ref, CFSTR("Absent"), &nib), nibFileNotFoundErr);
  EXPECT_EQ(nib, nullptr);

  // A directory with the nib's name is treated like a missing file.
  std::filesystem::create_directory(bundle.root() / "Contents" / "Resources" / "Folder.nib");
  EXPECT_EQ(CreateNibReferenceWithCFBundle(ref, CFSTR("Folder"), &nib), nibFileNotFoundErr);

  // Names that would leave the Resources folder are not file names at all.
  TempBundle::write(bundle.root() / "Contents" / "Outside.nib", kGoodNib);
  // Outside.nib really exists one level above Resources, so paramErr here shows the name itself is
  // refused rather than simply not found.
  EXPECT_EQ(CreateNibReferenceWithCFBundle(ref, CFSTR("../Outside"), &nib), paramErr);
  EXPECT_EQ(CreateNibReferenceWithCFBundle(ref, CFSTR(".."), &nib), paramErr);
  EXPECT_EQ(CreateNibReferenceWithCFBundle(ref, CFSTR(""), &nib), paramErr);
  EXPECT_EQ(CreateNibReferenceWithCFBundle(nullptr, CFSTR("Test"), &nib), paramErr);
  EXPECT_EQ(CreateNibReferenceWithCFBundle(ref, nullptr, &nib), paramErr);
  // With no place to write the reference, the call is refused before any work is done; nib is
  // untouched by this call.
  EXPECT_EQ(CreateNibReferenceWithCFBundle(ref, CFSTR("Test"), nullptr), paramErr);
  // After every failing call above, nib is still null; nothing wrote a reference into it.
  EXPECT_EQ(nib, nullptr);
}

// The name lookup is case-sensitive: "main" does not find "Main".
TEST_F(NibFixture, AWindowNameNotInTheFileIsObjectNotFound) {
  ASSERT_EQ(open(kGoodNib), noErr);
  // A non-null starting value, so the check below proves the failed call wrote null.
  WindowRef window = reinterpret_cast<WindowRef>(this);
  EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("main"), &window), nibObjectNotFoundErr);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(CreateWindowFromNib(nib, nullptr, &window), paramErr);
  EXPECT_EQ(CreateWindowFromNib(nullptr, CFSTR("Main"), &window), paramErr);
  EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("Main"), nullptr), paramErr);
  // None of the failing calls left a window behind.
  EXPECT_EQ(LumetraCountWindows(), 0u);
}

TEST_F(NibFixture, DisposingTheReferenceFreesItAndKeepsItsWindows) {
  long blocksBefore = LumetraLiveToolkitBlockCount();
  ASSERT_EQ(open(kGoodNib), noErr);
  // Disposing the reference alone brings the count back to the start, so the reference holds
  // everything that open made.
  DisposeNibReference(nib);
  nib = nullptr;
  EXPECT_EQ(LumetraLiveToolkitBlockCount(), blocksBefore);

  ASSERT_EQ(open(kGoodNib), noErr);
  WindowRef window = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Main"), &window), noErr);
  // The window outlives the reference it came from: its controls can still be looked up and
  // clicked.
  DisposeNibReference(nib);
  nib = nullptr;
  const ControlID boxID = {LUMETRA_FOURCC('c', 'b', 'o', 'x'), 3};
  ControlRef box = nullptr;
  ASSERT_EQ(GetControlByID(window, &boxID, &box), noErr);
  ShowWindow(window);
  // No handler is installed, so the click is not handled, yet the check box still flips from 0 to
  // 1.
  EXPECT_EQ(LumetraClickControl(box), eventNotHandledErr);
  EXPECT_EQ(GetControlValue(box), 1);
  DisposeWindow(window);
  // After the window is disposed too, nothing made in this test remains.
  EXPECT_EQ(LumetraLiveToolkitBlockCount(), blocksBefore);
}

// Every allocation on the way can fail; each failure answers memFullErr and leaks nothing.
TEST_F(NibFixture, EveryRefusedAllocationIsMemFullWithoutLeaks) {
  // Written once before the loops, so every attempt reads the same file.
  bundle.writeNib("Test", kGoodNib);
  long blocksBefore = LumetraLiveToolkitBlockCount();
  int failures = 0;
  // Refuses the n-th allocation, for n = 1, 2, and so on. Once n is past the number of allocations
  // the call needs, nothing is refused, the call succeeds and the loop ends with nib holding a
  // reference.
  for (long n = 1;; ++n) {
    LumetraFailNthAllocation(n);
    OSStatus status = CreateNibReferenceWithCFBundle(ref, CFSTR("Test"), &nib);
    // Reset to 0 straight after the call, so the test's own checks and cleanup are never refused.
    LumetraFailNthAllocation(0);
    if (status == noErr) break;
    ASSERT_EQ(status, memFullErr) << "allocation " << n;
    EXPECT_EQ(nib, nullptr);
    EXPECT_EQ(LumetraLiveToolkitBlockCount(), blocksBefore) << "allocation " << n;
    ++failures;
    // Ends the test if the call never succeeds, instead of looping forever.
    ASSERT_LT(n, 100);
  }
  EXPECT_GE(failures, 3);  // the file buffer, the reference, its window

  // Uses the reference the first loop left in nib.
  for (long n = 1;; ++n) {
    WindowRef window = nullptr;
    LumetraFailNthAllocation(n);
    OSStatus status = CreateWindowFromNib(nib, CFSTR("Main"), &window);
    LumetraFailNthAllocation(0);
    if (status == noErr) break;
    ASSERT_EQ(status, memFullErr) << "allocation " << n;
    EXPECT_EQ(window, nullptr);
    // A refused window leaves no entry in the window list.
    EXPECT_EQ(LumetraCountWindows(), 0u);
    ASSERT_LT(n, 100);
  }
  // Only the attempt that succeeded produced a window.
  EXPECT_EQ(LumetraCountWindows(), 1u);
}

}  // namespace
