// The whole frame: 'vrnd' sent to the real bundle's handler (loaded as the player loads it),
// drawn into the instance's world and copied onto a window port over host memory; against a
// hand-written frame of the same work (memset clear, 511 Bresenham segments of the same figure,
// memcpy out). The ours benchmark also counts what the frames allocate. "Frame" draws one
// steady figure every frame, "Frame:music" a figure that moves from frame to frame, and
// "Frame:noise" white noise, whose long lines are the most a frame can draw.
#include <cstdlib>
#include <cstring>

#include "bench.h"
#include "testhost.h"

namespace lumetra::bench {
namespace {

const Size kFrameSizes[] = {{3840, 2160}, {1920, 1080}, {1280, 720}, {640, 480}};

void OurFrame(benchmark::State& state, Size size, Figure figure) {
  test::TestHost host;
  if (host.initInstance() != noErr) return state.SkipWithError("the handler refused 'init'");
  Buffer window(size, 32);
  const Rect rect = window.bounds();
  CGrafPtr port = LumetraNewWindowPort(window.bytes(), window.rowBytes(), &rect);
  if (!port) return state.SkipWithError("no window port");
  VisualMessageBlock block{};
  block.u.showWindowMessage = {port, rect, 0};
  if (host.send(kVisualPluginShowWindowMessage, &block) != noErr) return state.SkipWithError("'show' failed");
  block = {};
  host.send(kVisualPluginUnpauseMessage, &block);

  std::vector<RenderData> snapshots;
  for (const auto& [c0, c1] : Snapshots(figure)) {
    RenderData data{};
    data.numWaveformChannels = 2;
    std::memcpy(data.waveformData[0], c0.data(), 512);
    std::memcpy(data.waveformData[1], c1.data(), 512);
    snapshots.push_back(data);
  }
  std::vector<VisualMessageBlock> blocks(snapshots.size());
  for (size_t i = 0; i < snapshots.size(); ++i) blocks[i].u.renderMessage = {&snapshots[i], 0};

  // The count must move when memory is taken, or its 0 below would mean nothing.
  const long before = AllocationCount();
  void* volatile probe = std::malloc(16);
  std::free(probe);
  if (AllocationCount() == before) return state.SkipWithError("the allocation counter does not count");

  const long allocations = AllocationCount();
  const long blocksLive = LumetraLivePtrCount();
  size_t next = 0;
  for (auto _ : state) {
    host.send(kVisualPluginRenderMessage, &blocks[next]);
    next = next + 1 == blocks.size() ? 0 : next + 1;
    benchmark::ClobberMemory();
  }
  const long made = AllocationCount() - allocations + (LumetraLivePtrCount() - blocksLive);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("frame");
  state.counters["allocations_per_frame"] = static_cast<double>(made) / static_cast<double>(state.iterations());

  block = {};
  host.send(kVisualPluginHideWindowMessage, &block);
  LumetraDisposeWindowPort(port);
}

void HandFrame(benchmark::State& state, Size size, Figure figure) {
  Buffer world(size, 32), window(size, 32);
  std::vector<std::vector<Segment>> frames;
  for (const auto& [c0, c1] : Snapshots(figure)) frames.push_back(ScopeSegments(size, c0.data(), c1.data()));
  size_t next = 0;
  for (auto _ : state) {
    std::memset(world.bytes(), 0, world.byteCount());
    for (const Segment& s : frames[next])
      HandLine<uint32_t>(world.bytes(), world.rowBytes(), size.width, size.height, s, 0x0000FF00u);
    std::memcpy(window.bytes(), world.bytes(), world.byteCount());
    next = next + 1 == frames.size() ? 0 : next + 1;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("frame");
}

}  // namespace

void RegisterFrames() {
  const std::pair<const char*, Figure> figures[] = {
      {"Frame", Figure::Steady}, {"Frame:music", Figure::Music}, {"Frame:noise", Figure::Noise}};
  for (const auto& [op, figure] : figures)
    for (const Size& size : kFrameSizes) {
      Register(std::string(op) + "/ours/" + size.name(), OurFrame, size, figure);
      Register(std::string(op) + "/hand_frame/" + size.name(), HandFrame, size, figure);
    }
}

}  // namespace lumetra::bench
