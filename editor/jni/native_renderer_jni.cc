// The NativeRenderer entries of editing sessions, pictures and results, edit
// lists, analysis and looks, the one-time asset loading of the first picture,
// and the preview entries over GPURenderer. Each entry resolves the Java
// object's session, logs its failures and answers its failure value; nothing
// is thrown to Java.
#include <android/asset_manager.h>
#include <android/asset_manager_jni.h>
#include <jni.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "editor/base/logging.h"
#include "editor/base/rwmutex.h"
#include "editor/core/android_bitmap.h"
#include "editor/core/edit_processor.h"
#include "editor/core/gpu_renderer.h"
#include "editor/core/gpu_renderer_entries.h"
#include "editor/core/look_list.h"
#include "editor/core/native_renderer_lookup.h"
#include "editor/core/pipeline_params.h"
#include "editor/core/pixel_bytes.h"
#include "editor/core/png_decoder.h"
#include "editor/face/face_detector.h"
#include "editor/schema/edit_list.pb.h"

using orrimo_editing_filters::EditList;
using orrimo_editing_mobile::EditProcessor;
using orrimo_editing_mobile::GPURenderer;
using orrimo_editing_mobile::LookEntry;
using orrimo_editing_mobile::LookList;
using orrimo_editing_mobile::LookThumbnail;
using orrimo_editing_mobile::PipelineParams;
namespace jni = orrimo_editing_mobile_jni;
namespace jni_util = orrimo_editing_mobile_jni_util;

