// The host-owned pixels of a window and the platform window port made over them.
#include "visual/visual.h"

#include <new>

namespace lumetra {

// Sides are checked before allocating, and the size_t product keeps width x height from
// overflowing int; each pixel is one zeroed 32-bit word, which gives rows of width x 4 bytes.
FrameBuffer::FrameBuffer(int width, int height) : width_(width), height_(height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    throw HostError("a frame of " + std::to_string(width) + "x" + std::to_string(height) +
                    " cannot be made; give --size between 1x1 and " + std::to_string(kMaxSide) + "x" +
                    std::to_string(kMaxSide));
  try {
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
  } catch (const std::bad_alloc&) {
    throw HostError("not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) +
                    " frame; give a smaller --size");
  }
  const Rect rect = bounds();
  // The port points into pixels_'s storage, so the vector must never be resized while port_ lives.
  port_ = LumetraNewWindowPort(pixels_.data(), static_cast<SInt32>(width) * 4, &rect);
  if (!port_)
    throw HostError("the platform could not make a " + std::to_string(width) + "x" + std::to_string(height) +
                    " window port; give a smaller --size");
}

FrameBuffer::~FrameBuffer() { LumetraDisposeWindowPort(port_); }

}  // namespace lumetra
