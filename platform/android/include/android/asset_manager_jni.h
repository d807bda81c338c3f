// The native asset manager behind a Java android.content.res.AssetManager.
#ifndef PLATFORM_ANDROID_INCLUDE_ANDROID_ASSET_MANAGER_JNI_H_
#define PLATFORM_ANDROID_INCLUDE_ANDROID_ASSET_MANAGER_JNI_H_

#include <android/asset_manager.h>
#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

// The manager stays valid for the life of the process; null for a null or
// foreign object.
AAssetManager* AAssetManager_fromJava(JNIEnv* env, jobject assetManager);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_ANDROID_INCLUDE_ANDROID_ASSET_MANAGER_JNI_H_
