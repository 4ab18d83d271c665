/*
 * Wraps FFmpeg for reading frames from any demuxable file and writing RGBA frames to an encoded
 * video. VideoReader::Open sets up the demuxer, decoder and buffers. Read feeds packets to the
 * decoder until a frame comes out, then converts it to RGBA; Rewind reopens the file.
 * VideoWriter::Open picks an encoder, writes the container header and allocates a YUV 4:2:0 frame;
 * Write converts one picture per call, Drain moves finished packets to the file, and Close flushes
 * and writes the trailer. Each class releases everything in one function (Close, Free), which
 * every failure in Open and the destructor call.
 */
#include "tools/hostlib/Video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace fxhost {
namespace {

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// Stores the message when the caller asked for one and returns false, so a failure reads as return
// Fail(...).
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

void QuietFFmpegLog() { av_log_set_level(AV_LOG_ERROR); }

// Makes a new area-averaging context on each call. RGBA is a single plane, so only the first
// pointer and stride (4 bytes per pixel) are used. Returns false for an empty source, a
// non-positive size or a context that cannot be made.
bool ScaleImage(const RgbaImage& src, int width, int height, RgbaImage* out) {
  if (src.Empty() || width <= 0 || height <= 0) return false;
  SwsContext* sws = sws_getContext(src.width, src.height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_RGBA,
                                   SWS_AREA, nullptr, nullptr, nullptr);
  if (!sws) return false;
  out->Resize(width, height);
  const uint8_t* s[4] = {src.pixels.data(), nullptr, nullptr, nullptr};
  const int ss[4] = {src.width * 4, 0, 0, 0};
  uint8_t* d[4] = {out->pixels.data(), nullptr, nullptr, nullptr};
  const int ds[4] = {width * 4, 0, 0, 0};
  sws_scale(sws, s, ss, 0, src.height, d, ds);
  sws_freeContext(sws);
  return true;
}

// ---- VideoReader ---------------------------------------------------------------------------

VideoReader::~VideoReader() { Close(); }

// Frees in reverse order of setup and nulls each pointer, so it can run on a half-opened or
// already closed reader. path_ is kept, and Rewind reads it.
void VideoReader::Close() {
  if (sws_) sws_freeContext(sws_);
  sws_ = nullptr;
  if (frame_) av_frame_free(&frame_);
  if (packet_) av_packet_free(&packet_);
  if (dec_) avcodec_free_context(&dec_);
  if (fmt_) avformat_close_input(&fmt_);
  stream_ = -1;
  flushing_ = false;
}

bool VideoReader::Open(const std::string& path, std::string* error) {
  // Starts from a closed reader, so a failed Open never leaves an earlier file half open.
  Close();
  path_ = path;
  if (path.empty()) return Fail(error, "no input file given");
  // A pattern such as frames/%04d.png names no single file; FFmpeg checks it.
  if (path.find('%') == std::string::npos) {
    // A plain path must exist and must not be a directory; this gives a clearer message than
    // FFmpeg's.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return Fail(error, "input file '" + path + "' does not exist");
    if ((st.st_mode & S_IFMT) == S_IFDIR) return Fail(error, "input '" + path + "' is a directory");
  }
  int r = avformat_open_input(&fmt_, path.c_str(), nullptr, nullptr);
  if (r < 0) {
    // avformat_open_input frees the context when it fails, so the pointer is only reset here.
    fmt_ = nullptr;
    return Fail(error, "cannot open input '" + path + "': " + AvError(r));
  }
  // FFmpeg's "tty" demuxer renders any text file as ANSI art; a text file is not footage.
  if (fmt_->iformat && fmt_->iformat->name && std::strcmp(fmt_->iformat->name, "tty") == 0) {
    Close();
    return Fail(error, "cannot open input '" + path + "': it is a text file, not a video or image");
  }
  r = avformat_find_stream_info(fmt_, nullptr);
  if (r < 0) {
    Close();
    return Fail(error, "cannot read stream information of '" + path + "': " + AvError(r));
  }
  const AVCodec* codec = nullptr;
  // Picks the video stream FFmpeg ranks best, together with its decoder; an audio-only or
  // undecodable file fails here.
  stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream_ < 0 || !codec) {
    Close();
    return Fail(error, "'" + path + "' has no decodable video stream");
  }
  AVStream* st = fmt_->streams[stream_];
  dec_ = avcodec_alloc_context3(codec);
  if (!dec_ || avcodec_parameters_to_context(dec_, st->codecpar) < 0) {
    Close();
    return Fail(error, "cannot set up the decoder for '" + path + "'");
  }
  r = avcodec_open2(dec_, codec, nullptr);
  if (r < 0) {
    Close();
    return Fail(error, "cannot open the decoder for '" + path + "': " + AvError(r));
  }
  width_ = dec_->width;
  height_ = dec_->height;
  if (width_ <= 0 || height_ <= 0) {
    Close();
    return Fail(error, "'" + path + "' has a video stream without a picture size");
  }
  // frameRate_ stays 0 when FFmpeg cannot guess a rate. hasAlpha_ comes from the decoder's pixel
  // format.
  const AVRational rate = av_guess_frame_rate(fmt_, st, nullptr);
  frameRate_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(dec_->pix_fmt);
  hasAlpha_ = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!frame_ || !packet_) {
    Close();
    return Fail(error, "out of memory");
  }
  return true;
}

