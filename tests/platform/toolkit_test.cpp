// The toolkit: constant strings, bundle registration, controls, clicks, events and the beep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform.h"
#include "tempbundle.h"

namespace {

using lumetra::test::kTestInfo;
using lumetra::test::TempBundle;

// The signature shared by every check box in the window fixture.
constexpr OSType kBox = LUMETRA_FOURCC('c', 'b', 'o', 'x');

// ---- Constant strings

TEST(ConstantString, TheSameTextGivesTheSameObject) {
  std::string copy = "Lumetra Visualizer.bundle";  // another buffer, the same text
  CFStringRef first = CFSTR("Lumetra Visualizer.bundle");
  ASSERT_NE(first, nullptr);
  // Counted after the first object exists. Asking again through another buffer allocates nothing,
  // so strings are kept by their text, not by their address.
  long blocks = LumetraLiveToolkitBlockCount();
  EXPECT_EQ(__CFStringMakeConstantString(copy.c_str()), first);
  EXPECT_EQ(LumetraLiveToolkitBlockCount(), blocks);
  EXPECT_STREQ(LumetraStringText(first), "Lumetra Visualizer.bundle");
}

// Matching is exact: a shorter prefix or a different case gives a different object. Null in gives
// null, and the text of null reads as "".
TEST(ConstantString, DifferentTextsGiveDifferentObjects) {
  CFStringRef a = CFSTR("SettingsDialog");
  EXPECT_NE(CFSTR("SettingsDialo"), a);
  EXPECT_NE(CFSTR("settingsdialog"), a);
  EXPECT_NE(CFSTR(""), a);
  EXPECT_EQ(CFSTR(""), CFSTR(""));
  EXPECT_EQ(__CFStringMakeConstantString(nullptr), nullptr);
  EXPECT_STREQ(LumetraStringText(nullptr), "");
}

// Refusing the first allocation makes CFSTR give null. Nothing is recorded for the failed text, so
// the next call makes it and the one after returns that same object. This relies on "fresh text"
// not being made earlier in the process.
TEST(ConstantString, ARefusedAllocationGivesNullAndALaterCallSucceeds) {
  LumetraFailNthAllocation(1);
  EXPECT_EQ(CFSTR("fresh text"), nullptr);
  CFStringRef made = CFSTR("fresh text");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(CFSTR("fresh text"), made);
}

// ---- Bundles and their Info

struct InfoCase {
  const char* name;
  std::string info;  // the whole file
  OSStatus expected;
  // The expected values are checked only for noErr rows. NoVersion relies on these defaults,
  // expecting "LumetraTest" and an empty version.
  const char* executable = "LumetraTest";  // what LumetraGetBundleInfo reads back on noErr
  const char* version = "";
};

// Read together, the rows show the rules. identifier and executable are required and version is
// optional. Values are trimmed of spaces, tabs and "\r", and comments and unknown keys are
// ignored. Each line needs '=' and a non-empty key and value, no key may repeat, and a value may
// hold at most 255 bytes. The executable may hold a space but not a path.
const std::vector<InfoCase> kInfoCases = {
    {"Plain", std::string(kTestInfo), noErr, "LumetraTest", "1.0.0"},
    {"SpacesCommentsAndUnknownKeys",
     "# made by the build\n\n  identifier\t=   Lumetra Test.bundle  \r\nexecutable=Lumetra Test \t\nlicense = none\n"
     "version=\t2 beta\n",
     noErr, "Lumetra Test", "2 beta"},
    {"NoVersion", "identifier = Lumetra Test.bundle\nexecutable = LumetraTest", noErr},
    {"Empty", "", bundleInfoMalformedErr},
    {"NoIdentifier", "executable = LumetraTest\nversion = 1\n", bundleInfoMalformedErr},
    {"NoExecutable", "identifier = Lumetra Test.bundle\n", bundleInfoMalformedErr},
    {"LineWithoutEquals", "identifier = Lumetra Test.bundle\nexecutable LumetraTest\n", bundleInfoMalformedErr},
    {"EmptyValue", "identifier =\nexecutable = LumetraTest\n", bundleInfoMalformedErr},
    {"EmptyKey", "= x\nidentifier = Lumetra Test.bundle\nexecutable = LumetraTest\n", bundleInfoMalformedErr},
    {"IdentifierTwice", "identifier = A\nidentifier = B\nexecutable = LumetraTest\n", bundleInfoMalformedErr},
    {"ValueTooLong", "identifier = " + std::string(256, 'i') + "\nexecutable = LumetraTest\n", bundleInfoMalformedErr},
    {"ExecutableIsAPath", "identifier = Lumetra Test.bundle\nexecutable = ../../elsewhere\n", bundleInfoMalformedErr},
    {"ControlCharacter", "identifier = Lumetra\x01Test.bundle\nexecutable = LumetraTest\n", bundleInfoMalformedErr},
    {"NulByte", std::string("identifier = Lumetra Test.bundle") + '\0' + "\nexecutable = LumetraTest\n",
     bundleInfoMalformedErr},
    {"FileTooLong", std::string(kTestInfo) + std::string(4096, '#'), bundleInfoMalformedErr},
};

void PrintTo(const InfoCase& row, std::ostream* out) { *out << row.name; }

// No fixture: each row writes its own bundle from the row's text.
class InfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoTest, RegistersOrRefusesWithoutLeaks) {
  TempBundle bundle;
  bundle.writeInfo(GetParam().info);
  // Made before counting, so keeping this string is not counted as a leak.
  CFStringRef id = CFSTR("Lumetra Test.bundle");
  long blocksBefore = LumetraLiveToolkitBlockCount();
  EXPECT_EQ(LumetraRegisterBundle(bundle.path().c_str()), GetParam().expected);
  CFBundleRef found = CFBundleGetBundleWithIdentifier(id);
  LumetraBundleInfo info{};
  // Sentinel text, so a refused read can be shown to leave the struct unwritten.
  std::strcpy(info.version, "untouched");
  // Asked by folder path, not by identifier.
  const OSStatus read = LumetraGetBundleInfo(bundle.path().c_str(), &info);
  if (GetParam().expected == noErr) {
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(LumetraBundlePath(found), bundle.path());
    // The host reads Info through the registration: the same parser, the same values.
    ASSERT_EQ(read, noErr);
    EXPECT_STREQ(info.identifier, "Lumetra Test.bundle");
    EXPECT_STREQ(info.executable, GetParam().executable);
    EXPECT_STREQ(info.version, GetParam().version);
  } else {
    // A refused registration leaves no record. Info is then not found by path either, even though
    // the Info file is on disk.
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(LumetraLiveToolkitBlockCount(), blocksBefore);
    EXPECT_EQ(read, bundleInfoNotFoundErr);
    EXPECT_STREQ(info.version, "untouched");
  }
  // Every row uses the same identifier, so registrations are cleared before the next row.
  LumetraUnregisterAllBundles();
}

