// The asset interface of the platform as native code uses it: open an asset
// by its name and read it as one buffer. Backed by platform/android/android,
// which serves the files under the directory of the Java AssetManager
// stand-in; the numeric values are the platform's.
#ifndef PLATFORM_ANDROID_INCLUDE_ANDROID_ASSET_MANAGER_H_
#define PLATFORM_ANDROID_INCLUDE_ANDROID_ASSET_MANAGER_H_

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AAssetManager;
typedef struct AAssetManager AAssetManager;

struct AAsset;
typedef struct AAsset AAsset;

enum {
  AASSET_MODE_UNKNOWN = 0,
  AASSET_MODE_RANDOM = 1,
  AASSET_MODE_STREAMING = 2,
  AASSET_MODE_BUFFER = 3,
};

// Opens the asset |filename| (relative to the asset root); null when there is
// no such asset.
AAsset* AAssetManager_open(AAssetManager* mgr, const char* filename, int mode);
// The whole asset in memory, valid until AAsset_close.
const void* AAsset_getBuffer(AAsset* asset);
off_t AAsset_getLength(AAsset* asset);
void AAsset_close(AAsset* asset);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_ANDROID_INCLUDE_ANDROID_ASSET_MANAGER_H_
