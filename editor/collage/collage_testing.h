// Helpers of the collage tests: solid-colour pictures with given faces, a log
// sink, a collage client like the Android one, and readers of JPEG streams
// through the reference decoder. Only tests include this header.
#ifndef EDITOR_COLLAGE_COLLAGE_TESTING_H_
#define EDITOR_COLLAGE_COLLAGE_TESTING_H_

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "editor/collage/collage_client.h"
#include "editor/collage/collage_layout.h"
#include "editor/collage/output_image.h"
#include "gtest/gtest.h"
#include "platform/android/log/log_capture.h"

namespace orrimo_editing_collage {
namespace testing_util {

using Rgba = std::array<uint8_t, 4>;

// A face's detection box: left, top, right, bottom in picture pixels.
struct Box {
  int32_t x0, y0, x1, y1;
};

inline void AddFace(const Box& box, CollagePicture* picture) {
  auto* face = picture->face_data.add_faces();
  face->mutable_detection_box()->mutable_point1()->set_x(box.x0);
  face->mutable_detection_box()->mutable_point1()->set_y(box.y0);
  face->mutable_detection_box()->mutable_point2()->set_x(box.x1);
  face->mutable_detection_box()->mutable_point2()->set_y(box.y1);
  face->set_image_width(picture->width);
  face->set_image_height(picture->height);
}

// A picture of |width| x |height| filled with |colour| (no pixels when
// |with_pixels| is false), with the given faces.
inline std::unique_ptr<CollagePicture> MakePicture(int32_t width, int32_t height,
                                                   Rgba colour = {0, 0, 0, 255},
                                                   const std::vector<Box>& faces = {},
                                                   bool with_pixels = true) {
  auto picture = std::make_unique<CollagePicture>();
  picture->width = width;
  picture->height = height;
  if (with_pixels && picture->pixels.InitFromDimensions(width, height, 4, 1, 1)) {
    uint8_t* p = picture->pixels.buffer.host;
    for (int64_t i = 0; i < int64_t{width} * height; ++i) memcpy(p + 4 * i, colour.data(), 4);
  }
  picture->face_data.set_image_width(width);
  picture->face_data.set_image_height(height);
  for (const Box& box : faces) AddFace(box, picture.get());
  return picture;
}

// The text of the records logged with the tag "native" during its lifetime.
class NativeLog {
 public:
  NativeLog() { android_log_set_sink(&NativeLog::Sink, this); }
  ~NativeLog() { android_log_set_sink(nullptr, nullptr); }
  NativeLog(const NativeLog&) = delete;
  NativeLog& operator=(const NativeLog&) = delete;
  const std::string& text() const { return text_; }

 private:
  static void Sink(int prio, const char* tag, const char* text, void* self) {
    if (strcmp(tag, "native") == 0) static_cast<NativeLog*>(self)->text_ += text;
  }
  std::string text_;
};

// A client as the Android one behaves: it owns a white RGBA canvas and draws
// the pictures into it.
class TestClient : public CollageClient {
 public:
  TestClient(const CollagePictures* pictures, int32_t width, int32_t height)
      : pictures_(pictures), width_(width), height_(height) {}

  int32_t NumPictures() override { return static_cast<int32_t>(pictures_->size()); }
  int32_t OutputWidth() override { return width_; }
  int32_t OutputHeight() override { return height_; }
  OutputImage* CreateOutputImage(int32_t width, int32_t height) override {
    ++create_calls;
    if (refuse_output_image) return nullptr;
    image_ = std::make_unique<OutputImageForAndroid>();
    width_ = width;
    height_ = height;
    if (!image_->Init(width, height)) image_.reset();
    return image_.get();
  }
  uint8_t* GetOutputBuffer(OutputImage* image) override {
    return static_cast<OutputImageForAndroid*>(image)->GetData();
  }
  void DrawPhoto(int32_t index, const Rectangle<float>& source, const Rectangle<float>& target,
                 OutputImage* image, Closure* done) override {
    ++draw_calls;
    if (index == fail_picture) {
      image->MarkDrawFailed(index);
      return;
    }
    static_cast<OutputImageForAndroid*>(image)->DrawPhoto(index, (*pictures_)[index]->pixels,
                                                          source, target);
  }
  void SetError(const std::string& error) override {
    ++error_calls;
    this->error = error;
  }

