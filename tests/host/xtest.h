// Helpers for the tests that run `lumetra play` in a real window: a private X server (Xvfb), a
// window manager on it when a test wants one, a private PulseAudio server with a null sink,
// child processes that end with their owner, the window's pictures grabbed with FFmpeg's
// x11grab, and waiting for a condition with a generous timeout rather than for a fixed time.
#ifndef LUMETRA_TESTS_XTEST_H
#define LUMETRA_TESTS_XTEST_H

#include "hosttest.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace xtest {

inline bool have(const std::string& program) { return hosttest::run("command -v " + program).status == 0; }

inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls `done` every 100 ms until it holds or `ms` have passed; answers whether it held.
inline bool waitFor(const std::function<bool()>& done, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    sleepMs(100);
  }
}

// A child process, ended (and reaped) with its owner unless it has been waited for.
class Child {
 public:
  Child() = default;
  // argv[0] is looked up in PATH. extraEnv: NAME=VALUE strings added to the environment (NAME=
  // alone removes NAME). Output (both streams) goes to logFile, or nowhere when it is empty;
  // standard input comes from inputFile, or /dev/null.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, const std::string& logFile,
        const std::string& inputFile = "") {
    pid_ = fork();
    if (pid_ == 0) {
      for (const auto& e : extraEnv) {
        if (e.back() == '=') unsetenv(e.substr(0, e.size() - 1).c_str());
        else putenv(const_cast<char*>(e.c_str()));
      }
      const int out = open(logFile.empty() ? "/dev/null" : logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      const int in = open(inputFile.empty() ? "/dev/null" : inputFile.c_str(), O_RDONLY);
      if (in >= 0) dup2(in, 0);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  Child(Child&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  Child& operator=(Child&& o) noexcept {
    std::swap(pid_, o.pid_);
    return *this;
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status, or nullopt if it has not ended within the time.
  std::optional<int> wait(int ms) {
    for (int waited = 0; waited <= ms; waited += 50) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      sleepMs(50);
    }
    return std::nullopt;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Xvfb picks a free display itself (-displayfd) and writes its number to a pipe.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    // The number ends with a newline once the server accepts connections.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (int waited = 0; waited < 15000; waited += 20) {
      const ssize_t n = read(fds[0], &c, 1);
      if (n == 1) {
        if (c == '\n') break;
        number += c;
        continue;
      }
      if (n == 0) break;
      sleepMs(20);
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A PulseAudio server of the test's own, with one null sink (whose monitor hears what is
// played), reached through PULSE_SERVER; its runtime and state folders are under `dir`.
class PulseServer {
 public:
  explicit PulseServer(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir / "runtime");
    std::filesystem::create_directories(dir / "home");
    chmod((dir / "runtime").c_str(), 0700);
    socket_ = (dir / "runtime" / "native").string();
    server_ = Child({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                     "--use-pid-file=no", "--system=no", "-L", "module-null-sink sink_name=lumetra_test", "-L",
                     "module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
                    env(), (dir / "pulse.log").string());
    ready_ = waitFor([&] { return hosttest::run(withEnv("pactl info")).status == 0; }, 20000);
  }
  bool ready() const { return ready_; }
  // The environment a client of this server needs.
  std::vector<std::string> env() const {
    return {"PULSE_SERVER=unix:" + socket_, "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
            "HOME=" + (dir_ / "home").string(), "PULSE_RUNTIME_PATH=" + (dir_ / "runtime").string()};
  }
  // A shell command run with that environment.
  std::string withEnv(const std::string& command) const {
    std::string out = "env";
    for (const auto& e : env()) out += " " + hosttest::quote(e);
    return out + " " + command;
  }
  std::string log() const { return hosttest::readFile(dir_ / "pulse.log"); }

 private:
  std::filesystem::path dir_;
  std::string socket_;
  Child server_;
  bool ready_ = false;
};

struct Grab {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::string failure;  // why there is no picture, when rgb is empty
  bool operator==(const Grab& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
  // The same pixels in the top `rows` rows: the picture, without the notices and the position
  // bar along the bottom, which come and go on their own time.
  bool sameRows(const Grab& o, int rows) const {
    if (width != o.width || height != o.height || rows > height) return false;
    const auto bytes = static_cast<std::ptrdiff_t>(rows) * width * 3;
    return std::equal(rgb.begin(), rgb.begin() + bytes, o.rgb.begin());
  }
  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
  // Pixels of the scope's green: bright green, little red or blue.
  long greenPixels() const { return greenPixels(0, 0, width, height); }
  long greenPixels(int x, int y, int w, int h) const {
    long n = 0;
    for (int r = std::max(y, 0); r < std::min(y + h, height); ++r)
      for (int c = std::max(x, 0); c < std::min(x + w, width); ++c) {
        const std::uint8_t* p = at(c, r);
        n += p[1] > 120 && p[0] < 90 && p[2] < 90;
      }
    return n;
  }
  // Pixels in a rectangle that are neither black nor the scope's green: something drawn over
  // the picture.
  long otherPixels(int x, int y, int w, int h) const {
    long n = 0;
    for (int r = std::max(y, 0); r < std::min(y + h, height); ++r)
      for (int c = std::max(x, 0); c < std::min(x + w, width); ++c) {
        const std::uint8_t* p = at(c, r);
        const bool black = p[0] < 16 && p[1] < 16 && p[2] < 16;
        const bool green = p[1] > 120 && p[0] < 90 && p[2] < 90;
        n += !black && !green;
      }
    return n;
  }
  // The sum of the pixels' values in a rectangle, to tell one shade of a control from another.
  long sum(int x, int y, int w, int h) const {
    long n = 0;
    for (int r = std::max(y, 0); r < std::min(y + h, height); ++r)
      for (int c = std::max(x, 0); c < std::min(x + w, width); ++c) {
        const std::uint8_t* p = at(c, r);
        n += p[0] + p[1] + p[2];
      }
    return n;
  }
};

// The common frame of a test that runs the player in a window on its own X server.
class Display {
 public:
  Display() : server_(std::make_unique<XServer>()) {}
  bool ok() const { return !server_->display().empty(); }
  const std::string& name() const { return server_->display(); }
  std::string x(const std::string& command) const { return "DISPLAY=" + server_->display() + " " + command; }
  hosttest::Run run(const std::string& command) const { return hosttest::run(x(command)); }

  // The first visible window whose name matches the regular expression, waited for; "" if none.
  // Asked again until found: a search fails at once when a window it looks at goes away under
  // it (a window manager reparenting the new window does that).
  std::string findWindow(const std::string& pattern, int seconds = 20) const {
    std::string window;
    waitFor(
        [&] {
          const auto found = run("xdotool search --onlyvisible --name " + hosttest::quote(pattern));
          if (found.status == 0 && !found.output.empty()) window = found.output.substr(0, found.output.find('\n'));
          return !window.empty();
        },
        seconds * 1000);
    return window;
  }
  std::string windowName(const std::string& window) const {
    auto r = run("xdotool getwindowname " + window);
    while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
    return r.status == 0 ? r.output : std::string();
  }
  // The window's size as the X server has it.
  std::pair<int, int> windowSize(const std::string& window) const {
    const auto r = run("xdotool getwindowgeometry " + window);
    int w = 0, h = 0;
    const auto at = r.output.find("Geometry: ");
    if (at != std::string::npos) std::sscanf(r.output.c_str() + at, "Geometry: %dx%d", &w, &h);
    return {w, h};
  }

  // The window's picture at the size the X server gives the window; with no pixels, and the
  // reason in `failure`, when FFmpeg cannot grab it or gives a picture of another size.
  Grab grab(const std::string& window, const std::filesystem::path& scratch) const {
    const auto [width, height] = windowSize(window);
    const auto file = scratch / "grab.raw";
    const auto r =
        run("ffmpeg -nostdin -hide_banner -loglevel error -y -f x11grab -draw_mouse 0 -window_id " + window + " -i " +
            server_->display() + " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + hosttest::quote(file.string()));
    Grab g;
    if (r.status != 0) {
      g.failure = "ffmpeg exited with status " + std::to_string(r.status) + ": " + r.output;
      return g;
    }
    g.width = width;
    g.height = height;
    const std::string bytes = hosttest::readFile(file);
    g.rgb.assign(bytes.begin(), bytes.end());
    if (g.rgb.size() != static_cast<std::size_t>(width) * height * 3) {
      g = Grab{};
      g.failure = "the grab is not the window's size, " + std::to_string(width) + "x" + std::to_string(height);
    }
    return g;
  }

 private:
  std::unique_ptr<XServer> server_;
};

}  // namespace xtest

#endif
