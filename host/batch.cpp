// `lumetra render A.flac B.mp3 ... -o 'videos/{name}.mp4'`: every input to its own output.
// Everything that would fail for all of them (the output's form, the options, two inputs meeting
// in one output, the bundle, the size) is refused before any work; then the inputs are rendered
// one after another, a file that fails is said in one line and the others still go.
#include "render_p.h"

#include <cstdio>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace lumetra {

namespace {

constexpr const char* kName = "{name}";

// The input's name without its folder and extension: videos/{name}.mp4 for music/A.flac is
// videos/A.mp4.
std::string nameOf(const std::string& input) { return fs::path(input).stem().string(); }

std::string withName(std::string output, const std::string& name) {
  for (std::size_t at = 0; (at = output.find(kName, at)) != std::string::npos; at += name.size())
    output.replace(at, std::string(kName).size(), name);
  return output;
}

// The place an output names, for comparing two of them: absolute, with . and .. gone.
fs::path placeOf(const std::string& output) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(output, ec);
  return (ec ? fs::path(output) : absolute).lexically_normal();
}

std::string list(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

int runRenders(const RenderJob& job) {
  const bool named = job.output.find(kName) != std::string::npos;
  if (job.inputs.size() <= 1) {
    RenderJob one = job;
    if (named && !job.inputs.empty()) one.output = withName(job.output, nameOf(job.inputs.front()));
    runRender(one);
    return 0;
  }

  // With several inputs the output names one file each: {name} in it, or a folder (one that
  // exists, or any path ending in "/") to hold NAME.mp4 for each (NAME.raw with --format
  // rawvideo); one input keeps what a folder means for it, an image sequence. A folder that
  // does not exist yet is made when its parent does, and removed again if nothing went in it.
  std::error_code ec;
  const bool folder = !named && job.output != "-" && (job.output.ends_with('/') || fs::is_directory(job.output, ec));
  if (!named && !folder)
    throw HostError(
        "several inputs need an output each: put {name} in -o (like -o 'videos/{name}.mp4') or give a "
        "folder (-o videos/) for NAME.mp4 in it");
  std::vector<RenderJob> jobs;
  std::vector<RenderPlan> plans;
  std::map<fs::path, std::string> takenBy;  // output place -> the input that writes it
  for (const auto& input : job.inputs) {
    RenderJob one = job;
    one.inputs = {input};
    one.output = folder
                     ? (fs::path(job.output) / (nameOf(input) + (job.format == "rawvideo" ? ".raw" : ".mp4"))).string()
                     : withName(job.output, nameOf(input));
    plans.push_back(planRender(one));
    const auto [at, fresh] = takenBy.emplace(placeOf(one.output), input);
    if (!fresh)
      throw HostError(at->second + " and " + input + " would both be written to " + one.output +
                      "; render them apart, or rename one of them");
    jobs.push_back(std::move(one));
  }
  // No output may be another input: it would be replaced before that input is read.
  for (const auto& input : job.inputs)
    for (const auto& one : jobs)
      if (fs::equivalent(input, one.output, ec))
        throw HostError("the output " + one.output + " is the input " + input + "; choose another -o");

  const PluginSet plugins = loadPlugins(job.plugins);
  for (std::size_t i = 0; i < jobs.size(); ++i)
    checkSize(plans[i].video, plans[i].target, jobs[i].output, *plugins.visual);

  bool madeFolder = false;
  const fs::path folderPath(job.output);
  if (folder && !fs::is_directory(folderPath, ec)) {
    if (!fs::create_directory(folderPath, ec))
      throw HostError("cannot make the folder " + job.output + "; create it first or choose another -o");
    madeFolder = true;
  }
  // One scope for the whole batch, so that an interrupt between two files stops it too.
  const InterruptScope interrupts;
  std::vector<std::string> done, failed;
  const auto tidy = [&] {
    if (madeFolder && done.empty()) fs::remove(folderPath, ec);  // only while empty
  };
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const std::string& input = jobs[i].inputs.front();
    try {
      renderPlanned(jobs[i], plans[i], plugins);
      done.push_back(jobs[i].output);
    } catch (const HostError& e) {
      const std::string message = e.what();
      std::fprintf(stderr, "lumetra: %s%s\n", message.find(input) == std::string::npos ? (input + ": ").c_str() : "",
                   message.c_str());
      failed.push_back(input);
    } catch (const Interrupted& e) {
      tidy();
      throw Interrupted(e.signal(), std::string(e.what()) + (done.empty() ? "; no file was finished before it"
                                                                          : "; finished before it: " + list(done)));
    }
  }
  tidy();
  if (failed.empty()) return 0;
  std::fprintf(stderr, "lumetra: %zu of %zu files were not rendered: %s\n", failed.size(), jobs.size(),
               list(failed).c_str());
  return 1;
}

}  // namespace lumetra