namespace {

// One row ties an asset under luts/ to the values that LoadLooks copies unchanged into the
// LookEntry at the same index.
struct LookDefinition {
  const char* file;
  const char* name;
  uint32_t color;
  int32_t firstId;
  int32_t secondId;
};

// Position in the table is the look index.
constexpr LookDefinition kLookDefinitions[] = {
    {"0.png", "", 0x212121, 10601, 10600},       {"1.png", "Mars", 0xDB4437, 10603, 10602},
    {"2.png", "Phobos", 0xB93221, 10605, 10604}, {"3.png", "Deimos", 0xFF5252, 10607, 10606},
    {"4.png", "Ceres", 0xEF6C00, 10609, 10608},  {"5.png", "Juno", 0xE65100, 10611, 10610},
    {"6.png", "Saturn", 0x651FFF, 10613, 10612}, {"7.png", "Mimas", 0x3F51B5, 10615, 10614},
    {"8.png", "Rhea", 0x3367D6, 10617, 10616},   {"9.png", "Dione", 0x3D5AFE, 10619, 10618},
    {"10.png", "Ariel", 0x558B2F, 10621, 10620}, {"11.png", "Triton", 0x055524, 10623, 10622},
    {"12.png", "Venus", 0x00BCD4, 10625, 10624}, {"13.png", "Pluto", 0x607D8B, 10627, 10626},
    {"14.png", "Eris", 0xA1887F, 10629, 10628},
};
// Taken from the table, so a new row widens both the LookList and the atlas without further edits.
// Its image must have the size of the first one, or LoadLooks refuses the whole set.
constexpr int kLookCount = sizeof(kLookDefinitions) / sizeof(kLookDefinitions[0]);

// FindClass looks these names up as strings at run time, so moving or renaming the Java class
// compiles here without complaint and then fails in the entries that use it.
const char kEditProcessorInitializationResultClass[] =
    "com/corvane/android/apps/brevanor/renderer/EditProcessorInitializationResult";
const char kLookClass[] = "com/corvane/android/apps/brevanor/renderer/Look";

// Most JNI functions may not be called while an exception is pending, and one left pending would
// be thrown in Java when the entry returns. Failure paths therefore come through here before they
// log and answer.
void ClearException(JNIEnv* env) {
  if (env->ExceptionCheck()) env->ExceptionClear();
}

// The step through intptr_t matches the 64-bit Java long to the pointer width of the platform.
// Handle 0 becomes a null pointer, which may be deleted without effect.
EditList* PendingEditList(jlong handle) {
  return reinterpret_cast<EditList*>(static_cast<intptr_t>(handle));
}

// Frees the pending edit list of |renderer| and clears its handle. An object
// without the field has no list pending, so nothing is logged for it: dispose
// reports only its own two failures.
void FreePendingEditList(JNIEnv* env, jobject renderer) {
  jclass cls = env->GetObjectClass(renderer);
  jfieldID field = cls == nullptr ? nullptr : env->GetFieldID(cls, "editListHandle", "J");
  // GetFieldID answers null and raises NoSuchFieldError for a missing field; the error must be
  // gone before the next JNI call. The field id outlives the deleted class reference because the
  // object itself keeps its class loaded.
  ClearException(env);
  if (cls != nullptr) env->DeleteLocalRef(cls);
  if (field == nullptr) return;
  const jlong handle = env->GetLongField(renderer, field);
  if (handle == 0) return;
  // The field is zeroed before the delete, so Java never holds a pointer to a freed list and a
  // second call returns early.
  env->SetLongField(renderer, field, 0);
  delete PendingEditList(handle);
}

// When the asset cannot be opened, *bytes is left as it was. The callers pass empty strings, so
// for them a missing asset and an empty one look the same.
void GetAsset(const char* name, AAssetManager* manager, std::string* bytes) {
  AAsset* asset =
      manager == nullptr ? nullptr : AAssetManager_open(manager, name, AASSET_MODE_BUFFER);
  if (asset == nullptr) {
    LOG(ERROR) << "GetAsset: AAssetManager_open failed.";
    return;
  }
  // The buffer belongs to the asset and ends with AAsset_close, hence the copy into *bytes first.
  const void* buffer = AAsset_getBuffer(asset);
  const off_t length = AAsset_getLength(asset);
  bytes->clear();
  if (buffer != nullptr && length > 0) bytes->assign(static_cast<const char*>(buffer), length);
  AAsset_close(asset);
}

// The fifteen look tables as a LookList and one atlas row; false (logged)
// when a table's size differs from the first one's, since the atlas layout
// needs one common size. A later table that decodes to nothing (missing or
// damaged) leaves its columns of the atlas 0 and its entry empty, and so does
// a first one, with an atlas of no size; the session then refuses the list.
bool LoadLooks(AAssetManager* manager, std::unique_ptr<LookList>* looks,
               std::vector<uint8_t>* atlas, uint32_t* width, uint32_t* height) {
  // Built locally and moved out at the end, so a false return leaves *looks untouched. The atlas
  // and the sizes may already be written by then, and the caller must ignore them.
  auto list = std::make_unique<LookList>(kLookCount);
  for (int i = 0; i < kLookCount; ++i) {
    const LookDefinition& def = kLookDefinitions[i];
    std::string png;
    GetAsset((std::string("luts/") + def.file).c_str(), manager, &png);
    // Declared inside the loop so that a table that decodes to nothing shows as 0 x 0 and not with
    // the size of the table before it.
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    orrimo_editing_mobile::DecodePng(png, &w, &h, &rgba);
    if (i == 0) {
      *width = w;
      *height = h;
      // The first table fixes the layout: all looks side by side, four bytes a pixel. For tables
      // of 34 x 289 that is 15 * 34 * 289 * 4 = 589560 bytes. The leading cast keeps the whole
      // product in size_t.
      atlas->assign(static_cast<size_t>(kLookCount) * w * h * 4, 0);
    } else if ((w != 0 || h != 0) && (w != *width || h != *height)) {
      // A later table with pixels also ends here when the first one decoded to 0 x 0, because its
      // size then differs from the recorded one.
      LOG(ERROR) << "LoadAssets: look table " << def.file << " differs in size from the first.";
      return false;
    }
    // Look i occupies columns i * w to (i + 1) * w - 1 of every atlas row, so its rows are copied
    // one by one. With w = 34, row 1 of look 2 goes to byte 2 * 34 * 4 + 1 * 15 * 34 * 4 = 2312
    // and comes from byte 136. An empty table has h = 0 and copies nothing.
    for (uint32_t row = 0; row < h; ++row) {
      memcpy(atlas->data() + static_cast<size_t>(i) * w * 4 +
                 static_cast<size_t>(row) * kLookCount * w * 4,
             rgba.data() + static_cast<size_t>(row) * w * 4, static_cast<size_t>(w) * 4);
    }
    // Describes the decoded pixels as three channels without moving them: the step of 4 between
    // pixels skips the fourth byte. Channel c of pixel (x, y) is at y * 4 * w + 4 * x + c, so with
    // w = 34 channel 2 of (1, 2) is byte 278.
    buffer_t view = {};
    view.host = rgba.data();
    view.extent[0] = static_cast<int32_t>(w);
    view.extent[1] = static_cast<int32_t>(h);
    view.extent[2] = 3;
    view.stride[0] = 4;
    view.stride[1] = static_cast<int32_t>(4 * w);
    view.stride[2] = 1;
    view.elem_size = 1;
    LookEntry& entry = (*list)[i];
    entry.lookup_table = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
    // A failure is logged and the round goes on, because the entry must keep its place: its
    // position is the look index. Name, colour and ids are filled in either way.
    if (!entry.lookup_table->InitFromBuffer(view)) {
      LOG(ERROR) << "Cannot initialize the lut image.";
    }
    entry.name = def.name;
    entry.color = def.color;
    entry.firstId = def.firstId;
    entry.secondId = def.secondId;
  }
  *looks = std::move(list);
  return true;
}

// Runs through all assets whatever fails on the way. With a null source, or one without getAssets,
// the manager stays null, GetAsset logs every asset as failed, and the consumers receive empty
// data.
void LoadAssets(JNIEnv* env, jobject source) {
  AAssetManager* manager = nullptr;
  jclass source_class = source == nullptr ? nullptr : env->GetObjectClass(source);
  jmethodID get_assets =
      source_class == nullptr
          ? nullptr
          : env->GetMethodID(source_class, "getAssets", "()Landroid/content/res/AssetManager;");
  if (get_assets != nullptr) {
    jobject java_manager = env->CallObjectMethod(source, get_assets);
    // The native manager is usable while its Java object lives. The local reference java_manager
    // holds that object until the native call returns, and the pointer is not kept beyond this
    // function.
    if (!env->ExceptionCheck()) manager = AAssetManager_fromJava(env, java_manager);
  }
  // Covers both a missing getAssets method and an exception thrown by it.
  ClearException(env);

  std::string easter_egg;
  GetAsset("easter_egg.png", manager, &easter_egg);
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> pixels;
  orrimo_editing_mobile::DecodePng(easter_egg, &w, &h, &pixels);
  GPURenderer::SetEasterEggImage(static_cast<int>(w), static_cast<int>(h), std::move(pixels));

  std::unique_ptr<LookList> looks;
  std::vector<uint8_t> atlas;
  // w and h are reused here: LoadLooks overwrites the picture size above with the size of a single
  // table, and the atlas width is computed from that below.
  if (LoadLooks(manager, &looks, &atlas, &w, &h)) {
    // The session side and the renderer side are fed independently; the atlas still goes to
    // GPURenderer when EditProcessor refuses the list.
    if (!EditProcessor::SetLookLUTs(&looks)) LOG(ERROR) << "Cannot set the look LUTs.";
    GPURenderer::SetLookupTableImage(static_cast<int>(kLookCount * w), static_cast<int>(h),
                                     kLookCount, std::move(atlas));
  } else {
    LOG(ERROR) << "Cannot set the look LUTs.";
  }

  LOG(INFO) << "Loading face detection module.";
  auto module_data = std::make_unique<FaceModuleData>();
  GetAsset("face_detection/YKDspeed_702.emd", manager, &module_data->face_module);
  EditProcessor::SetFaceModuleData(std::move(module_data));

  LOG(INFO) << "Loading AWB model.";
  std::string awb;
  GetAsset("colorchecker_model.dat", manager, &awb);
  // The size is rounded up to whole floats and the rest stays zero: 10 bytes give 3 floats, the
  // last one half filled. The bytes are taken in the byte order of the device.
  std::vector<float> model((awb.size() + 3) / 4, 0.0f);
  if (!awb.empty()) memcpy(model.data(), awb.data(), awb.size());
  EditProcessor::SetAwbModel(std::move(model));
}

std::once_flag g_assets_once;

// Concurrent first calls wait until the one load has finished. LoadAssets returns normally even
// when assets are missing, so a failed load counts as done and is not repeated in this process;
// the source of later calls is ignored.
void LoadAssetsOnce(JNIEnv* env, jobject source) {
  std::call_once(g_assets_once, [env, source] { LoadAssets(env, source); });
}

// On false no exception is left pending, so the caller may go on using JNI.
bool SetBooleanField(JNIEnv* env, jclass cls, jobject object, const char* name, bool value) {
  jfieldID field = env->GetFieldID(cls, name, "Z");
  if (field == nullptr) {
    ClearException(env);
    return false;
  }
  env->SetBooleanField(object, field, value ? JNI_TRUE : JNI_FALSE);
  return true;
}

// Each lookup yields null once an earlier one has failed, so a single check covers the chain. Null
// means that no result object could be made, whereas a failed initialization is a real object with
// its flag false.
jobject NewInitializationResult(JNIEnv* env, bool initialized, bool edit_list_set) {
  jclass cls = env->FindClass(kEditProcessorInitializationResultClass);
  jmethodID init = cls == nullptr ? nullptr : env->GetMethodID(cls, "<init>", "()V");
  jobject result = init == nullptr ? nullptr : env->NewObject(cls, init);
  if (result == nullptr ||
      !SetBooleanField(env, cls, result, "jniInitializationSuccess", initialized) ||
      !SetBooleanField(env, cls, result, "setEditListSuccess", edit_list_set)) {
    ClearException(env);
    LOG(ERROR) << "initialize: cannot make the initialization result.";
    return nullptr;
  }
  return result;
}

// Hands the pending edit list (if any) to |processor|; the answer is the
// result's setEditListSuccess.
bool HandOverPendingEditList(JNIEnv* env, jobject renderer, EditProcessor* processor) {
  jlong handle = 0;
  if (!jni::GetEditListHandle(env, renderer, &handle)) {
    ClearException(env);
    LOG(ERROR) << "initialize: Failed to get EditListHandle.";
    return false;
  }
  // Having no list pending counts as success, since there was nothing to refuse.
  if (handle == 0) return true;
  EditList* list = PendingEditList(handle);
  // The list is deleted below whether or not it is accepted, so SetEditList must not hold on to
  // the reference, and a refused list is not offered again by the next initializeImage.
  const bool accepted = processor->SetEditList(*list);
  if (!jni::SetEditListHandle(env, renderer, 0)) {
    // The accessor has logged the missing field, which still names the list;
    // the list is left alive.
    ClearException(env);
    return accepted;
  }
  delete list;
  return accepted;
}

// An empty string gives an array of length zero, which Java can tell from the null of a failed
// allocation.
jobject NewByteArray(JNIEnv* env, const std::string& bytes) {
  jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
  if (array == nullptr) {
    ClearException(env);
    return nullptr;
  }
  env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                          reinterpret_cast<const jbyte*>(bytes.data()));
  return array;
}

