// Video files through FFmpeg's libraries: H.264 + AAC in MP4 or Matroska, VP9 + Opus in WebM,
// ProRes 4444 + PCM in MOV, FFV1 + FLAC in Matroska, and looping GIFs.
#include "core/av.h"
#include "output/output_p.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace lumetra {

namespace {

struct OutputFreer {
  void operator()(AVFormatContext* c) const {
    if (c->pb && !(c->flags & AVFMT_FLAG_CUSTOM_IO)) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};

// The I/O of an output written in place: FFmpeg's buffer over the OutputFile's descriptor.
struct IoFreer {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

struct AudioFifoFreer {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

// Every video encoder's threads: twice the cores, at most 8. Measured with x264: its frame
// threads wait on each other now and then, and on these pictures at ultrafast two threads kept
// 2 cores about 1.6 busy; four made a 10 s render 7 to 10% quicker at 1080p and 4K (peak
// memory 140 MB and 379 MB against 113 and 294).
int threads() { return static_cast<int>(std::clamp(2 * std::thread::hardware_concurrency(), 1u, 8u)); }

// A key frame every 5 seconds: where a player can start, and what a seek lands on.
constexpr int kKeySeconds = 5;

// What each format is made of: the encoders (the first of a list that this FFmpeg has), the
// pictures they take, and the sound. The encoder options are set in VideoSink::setUpVideo.
struct Recipe {
  std::vector<const char*> videoEncoders;
  AVPixelFormat pixels, pixelsWithAlpha;
  std::vector<const char*> audioEncoders;  // empty: no sound (GIF)
  const char* install;                     // what to install when none is there
};

Recipe recipeFor(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::H264:
      return {{"libx264"}, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE, {"aac"}, "libavcodec with libx264"};
    case VideoCodec::Vp9:
      // Opus is made at 48 kHz, the only rate it takes: the sound is resampled on the way.
      return {{"libvpx-vp9"},
              AV_PIX_FMT_YUV420P,
              AV_PIX_FMT_YUVA420P,
              {"libopus", "opus"},
              "libavcodec with libvpx and libopus"};
    case VideoCodec::ProRes:
      // 16-bit PCM: the sound exactly as decoded, and what every editor reads in a .mov (some,
      // like DaVinci Resolve on Linux, read no AAC).
      return {{"prores_aw", "prores_ks"}, AV_PIX_FMT_YUV444P10, AV_PIX_FMT_YUVA444P10, {"pcm_s16le"}, "libavcodec"};
    case VideoCodec::Gif: return {{"gif"}, AV_PIX_FMT_PAL8, AV_PIX_FMT_NONE, {}, "libavcodec"};
    case VideoCodec::Ffv1:
      // The words as they are, 0x00RRGGBB: FFV1 keeps every bit of them.
      return {{"ffv1"}, AV_PIX_FMT_0RGB32, AV_PIX_FMT_NONE, {"flac"}, "libavcodec"};
  }
  throw HostError("unknown video format");
}

const AVCodec* findEncoder(const std::vector<const char*>& names) {
  for (const char* name : names)
    if (const AVCodec* codec = avcodec_find_encoder_by_name(name)) return codec;
  return nullptr;
}

// ---- x264's settings -------------------------------------------------------------------------

// lumetra's tuning of x264 for pictures of thin lines on black, for every preset slower than
// ultrafast. Three of a preset's choices cost time there and buy nothing: the B-frame pattern
// is fixed and scene cuts are not looked for (a scope has no cuts; together they spare most of
// the look-ahead's analysis), and sub-pixel motion search stops at its first level (lines that
// jump from frame to frame gain nothing from finer steps). The encoder's pictures are most of
// a render's memory: each frame thread and each look-ahead frame holds several copies of a
// frame, so both are kept short. Four more keep the lines' colour and the black beside them
// (bench/colour, real music at 720p and 1080p):
// - aq-mode=0: adaptive quantization moves bits from busy macroblocks to flat ones, on the
//   idea that texture hides noise; here the busy blocks are the lines themselves and the flat
//   ones are black. With it the lines come back paler and ring into the black around them as
//   grey and magenta specks (red or blue up to 83 instead of 33).
// - chroma-qp-offset=-6: a 1-pixel line's colour lives in a few chroma samples; finer chroma
//   steps keep it and stop it overshooting into magenta beside the line (red or blue up to 23
//   instead of 33; the files grow by about 12% for it).
// - no-deblock: the deblocking filter smooths across block edges and so spreads a line's luma
//   into the dark pixels beside it, which its green chroma then shows as a green halo (1 dark
//   pixel in 8000 above green 80 with it, 1 in 300000 without). These pictures have no flat
//   gradients where blocking would show.
// - trellis=1: rate-distortion rounding of the coefficients keeps more of each line's
//   brightness (the dimmest 5% of lit pixels at green 243 instead of 232) at no cost in size.
// ultrafast gets none of it: its own choices already leave out AQ and deblocking, and the
// tuning made it 2 to 2.6 times slower (bench/encoders).
constexpr const char* kLineTuning =
    "rc-lookahead=3:sync-lookahead=0:b-adapt=0:scenecut=0:subme=1:"
    "aq-mode=0:chroma-qp-offset=-6:no-deblock=1:trellis=1";

}  // namespace

// The points of bench/encoders' table (README, Benchmarks), by size, at the SSIM of the old
// default (veryfast, tuned, crf 20), 2 cores:
// - balanced, the default: the fastest setting that keeps that SSIM and no unlit pixel redder
//   or bluer than 24, and renders at 4x real time up to 1080p, 1x at 4K. ultrafast at crf 20:
//   1.6 to 2.2 times as fast as the old default, for files 36% (720p), 44% (1080p) and 57% (4K)
//   larger, SSIM and PSNR at or above the old default's, the lines' colour kept.
// - fast: the fastest at that SSIM, whatever the lines' colour: ultrafast again, at crf 26 (28
//   at 4K). No quicker than balanced (x264's time hardly depends on crf on these pictures), but
//   files about as small as the old default's, the dimmest lit pixels at green 230 not 243.
// - small: the smallest file that keeps that SSIM and colour, whatever its speed: the old
//   default (tuned veryfast, crf 20), tuned superfast at crf 28 at 4K.
// A size between the rows takes the row of the nearest larger one. 4:4:4 (--chroma 444), a
// choice of quality, gets the tuning whatever the preset: without it ultrafast lets the full
// chroma ring into the black beside the lines (red or blue up to 33 against 14 with it).
X264Settings x264Settings(const H264Quality& quality, int width, int height) {
  struct Point {
    const char* preset;
    double crf;
  };
  static constexpr Point kPoints[3][3] = {
      // 1280x720            1920x1080            3840x2160
      {{"ultrafast", 26}, {"ultrafast", 26}, {"ultrafast", 28}},  // fast
      {{"ultrafast", 20}, {"ultrafast", 20}, {"ultrafast", 20}},  // balanced
      {{"veryfast", 20}, {"veryfast", 20}, {"superfast", 28}},    // small
  };
  const std::int64_t pixels = std::int64_t{width} * height;
  const int size = pixels <= 1280 * 720 ? 0 : pixels <= 1920 * 1080 ? 1 : 2;
  const Point point = kPoints[static_cast<int>(quality.speed)][size];
  X264Settings settings{quality.preset.value_or(point.preset), quality.crf.value_or(point.crf), "", kKeySeconds,
                        threads()};
  if (settings.preset != "ultrafast" || quality.fullChroma) settings.params = kLineTuning;
  return settings;
}

namespace {

// A video file, made on two threads so that the encoder is never kept waiting for a picture:
// the caller's thread (the one that draws, since the visualizer is called from one thread only)
// converts each frame into one of a few pictures of a pool and encodes the sound, and hands
// both on in order; the encoder's thread sends the pictures to the video encoder (with threads
// of its own) and writes every packet into the file. The pool bounds how far the drawing runs
// ahead. An encoder that works on several frames at once (frame threads) still holds each
// picture it has not finished, though the picture is back in the pool: the pool has a picture
// more for each of its threads, and the drawing takes one the encoder has let go
// (takePicture). The memory: the pool's pictures, each the frame's size, and what the encoder
// keeps of its own.
class VideoSink final : public FrameSink {
 public:
  VideoSink(const OutputTarget& target, const VideoFormat& format)
      : file_(std::make_unique<OutputFile>(target.path, target.path.string())), format_(format), target_(target) {
    const std::string name = target.path.string();
    AVFormatContext* oc = nullptr;
    avformat_alloc_output_context2(&oc, nullptr, target.container.c_str(),
                                   file_->temporary() ? file_->temp().c_str() : nullptr);
    if (!oc) throw HostError("this FFmpeg cannot write " + target.container + " files");
    out_.reset(oc);

    const Recipe recipe = recipeFor(target.codec);
    const AVCodec* encoder = findEncoder(recipe.videoEncoders);
    if (!encoder)
      throw HostError("this FFmpeg has no " + formatName(target) + " encoder (" + recipe.videoEncoders.front() +
                      "); install " + recipe.install);
    video_.reset(avcodec_alloc_context3(encoder));
    auto* v = video_.get();
    v->width = format.width;
    v->height = format.height;
    // The exact rate, so that frame n is at n x den / num seconds with no rounding (30000/1001
    // is not 29.97).
    v->time_base = AVRational{static_cast<int>(format.fps.den), static_cast<int>(format.fps.num)};
    v->framerate = AVRational{static_cast<int>(format.fps.num), static_cast<int>(format.fps.den)};
    v->pix_fmt = format.transparent ? recipe.pixelsWithAlpha : recipe.pixels;
    // x264 makes High 4:4:4 Predictive of 4:4:4 pictures by itself.
    if (target.codec == VideoCodec::H264 && format.h264.fullChroma) v->pix_fmt = AV_PIX_FMT_YUV444P;
    if (v->pix_fmt == AV_PIX_FMT_NONE) throw HostError(formatName(target) + " has no transparency");
    v->thread_count = threads();  // x264's comes with its other settings (setUpVideo)
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    setUpVideo(*v, target.codec, format);
    int r = avcodec_open2(v, encoder, nullptr);
    if (r < 0)
      throw HostError("the " + formatName(target) + " encoder refuses " + std::to_string(format.width) + "x" +
                      std::to_string(format.height) + " at " + rateText(format.fps) + " fps (" + avError(r) +
                      "); give another --size or --fps");
    videoStream_ = avformat_new_stream(oc, nullptr);
    avcodec_parameters_from_context(videoStream_->codecpar, v);
    videoStream_->time_base = v->time_base;
    videoStream_->avg_frame_rate = v->framerate;

    if (!recipe.audioEncoders.empty()) openAudio(recipe);

    // Read after opening: the encoder has settled its threads by then.
    const int held = encoder->capabilities & AV_CODEC_CAP_FRAME_THREADS ? std::max(v->thread_count, 0) : 0;
    for (int i = 0; i < kPictures + held; ++i) {
      Frame& f = pool_.emplace_back(av_frame_alloc());
      if (!f) throw HostError("not enough memory for a frame; give a smaller --size");
      f->format = v->pix_fmt;
      f->width = format.width;
      f->height = format.height;
      if (av_frame_get_buffer(f.get(), 0) < 0) throw HostError("not enough memory for a frame; give a smaller --size");
      free_.push_back(f.get());
    }

    AVDictionary* options = nullptr;
    // MOV and MP4 hold the index that finds each frame in one piece; in place it goes out
    // as fragments, each with its own.
    const bool isoFile = target.container == "mp4" || target.container == "mov";
    if (file_->temporary()) {
      // A file: FFmpeg writes the temporary itself, seeking as it likes; an MP4's index goes
      // to the front once it is complete, so that players start before it has all arrived.
      r = avio_open(&out_->pb, file_->temp().c_str(), AVIO_FLAG_WRITE);
      if (r < 0) throw HostError("cannot write " + name + " (" + avError(r) + "); choose a folder you can write to");
      if (isoFile) av_dict_set(&options, "movflags", "+faststart", 0);
    } else {
      // A device, FIFO or socket cannot seek: the data goes out in order, an MP4 or a .mov as
      // fragments that each carry their own index (what a player reading a pipe expects).
      // Matroska, WebM and GIF are written in order as they are.
      constexpr int kBuffer = 1 << 16;
      auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
      if (!buffer) throw HostError("out of memory opening " + name);
      io_.reset(avio_alloc_context(buffer, kBuffer, 1, this, nullptr, &VideoSink::writeOut, nullptr));
      if (!io_) {
        av_free(buffer);
        throw HostError("out of memory opening " + name);
      }
      io_->seekable = 0;
      out_->pb = io_.get();
      out_->flags |= AVFMT_FLAG_CUSTOM_IO;
      if (isoFile) av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
    }
    if (target.container == "gif") av_dict_set(&options, "loop", "0", 0);  // for ever
    r = avformat_write_header(oc, &options);
    av_dict_free(&options);
    if (r < 0) throw HostError("cannot start " + name + " (" + avError(r) + ")");
    encoder_ = std::thread([this] { encodePictures(); });
  }