INSTANTIATE_TEST_SUITE_P(Table, InfoTest, ::testing::ValuesIn(kInfoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder with no Info, a missing folder and an Info that is a directory all give not found. A
// null path, an empty path and a 5000-byte path are bad arguments.
TEST(Bundle, AMissingInfoOrFolderIsNotFound) {
  TempBundle bundle;
  EXPECT_EQ(LumetraRegisterBundle(bundle.path().c_str()), bundleInfoNotFoundErr);
  EXPECT_EQ(LumetraRegisterBundle((bundle.path() + "/absent").c_str()), bundleInfoNotFoundErr);
  std::filesystem::create_directory(bundle.root() / "Contents" / "Info");
  EXPECT_EQ(LumetraRegisterBundle(bundle.path().c_str()), bundleInfoNotFoundErr);
  EXPECT_EQ(LumetraRegisterBundle(nullptr), paramErr);
  EXPECT_EQ(LumetraRegisterBundle(""), paramErr);
  EXPECT_EQ(LumetraRegisterBundle(std::string(5000, 'p').c_str()), paramErr);
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(nullptr), nullptr);
}

TEST(Bundle, InfoIsAnsweredForTheFolderAsItsLatestRegistrationReadIt) {
  TempBundle first;
  TempBundle second;
  first.writeInfo(kTestInfo);
  second.writeInfo(kTestInfo);
  LumetraBundleInfo info{};
  EXPECT_EQ(LumetraGetBundleInfo(nullptr, &info), paramErr);
  EXPECT_EQ(LumetraGetBundleInfo(first.path().c_str(), nullptr), paramErr);
  // Before registration the folder's Info is not answered, even though it exists.
  EXPECT_EQ(LumetraGetBundleInfo(first.path().c_str(), &info), bundleInfoNotFoundErr);

  ASSERT_EQ(LumetraRegisterBundle(first.path().c_str()), noErr);
  ASSERT_EQ(LumetraGetBundleInfo(first.path().c_str(), &info), noErr);
  EXPECT_STREQ(info.executable, "LumetraTest");
  // The folder's Info changes between two loads: what it says now is what is answered, even
  // though the record of its old identifier still names the folder.
  first.writeInfo("identifier = Renamed.bundle\nexecutable = Other\n");
  // Registering again re-reads the file, so the answer follows the new text. The version is empty
  // because the new text has none.
  ASSERT_EQ(LumetraRegisterBundle(first.path().c_str()), noErr);
  ASSERT_EQ(LumetraGetBundleInfo(first.path().c_str(), &info), noErr);
  EXPECT_STREQ(info.identifier, "Renamed.bundle");
  EXPECT_STREQ(info.executable, "Other");
  EXPECT_STREQ(info.version, "");
  // The identifier moves to another folder, which answers with its own Info.
  second.writeInfo("identifier = Renamed.bundle\nexecutable = Moved\n");
  ASSERT_EQ(LumetraRegisterBundle(second.path().c_str()), noErr);
  ASSERT_EQ(LumetraGetBundleInfo(second.path().c_str(), &info), noErr);
  EXPECT_STREQ(info.executable, "Moved");
  LumetraUnregisterAllBundles();
  // Once the registrations are cleared, the folder is not found.
  EXPECT_EQ(LumetraGetBundleInfo(second.path().c_str(), &info), bundleInfoNotFoundErr);
}

TEST(Bundle, ARegisteredAgainIdentifierPointsAtTheNewFolder) {
  TempBundle first;
  TempBundle second;
  first.writeInfo(kTestInfo);
  second.writeInfo(kTestInfo);
  ASSERT_EQ(LumetraRegisterBundle(first.path().c_str()), noErr);
  CFBundleRef ref = CFBundleGetBundleWithIdentifier(CFSTR("Lumetra Test.bundle"));
  ASSERT_EQ(LumetraRegisterBundle(second.path().c_str()), noErr);
  // The same reference object comes back; the record now points at the second folder.
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("Lumetra Test.bundle")), ref);
  EXPECT_EQ(LumetraBundlePath(ref), second.path());
  // Lookup needs the whole identifier; a prefix finds nothing.
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("Lumetra Test")), nullptr);

  long blocks = LumetraLiveToolkitBlockCount();
  LumetraUnregisterAllBundles();
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("Lumetra Test.bundle")), nullptr);
  // Exactly one block is freed, so two registrations under one identifier share a single record.
  EXPECT_EQ(LumetraLiveToolkitBlockCount(), blocks - 1);
}

