// The window of decoded samples that the render loop and the live player work from.
#include "sound/sound.h"

#include <algorithm>

namespace lumetra {

void SampleHistory::fill(std::int64_t end) {
  constexpr std::size_t kChunk = 4096;  // pairs per read
  while (!ended_ && available() < end) {
    const std::size_t old = buffer_.size();
    buffer_.resize(old + kChunk * kChannels);
    const std::size_t got = source_.read(std::span(buffer_).subspan(old));
    buffer_.resize(old + got * kChannels);
    if (got == 0) ended_ = true;
  }
}

void SampleHistory::skipTo(std::int64_t pos, std::int64_t keep) {
  constexpr std::int64_t kStep = 1 << 18;
  while (!ended_ && available() < pos) {
    checkInterrupt();  // a far --start decodes for a while; an interrupt ends it early
    fill(std::min(pos, available() + kStep));
    dropBefore(std::min(pos, available()) - keep);
  }
}

void SampleHistory::window(std::int64_t end, std::span<std::int16_t> out) const {
  const std::int64_t pairs = static_cast<std::int64_t>(out.size() / kChannels);
  const std::int64_t from = end - pairs;
  const std::int64_t held = static_cast<std::int64_t>(buffer_.size() / kChannels);
  for (std::int64_t i = 0; i < pairs; ++i) {
    const std::int64_t at = from + i - base_;
    const bool in = at >= 0 && at < held;
    out[2 * i] = in ? buffer_[2 * at] : 0;
    out[2 * i + 1] = in ? buffer_[2 * at + 1] : 0;
  }
}

std::span<const std::int16_t> SampleHistory::range(std::int64_t from, std::int64_t to) const {
  const std::int64_t held = static_cast<std::int64_t>(buffer_.size() / kChannels);
  const std::int64_t a = std::clamp<std::int64_t>(from - base_, 0, held);
  const std::int64_t b = std::clamp<std::int64_t>(to - base_, a, held);
  return std::span(buffer_).subspan(static_cast<std::size_t>(a * kChannels),
                                    static_cast<std::size_t>((b - a) * kChannels));
}

void SampleHistory::dropBefore(std::int64_t pos) {
  // Dropping moves the rest, so it waits until there is a good amount to drop.
  const std::int64_t drop = std::min<std::int64_t>(pos - base_, static_cast<std::int64_t>(buffer_.size() / kChannels));
  if (drop < 65536) return;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop * kChannels));
  base_ += drop;
}

}  // namespace lumetra