bool VideoReader::Rewind(std::string* error) {
  const std::string path = path_;
  return Open(path, error);
}

bool VideoReader::Read(RgbaImage* out, int width, int height, std::string* error) {
  // Cleared first, so a false return with an empty error means the end of the stream.
  if (error) error->clear();
  if (!fmt_) return Fail(error, "input not open");
  if (width <= 0) width = width_;
  if (height <= 0) height = height_;
  // Takes a finished frame if the decoder has one, else feeds it the next packet. EAGAIN means the
  // decoder needs more input; once flushing_ is set there is none left, so the stream has ended.
  for (;;) {
    int r = avcodec_receive_frame(dec_, frame_);
    if (r == 0) break;
    if (r == AVERROR_EOF) return false;
    if (r != AVERROR(EAGAIN)) return Fail(error, "decoding '" + path_ + "' failed: " + AvError(r));
    if (flushing_) return false;
    r = av_read_frame(fmt_, packet_);
    if (r < 0) {
      // End of file (or a read error, treated as the end): drain the decoder.
      avcodec_send_packet(dec_, nullptr);
      // A null packet puts the decoder in drain mode: the frames it still holds come out on the
      // next receives, then AVERROR_EOF.
      flushing_ = true;
      continue;
    }
    // Packets of other streams are dropped, and a packet with invalid data is skipped rather than
    // ending the read.
    if (packet_->stream_index == stream_) {
      r = avcodec_send_packet(dec_, packet_);
      if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA) {
        av_packet_unref(packet_);
        return Fail(error, "decoding '" + path_ + "' failed: " + AvError(r));
      }
    }
    av_packet_unref(packet_);
  }
  // The cached context is reused while the source size, source format and target size stay the
  // same, and is rebuilt when any of them changes.
  sws_ = sws_getCachedContext(sws_, frame_->width, frame_->height,
                              static_cast<AVPixelFormat>(frame_->format), width, height,
                              AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!sws_) {
    av_frame_unref(frame_);
    return Fail(error, "cannot convert the pixel format of '" + path_ + "'");
  }
  out->Resize(width, height);
  uint8_t* dst[4] = {out->pixels.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {width * 4, 0, 0, 0};
  sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, dst, dstStride);
  av_frame_unref(frame_);
  return true;
}

// ---- VideoWriter ---------------------------------------------------------------------------

VideoWriter::~VideoWriter() { Free(); }

// Closes the output file only for formats that write one and only if it was opened. Resets
// headerWritten_ and pts_ so the writer can be opened again.
void VideoWriter::Free() {
  if (sws_) sws_freeContext(sws_);
  sws_ = nullptr;
  if (frame_) av_frame_free(&frame_);
  if (packet_) av_packet_free(&packet_);
  if (enc_) avcodec_free_context(&enc_);
  if (oc_) {
    if (!(oc_->oformat->flags & AVFMT_NOFILE) && oc_->pb) avio_closep(&oc_->pb);
    avformat_free_context(oc_);
  }
  oc_ = nullptr;
  stream_ = nullptr;
  headerWritten_ = false;
  pts_ = 0;
}