  // Given up before finish(): the file goes with file_. FFmpeg 5's GIF muxer frees the frame it
  // holds back only in its trailer, so a GIF gets one (into the temporary that is then removed,
  // or as the end of what a reader in place has had).
  ~VideoSink() override {
    stopEncoder();
    if (!finished_ && target_.container == "gif") {
      av_write_trailer(out_.get());
      outError_ = nullptr;
    }
  }

  void writeFrame(std::span<const std::uint32_t> pixels) override {
    const int w = format_.width, h = format_.height;
    if (pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
      throw HostError("a frame of the wrong size reached the " + formatName(target_) + " encoder");
    AVFrame& f = *takePicture();
    // The video encoder may still hold a reference to the picture's buffer (FFmpeg's encode
    // API refs its input), though seldom since takePicture prefers pictures it has let go:
    // then the picture drops it and takes a new buffer rather than being written under the
    // encoder. Nothing of the old one is copied: every pixel is written below.
    if (!av_frame_is_writable(&f)) {
      const int pixelFormat = f.format;
      av_frame_unref(&f);  // keeps nothing, not even the picture's format and size
      f.format = pixelFormat;
      f.width = w;
      f.height = h;
      if (av_frame_get_buffer(&f, 0) < 0) throw HostError("not enough memory for a frame; give a smaller --size");
    }
    switch (f.format) {
      case AV_PIX_FMT_YUV420P:
      case AV_PIX_FMT_YUVA420P:
        toYuv420(pixels, w, h, YuvPlanes{f.data[0], f.data[1], f.data[2], f.linesize[0], f.linesize[1], f.linesize[2]});
        if (f.format == AV_PIX_FMT_YUVA420P) alphaPlane(pixels, w, h, f.data[3], f.linesize[3]);
        break;
      case AV_PIX_FMT_YUV444P:
        toYuv444(pixels, w, h, YuvPlanes{f.data[0], f.data[1], f.data[2], f.linesize[0], f.linesize[1], f.linesize[2]});
        break;
      case AV_PIX_FMT_YUV444P10:
      case AV_PIX_FMT_YUVA444P10: {
        const auto plane = [&](int i) { return reinterpret_cast<std::uint16_t*>(f.data[i]); };
        toYuv444Ten(pixels, w, h,
                    Planes16{plane(0), plane(1), plane(2), f.format == AV_PIX_FMT_YUVA444P10 ? plane(3) : nullptr,
                             f.linesize[0], f.linesize[1], f.linesize[2], f.linesize[3]});
        break;
      }
      case AV_PIX_FMT_PAL8:
        palette_.map(pixels, w, h, f.data[0], f.linesize[0]);
        std::memcpy(f.data[1], palette_.colours(), AVPALETTE_SIZE);
        break;
      default:  // 0RGB32: the words themselves
        for (int y = 0; y < h; ++y)
          std::memcpy(f.data[0] + static_cast<std::ptrdiff_t>(y) * f.linesize[0],
                      pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w),
                      static_cast<std::size_t>(w) * 4);
    }
    f.pts = nextPts_++;
    submit(Work{Work::Picture, &f, nullptr});
  }

