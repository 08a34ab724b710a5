// The track and stream records the player hands over with 'vply' and 'ctrk'.
#include "visual/visual.h"

#include <algorithm>
#include <cstring>

namespace lumetra {

namespace {

// Copies at most room - 1 bytes of text and always writes a terminating 0 after them, so a name of
// 300 bytes keeps 255 bytes plus the NUL; room must be at least 1.
void copyText(std::uint8_t* to, std::size_t room, const std::string& text) {
  const std::size_t n = std::min(text.size(), room - 1);
  std::memcpy(to, text.data(), n);
  to[n] = 0;
}

// Stores the word in native byte order; memcpy allows any offset, aligned or not.
void putWord(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }

}  // namespace

void fillTrackInfo(TrackInfoBlock& track, const std::string& name, const std::string& file,
                   std::optional<std::int64_t> lengthPairs, int number, int count) {
  // Zeroing the whole record first leaves every byte after each text, and every unwritten field,
  // at 0.
  track = TrackInfoBlock{};
  copyText(track.bytes, 256, name);
  copyText(track.bytes + 256, 1024, file);
  // One second of pairs at kSampleRate gives 1000; an unknown length gives 0.
  const std::int64_t ms = lengthPairs ? *lengthPairs * 1000 / kSampleRate : 0;
  // The clamp keeps a negative length at 0 and a very long one at UINT32_MAX instead of letting it
  // wrap.
  putWord(track.bytes + 2048, static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, UINT32_MAX)));
  putWord(track.bytes + 2052, static_cast<std::uint32_t>(number));
  putWord(track.bytes + 2056, static_cast<std::uint32_t>(count));
}

void fillStreamInfo(StreamInfoBlock& stream, const std::string& description) {
  stream = StreamInfoBlock{};
  copyText(stream.bytes, 256, description);
  putWord(stream.bytes + 256, kSampleRate);
  putWord(stream.bytes + 260, kChannels);
}

}  // namespace lumetra
