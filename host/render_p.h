// The parts of `lumetra render` that a batch of inputs (batch.cpp) shares with one render
// (render.cpp). Private to the program.
#ifndef LUMETRA_HOST_RENDER_P_H
#define LUMETRA_HOST_RENDER_P_H

#include "commands.h"
#include "visual/visual.h"

#include <string>

namespace lumetra {

// A job's arguments, checked: the one input, the output, and the picture with its rate and
// encoder settings.
struct RenderPlan {
  std::string input;  // empty: the built-in demo
  OutputTarget target;
  VideoFormat video;
};

// Checks what can be checked of a job without its input or the bundle (the output's form,
// the rate, --crf and --preset, the background, the times); throws HostError.
RenderPlan planRender(const RenderJob& job);
// Refuses (HostError) a size that the visualizer or the output does not take, or that does
// not fit the machine's memory, with the range and a size that works.
void checkSize(const VideoFormat& v, const OutputTarget& target, const std::string& output, const Visual& visual);
// Renders a planned job with the bundle loaded; answers where the output went.
std::string renderPlanned(const RenderJob& job, const RenderPlan& plan, const PluginSet& plugins);

}  // namespace lumetra

#endif