bool VideoWriter::Open(const std::string& path, int width, int height, double fps, std::string* error) {
  Free();
  if (width <= 0 || height <= 0) return Fail(error, "video size must be positive");
  if (!(fps > 0.0)) return Fail(error, "video frame rate must be positive");
  // The container is chosen from the file extension alone.
  int r = avformat_alloc_output_context2(&oc_, nullptr, nullptr, path.c_str());
  if (r < 0 || !oc_) {
    oc_ = nullptr;
    return Fail(error, "cannot choose a video container for '" + path +
                           "' from its extension (use e.g. .mp4, .mkv, .mov, .avi, or .png frames)");
  }
  width_ = width;
  height_ = height;
  // 4:2:0 needs even sizes: 641 x 361 is encoded as 642 x 362.
  encWidth_ = width + (width & 1);
  encHeight_ = height + (height & 1);
  // 30 fps becomes 30/1 and the time base 1/30, so pts counts frames.
  const AVRational rate = av_d2q(fps, 1001000);

  // H.264 through libx264 first, then any H.264 encoder, then MPEG-4 part 2, then the
  // container's own default; the first that the container takes and that opens wins.
  const AVCodec* candidates[4] = {
      avcodec_find_encoder_by_name("libx264"), avcodec_find_encoder(AV_CODEC_ID_H264),
      avcodec_find_encoder(AV_CODEC_ID_MPEG4), avcodec_find_encoder(oc_->oformat->video_codec)};
  std::string lastError = "no suitable video encoder";
  for (const AVCodec* codec : candidates) {
    if (!codec) continue;
    // Only codecs that the container reports it can hold (answer 1) are tried.
    if (avformat_query_codec(oc_->oformat, codec->id, FF_COMPLIANCE_NORMAL) != 1) continue;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) continue;
    ctx->width = encWidth_;
    ctx->height = encHeight_;
    ctx->time_base = av_inv_q(rate);
    ctx->framerate = rate;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = 12;
    if (oc_->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // H.264 gets the fast preset at CRF 18. Other encoders get a fixed quantiser of 2 through
    // global_quality, which Write also sets on each frame.
    if (codec->id == AV_CODEC_ID_H264) {
      av_opt_set(ctx->priv_data, "preset", "fast", 0);
      av_opt_set(ctx->priv_data, "crf", "18", 0);
    } else {
      ctx->flags |= AV_CODEC_FLAG_QSCALE;
      ctx->global_quality = FF_QP2LAMBDA * 2;
    }
    r = avcodec_open2(ctx, codec, nullptr);
    // A failed candidate is freed and its error kept, so the final message names the last encoder
    // that failed to open.
    if (r < 0) {
      lastError = std::string("cannot open encoder ") + codec->name + ": " + AvError(r);
      avcodec_free_context(&ctx);
      continue;
    }
    enc_ = ctx;
    codecName_ = codec->name;
    break;
  }
  if (!enc_) {
    Free();
    return Fail(error, "cannot encode video '" + path + "': " + lastError);
  }
  stream_ = avformat_new_stream(oc_, nullptr);
  if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, enc_) < 0) {
    Free();
    return Fail(error, "cannot add a video stream to '" + path + "'");
  }
  // The muxer may change the stream time base when the header is written, so Drain rescales packet
  // timestamps from the encoder's base to the stream's.
  stream_->time_base = enc_->time_base;
  stream_->avg_frame_rate = rate;
  if (!(oc_->oformat->flags & AVFMT_NOFILE)) {
    r = avio_open(&oc_->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) {
      Free();
      return Fail(error, "cannot write '" + path + "': " + AvError(r));
    }
  }
  r = avformat_write_header(oc_, nullptr);
  if (r < 0) {
    Free();
    return Fail(error, "cannot write the header of '" + path + "': " + AvError(r));
  }
  // Recorded so that Close writes a trailer only after a header.
  headerWritten_ = true;
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!frame_ || !packet_) {
    Free();
    return Fail(error, "out of memory");
  }
  frame_->format = AV_PIX_FMT_YUV420P;
  frame_->width = encWidth_;
  frame_->height = encHeight_;
  // The frame's YUV planes are allocated once, at the encoder size, and reused by every Write.
  if (av_frame_get_buffer(frame_, 0) < 0) {
    Free();
    return Fail(error, "out of memory");
  }
  return true;
}

