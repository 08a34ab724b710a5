// The playlist transport: files (or the built-in demo) in order, out through a sound device.
#include "live/live.h"

#include <algorithm>
#include <cstdio>

namespace lumetra {

namespace {

constexpr std::int64_t kLead = kSampleRate * 3 / 20;  // sound queued ahead: 150 ms
constexpr std::int64_t kRewind = 30 * kSampleRate;    // decoded sound kept behind, for seeking back

// What a track is called: "artist - title" from its tags, else its title, else its file name
// without the extension (standard input has none: "standard input").
std::string nameOf(const AudioDecoder& decoder, const std::string& file) {
  const std::string title = decoder.tag("title"), artist = decoder.tag("artist");
  if (!title.empty()) return artist.empty() ? title : artist + " - " + title;
  if (file == "-") return "standard input";
  return std::filesystem::path(file).stem().string();
}

}  // namespace

PlaylistTransport::PlaylistTransport(std::vector<std::string> files, SoundOutput& out)
    : files_(std::move(files)), out_(out) {
  if (!open(0, +1)) throw HostError("none of the files given can be played; check the names and that they hold sound");
}

PlaylistTransport::~PlaylistTransport() = default;

// Opens entry index, or the next one that opens in the direction given; a file that cannot
// be decoded is named on stderr and passed over, as a player passes over a broken entry
// rather than stopping the whole list.
bool PlaylistTransport::load(std::size_t index, int direction, Entry& into) {
  const std::size_t count = std::max<std::size_t>(files_.size(), 1);
  for (std::size_t i = index; i<count; i = direction> 0 ? i + 1 : i - 1) {
    std::unique_ptr<SampleSource> source;
    std::string name;
    try {
      if (files_.empty()) {
        source = std::make_unique<DemoSignal>();
        name = "The built-in demo";
      } else {
        auto decoder = std::make_unique<AudioDecoder>(files_[i]);
        name = nameOf(*decoder, files_[i]);
        source = std::move(decoder);
      }
    } catch (const HostError& e) {
      // A single file that cannot be played is the one error of the command.
      if (files_.size() == 1) throw;
      std::fprintf(stderr, "lumetra: skipping %s: %s\n", files_[i].c_str(), e.what());
      continue;
    }
    into.history.reset();
    into.name = std::move(name);
    into.source = std::move(source);
    into.history = std::make_unique<SampleHistory>(*into.source);
    into.index = i;
    return true;
  }
  return false;
}

bool PlaylistTransport::open(std::size_t index, int direction) {
  Entry entry;
  if (!load(index, direction, entry)) return false;
  next_ = Entry{};
  current_ = std::move(entry);
  queuedEnd_ = 0;
  out_.clear();
  describe();
  return true;
}

void PlaylistTransport::describe() {
  const std::size_t count = std::max<std::size_t>(files_.size(), 1);
  fillTrackInfo(track_, trackName(), files_.empty() ? std::string() : files_[current_.index], current_.source->length(),
                static_cast<int>(current_.index) + 1, static_cast<int>(count));
  fillStreamInfo(stream_, "44100 Hz stereo, " + current_.source->describe());
}

std::optional<std::int64_t> PlaylistTransport::length() const {
  if (current_.history->ended()) return current_.history->available();
  return current_.source->length();
}

bool PlaylistTransport::setVolume(double gain) {
  out_.setVolume(gain);
  return true;
}

// Dropped files join the end of the list. The first of them starts at once when asked, as a
// player does with what is dropped on it; a list that had ended plays on into them anyway.
bool PlaylistTransport::append(const std::vector<std::string>& files, bool playNow) {
  if (files.empty()) return false;
  const bool demo = files_.empty();
  const std::size_t first = files_.size();
  files_.insert(files_.end(), files.begin(), files.end());
  if (demo || playNow || ended_) {
    if (!open(first, +1)) return false;
    stopped_ = ended_ = false;
    out_.setPaused(false);
  }
  return true;
}

bool PlaylistTransport::finished() const {
  return current_.history->ended() && queuedEnd_ >= current_.history->available();
}

std::int64_t PlaylistTransport::position() {
  if (stopped_) return 0;
  return std::max<std::int64_t>(0, queuedEnd_ - out_.pending());
}

// Queues entry's pairs [from, to) (its own positions), counted in the current track's
// positions from offset on.
void PlaylistTransport::queueFrom(Entry& entry, std::int64_t from, std::int64_t to, std::int64_t offset) {
  while (from < to) {
    entry.history->fill(to);
    const auto more = entry.history->range(from, to);
    if (more.empty()) break;
    out_.queue(more);
    from += static_cast<std::int64_t>(more.size() / kChannels);
    queuedEnd_ = offset + from;
  }
}

LiveTransport::Pump PlaylistTransport::pump() {
  if (stopped_) return Pump::Going;
  std::int64_t heard = position();
  Pump result = Pump::Going;
  if (next_.history && heard >= boundary_) {
    // The first sample of the next track is being heard: it is the current one now.
    queuedEnd_ -= boundary_;
    heard -= boundary_;
    current_ = std::move(next_);
    next_ = Entry{};
    describe();
    result = Pump::TrackChanged;
  }
  const std::int64_t target = heard + kLead;
  if (!next_.history) queueFrom(current_, queuedEnd_, target, 0);
  if (!next_.history && finished()) {
    const std::size_t after = current_.index + 1;
    // With repeat on, the list goes round: after the last entry, the first.
    if ((after < files_.size() && load(after, +1, next_)) ||
        (repeat_ && !files_.empty() && load(after < files_.size() ? after : 0, +1, next_))) {
      boundary_ = queuedEnd_;
    } else if (out_.pending() == 0) {
      stopped_ = ended_ = true;
      out_.clear();
      return Pump::Ended;
    }
  }
  if (next_.history) queueFrom(next_, queuedEnd_ - boundary_, target - boundary_, boundary_);
  current_.history->dropBefore(heard - kRewind);
  return result;
}

void PlaylistTransport::setPaused(bool paused) { out_.setPaused(paused); }

bool PlaylistTransport::restart() {
  // After the end of the list the first entry plays again; after a stop, the one that was
  // playing (even when all of it had been queued already).
  if (!open(ended_ ? 0 : current_.index, +1)) return false;
  stopped_ = ended_ = false;
  out_.setPaused(false);
  return true;
}

void PlaylistTransport::stop() {
  stopped_ = true;
  next_ = Entry{};
  out_.clear();
  out_.setPaused(true);
}

// Seeking forward decodes up to the new place; seeking back uses what is still held (the
// last 30 seconds), and beyond that opens the file again and decodes up to the place: the
// decoders give no random access, and decoding runs far faster than playback.
bool PlaylistTransport::seek(double seconds) {
  if (stopped_) return false;
  const std::int64_t heard = position();
  std::int64_t target = std::max<std::int64_t>(0, heard + static_cast<std::int64_t>(seconds * kSampleRate));
  SampleHistory* history = current_.history.get();
  if (target < heard && history->range(target, target + 1).empty()) {
    Entry again;
    try {
      // Standard input cannot be read again: back only as far as what is still held.
      if (!files_.empty() && files_[current_.index] == "-") throw HostError("standard input cannot be read again");
      if (!load(current_.index, +1, again) || again.index != current_.index)
        throw HostError("the file cannot be read again");
    } catch (const HostError& e) {
      std::fprintf(stderr, "lumetra: cannot seek in %s: %s\n", trackName().c_str(), e.what());
      return false;
    }
    current_ = std::move(again);
    history = current_.history.get();
  }
  next_ = Entry{};
  history->fill(target + kLead);
  // Past the end: the last moment of the track, so that it ends as it would have.
  target = std::min(target, history->available());
  out_.clear();
  queuedEnd_ = target;
  history->dropBefore(target - kRewind);
  return true;
}

bool PlaylistTransport::skip(int tracks) {
  if (stopped_ || tracks == 0) return false;
  const long long wanted = static_cast<long long>(current_.index) + tracks;
  if (wanted < 0 || files_.size() <= 1) {
    // Before the first: back to its start.
    if (tracks < 0) seek(-static_cast<double>(position()) / kSampleRate);
    return false;
  }
  if (wanted >= static_cast<long long>(files_.size())) return false;
  return open(static_cast<std::size_t>(wanted), tracks > 0 ? +1 : -1);
}

}  // namespace lumetra