TEST(Bundle, EveryRefusedAllocationIsMemFullWithoutLeaks) {
  TempBundle bundle;
  bundle.writeInfo(kTestInfo);
  CFStringRef id = CFSTR("Lumetra Test.bundle");
  long blocksBefore = LumetraLiveToolkitBlockCount();
  // Registration is refused when either of its two allocations fails. A third try with nothing
  // refused then succeeds.
  for (long n = 1; n <= 2; ++n) {
    LumetraFailNthAllocation(n);
    EXPECT_EQ(LumetraRegisterBundle(bundle.path().c_str()), memFullErr) << "allocation " << n;
    LumetraFailNthAllocation(0);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(id), nullptr);
    EXPECT_EQ(LumetraLiveToolkitBlockCount(), blocksBefore);
  }
  EXPECT_EQ(LumetraRegisterBundle(bundle.path().c_str()), noErr);
}

// ---- A window with two check boxes and a button, shown

struct WindowFixture : ::testing::Test {
  // Main has two check boxes and a button. Other is hidden and has a check box with the same
  // signature and number as Main's first. The reference is disposed once both windows exist, which
  // the nib tests show leaves the windows intact.
  void SetUp() override {
    bundle.writeInfo(kTestInfo);
    bundle.writeNib("Test",
                    "nib 1\n"
                    "window \"Main\"\n"
                    "  title \"Main\"\n"
                    "  size 200 100\n"
                    "  checkbox 'cbox' 3 \"Three\" 10 10 30 190\n"
                    "  checkbox 'cbox' 4 \"Four\" 40 10 60 190\n"
                    "  button 'bttn' 5 \"Done\" 70 120 90 190\n"
                    "end\n"
                    "window \"Other\"\n"
                    "  size 50 50\n"
                    "  checkbox 'cbox' 3 \"Other three\" 10 10 30 40\n"
                    "end\n");
    ASSERT_EQ(LumetraRegisterBundle(bundle.path().c_str()), noErr);
    IBNibRef nib = nullptr;
    ASSERT_EQ(CreateNibReferenceWithCFBundle(CFBundleGetBundleWithIdentifier(CFSTR("Lumetra Test.bundle")),
                                             CFSTR("Test"), &nib),
              noErr);
    ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Main"), &window), noErr);
    ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Other"), &other), noErr);
    DisposeNibReference(nib);
    ASSERT_EQ(GetControlByID(window, &kThree, &three), noErr);
    ASSERT_EQ(GetControlByID(window, &kFour, &four), noErr);
    ASSERT_EQ(GetControlByID(window, &kDone, &done), noErr);
    // Only Main is shown; Other stays hidden.
    ShowWindow(window);
  }