  bool wantsAudio() const override { return audio_ != nullptr; }

  // The sound goes through the resampler into the FIFO (converted to the encoder's sample
  // format, and to 48 kHz for Opus), and out in the encoder's frame size.
  void writeAudio(std::span<const std::int16_t> samples) override {
    if (!audio_ || samples.size() < 2) return;
    const int count = static_cast<int>(samples.size() / 2);
    const auto* in = reinterpret_cast<const std::uint8_t*>(samples.data());
    resample(&in, count);
    drainAudio(false);
  }

  void finish() override {
    if (audio_) {
      resample(nullptr, 0);  // what the resampler still holds
      drainAudio(true);
      encodeAudio(nullptr);
    }
    // The encoder's thread flushes the video encoder and writes the last packets, then ends.
    submit(Work{Work::End, nullptr, nullptr});
    encoder_.join();
    rethrowEncoderError();
    finished_ = true;  // whatever the trailer does, it is not written twice
    int r = av_write_trailer(out_.get());
    rethrowOutError();
    if (r < 0) throw HostError("cannot finish " + file_->what() + " (" + avError(r) + ")");
    if (io_) {
      avio_flush(io_.get());
      rethrowOutError();
    } else {
      r = avio_closep(&out_->pb);
      if (r < 0) throw HostError("cannot finish " + file_->what() + " (" + avError(r) + "); is the disk full?");
    }
    file_->commit();
  }

