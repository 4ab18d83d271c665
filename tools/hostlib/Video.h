// Video and image-sequence input and output through FFmpeg's libraries (libavformat,
// libavcodec, libswscale). Any file FFmpeg can demux works as input, including a single image
// or a numbered sequence such as "frames/%04d.png" (the image2 demuxer).
#pragma once

#include "tools/hostlib/Image.h"

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct AVStream;

namespace fxhost {

// Keeps FFmpeg's own logging at errors only (call once at start).
void QuietFFmpegLog();

// Scales an RGBA picture (area averaging when shrinking).
bool ScaleImage(const RgbaImage& src, int width, int height, RgbaImage* out);

class VideoReader {
 public:
  VideoReader() = default;
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  bool Open(const std::string& path, std::string* error);
  void Close();
  bool IsOpen() const { return fmt_ != nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  double FrameRate() const { return frameRate_; }  // 0 when unknown
  bool HasAlpha() const { return hasAlpha_; }

  // Decodes the next frame into straight (not premultiplied) RGBA, top row first, scaled to
  // width x height (0 = the file's own size). Returns false at the end of the stream (error
  // left empty) or on a decoding error (error set).
  bool Read(RgbaImage* out, int width, int height, std::string* error);
  // Starts again from the first frame (reopens the file).
  bool Rewind(std::string* error);

 private:
  std::string path_;
  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* dec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  int stream_ = -1;
  int width_ = 0, height_ = 0;
  double frameRate_ = 0.0;
  bool hasAlpha_ = false;
  bool flushing_ = false;
};

// Writes premultiplied frames as a video, composited over black (for premultiplied colour that
// is the colour itself; alpha is dropped). H.264 (libx264) when present, else MPEG-4 part 2.
// Odd sizes are padded to even with black on the right/bottom (4:2:0 needs even sizes). Frames
// of another size than the one opened are scaled.
class VideoWriter {
 public:
  VideoWriter() = default;
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  bool Open(const std::string& path, int width, int height, double fps, std::string* error);
  bool Write(const RgbaImage& premultiplied, std::string* error);
  // Flushes the encoder and writes the trailer.
  bool Close(std::string* error);
  bool IsOpen() const { return oc_ != nullptr; }
  const std::string& CodecName() const { return codecName_; }

 private:
  bool Drain(bool flush, std::string* error);
  void Free();

  AVFormatContext* oc_ = nullptr;
  AVCodecContext* enc_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  int width_ = 0, height_ = 0;        // requested picture size
  int encWidth_ = 0, encHeight_ = 0;  // even size sent to the encoder
  int64_t pts_ = 0;
  bool headerWritten_ = false;
  std::string codecName_;
  RgbaImage padded_;
};

}  // namespace fxhost