  const ControlID kThree = {kBox, 3};
  const ControlID kFour = {kBox, 4};
  const ControlID kDone = {LUMETRA_FOURCC('b', 't', 't', 'n'), 5};
  TempBundle bundle;
  WindowRef window = nullptr;
  WindowRef other = nullptr;
  ControlRef three = nullptr;
  ControlRef four = nullptr;
  ControlRef done = nullptr;
};

// What a handler saw, for the tests to look at.
struct Seen {
  int calls = 0;
  ControlRef control = nullptr;
  // Starts at -1 so a test can tell whether the handler ever read the parameter.
  OSStatus parameterStatus = -1;
  EventParamType actualType = 0;
  ByteCount actualSize = 0;
  SInt16 valueAtCall = -1;
  // The status the handler returns, which decides whether delivery goes on to the next handler.
  OSStatus answer = noErr;
};

// Records the call and the control taken from the event. It also reads the control's value during
// the call, which shows whether a check box flipped before its handlers ran.
OSStatus RecordingHandler(EventHandlerCallRef call, EventRef event, void* userData) {
  auto* seen = static_cast<Seen*>(userData);
  ++seen->calls;
  EXPECT_NE(call, nullptr);
  seen->parameterStatus = GetEventParameter(event, kEventParamDirectObject, typeControlRef, &seen->actualType,
                                            sizeof(ControlRef), &seen->actualSize, &seen->control);
  seen->valueAtCall = GetControlValue(seen->control);
  return seen->answer;
}