  std::string describe() const override { return file_->what(); }
  bool writesInPlace() const override { return !file_->temporary(); }

 private:
  // Each encoder's own options.
  void setUpVideo(AVCodecContext& v, VideoCodec codec, const VideoFormat& format) {
    const bool yuv = codec == VideoCodec::H264 || codec == VideoCodec::Vp9 || codec == VideoCodec::ProRes;
    if (yuv) {
      v.colorspace = AVCOL_SPC_BT709;
      v.color_primaries = AVCOL_PRI_BT709;
      v.color_trc = AVCOL_TRC_BT709;
      v.color_range = AVCOL_RANGE_MPEG;
    }
    // The frames between key frames for a key frame every `seconds`.
    const auto keyInterval = [&](int seconds) {
      return std::max(1, static_cast<int>(std::lround(format.fps.perSecond() * seconds)));
    };
    switch (codec) {
      case VideoCodec::H264: {
        // x264's settings for this size and --speed (x264Settings, above), every one of them as
        // render --verbose prints it.
        const X264Settings x264 = x264Settings(format.h264, format.width, format.height);
        v.gop_size = keyInterval(x264.keySeconds);
        v.thread_count = x264.threads;
        av_opt_set(v.priv_data, "preset", x264.preset.c_str(), 0);
        av_opt_set_double(v.priv_data, "crf", x264.crf, 0);
        if (!x264.params.empty()) av_opt_set(v.priv_data, "x264-params", x264.params.c_str(), 0);
        break;
      }
      case VideoCodec::Vp9:
        // Constant quality (crf 24, no bit rate cap) at libvpx's real-time speed 6, rows in
        // parallel. On 5 s of a 720p scope at 25 fps (two threads) that took 2.0 s against 16.3 s
        // at the "good" deadline's fastest speed, for 50.3 dB PSNR against 50.5 and a file 3 %
        // larger; x264's default here took 2.1 s for 47.2 dB. With alpha, libvpx encodes the
        // alpha as a second picture.
        v.gop_size = keyInterval(kKeySeconds);
        v.bit_rate = 0;
        av_opt_set_int(v.priv_data, "crf", 24, 0);
        av_opt_set(v.priv_data, "deadline", "realtime", 0);
        av_opt_set_int(v.priv_data, "cpu-used", 6, 0);
        av_opt_set_int(v.priv_data, "row-mt", 1, 0);
        break;
      case VideoCodec::ProRes:
        // 4444 (with alpha when the background is transparent), with the vendor tag "apl0" in
        // each frame's header: some editors look for it before they take a ProRes file. FFmpeg's
        // prores_aw rather than prores_ks: on 30 frames of a 4K scope it took 4.7 s against 19.6 s
        // (prores_ks searches for the best quantiser of every slice), for files of the same size
        // at 73 dB PSNR against 81, both far beyond what 8-bit pictures show.
        v.profile = FF_PROFILE_PRORES_4444;
        if (std::string(v.codec->name) == "prores_ks") av_opt_set(v.priv_data, "profile", "4444", 0);
        av_opt_set(v.priv_data, "vendor", "apl0", 0);
        break;
      case VideoCodec::Gif: break;
      case VideoCodec::Ffv1:
        // Version 3 with slices coded in parallel and a checksum each, every frame a key frame.
        v.gop_size = 1;
        v.level = 3;
        av_opt_set_int(v.priv_data, "slicecrc", 1, 0);
        v.slices = 4;
        break;
    }
  }