// Shared body of the two auto-parameter entries; |get| selects the computation and |entry| is the
// name used in the log. The getter works in place on the caller's parameters, and the outcome goes
// back as a new Java object without being passed to SetPipelineParams here.
jobject AutoParams(JNIEnv* env, jobject thiz, jobject java_params, const char* entry,
                   bool (EditProcessor::*get)(PipelineParams*)) {
  EditProcessor* processor = jni::GetEditProcessor(env, thiz);
  if (processor == nullptr) {
    LOG(ERROR) << entry << ": invalid edit processor handle.";
    return nullptr;
  }
  PipelineParams params = orrimo_editing_mobile::ReadPipelineParams(env, java_params);
  if (env->ExceptionCheck()) return nullptr;  // the caller sees the marshalling failure
  if (!(processor->*get)(&params)) {
    LOG(ERROR) << entry << " failed.";
    return nullptr;
  }
  return orrimo_editing_mobile::NewJavaPipelineParams(env, params);
}

}  // namespace

// Java finds a native method by this exported name, built from package, class and method, so a
// rename on either side must be made on both. The extern "C" block below is needed too, as C++
// name mangling would hide the symbol.
#define NATIVE_RENDERER(type, name) \
  JNIEXPORT type JNICALL Java_com_corvane_android_apps_brevanor_nativebridge_NativeRenderer_##name