// Windows start hidden, so only Main, shown in SetUp, is listed. Visible windows are listed in the
// order shown, and hiding one moves the rest down: after Main is hidden, Other is at index 0. Null
// is ignored by both ShowWindow and HideWindow.
TEST_F(WindowFixture, WindowsStartHiddenAndShowAndHideToggleTheList) {
  EXPECT_EQ(LumetraCountWindows(), 2u);
  EXPECT_EQ(LumetraCountVisibleWindows(), 1u);
  LumetraWindowInfo info = {};
  ASSERT_EQ(LumetraGetVisibleWindow(0, &info), noErr);
  EXPECT_EQ(info.window, window);
  EXPECT_EQ(LumetraGetVisibleWindow(1, &info), paramErr);
  ShowWindow(other);
  ASSERT_EQ(LumetraGetVisibleWindow(1, &info), noErr);
  EXPECT_EQ(info.window, other);
  HideWindow(window);
  HideWindow(nullptr);
  ShowWindow(nullptr);
  ASSERT_EQ(LumetraGetVisibleWindow(0, &info), noErr);
  EXPECT_EQ(info.window, other);
  EXPECT_EQ(LumetraCountVisibleWindows(), 1u);
  EXPECT_EQ(LumetraGetVisibleWindow(0, nullptr), paramErr);
}

TEST_F(WindowFixture, ControlsAreFoundBySignatureAndNumberInTheirOwnWindow) {
  ControlID id = {};
  ASSERT_EQ(GetControlID(four, &id), noErr);
  EXPECT_EQ(id.signature, kBox);
  EXPECT_EQ(id.id, 4);
  EXPECT_EQ(GetControlOwner(four), window);
  EXPECT_EQ(GetControlOwner(nullptr), nullptr);

  ControlRef found = nullptr;
  // The same ID in the other window finds a different control, owned by that window.
  ASSERT_EQ(GetControlByID(other, &kThree, &found), noErr);
  EXPECT_NE(found, three);
  EXPECT_EQ(GetControlOwner(found), other);

  struct Row {
    const char* name;
    WindowRef window;
    ControlID id;
    OSStatus expected;
  };
  const Row rows[] = {
      {"WrongSignature", window, {LUMETRA_FOURCC('c', 'b', 'o', 'y'), 3}, controlNotFoundErr},
      {"WrongNumber", window, {kBox, 6}, controlNotFoundErr},
      {"NotInThatWindow", other, {kBox, 4}, controlNotFoundErr},
      {"NullWindow", nullptr, {kBox, 3}, paramErr},
  };
  for (const Row& row : rows) {
    // Starts non-null so each failing lookup is seen writing null.
    ControlRef out = three;
    EXPECT_EQ(GetControlByID(row.window, &row.id, &out), row.expected) << row.name;
    EXPECT_EQ(out, nullptr) << row.name;
  }
  EXPECT_EQ(GetControlByID(window, nullptr, &found), paramErr);
  EXPECT_EQ(GetControlByID(window, &kThree, nullptr), paramErr);
  EXPECT_EQ(GetControlID(nullptr, &id), paramErr);
  EXPECT_EQ(GetControlID(three, nullptr), paramErr);
}

// Values are kept as given, 2 and 255 included. A null control is ignored when set and reads as 0.
TEST_F(WindowFixture, ControlsKeepTheValueTheyAreGiven) {
  EXPECT_EQ(GetControlValue(three), 0);
  SetControlValue(three, 2);
  EXPECT_EQ(GetControlValue(three), 2);
  SetControlValue(three, 255);
  EXPECT_EQ(GetControlValue(three), 255);
  SetControlValue(nullptr, 1);
  EXPECT_EQ(GetControlValue(nullptr), 0);
  LumetraControlInfo info = {};
  ASSERT_EQ(LumetraGetWindowControl(window, 0, &info), noErr);
  EXPECT_EQ(info.control, three);
  EXPECT_EQ(info.value, 255);
}