  void openAudio(const Recipe& recipe) {
    const AVCodec* encoder = findEncoder(recipe.audioEncoders);
    if (!encoder)
      throw HostError("this FFmpeg has no " + std::string(recipe.audioEncoders.front()) + " encoder for the sound of " +
                      formatName(target_) + "; install " + recipe.install);
    audio_.reset(avcodec_alloc_context3(encoder));
    auto* a = audio_.get();
    a->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // The sound's own rate where the encoder takes it, else the nearest it does (Opus: 48 kHz).
    a->sample_rate = kSampleRate;
    if (encoder->supported_samplerates) {
      int best = encoder->supported_samplerates[0];
      for (const int* rate = encoder->supported_samplerates; *rate; ++rate)
        if (std::abs(*rate - kSampleRate) < std::abs(best - kSampleRate)) best = *rate;
      a->sample_rate = best;
    }
    if (encoder->id == AV_CODEC_ID_AAC) {
      // FFmpeg's fast coder rather than its default (two loops of rate-distortion search): at
      // 192 kb/s the sound is as clean, and a 10 s 720p render took 1.22 to 1.41 s against
      // 1.45 to 1.57 s.
      a->bit_rate = 192000;
      av_opt_set(a->priv_data, "aac_coder", "fast", 0);
    }
    if (encoder->id == AV_CODEC_ID_OPUS) a->bit_rate = 160000;
    a->time_base = AVRational{1, a->sample_rate};
    // The native Opus encoder is marked experimental; it is used only where libopus is missing.
    a->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&a->ch_layout, &stereo);
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(a, encoder, nullptr);
    if (r < 0) throw HostError("the " + std::string(encoder->name) + " encoder cannot be opened (" + avError(r) + ")");
    audioStream_ = avformat_new_stream(out_.get(), nullptr);
    avcodec_parameters_from_context(audioStream_->codecpar, a);
    audioStream_->time_base = a->time_base;
    audioFrameSize_ = a->frame_size > 0 ? a->frame_size : 1024;

