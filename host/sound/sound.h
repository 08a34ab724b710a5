/*
 * The player's sound: where samples come from and what a frame is made of.
 *
 *   sources    any file FFmpeg opens, as 44.1 kHz interleaved 16-bit stereo, read in pieces so
 *              that long files cost no memory (AudioDecoder, decoder.cpp); the built-in demo
 *              signal (DemoSignal, demo.cpp)
 *   history    decoded samples with absolute positions, pulled from a source as far as asked
 *              and dropped when no frame needs them any more (SampleHistory, history.cpp)
 *   analysis   the 2050-byte snapshot for a playback position: waveform and spectrum bytes
 *              (Analyzer, analysis.cpp)
 *
 * Uses FFmpeg (libavformat, libavcodec, libswresample, av_tx); nothing of the bundle's ABI but
 * the RenderData record, nothing of SDL.
 */
#ifndef LUMETRA_HOST_SOUND_H
#define LUMETRA_HOST_SOUND_H

#include "core/core.h"
#include "hostapi.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

// ---- Sources -----------------------------------------------------------------------------

// Interleaved 16-bit stereo at 44.1 kHz, read in pieces.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Fills the front of `out` (whole left/right pairs) and answers how many pairs were
  // written; 0 only at the end. Throws HostError on a decoding failure.
  virtual std::size_t read(std::span<std::int16_t> out) = 0;
  // The length in sample pairs when known beforehand (a container's estimate for files).
  virtual std::optional<std::int64_t> length() const = 0;
  // A short description for messages and the summary line.
  virtual std::string describe() const = 0;
};

// A file decoded with libavformat/libavcodec and converted with libswresample: resampled to
// 44.1 kHz, mono duplicated to both sides, more channels down-mixed to two with the
// library's standard matrix (centre and surrounds folded in at -3 dB, LFE left out), and
// normalised so the mix cannot clip.
// "-" reads standard input (any container FFmpeg can read as a stream; it cannot be read twice).
class AudioDecoder final : public SampleSource {
 public:
  // Throws HostError for a missing, unreadable or undecodable file, or one without sound.
  explicit AudioDecoder(const std::filesystem::path& file);
  ~AudioDecoder() override;
  std::size_t read(std::span<std::int16_t> out) override;
  std::optional<std::int64_t> length() const override;
  std::string describe() const override;
  // A tag of the file ("title", "artist", ...; letter case ignored), from the container or
  // else the sound stream, as UTF-8; empty when the file has none.
  std::string tag(const std::string& key) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The built-in demo: a stereo signal made in code, 25 seconds of Lissajous figures. Each
// scene holds one frequency ratio on a base of 44100/512 Hz, so that a figure closes inside
// the 512 samples of one snapshot; a small detune of the right channel turns it slowly.
class DemoSignal final : public SampleSource {
 public:
  DemoSignal();
  std::size_t read(std::span<std::int16_t> out) override;
  std::optional<std::int64_t> length() const override { return kLength; }
  std::string describe() const override { return "the built-in demo"; }

  static constexpr std::int64_t kLength = 25 * kSampleRate;
  // A playback position whose picture shows the scope well, for the demo's still.
  static constexpr double kStillSeconds = 11.3;
  static std::int16_t sampleAt(std::int64_t index, int channel);

 private:
  std::int64_t position_ = 0;
};

// Decoded samples with absolute positions: pulls from a source as far as asked, keeps what
// has not been dropped yet. The render loop asks for the window of each frame, hands the new
// samples to the encoder and drops what no later frame needs, so a long file costs a few
// hundred kilobytes, not its length.
class SampleHistory {
 public:
  explicit SampleHistory(SampleSource& source) : source_(source) {}
  // Reads until the samples before position `end` are in, or the source ends.
  void fill(std::int64_t end);
  // Pairs read so far (the source's length once ended() is true).
  std::int64_t available() const { return base_ + static_cast<std::int64_t>(buffer_.size() / kChannels); }
  bool ended() const { return ended_; }
  // The pairs [end - out.size()/2, end), oldest first; positions before 0, past what was
  // read or already dropped read as silence.
  void window(std::int64_t end, std::span<std::int16_t> out) const;
  // The held pairs in [from, to) (clipped to what is held), interleaved.
  std::span<const std::int16_t> range(std::int64_t from, std::int64_t to) const;
  // Lets go of pairs before pos.
  void dropBefore(std::int64_t pos);
  // Reads up to position pos keeping only the `keep` pairs before it: a seek forward that
  // costs no memory however far it goes.
  void skipTo(std::int64_t pos, std::int64_t keep);

 private:
  SampleSource& source_;
  std::vector<std::int16_t> buffer_;
  std::int64_t base_ = 0;
  bool ended_ = false;
};

// ---- Analysis ----------------------------------------------------------------------------

inline constexpr int kAnalysisWindow = 1024;  // pairs a snapshot is made from
inline constexpr double kSpectrumFloorDb = -96.0;

// The snapshot for one playback position t, from the 1024 pairs ending at t:
//   - waveform: the last 512 samples of each channel, byte = clamp(round(128 + s / 256), 0,
//     255) for a 16-bit sample s (ties upward): silence is 128, -32768 is 0, full scale
//     positive is 255;
//   - spectrum: a 1024-point FFT (libavutil's av_tx) of each channel under a Hann window,
//     bins 0 to 511, magnitude normalised so a full-scale sine on a bin reads 0 dBFS, then
//     byte = clamp(round(255 x (dB + 96) / 96), 0, 255): -96 dBFS and below (and silence)
//     is 0, 0 dBFS is 255, one step is about 0.38 dB. Bin k is centred on k x 44100 / 1024 Hz.
//   - both channel counts 2.
class Analyzer {
 public:
  Analyzer();
  ~Analyzer();
  Analyzer(const Analyzer&) = delete;
  Analyzer& operator=(const Analyzer&) = delete;
  // window: 2 x 1024 interleaved samples, oldest first.
  void analyze(std::span<const std::int16_t> window, RenderData& out);

  static std::uint8_t waveformByte(std::int16_t sample);
  static std::uint8_t spectrumByte(double dbfs);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumetra

#endif