  Rgba Pixel(int32_t x, int32_t y) const {
    const uint8_t* p = image_->GetData() + (int64_t{y} * width_ + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  bool refuse_output_image = false;
  int32_t fail_picture = -1;
  int create_calls = 0;
  std::atomic<int> draw_calls{0};
  int error_calls = 0;
  std::string error;

 private:
  const CollagePictures* const pictures_;
  int32_t width_;
  int32_t height_;
  std::unique_ptr<OutputImageForAndroid> image_;
};

// One marker segment of a JPEG stream before the scan: the marker byte
// (0xE0 for APP0, ...) and the payload after the length field.
struct Segment {
  uint8_t marker;
  std::string payload;
};

// The segments from the start of the image up to the start of the scan; empty
// when the stream does not start with a start-of-image marker.
inline std::vector<Segment> HeaderSegments(const std::string& jpeg) {
  std::vector<Segment> segments;
  if (jpeg.size() < 2 || static_cast<uint8_t>(jpeg[0]) != 0xFF ||
      static_cast<uint8_t>(jpeg[1]) != 0xD8) {
    return segments;
  }
  size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
    const uint8_t marker = static_cast<uint8_t>(jpeg[at + 1]);
    const size_t length =
        (static_cast<uint8_t>(jpeg[at + 2]) << 8) | static_cast<uint8_t>(jpeg[at + 3]);
    if (length < 2 || at + 2 + length > jpeg.size()) break;
    segments.push_back({marker, jpeg.substr(at + 4, length - 2)});
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return segments;
}

// Writes |bytes| to a new file in the test's temporary directory.
inline std::string WriteTemporaryFile(const std::string& bytes, const char* suffix) {
  static int counter = 0;
  const std::string path = ::testing::TempDir() + "collage_" + std::to_string(getpid()) + "_" +
                           std::to_string(counter++) + suffix;
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return std::string();
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  return path;
}

// The standard output of |command|, and its exit status in |*status|.
inline std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, n);
  *status = pclose(pipe);
  return output;
}

// A picture decoded by the reference decoder.
struct Decoded {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  std::vector<uint8_t> pixels;  // interleaved
};

// Decodes |jpeg| with djpeg into a binary PPM or PGM; false when djpeg refuses it.
inline bool DecodeWithDjpeg(const std::string& djpeg, const std::string& jpeg, Decoded* out) {
  const std::string path = WriteTemporaryFile(jpeg, ".jpg");
  int status = 0;
  const std::string pnm = RunCommand(djpeg + " -pnm " + path + " 2>/dev/null", &status);
  unlink(path.c_str());
  if (status != 0) return false;
  char magic[3] = {};
  int width = 0, height = 0, maxval = 0, consumed = 0;
  if (sscanf(pnm.c_str(), "%2s %d %d %d%n", magic, &width, &height, &maxval, &consumed) != 4) {
    return false;
  }
  out->channels = strcmp(magic, "P6") == 0 ? 3 : strcmp(magic, "P5") == 0 ? 1 : 0;
  if (out->channels == 0 || maxval != 255) return false;
  out->width = width;
  out->height = height;
  const size_t size = static_cast<size_t>(width) * height * out->channels;
  if (pnm.size() < consumed + 1 + size) return false;
  out->pixels.assign(pnm.begin() + consumed + 1, pnm.begin() + consumed + 1 + size);
  return true;
}

}  // namespace testing_util
}  // namespace orrimo_editing_collage

#endif  // EDITOR_COLLAGE_COLLAGE_TESTING_H_