    SwrContext* swr = nullptr;
    AVChannelLayout in = AV_CHANNEL_LAYOUT_STEREO;
    r = swr_alloc_set_opts2(&swr, &a->ch_layout, a->sample_fmt, a->sample_rate, &in, AV_SAMPLE_FMT_S16, kSampleRate, 0,
                            nullptr);
    resampler_.reset(swr);
    if (r < 0 || swr_init(swr) < 0) throw HostError("the sound cannot be converted for " + formatName(target_));
    fifo_.reset(av_audio_fifo_alloc(a->sample_fmt, 2, audioFrameSize_));
    if (!fifo_) throw HostError("out of memory opening " + file_->what());
  }

  // `frame`, with room for at least `samples` samples in the sound encoder's format. Its buffer
  // is used again while it is large enough and nothing else holds it (an encoder may keep a
  // reference to a frame it is sent); else it gets a new one, and `room` becomes what that holds.
  AVFrame* soundFrame(Frame& frame, int& room, int samples) {
    if (!frame) throw HostError("out of memory while encoding the sound");
    if (frame->buf[0] && room >= samples && av_frame_is_writable(frame.get())) return frame.get();
    av_frame_unref(frame.get());
    frame->format = audio_->sample_fmt;
    frame->nb_samples = samples;
    frame->sample_rate = audio_->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &audio_->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
      throw HostError("out of memory while encoding the sound");
    room = samples;
    return frame.get();
  }

  // Converts `count` pairs (none with in == nullptr: the resampler's tail) into the FIFO, which
  // grows as it needs to.
  void resample(const std::uint8_t** in, int count) {
    const int room = swr_get_out_samples(resampler_.get(), count);
    if (room <= 0) return;
    AVFrame* chunk = soundFrame(converted_, convertedRoom_, room);
    const int made = swr_convert(resampler_.get(), chunk->data, room, in, count);
    if (made < 0) throw HostError("the sound cannot be converted (" + avError(made) + ")");
    // All or nothing: it fails only when the FIFO cannot grow.
    if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(chunk->data), made) != made)
      throw HostError("out of memory while encoding the sound");
  }

