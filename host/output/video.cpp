// H.264 + AAC in MP4 or Matroska, through FFmpeg's libraries.
#include "core/av.h"
#include "output/output_p.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <cstring>
#include <thread>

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

class VideoSink final : public FrameSink {
 public:
  VideoSink(const OutputTarget& target, const VideoFormat& format)
      : file_(std::make_unique<OutputFile>(target.path, target.path.string())), format_(format) {
    const std::string name = target.path.string();
    AVFormatContext* oc = nullptr;
    avformat_alloc_output_context2(&oc, nullptr, target.container.c_str(),
                                   file_->temporary() ? file_->temp().c_str() : nullptr);
    if (!oc) throw HostError("this FFmpeg cannot write " + target.container + " files");
    out_.reset(oc);

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!h264) throw HostError("this FFmpeg has no H.264 encoder; install libavcodec with libx264");
    video_.reset(avcodec_alloc_context3(h264));
    auto* v = video_.get();
    v->width = format.width;
    v->height = format.height;
    // The exact rate, so that frame n is at n x den / num seconds with no rounding (30000/1001
    // is not 29.97).
    v->time_base = AVRational{static_cast<int>(format.fps.den), static_cast<int>(format.fps.num)};
    v->framerate = AVRational{static_cast<int>(format.fps.num), static_cast<int>(format.fps.den)};
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->gop_size = std::max(1, static_cast<int>(std::lround(format.fps.perSecond() * 5)));
    v->colorspace = AVCOL_SPC_BT709;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_BT709;
    v->color_range = AVCOL_RANGE_MPEG;
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // veryfast keeps renders quick; crf 20 keeps the thin scope lines clean. Three of the
    // preset's choices are changed for pictures of thin lines on black, where they cost time
    // and buy nothing: the B-frame pattern is fixed and scene cuts are not looked for (a scope
    // has no cuts; together they spare most of the look-ahead's analysis), and sub-pixel
    // motion search stops at its first level (lines that jump from frame to frame gain
    // nothing from finer steps). On a 720p scope render the encoder takes about a third less
    // time for files of the same size and quality (28.6 dB PSNR against the frames either
    // way). The encoder's pictures are most of a render's memory: each frame thread and each
    // look-ahead frame holds several copies of a frame, so both are kept short.
    av_opt_set(v->priv_data, "preset", "veryfast", 0);
    av_opt_set(v->priv_data, "crf", "20", 0);
    av_opt_set(v->priv_data, "x264-params", "rc-lookahead=3:sync-lookahead=0:b-adapt=0:scenecut=0:subme=1", 0);
    v->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    int r = avcodec_open2(v, h264, nullptr);
    if (r < 0)
      throw HostError("the H.264 encoder refuses " + std::to_string(format.width) + "x" +
                      std::to_string(format.height) + " at " + rateText(format.fps) + " fps (" + avError(r) +
                      "); give another --size or --fps");
    videoStream_ = avformat_new_stream(oc, nullptr);
    avcodec_parameters_from_context(videoStream_->codecpar, v);
    videoStream_->time_base = v->time_base;
    videoStream_->avg_frame_rate = v->framerate;

    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) throw HostError("this FFmpeg has no AAC encoder");
    audio_.reset(avcodec_alloc_context3(aac));
    auto* a = audio_.get();
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    a->sample_rate = kSampleRate;
    a->bit_rate = 192000;
    a->time_base = AVRational{1, kSampleRate};
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&a->ch_layout, &stereo);
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(a, aac, nullptr);
    if (r < 0) throw HostError("the AAC encoder cannot be opened (" + avError(r) + ")");
    audioStream_ = avformat_new_stream(oc, nullptr);
    avcodec_parameters_from_context(audioStream_->codecpar, a);
    audioStream_->time_base = a->time_base;
    audioFrameSize_ = a->frame_size > 0 ? a->frame_size : 1024;

    frame_.reset(av_frame_alloc());
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = format.width;
    frame_->height = format.height;
    if (av_frame_get_buffer(frame_.get(), 0) < 0)
      throw HostError("not enough memory for a frame; give a smaller --size");

    AVDictionary* options = nullptr;
    if (file_->temporary()) {
      // A file: FFmpeg writes the temporary itself, seeking as it likes; an MP4's index goes
      // to the front once it is complete, so that players start before it has all arrived.
      r = avio_open(&out_->pb, file_->temp().c_str(), AVIO_FLAG_WRITE);
      if (r < 0) throw HostError("cannot write " + name + " (" + avError(r) + "); choose a folder you can write to");
      if (target.container == "mp4") av_dict_set(&options, "movflags", "+faststart", 0);
    } else {
      // A device, FIFO or socket cannot seek: the data goes out in order, an MP4 as fragments
      // that each carry their own index (what a player reading a pipe expects).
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
      if (target.container == "mp4")
        av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
    }
    r = avformat_write_header(oc, &options);
    av_dict_free(&options);
    if (r < 0) throw HostError("cannot start " + name + " (" + avError(r) + ")");
  }

  void writeFrame(std::span<const std::uint32_t> pixels) override {
    if (pixels.size() != static_cast<std::size_t>(format_.width) * static_cast<std::size_t>(format_.height))
      throw HostError("a frame of the wrong size reached the H.264 encoder");
    if (av_frame_make_writable(frame_.get()) < 0) throw HostError("out of memory while encoding");
    toYuv420(pixels, format_.width, format_.height,
             YuvPlanes{frame_->data[0], frame_->data[1], frame_->data[2], frame_->linesize[0], frame_->linesize[1],
                       frame_->linesize[2]});
    frame_->pts = nextPts_++;
    encode(video_.get(), videoStream_, frame_.get());
  }

  bool wantsAudio() const override { return true; }

  void writeAudio(std::span<const std::int16_t> samples) override {
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
      left_.push_back(samples[i] / 32768.0f);
      right_.push_back(samples[i + 1] / 32768.0f);
    }
    std::size_t at = 0;
    while (left_.size() - at >= static_cast<std::size_t>(audioFrameSize_)) {
      encodeAudio(at, audioFrameSize_);
      at += static_cast<std::size_t>(audioFrameSize_);
    }
    left_.erase(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(at));
    right_.erase(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(at));
  }

  void finish() override {
    if (!left_.empty()) {
      // The last piece is padded with silence unless the encoder takes a short frame.
      int count = static_cast<int>(left_.size());
      if (!(audio_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
        count = audioFrameSize_;
        left_.resize(static_cast<std::size_t>(count), 0.0f);
        right_.resize(static_cast<std::size_t>(count), 0.0f);
      }
      encodeAudio(0, count);
      left_.clear();
      right_.clear();
    }
    encode(video_.get(), videoStream_, nullptr);
    encode(audio_.get(), audioStream_, nullptr);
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
  void encodeAudio(std::size_t at, int count) {
    Frame f(av_frame_alloc());
    f->format = AV_SAMPLE_FMT_FLTP;
    f->nb_samples = count;
    f->sample_rate = kSampleRate;
    av_channel_layout_copy(&f->ch_layout, &audio_->ch_layout);
    if (av_frame_get_buffer(f.get(), 0) < 0) throw HostError("out of memory while encoding the sound");
    std::memcpy(f->data[0], left_.data() + at, sizeof(float) * static_cast<std::size_t>(count));
    std::memcpy(f->data[1], right_.data() + at, sizeof(float) * static_cast<std::size_t>(count));
    f->pts = audioPts_;
    audioPts_ += count;
    encode(audio_.get(), audioStream_, f.get());
  }

  void encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    int r = avcodec_send_frame(codec, frame);
    if (r < 0 && r != AVERROR_EOF) throw HostError("encoding failed (" + avError(r) + ")");
    while (true) {
      r = avcodec_receive_packet(codec, packet_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) throw HostError("encoding failed (" + avError(r) + ")");
      av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
      packet_->stream_index = stream->index;
      r = av_interleaved_write_frame(out_.get(), packet_.get());
      rethrowOutError();
      if (r < 0) throw HostError("cannot write " + file_->what() + " (" + avError(r) + "); is the disk full?");
    }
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
  std::unique_ptr<AVFormatContext, OutputFreer> out_;
  CodecContext video_, audio_;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  Frame frame_;
  Packet packet_{av_packet_alloc()};
  std::int64_t nextPts_ = 0, audioPts_ = 0;
  int audioFrameSize_ = 1024;
  std::vector<float> left_, right_;
};

}  // namespace

std::unique_ptr<FrameSink> openVideoSink(const OutputTarget& target, const VideoFormat& format) {
  return std::make_unique<VideoSink>(target, format);
}

}  // namespace lumetra