extern "C" {

// Sessions, pictures and results.

NATIVE_RENDERER(void, allocate)(JNIEnv* env, jobject thiz) {
  // The unique_ptr stays the owner until the handle is stored in the Java object. If that fails,
  // the new processor is destroyed on return.
  auto processor = std::make_unique<EditProcessor>();
  if (jni::SetEditProcessor(env, thiz, processor.get())) {
    processor.release();
  } else {
    ClearException(env);
    LOG(ERROR) << "allocate: could not get renderer editProcessorHandle fieldID";
  }
}

NATIVE_RENDERER(void, dispose)(JNIEnv* env, jobject thiz) {
  jclass cls = env->GetObjectClass(thiz);
  if (cls == nullptr) {
    ClearException(env);
    LOG(ERROR) << "dispose: could not get renderer object class";
    return;
  }
  jfieldID field = env->GetFieldID(cls, "editProcessorHandle", "J");
  if (field == nullptr) {
    ClearException(env);
    LOG(ERROR) << "dispose: could not get renderer editProcessorHandle fieldID";
    return;
  }
  // A list still pending would otherwise be lost with the object.
  FreePendingEditList(env, thiz);
  // Read after the pending list has been freed, so the list is released even when there is no
  // processor and the next line returns.
  const jlong handle = env->GetLongField(thiz, field);
  if (handle == 0) return;
  // Cleared before the delete, so a repeated dispose finds 0 and later entries find no stale
  // pointer.
  env->SetLongField(thiz, field, 0);
  delete reinterpret_cast<EditProcessor*>(static_cast<intptr_t>(handle));
}

NATIVE_RENDERER(jobject, initializeImage)
(JNIEnv* env, jobject thiz, jobject source, jobject bitmap) {
  // Comes before the handle check and before Initialize, so the process-wide looks and models are
  // in place when the first picture is set up.
  LoadAssetsOnce(env, source);
  EditProcessor* processor = jni::GetEditProcessor(env, thiz);
  if (processor == nullptr) {
    LOG(ERROR) << "initialize: invalid edit processor handle.";
    return nullptr;
  }
  bool initialized = false;
  {
    // The scope ends the bitmap wrapper right after Initialize, before the later calls that go
    // back to Java.
    jni_util::PixelBytesAndroidBitmap picture(env, bitmap);
    initialized = processor->Initialize(picture.buffer);
  }
  processor->SetAutoOrientationEnabled(true);

  // Stays true when Initialize fails: no list was tried then, and a pending one keeps waiting for
  // the next attempt.
  bool edit_list_set = true;
  if (initialized) {
    bool valid = false;
    if (!jni::GetIsEditListValid(env, thiz, &valid)) {
      ClearException(env);
      LOG(ERROR) << "initialize: Failed to get IsEditListValid.";
      return nullptr;
    }
    // The short circuit keeps a list from reaching the processor when the last initializeEditList
    // marked it invalid; the answer is then false. A valid state with no list pending gives true.
    edit_list_set = valid && HandOverPendingEditList(env, thiz, processor);
  }
  return NewInitializationResult(env, initialized, edit_list_set);
}

NATIVE_RENDERER(void, markProcessorInitialized)(JNIEnv*, jobject, jboolean initialized) {
  jni::PreviewMarkProcessorInitialized(initialized);
}

NATIVE_RENDERER(jboolean, setPipelineParams)(JNIEnv* env, jobject thiz, jobject java_params) {
  EditProcessor* processor = jni::GetEditProcessor(env, thiz);
  if (processor == nullptr) {
    LOG(ERROR) << "setPipelineParams: invalid edit processor handle.";
    return JNI_FALSE;
  }
  const PipelineParams params = orrimo_editing_mobile::ReadPipelineParams(env, java_params);
  if (env->ExceptionCheck()) return JNI_FALSE;  // the caller sees the marshalling failure
  // The session takes the parameters first and keeps them even if the renderer then answers false;
  // the returned value reports the renderer alone.
  processor->SetPipelineParams(params);
  return GPURenderer::SetPipelineParams(processor, params) ? JNI_TRUE : JNI_FALSE;
}

NATIVE_RENDERER(jobject, getPipelineParams)(JNIEnv* env, jobject thiz) {
  EditProcessor* processor = jni::GetEditProcessor(env, thiz);
  if (processor == nullptr) {
    LOG(ERROR) << "getPipelineParams: invalid edit processor handle.";
    return nullptr;
  }
  return orrimo_editing_mobile::NewJavaPipelineParams(env, processor->GetPipelineParams());
}

NATIVE_RENDERER(jobject, computeResultImage)
(JNIEnv* env, jobject thiz, jobject java_params, jboolean is_final) {
  EditProcessor* processor = jni::GetEditProcessor(env, thiz);
  if (processor == nullptr) {
    // The logged name is renderResult, not the name of the entry, which matters when searching the
    // log.
    LOG(ERROR) << "renderResult: invalid edit processor handle.";
    return nullptr;
  }
  const PipelineParams params = orrimo_editing_mobile::ReadPipelineParams(env, java_params);
  if (env->ExceptionCheck()) return nullptr;  // the caller sees the marshalling failure
  // These parameters stay in the session after the render, so getPipelineParams is asked about
  // them next. GPURenderer is not given them here, unlike in setPipelineParams.
  processor->SetPipelineParams(params);
  std::unique_ptr<PixelBytes> result;
  const bool rendered =
      is_final ? processor->RunPipelineAndFinalize(&result) : processor->RunPipeline(&result);
  // A run that reports success but yields no image is treated as a failure as well.
  if (!rendered || result == nullptr) {
    LOG(ERROR) << "Cannot compute result image from the EditProcessor.";
    return nullptr;
  }
  return jni_util::CreateAndroidBitmap(env, result->buffer);
}

// Edit lists, analysis and looks.

NATIVE_RENDERER(jobject, initializeEditList)
(JNIEnv* env, jobject thiz, jbyteArray bytes, jboolean nde_enabled) {
  // Stored first because getEditListBytes later reads this flag to decide whether to ask the
  // processor for its edits.
  if (!jni::SetIsNDEEnabled(env, thiz, nde_enabled)) {
    ClearException(env);
    LOG(ERROR) << "initializeEditList: SetIsNDEEnabled failed.";
    return nullptr;
  }
  // Null bytes mean a picture without an edit list, which is a valid state. The null answer is the
  // same as for a failure or a list without a point, so the validity flag is what tells them
  // apart.
  if (bytes == nullptr) {
    if (!jni::SetIsEditListValid(env, thiz, true)) {
      ClearException(env);
      LOG(ERROR) << "initializeEditList: Failed to set IsEditListValid.";
    }
    return nullptr;
  }
  // The bytes are copied out of the Java array. For an empty array &buffer[0] is still a valid
  // address, as std::string keeps its terminator there.
  std::string buffer(static_cast<size_t>(env->GetArrayLength(bytes)), '\0');
  env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(buffer.size()),
                          reinterpret_cast<jbyte*>(&buffer[0]));
  auto list = std::make_unique<EditList>();
  const bool parsed = list->ParseFromString(buffer);
  // Recorded before the parse result is acted on, so that after a damaged list initializeImage
  // reports setEditListSuccess as false.
  if (!jni::SetIsEditListValid(env, thiz, parsed)) {
    ClearException(env);
    LOG(ERROR) << "initializeEditList: Failed to set IsEditListValid.";
    return nullptr;
  }
  if (!parsed) {
    LOG(ERROR) << "initializeEditList: Cannot parse editlist from string.";
    return nullptr;
  }
  // Drops just the filters and the rotation; the data part stays, so the point below can be
  // answered with the flag off too.
  if (!nde_enabled) {
    list->clear_filters();
    list->clear_rotation();
  }
  jobject point = nullptr;
  if (list->has_data() && list->data().has_field_3()) {
    jclass point_class = env->FindClass("android/graphics/Point");
    jmethodID init =
        point_class == nullptr ? nullptr : env->GetMethodID(point_class, "<init>", "(II)V");
    if (init == nullptr) {
      ClearException(env);
      LOG(ERROR) << "Failed to get Point constructor";
      return nullptr;
    }
    point =
        env->NewObject(point_class, init, list->data().field_3().x(), list->data().field_3().y());
    // If the Point could not be created, it is answered as null and the list is stored all the
    // same.
    ClearException(env);
  }
  // One list per initializeImage: a newer list replaces (and frees) the older.
  // Without the field (the accessor has said so) the list has nowhere to wait.
  jlong previous = 0;
  // The old handle is read before it is overwritten. If either accessor fails, the unique_ptr
  // still owns the new list and frees it on return.
  if (!jni::GetEditListHandle(env, thiz, &previous) ||
      !jni::SetEditListHandle(env, thiz,
                              static_cast<jlong>(reinterpret_cast<intptr_t>(list.get())))) {
    ClearException(env);
    return point;
  }
  // From here on the Java field owns the new list, so the previous one can go; with no previous
  // list the delete gets a null pointer.
  list.release();
  delete PendingEditList(previous);
  return point;
}