TEST_F(WindowFixture, AClickFlipsACheckBoxThenReachesTheHandlerWithTheControl) {
  Seen seen;
  const EventTypeSpec hit = {kEventClassControl, kEventControlHit};
  EventHandlerRef installed = nullptr;
  // Wrapped with NewEventHandlerUPP here; the other tests pass the plain function, and both are
  // accepted.
  ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(window), NewEventHandlerUPP(RecordingHandler), 1, &hit, &seen,
                                &installed),
            noErr);
  EXPECT_NE(installed, nullptr);

  struct Row {
    const char* name;
    ControlRef control;
    SInt16 before;
    SInt16 after;
  };
  // A check box with any non-zero value counts as on and a click sets it to 0, while 0 becomes 1.
  // A button keeps its value.
  const Row rows[] = {
      {"OffToOn", three, 0, 1},
      {"OnToOff", three, 1, 0},
      {"TwoCountsAsOn", four, 2, 0},
      {"NegativeCountsAsOn", four, -1, 0},
      {"ButtonKeepsItsValue", done, 0, 0},
  };
  for (const Row& row : rows) {
    // The value is set before each click and the record is reset, so each row is checked on its
    // own.
    SetControlValue(row.control, row.before);
    seen = Seen{};
    EXPECT_EQ(LumetraClickControl(row.control), noErr) << row.name;
    EXPECT_EQ(GetControlValue(row.control), row.after) << row.name;
    EXPECT_EQ(seen.calls, 1) << row.name;
    EXPECT_EQ(seen.parameterStatus, noErr) << row.name;
    EXPECT_EQ(seen.control, row.control) << row.name;
    EXPECT_EQ(seen.actualType, static_cast<EventParamType>(typeControlRef)) << row.name;
    EXPECT_EQ(seen.actualSize, sizeof(ControlRef)) << row.name;
    EXPECT_EQ(seen.valueAtCall, row.after) << row.name;  // flipped before the event
  }
}

// A control in a hidden window cannot be clicked: paramErr, the value stays 0 and its window's
// handler is not called. Null and a pointer that is not a control are refused the same way.
TEST_F(WindowFixture, ClicksThatCannotHappenChangeNothing) {
  Seen seen;
  const EventTypeSpec hit = {kEventClassControl, kEventControlHit};
  ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(other), RecordingHandler, 1, &hit, &seen, nullptr), noErr);
  ControlRef hidden = nullptr;
  ASSERT_EQ(GetControlByID(other, &kThree, &hidden), noErr);
  EXPECT_EQ(LumetraClickControl(hidden), paramErr);
  EXPECT_EQ(GetControlValue(hidden), 0);
  EXPECT_EQ(LumetraClickControl(nullptr), paramErr);
  // A reference that is no control at all is never read.
  int notAControl = 0;
  EXPECT_EQ(LumetraClickControl(reinterpret_cast<ControlRef>(&notAControl)), paramErr);
  EXPECT_EQ(seen.calls, 0);
  // A pointer that is not a window is refused, with a null output as well.
  EXPECT_EQ(LumetraGetWindowControl(reinterpret_cast<WindowRef>(&notAControl), 0, nullptr), paramErr);
}

// A handler runs only if its list holds the click's class and kind, and the latest installed runs
// first. eventNotHandledErr passes the event on; any other status ends delivery and becomes the
// click's result.
TEST_F(WindowFixture, OnlyHandlersForTheEventTypeAreCalledLatestFirst) {
  Seen otherType;
  Seen earlier;
  Seen later;
  // The same class with another kind, and another class with kind 1; neither matches a click.
  const EventTypeSpec notHit[] = {{kEventClassControl, 2}, {LUMETRA_FOURCC('w', 'i', 'n', 'd'), 1}};
  const EventTypeSpec mixed[] = {{kEventClassControl, 2}, {kEventClassControl, kEventControlHit}};
  EventTargetRef target = GetWindowEventTarget(window);
  ASSERT_EQ(InstallEventHandler(target, RecordingHandler, 2, notHit, &otherType, nullptr), noErr);
  ASSERT_EQ(InstallEventHandler(target, RecordingHandler, 2, mixed, &earlier, nullptr), noErr);
  ASSERT_EQ(InstallEventHandler(target, RecordingHandler, 1, &mixed[1], &later, nullptr), noErr);

  earlier.answer = 7;
  later.answer = eventNotHandledErr;  // passes the event on
  // later runs first and passes; earlier answers 7, which ends delivery and is the click's status.
  EXPECT_EQ(LumetraClickControl(three), 7);
  EXPECT_EQ(later.calls, 1);
  EXPECT_EQ(earlier.calls, 1);
  EXPECT_EQ(otherType.calls, 0);

  later.answer = noErr;  // takes it
  // later now answers noErr, so earlier is not called again.
  EXPECT_EQ(LumetraClickControl(three), noErr);
  EXPECT_EQ(later.calls, 2);
  EXPECT_EQ(earlier.calls, 1);
}

