// Interrupts: the signal handlers of an InterruptScope and the files an at-once exit removes.
//
// Everything a handler touches is a lock-free atomic or fixed storage, and it calls only
// async-signal-safe functions (unlink, _exit).
#include "core/core.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace lumetra {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> gSignal{0};

// The files to remove: a slot is claimed by writing its path, then publishing it.
constexpr int kSlots = 8;
constexpr std::size_t kPathMax = 4096;
char gPaths[kSlots][kPathMax];
std::atomic<bool> gInUse[kSlots];
std::atomic<bool> gPublished[kSlots];

struct sigaction gPrevious[3];
int gScopes = 0;

void onSignal(int signal) {
  int expected = 0;
  if (gSignal.compare_exchange_strong(expected, signal)) return;
  // The second signal: the user wants out now.
  for (int i = 0; i < kSlots; ++i)
    if (gPublished[i].load()) unlink(gPaths[i]);
  _exit(128 + signal);
}

}  // namespace

InterruptScope::InterruptScope() {
  if (gScopes++ > 0) return;
  gSignal = 0;
  struct sigaction action {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a system call the signal interrupts in the thread that takes it returns
  // EINTR (a write that has sent some bytes returns short instead) rather than going on.
  // OutputFile's open, connect and write then call checkInterrupt(), so that an output waiting
  // on a reader that never comes (a FIFO, a socket) does not keep the work from stopping. Only
  // that thread's call is cut short: a video written in place is written from its encoder's
  // thread, and when another thread takes the signal, a write blocked there waits on until a
  // second signal ends the program.
  action.sa_flags = 0;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
}

InterruptScope::~InterruptScope() {
  if (--gScopes > 0) return;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
}

void checkInterrupt() {
  if (const int signal = gSignal.load()) throw Interrupted(signal);
}

EmergencyRemoval::EmergencyRemoval(const std::filesystem::path& file) {
  const std::string& text = file.native();
  if (text.empty() || text.size() >= kPathMax) return;
  for (int i = 0; i < kSlots; ++i) {
    bool free = false;
    if (!gInUse[i].compare_exchange_strong(free, true)) continue;
    std::memcpy(gPaths[i], text.c_str(), text.size() + 1);
    gPublished[i] = true;
    slot_ = i;
    return;
  }
}

EmergencyRemoval::~EmergencyRemoval() {
  if (slot_ < 0) return;
  gPublished[slot_] = false;
  gInUse[slot_] = false;
}

}  // namespace lumetra