NATIVE_RENDERER(jbyteArray, getEditListBytes)(JNIEnv* env, jobject thiz) {
  EditProcessor* processor = jni::GetEditProcessor(env, thiz);
  if (processor == nullptr) {
    LOG(ERROR) << "getEditListBytes: invalid edit processor handle.";
    return nullptr;
  }
  bool nde_enabled = false;
  if (!jni::GetIsNDEEnabled(env, thiz, &nde_enabled)) {
    ClearException(env);
    LOG(ERROR) << "Cannot get is_nde_enabled.";
    return nullptr;
  }
  // With the flag off the processor is not asked and the list stays empty. It serializes to zero
  // bytes, so Java gets an empty array and not null.
  EditList list;
  if (nde_enabled && !processor->GetEditList(&list)) {
    LOG(ERROR) << "Cannot get the editlist.";
    return nullptr;
  }
  std::string bytes;
  if (!list.SerializeToString(&bytes)) {
    LOG(ERROR) << "Cannot get the serialize the editlist to string.";
    return nullptr;
  }
  return static_cast<jbyteArray>(NewByteArray(env, bytes));
}

NATIVE_RENDERER(jboolean, computeEditingData)(JNIEnv* env, jobject thiz, jboolean estimate) {
  EditProcessor* processor = jni::GetEditProcessor(env, thiz);
  if (processor == nullptr) {
    LOG(ERROR) << "computeEditingData: invalid edit processor handle.";
    return JNI_FALSE;
  }
  // A true |estimate| leaves the current mode alone. This entry does not switch estimation back on
  // after a call with false.
  if (!estimate) processor->SetEstimationMode(EditProcessor::kNoEstimation);
  return processor->ComputeEditingData() ? JNI_TRUE : JNI_FALSE;
}