  // Encodes whole frames from the FIFO; at the end also the last piece, padded with silence
  // unless the encoder takes a short frame.
  void drainAudio(bool last) {
    while (true) {
      const int held = av_audio_fifo_size(fifo_.get());
      if (held == 0 || (held < audioFrameSize_ && !last)) return;
      AVFrame* f = soundFrame(encoderFrame_, encoderFrameRoom_, audioFrameSize_);
      const bool small =
          audio_->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
      f->nb_samples = held >= audioFrameSize_ || !small ? audioFrameSize_ : held;
      const int taken = std::min(held, f->nb_samples);
      const int read = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->data), taken);
      // Short only by a fault: `taken` is never more than the FIFO holds.
      if (read != taken) throw HostError("encoding the sound failed (" + avError(read < 0 ? read : AVERROR_BUG) + ")");
      if (taken < f->nb_samples) av_samples_set_silence(f->data, taken, f->nb_samples - taken, 2, audio_->sample_fmt);
      f->pts = audioPts_;
      audioPts_ += f->nb_samples;
      encodeAudio(f);
    }
  }

  // ---- The two threads ----------------------------------------------------------------------

  // What the caller's thread hands the encoder's thread, in order.
  struct Work {
    enum Kind { Picture, Sound, End } kind;
    AVFrame* picture;  // Picture: one of the pool's, back to it once sent
    AVPacket* sound;   // Sound: an encoded packet, the encoder's thread's to write and free
  };

  // A picture of the pool for the next frame: the first to come back of those the encoder has
  // let go. A picture comes back once it has been sent, but an encoder may hold it longer
  // (frame threads until they have encoded it, GIF's as the previous frame), and the encoder's
  // thread frees more with each piece of work it does. Waits while none is let go and that
  // thread has work; with none left, the oldest picture is taken as it is (writeFrame gives it
  // a new buffer).
  AVFrame* takePicture() {
    std::unique_lock lock(mutex_);
    auto pick = free_.end();
    changed_.wait(lock, [&] {
      pick = std::find_if(free_.begin(), free_.end(), [](AVFrame* f) { return av_frame_is_writable(f) != 0; });
      return pick != free_.end() || (!free_.empty() && queue_.empty()) || encoderError_;
    });
    if (encoderError_) std::rethrow_exception(encoderError_);
    if (pick == free_.end()) pick = free_.begin();
    AVFrame* f = *pick;
    free_.erase(pick);
    return f;
  }

  void submit(Work work) {
    std::unique_lock lock(mutex_);
    if (encoderError_) {
      if (work.sound) av_packet_free(&work.sound);
      std::rethrow_exception(encoderError_);
    }
    queue_.push_back(work);
    changed_.notify_all();
  }

  // The caller's thread: the sound encoder's packets go to the encoder's thread to be written.
  void encodeAudio(const AVFrame* frame) {
    int r = avcodec_send_frame(audio_.get(), frame);
    if (r < 0 && r != AVERROR_EOF) throw HostError("encoding the sound failed (" + avError(r) + ")");
    while (true) {
      AVPacket* packet = av_packet_alloc();
      if (!packet) throw HostError("out of memory while encoding the sound");
      r = avcodec_receive_packet(audio_.get(), packet);
      if (r < 0) {
        av_packet_free(&packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        throw HostError("encoding the sound failed (" + avError(r) + ")");
      }
      av_packet_rescale_ts(packet, audio_->time_base, audioStream_->time_base);
      packet->stream_index = audioStream_->index;
      submit(Work{Work::Sound, nullptr, packet});
    }
  }

  // The encoder's thread, from the header to the end (or until stopEncoder): pictures to the
  // video encoder, packets into the file. A failure is kept for the caller's thread to throw.
  void encodePictures() {
    try {
      while (true) {
        Work work{};
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
          if (stopping_) return;
          work = queue_.front();
          queue_.pop_front();
        }
        switch (work.kind) {
          case Work::Picture: {
            sendPicture(work.picture);
            std::lock_guard lock(mutex_);
            free_.push_back(work.picture);
            changed_.notify_all();
            break;
          }
          case Work::Sound: {
            Packet packet(work.sound);
            write(packet.get());
            std::lock_guard lock(mutex_);
            changed_.notify_all();  // the queue may be empty now, which takePicture waits for
            break;
          }
          case Work::End: sendPicture(nullptr); return;
        }
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      encoderError_ = std::current_exception();
      changed_.notify_all();
    }
  }

  // The encoder's thread: one picture (null: the end) to the video encoder, and what it gives.
  void sendPicture(const AVFrame* picture) {
    int r = avcodec_send_frame(video_.get(), picture);
    if (r < 0 && r != AVERROR_EOF) throw HostError("encoding failed (" + avError(r) + ")");
    while (true) {
      r = avcodec_receive_packet(video_.get(), packet_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) throw HostError("encoding failed (" + avError(r) + ")");
      av_packet_rescale_ts(packet_.get(), video_->time_base, videoStream_->time_base);
      packet_->stream_index = videoStream_->index;
      write(packet_.get());
    }
  }

  // The encoder's thread: a packet into the file (the muxer interleaves the two streams).
  void write(AVPacket* packet) {
    const int r = av_interleaved_write_frame(out_.get(), packet);
    rethrowOutError();
    if (r < 0) throw HostError("cannot write " + file_->what() + " (" + avError(r) + "); is the disk full?");
  }

  // Ends the encoder's thread early, dropping what it has not done (the sink is given up).
  void stopEncoder() {
    if (!encoder_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    encoder_.join();
    for (Work& work : queue_)
      if (work.sound) av_packet_free(&work.sound);
    queue_.clear();
  }

  void rethrowEncoderError() {
    std::lock_guard lock(mutex_);
    if (encoderError_) std::rethrow_exception(encoderError_);
  }

  // FFmpeg calls this from C: what OutputFile throws is kept and thrown again once FFmpeg
  // has returned.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
  static int writeOut(void* self, const std::uint8_t* data, int size) {
#else
  static int writeOut(void* self, std::uint8_t* data, int size) {
#endif
    auto& sink = *static_cast<VideoSink*>(self);
    try {
      sink.file_->write(std::as_bytes(std::span(data, static_cast<std::size_t>(size))));
      return size;
    } catch (...) {
      sink.outError_ = std::current_exception();
      return AVERROR(EIO);
    }
  }

  void rethrowOutError() {
    if (outError_) std::rethrow_exception(std::exchange(outError_, nullptr));
  }

  std::unique_ptr<OutputFile> file_;  // destroyed last: the output is closed before its file is removed
  std::exception_ptr outError_;
  std::unique_ptr<AVIOContext, IoFreer> io_;
  VideoFormat format_;
  OutputTarget target_;
  std::unique_ptr<AVFormatContext, OutputFreer> out_;
  CodecContext video_, audio_;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  // Pictures in flight: enough for the drawing to run a frame or two ahead of the encoder, and
  // as many more as a frame-threaded encoder may hold.
  static constexpr int kPictures = 3;
  std::vector<Frame> pool_;
  Packet packet_{av_packet_alloc()};  // the encoder's thread's
  std::mutex mutex_;                  // guards what follows, to encoder_
  std::condition_variable changed_;
  std::deque<AVFrame*> free_;  // in the order they came back
  std::deque<Work> queue_;
  std::exception_ptr encoderError_;
  bool stopping_ = false;
  std::thread encoder_;
  std::int64_t nextPts_ = 0, audioPts_ = 0;
  int audioFrameSize_ = 1024;
  bool finished_ = false;
  Resampler resampler_;
  std::unique_ptr<AVAudioFifo, AudioFifoFreer> fifo_;
  // The sound's frames, used again from call to call (soundFrame): the resampler's output, and
  // what goes to the sound encoder; each with the samples its buffer holds.
  Frame converted_{av_frame_alloc()}, encoderFrame_{av_frame_alloc()};
  int convertedRoom_ = 0, encoderFrameRoom_ = 0;
  Palette palette_;
};

}  // namespace

std::unique_ptr<FrameSink> openVideoSink(const OutputTarget& target, const VideoFormat& format) {
  return std::make_unique<VideoSink>(target, format);
}

}  // namespace lumetra
