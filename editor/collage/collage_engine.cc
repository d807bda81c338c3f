/*
 * Turns pictures into a JPEG by way of a layout, a drawing pool and an XMP packet. CreateCollage
 * computes the placements first, so a rejected set of pictures costs neither threads nor a canvas.
 * It then queues one DrawPhoto per picture and destroys the pool to wait for them, because the
 * failure marks and the pixels are complete only after that. Each failure sets one error on the
 * client and returns an empty string. The pool is a member without a lock, so one engine makes one
 * collage at a time.
 */
#include "editor/collage/collage_engine.h"

#include <exempi/xmp.h>

#include <vector>

#include "editor/base/callback.h"
#include "editor/base/logging.h"
#include "editor/base/mutex.h"
#include "editor/collage/jpeg_mem.h"

namespace orrimo_editing_collage {

const char kCollageNamespaceUri[] = "http://ns.example.com/orrimo/collage/1.0/";
const char kCollageNamespacePrefix[] = "KCreations";
const char kCollageTypeProperty[] = "Type";
const char kCollageTypeValue[] = "KOrrimoCollage";

namespace {

constexpr int32_t kDrawingThreads = 4;
constexpr int32_t kJpegQuality = 90;

// The toolkit's start and end count its users, and its namespace registry is
// shared by the whole process: collages made at the same time take turns.
Mutex& XmpToolkitMutex() {
  // Not deleted, so it stays usable while static objects are destroyed at exit; the language runs
  // the initialisation once even when threads race to it.
  static Mutex* mutex = new Mutex;
  return *mutex;
}

}  // namespace

CollageEngine::CollageEngine() = default;

CollageEngine::~CollageEngine() = default;

std::string CollageEngine::CreateCollage(const CollagePictures& pictures, CollageClient* client) {
  CHECK(client);
  std::vector<CollagePlacement> placements;
  if (!ComputeLayout(pictures, client->OutputWidth(), client->OutputHeight(), &placements)) {
    client->SetError("Fail to compute the layout.");
    return std::string();
  }

  const int32_t n = static_cast<int32_t>(pictures.size());
  // The return for a null image below leaves its idle pool in place; those workers are joined here
  // before four new ones start.
  pool_.reset();
  pool_ = std::make_unique<ThreadPool>(kDrawingThreads);
  pool_->StartWorkers();

  OutputImage* image = client->CreateOutputImage(client->OutputWidth(), client->OutputHeight());
  if (image == nullptr) {
    client->SetError("Client fails to create an output image.");
    return std::string();
  }

  // Comes before the first Add, since a worker may draw, and mark a failure, as soon as a job is
  // queued.
  image->StartDrawing(n);
  for (int32_t i = 0; i < n; ++i) {
    pool_->Add(NewCallback(client, &CollageClient::DrawPhoto, i, placements[i].source,
                           TargetRectangle(placements[i]), image, static_cast<Closure*>(nullptr)));
  }
  // Joins the workers once every picture has been drawn.
  pool_.reset();

  const int32_t failed = image->FirstFailedPicture();
  // Index 0 is a valid failed picture, so only a negative value means that all were drawn.
  if (failed >= 0) {
    client->SetError("Fail to draw picture " + std::to_string(failed) + ".");
    return std::string();
  }

  const uint8_t* pixels = client->GetOutputBuffer(image);
  std::string result;
  if (!WriteCollageJpeg(pixels, client->OutputWidth(), client->OutputHeight(), &result)) {
    // Also the message for a failed JPEG encoding; the log tells the two apart.
    client->SetError("Fail to serialize xmp data");
    return std::string();
  }
  return result;
}

bool WriteCollageJpeg(const uint8_t* pixels, int32_t width, int32_t height, std::string* output) {
  // The packet is made first because the encoder embeds it; |*output| is written only when both
  // steps succeed.
  std::string packet;
  if (!SerializeXmp(kCollageNamespaceUri, kCollageNamespacePrefix,
                    {{kCollageTypeProperty, kCollageTypeValue}}, &packet)) {
    return false;
  }
  std::string jpeg = jpeg_mem::Compress(pixels, width, height, jpeg_mem::kFormatRgba, kJpegQuality,
                                        false, packet.data(), packet.size());
  if (jpeg.empty()) {
    LOG(ERROR) << "Fail to encode the collage as JPEG.";
    return false;
  }
  *output = std::move(jpeg);
  return true;
}

bool SerializeXmp(const std::string& uri, const std::string& prefix,
                  const std::map<std::string, std::string>& properties, std::string* output) {
  // Held until the return, so that start, registration, serialising and end form one turn.
  MutexLock lock(&XmpToolkitMutex());
  if (!xmp_init()) {
    LOG(ERROR) << "failed to initialize";
    return false;
  }
  XmpPtr xmp = xmp_new_empty();
  XmpStringPtr actual_prefix = xmp_string_new();
  XmpStringPtr packet = xmp_string_new();
  // From here on a failure clears ok instead of returning: the later steps are skipped, but the
  // cleanup at the end still frees the objects and pairs xmp_init with xmp_terminate.
  bool ok = xmp != nullptr && actual_prefix != nullptr && packet != nullptr;
  if (!ok) LOG(ERROR) << "failed to allocate XMP objects";

  // The toolkit answers true only when it registered the prefix asked for; it
  // reports the prefix it holds (with a trailing colon) either way.
  if (ok && !xmp_register_namespace(uri.c_str(), prefix.c_str(), actual_prefix)) {
    LOG(ERROR) << "RegisterNamespace failed.";
    LOG(ERROR) << "Desired prefix: " << prefix;
    LOG(ERROR) << "Actual prefix: " << xmp_string_cstr(actual_prefix);
    ok = false;
  }
  for (auto it = properties.begin(); ok && it != properties.end(); ++it) {
    if (!xmp_set_property(xmp, uri.c_str(), it->first.c_str(), it->second.c_str(), 0)) {
      LOG(ERROR) << "SetProperty failed: " << it->first;
      ok = false;
    }
  }
  if (ok && !xmp_serialize_and_format(xmp, packet, 0, 0, "", "", 0)) {
    LOG(ERROR) << "SerializeToBuffer failed.";
    ok = false;
  }
  // Copies the text while the packet that owns it is still alive.
  if (ok) *output = xmp_string_cstr(packet);

  if (packet != nullptr) xmp_string_free(packet);
  if (actual_prefix != nullptr) xmp_string_free(actual_prefix);
  if (xmp != nullptr) xmp_free(xmp);
  xmp_terminate();
  return ok;
}

}  // namespace orrimo_editing_collage