NATIVE_RENDERER(void, cancelComputeEditingData)(JNIEnv* env, jobject thiz) {
  EditProcessor* processor = jni::GetEditProcessor(env, thiz);
  if (processor == nullptr) {
    LOG(ERROR) << "cancelComputeEditingData: invalid edit processor handle.";
    return;
  }
  processor->CancelComputeEditingData();
}

NATIVE_RENDERER(jobject, getAdjustmentsAutoParams)(JNIEnv* env, jobject thiz, jobject params) {
  return AutoParams(env, thiz, params, "getAdjustmentsAutoParams",
                    &EditProcessor::GetAdjustmentsAutoParams);
}

NATIVE_RENDERER(jobject, getCropAndRotateAutoParams)(JNIEnv* env, jobject thiz, jobject params) {
  return AutoParams(env, thiz, params, "getCropAndRotateAutoParams",
                    &EditProcessor::GetCropAndRotateAutoParams);
}

NATIVE_RENDERER(jobjectArray, getLooks)(JNIEnv* env, jobject thiz, jint side) {
  EditProcessor* processor = jni::GetEditProcessor(env, thiz);
  if (processor == nullptr) {
    LOG(ERROR) << "getLooks: invalid edit processor handle.";
    return nullptr;
  }
  jclass look_class = env->FindClass(kLookClass);
  // The signature must match the Java constructor exactly: bitmap, name, then three ints for
  // colour, first id and second id. It is resolved before the thumbnails are requested, so a
  // mismatch costs no image work.
  jmethodID init = look_class == nullptr
                       ? nullptr
                       : env->GetMethodID(look_class, "<init>",
                                          "(Landroid/graphics/Bitmap;Ljava/lang/String;III)V");
  if (init == nullptr) {
    ClearException(env);
    LOG(ERROR) << "getLooks: cannot find the Look class.";
    return nullptr;
  }
  std::vector<LookThumbnail> thumbnails;
  if (!processor->GetLookThumbnails(side, &thumbnails)) {
    LOG(ERROR) << "Cannot get look thumbnails from the EditProcessor";
    return nullptr;
  }
  jobjectArray looks =
      env->NewObjectArray(static_cast<jsize>(thumbnails.size()), look_class, nullptr);
  if (looks == nullptr) {
    ClearException(env);
    return nullptr;
  }
  for (size_t i = 0; i < thumbnails.size(); ++i) {
    const LookThumbnail& t = thumbnails[i];
    jobject bitmap = jni_util::CreateAndroidBitmap(env, t.thumbnail->buffer);
    jstring name = env->NewStringUTF(t.name.c_str());
    jobject look = env->NewObject(look_class, init, bitmap, name, static_cast<jint>(t.color),
                                  t.firstId, t.secondId);
    // One look that cannot be made fails the whole call; the partly filled array is a local
    // reference and is released when the entry returns.
    if (look == nullptr) {
      ClearException(env);
      return nullptr;
    }
    env->SetObjectArrayElement(looks, static_cast<jsize>(i), look);
    // Local references otherwise live until the entry returns, and with up to three a look they
    // would pile up in a limited table. The array keeps the look itself alive.
    env->DeleteLocalRef(look);
    env->DeleteLocalRef(name);
    if (bitmap != nullptr) env->DeleteLocalRef(bitmap);
  }
  return looks;
}