bool VideoWriter::Write(const RgbaImage& premultiplied, std::string* error) {
  if (!enc_) return Fail(error, "video writer not open");
  if (premultiplied.Empty()) return Fail(error, "empty frame");
  // Premultiplied colour over black is the colour itself; force alpha opaque and pad to the
  // encoder's even size with black.
  const int srcW = premultiplied.width, srcH = premultiplied.height;
  // At the opened size the picture is copied into an even-sized canvas and converted 1:1; 641 x
  // 361 goes into 642 x 362 with the extra column and row black. At any other size the canvas is
  // the source size, and swscale scales it to the encoder size.
  const bool sameSize = srcW == width_ && srcH == height_;
  const int padW = sameSize ? encWidth_ : srcW;
  const int padH = sameSize ? encHeight_ : srcH;
  if (padded_.width != padW || padded_.height != padH) padded_.Resize(padW, padH);
  // Zeroed on every call, so the padding is black whatever the previous frame left there.
  std::fill(padded_.pixels.begin(), padded_.pixels.end(), 0);
  for (int y = 0; y < srcH; ++y) {
    const uint8_t* s = premultiplied.Row(y);
    uint8_t* d = padded_.Row(y);
    for (int x = 0; x < srcW; ++x, s += 4, d += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
    }
  }
  sws_ = sws_getCachedContext(sws_, padW, padH, AV_PIX_FMT_RGBA, encWidth_, encHeight_,
                              AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!sws_) return Fail(error, "cannot convert frames for the encoder");
  // The encoder may still hold the previous frame's buffers, so the frame gets writable buffers
  // before they are overwritten.
  if (av_frame_make_writable(frame_) < 0) return Fail(error, "out of memory");
  const uint8_t* src[4] = {padded_.pixels.data(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {padW * 4, 0, 0, 0};
  sws_scale(sws_, src, srcStride, 0, padH, frame_->data, frame_->linesize);
  // pts goes up by one per frame in the 1/fps time base.
  frame_->pts = pts_++;
  if (enc_->flags & AV_CODEC_FLAG_QSCALE) frame_->quality = enc_->global_quality;
  const int r = avcodec_send_frame(enc_, frame_);
  if (r < 0) return Fail(error, "encoding failed: " + AvError(r));
  return Drain(false, error);
}

// Moves every finished packet to the file. Without flush, EAGAIN (the encoder wants more frames)
// ends the loop with success. With flush, the loop runs until AVERROR_EOF, after Close has sent
// the null frame.
bool VideoWriter::Drain(bool flush, std::string* error) {
  for (;;) {
    int r = avcodec_receive_packet(enc_, packet_);
    if (r == AVERROR(EAGAIN) && !flush) return true;
    if (r == AVERROR_EOF) return true;
    if (r < 0) return Fail(error, "encoding failed: " + AvError(r));
    av_packet_rescale_ts(packet_, enc_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    r = av_interleaved_write_frame(oc_, packet_);
    av_packet_unref(packet_);
    if (r < 0) return Fail(error, "writing the video failed: " + AvError(r));
  }
}

bool VideoWriter::Close(std::string* error) {
  if (!oc_) return true;
  bool ok = true;
  if (enc_ && headerWritten_) {
    // A null frame starts the encoder's flush, and Drain(true) collects the delayed packets. The
    // first error, from draining or from the trailer, is the one reported, and Free runs in every
    // case.
    avcodec_send_frame(enc_, nullptr);
    ok = Drain(true, error);
    const int r = av_write_trailer(oc_);
    if (r < 0 && ok) ok = Fail(error, "writing the video trailer failed: " + AvError(r));
  }
  Free();
  return ok;
}

}  // namespace fxhost
