// The collage engine: lays the pictures out, has the client draw them into its
// canvas on four threads and returns the canvas as a JPEG stream that carries
// an XMP packet marking it as a collage.
#ifndef EDITOR_COLLAGE_COLLAGE_ENGINE_H_
#define EDITOR_COLLAGE_COLLAGE_ENGINE_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "editor/base/thread_pool.h"
#include "editor/collage/collage_client.h"
#include "editor/collage/collage_layout.h"

namespace orrimo_editing_collage {

// The namespace of the collage XMP packet, its prefix and the collage's
// property in it.
extern const char kCollageNamespaceUri[];
extern const char kCollageNamespacePrefix[];  // "KCreations"
extern const char kCollageTypeProperty[];     // "Type"
extern const char kCollageTypeValue[];        // "KOrrimoCollage"

class CollageEngine {
 public:
  CollageEngine();
  CollageEngine(const CollageEngine&) = delete;
  CollageEngine& operator=(const CollageEngine&) = delete;
  ~CollageEngine();

  // The collage of |pictures| as JPEG bytes; empty after a failure, which is
  // reported once through client->SetError. |client| is required.
  std::string CreateCollage(const CollagePictures& pictures, CollageClient* client);

 private:
  // The drawing pool; it lives while the pictures are drawn.
  std::unique_ptr<ThreadPool> pool_;
};

// Encodes the RGBA canvas (rows of width x 4 bytes) with the collage XMP
// packet, quality 90, at 300 x 300 dots per inch into |*output|. False, with
// the reason logged, when the packet or the JPEG stream cannot be made.
bool WriteCollageJpeg(const uint8_t* pixels, int32_t width, int32_t height, std::string* output);

// Serialises an XMP packet that holds |properties| (name -> value) in the
// namespace |uri| under |prefix|. False, with the reason logged, when the
// toolkit fails or registers |uri| under another prefix.
bool SerializeXmp(const std::string& uri, const std::string& prefix,
                  const std::map<std::string, std::string>& properties, std::string* output);

}  // namespace orrimo_editing_collage

#endif  // EDITOR_COLLAGE_COLLAGE_ENGINE_H_