TEST_F(WindowFixture, AClickWithoutHandlersIsNotHandledButStillFlipsTheBox) {
  EXPECT_EQ(LumetraClickControl(three), eventNotHandledErr);
  EXPECT_EQ(GetControlValue(three), 1);
}

// Refused: no target, no handler, zero types, no type list, or more than 64 types. The output is
// set to null on refusal.
TEST_F(WindowFixture, InstallingRefusesUnusableArguments) {
  const EventTypeSpec hit = {kEventClassControl, kEventControlHit};
  std::vector<EventTypeSpec> many(65, hit);
  EventTargetRef target = GetWindowEventTarget(window);
  EventHandlerRef out = reinterpret_cast<EventHandlerRef>(this);
  EXPECT_EQ(InstallEventHandler(nullptr, RecordingHandler, 1, &hit, nullptr, &out), paramErr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(InstallEventHandler(target, nullptr, 1, &hit, nullptr, nullptr), paramErr);
  EXPECT_EQ(InstallEventHandler(target, RecordingHandler, 0, &hit, nullptr, nullptr), paramErr);
  EXPECT_EQ(InstallEventHandler(target, RecordingHandler, 1, nullptr, nullptr, nullptr), paramErr);
  EXPECT_EQ(InstallEventHandler(target, RecordingHandler, 65, many.data(), nullptr, nullptr), paramErr);
  EXPECT_EQ(GetWindowEventTarget(nullptr), nullptr);

  long blocks = LumetraLiveToolkitBlockCount();
  LumetraFailNthAllocation(1);
  // 64 types is within the limit, but the one allocation is refused. That leaks nothing and
  // installs nothing, so the next click finds no handler.
  EXPECT_EQ(InstallEventHandler(target, RecordingHandler, 64, many.data(), nullptr, nullptr), memFullErr);
  EXPECT_EQ(LumetraLiveToolkitBlockCount(), blocks);
  EXPECT_EQ(LumetraClickControl(three), eventNotHandledErr);
}

// GetEventParameter, asked wrongly from inside a handler: each row's status, nothing written.
struct ParameterCase {
  const char* name;
  EventParamName parameter;
  EventParamType type;
  ByteCount size;
  OSStatus expected;
};

struct ParameterProbe {
  std::vector<ParameterCase> cases;
  std::vector<OSStatus> statuses;
  bool bufferUntouched = true;
  // Status of asking with a null output buffer, checked after the click returns.
  OSStatus nullBuffer = 0;
};

// Runs every case from inside a real delivery. The buffer is filled with 0xEE and the type and
// size outputs are preset, so any write by a refused call is caught.
OSStatus ProbingHandler(EventHandlerCallRef, EventRef event, void* userData) {
  auto* probe = static_cast<ParameterProbe*>(userData);
  for (const ParameterCase& row : probe->cases) {
    unsigned char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    EventParamType actualType = 0xABCD;
    ByteCount actualSize = 99;
    probe->statuses.push_back(
        GetEventParameter(event, row.parameter, row.type, &actualType, row.size, &actualSize, buffer));
    for (unsigned char b : buffer) probe->bufferUntouched = probe->bufferUntouched && b == 0xEE;
    probe->bufferUntouched = probe->bufferUntouched && actualType == 0xABCD && actualSize == 99;
  }
  // Right name, type and size, but no place to write the control.
  probe->nullBuffer =
      GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof(ControlRef), nullptr, nullptr);
  return noErr;
}

