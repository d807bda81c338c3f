// The bodies of the preview's NativeRenderer entries (surfaceCreated,
// surfaceChanged, drawFrame, loadLookupTable, loadPopImageTexture,
// setGPUInputImage, getScreenShot, setForcedAspectRatio and
// markProcessorInitialized) over GPURenderer. The exported JNI functions
// resolve the session (GetEditProcessor) and call these; a null session is
// reported with the entry's own "invalid edit processor handle." message.
// Every entry runs on the thread that holds the GL context and never leaves a
// Java exception pending.
#ifndef EDITOR_CORE_GPU_RENDERER_ENTRIES_H_
#define EDITOR_CORE_GPU_RENDERER_ENTRIES_H_

#include <jni.h>

#include "editor/core/gpu_renderer.h"

namespace orrimo_editing_mobile_jni {

// The crop frame's style from the application's resources, reached through
// |context|'s getResources(). A value whose resource, class or field cannot
// be found is logged and keeps its starting value.
orrimo_editing_mobile::FrameStyle ReadFrameStyle(JNIEnv* env, jobject context);

// Reads and stores the style, builds the programs; the context's
// GL_MAX_TEXTURE_SIZE (0 when the query leaves it unset), whatever happened.
jint PreviewSurfaceCreated(JNIEnv* env, jobject context);
jboolean PreviewSurfaceChanged(orrimo_editing_mobile::GPURendererSession* session, jint width,
                               jint height);
jboolean PreviewDrawFrame();
jboolean PreviewLoadLookupTable();
jboolean PreviewLoadPopImageTexture(orrimo_editing_mobile::GPURendererSession* session);
// The banner and the picture (RGBA_8888 bitmaps); true when both loaded.
jboolean PreviewSetGPUInputImage(JNIEnv* env, orrimo_editing_mobile::GPURendererSession* session,
                                 jobject image, jobject banner, jfloat forced_aspect_ratio);
// A new ARGB_8888 bitmap of the surface; null on failure.
jobject PreviewGetScreenShot(JNIEnv* env);
void PreviewSetForcedAspectRatio(jfloat ratio);
void PreviewMarkProcessorInitialized(jboolean initialized);

}  // namespace orrimo_editing_mobile_jni

#endif  // EDITOR_CORE_GPU_RENDERER_ENTRIES_H_