// The GL preview.

NATIVE_RENDERER(jint, surfaceCreated)(JNIEnv* env, jobject, jobject context) {
  return jni::PreviewSurfaceCreated(env, context);
}

NATIVE_RENDERER(jboolean, surfaceChanged)(JNIEnv* env, jobject thiz, jint width, jint height) {
  EditProcessor* processor = jni::GetEditProcessor(env, thiz);
  if (processor == nullptr) {
    LOG(ERROR) << "surfaceChanged: invalid edit processor handle.";
    return JNI_FALSE;
  }
  return jni::PreviewSurfaceChanged(processor, width, height);
}

// Uses nothing of the Java object, so there is no session to resolve and no handle error to log.
NATIVE_RENDERER(jboolean, drawFrame)(JNIEnv*, jobject) { return jni::PreviewDrawFrame(); }

NATIVE_RENDERER(jboolean, loadLookupTable)(JNIEnv*, jobject) {
  return jni::PreviewLoadLookupTable();
}

NATIVE_RENDERER(jboolean, loadPopImageTexture)(JNIEnv* env, jobject thiz) {
  EditProcessor* processor = jni::GetEditProcessor(env, thiz);
  if (processor == nullptr) {
    LOG(ERROR) << "loadPopImageTexture: invalid edit processor handle.";
    return JNI_FALSE;
  }
  return jni::PreviewLoadPopImageTexture(processor);
}

NATIVE_RENDERER(jboolean, setGPUInputImage)
(JNIEnv* env, jobject thiz, jobject image, jobject banner, jfloat forced_aspect_ratio) {
  EditProcessor* processor = jni::GetEditProcessor(env, thiz);
  if (processor == nullptr) {
    LOG(ERROR) << "setGPUInputImage: invalid edit processor handle.";
    return JNI_FALSE;
  }
  return jni::PreviewSetGPUInputImage(env, processor, image, banner, forced_aspect_ratio);
}

NATIVE_RENDERER(jobject, getScreenShot)(JNIEnv* env, jobject) {
  return jni::PreviewGetScreenShot(env);
}

NATIVE_RENDERER(void, setForcedAspectRatio)(JNIEnv*, jobject, jfloat ratio) {
  // Neither the object nor its session is passed on, so the ratio is not tied to the
  // NativeRenderer it was set through.
  jni::PreviewSetForcedAspectRatio(ratio);
}

}  // extern "C"