TEST_F(WindowFixture, GetEventParameterRefusesWrongQuestions) {
  ParameterProbe probe;
  probe.cases = {
      {"OtherName", LUMETRA_FOURCC('m', 'o', 'd', 's'), typeControlRef, sizeof(ControlRef), eventParameterNotFoundErr},
      {"OtherType", kEventParamDirectObject, LUMETRA_FOURCC('w', 'i', 'n', 'd'), sizeof(ControlRef),
       eventParameterNotFoundErr},
      {"SizeTooSmall", kEventParamDirectObject, typeControlRef, sizeof(ControlRef) - 1, eventParameterSizeErr},
      {"SizeTooLarge", kEventParamDirectObject, typeControlRef, sizeof(ControlRef) + 1, eventParameterSizeErr},
      {"SizeZero", kEventParamDirectObject, typeControlRef, 0, eventParameterSizeErr},
  };
  const EventTypeSpec hit = {kEventClassControl, kEventControlHit};
  ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(window), ProbingHandler, 1, &hit, &probe, nullptr), noErr);
  // The button is clicked because its value does not change.
  ASSERT_EQ(LumetraClickControl(done), noErr);
  ASSERT_EQ(probe.statuses.size(), probe.cases.size());
  for (size_t k = 0; k < probe.cases.size(); ++k) {
    EXPECT_EQ(probe.statuses[k], probe.cases[k].expected) << probe.cases[k].name;
  }
  EXPECT_TRUE(probe.bufferUntouched);
  EXPECT_EQ(probe.nullBuffer, paramErr);

  ControlRef out = nullptr;
  // Outside any delivery, a null event is refused.
  EXPECT_EQ(GetEventParameter(nullptr, kEventParamDirectObject, typeControlRef, nullptr, sizeof out, nullptr, &out),
            paramErr);
}

OSStatus DisposingHandler(EventHandlerCallRef, EventRef event, void*) {
  ControlRef control = nullptr;
  // The status is not checked; a failure leaves control null.
  GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr, &control);
  DisposeWindow(GetControlOwner(control));
  return eventNotHandledErr;  // the delivery goes on to the next handler of the disposed window
}

// Installed second, the disposing handler runs first. It disposes the window and passes, and the
// recording handler is still called once. Its noErr answer becomes the click's result.
TEST_F(WindowFixture, AHandlerMayDisposeItsOwnWindow) {
  Seen seen;
  const EventTypeSpec hit = {kEventClassControl, kEventControlHit};
  EventTargetRef target = GetWindowEventTarget(window);
  ASSERT_EQ(InstallEventHandler(target, RecordingHandler, 1, &hit, &seen, nullptr), noErr);
  ASSERT_EQ(InstallEventHandler(target, DisposingHandler, 1, &hit, nullptr, nullptr), noErr);
  long blocks = LumetraLiveToolkitBlockCount();
  EXPECT_EQ(LumetraClickControl(three), noErr);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(LumetraCountWindows(), 1u);
  EXPECT_EQ(LumetraCountVisibleWindows(), 0u);
  EXPECT_EQ(LumetraLiveToolkitBlockCount(), blocks - 4);  // window, controls, two handlers
  // After disposal, the old control reference is refused instead of clicked.
  EXPECT_EQ(LumetraClickControl(three), paramErr);
  DisposeWindow(window);  // no longer a window: ignored
  DisposeWindow(nullptr);
}

// ---- The alert sound

TEST(Beep, CountsRequestsAndKeepsTheLastArgument) {
  EXPECT_EQ(LumetraBeepCount(), 0);
  EXPECT_EQ(LumetraLastBeep(), 0);
  SysBeep(2);
  SysBeep(30);
  EXPECT_EQ(LumetraBeepCount(), 2);
  EXPECT_EQ(LumetraLastBeep(), 30);
}

}  // namespace
