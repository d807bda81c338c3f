// A JavaVM and JNIEnv of the test's own, enough to drive the bridge's C
// functions without a Java VM (as on a target where none runs): one Java
// class with handleCompressedAudio([B)V, its instances, strings, short arrays
// and byte arrays. Every byte array the bridge hands to handleCompressedAudio
// is appended to delivered(). JNI functions the bridge does not call are left
// null, so a new call shows up as a crash in the test rather than as a quiet
// wrong answer.
#ifndef FLAC_TESTING_STAND_IN_JVM_H_
#define FLAC_TESTING_STAND_IN_JVM_H_

#include <jni.h>
#include <stdarg.h>
#include <stdint.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace flac_testing {

class StandInJvm {
 public:
  // The class whose instances receive the encoded bytes.
  static constexpr const char* kEncoderClass = "pravello/tondrel/FLACStreamEncoder";

  StandInJvm() {
    invoke_.GetEnv = [](JavaVM* vm, void** env, jint) -> jint {
      StandInJvm* self = FromVm(vm);
      *env = self->get_env_result == JNI_OK ? &self->env_.env : nullptr;
      return self->get_env_result;
    };
    invoke_.AttachCurrentThread = [](JavaVM* vm, void** env, void*) -> jint {
      StandInJvm* self = FromVm(vm);
      ++self->attaches;
      *env = self->attach_result == JNI_OK ? &self->env_.env : nullptr;
      return self->attach_result;
    };
    vm_.vm.functions = &invoke_;
    vm_.self = this;

    native_.NewGlobalRef = [](JNIEnv* env, jobject object) -> jobject {
      ++FromEnv(env)->global_refs_;
      return object;
    };
    native_.DeleteGlobalRef = [](JNIEnv* env, jobject) { --FromEnv(env)->global_refs_; };
    native_.DeleteLocalRef = [](JNIEnv*, jobject) {};
    native_.ExceptionCheck = [](JNIEnv* env) -> jboolean { return FromEnv(env)->pending_; };
    native_.ExceptionClear = [](JNIEnv* env) { FromEnv(env)->pending_ = false; };
    native_.GetStringUTFChars = [](JNIEnv*, jstring string, jboolean* is_copy) -> const char* {
      if (is_copy != nullptr) *is_copy = JNI_FALSE;
      return Of(string)->text.c_str();
    };
    native_.ReleaseStringUTFChars = [](JNIEnv*, jstring, const char*) {};
    native_.FindClass = [](JNIEnv* env, const char* name) -> jclass {
      StandInJvm* self = FromEnv(env);
      if (std::string(name) != kEncoderClass) {
        self->pending_ = true;  // NoClassDefFoundError
        return nullptr;
      }
      return reinterpret_cast<jclass>(self->encoder_class_);
    };
    native_.GetMethodID = [](JNIEnv* env, jclass, const char* name, const char* signature) {
      StandInJvm* self = FromEnv(env);
      if (std::string(name) != "handleCompressedAudio" || std::string(signature) != "([B)V") {
        self->pending_ = true;  // NoSuchMethodError
        return static_cast<jmethodID>(nullptr);
      }
      return reinterpret_cast<jmethodID>(&self->handler_);
    };
    native_.IsInstanceOf = [](JNIEnv*, jobject object, jclass cls) -> jboolean {
      return Of(object)->cls == Of(cls);
    };
    native_.NewByteArray = [](JNIEnv* env, jsize length) -> jbyteArray {
      Object* array = FromEnv(env)->Add(Object{});
      array->bytes.resize(length);
      return reinterpret_cast<jbyteArray>(array);
    };
    native_.SetByteArrayRegion = [](JNIEnv*, jbyteArray array, jsize start, jsize length,
                                    const jbyte* bytes) {
      std::copy(bytes, bytes + length, Of(array)->bytes.begin() + start);
    };
    native_.CallVoidMethodV = [](JNIEnv* env, jobject object, jmethodID method, va_list args) {
      StandInJvm* self = FromEnv(env);
      if (method != reinterpret_cast<jmethodID>(&self->handler_) ||
          Of(object)->cls != self->encoder_class_)
        return;
      Object* array = Of(va_arg(args, jbyteArray));
      self->delivered_.insert(self->delivered_.end(), array->bytes.begin(), array->bytes.end());
      // The received array is garbage once the call returns.
      array->bytes.clear();
      array->bytes.shrink_to_fit();
    };
    native_.GetArrayLength = [](JNIEnv*, jarray array) -> jsize {
      return static_cast<jsize>(Of(array)->shorts.size());
    };
    native_.GetShortArrayElements = [](JNIEnv*, jshortArray array, jboolean* is_copy) -> jshort* {
      if (is_copy != nullptr) *is_copy = JNI_FALSE;
      return Of(array)->shorts.data();
    };
    native_.ReleaseShortArrayElements = [](JNIEnv*, jshortArray, jshort*, jint) {};
    env_.env.functions = &native_;
    env_.self = this;

    encoder_class_ = Add(Object{});
  }
  StandInJvm(const StandInJvm&) = delete;
  StandInJvm& operator=(const StandInJvm&) = delete;

  JavaVM* vm() { return &vm_.vm; }
  JNIEnv* env() { return &env_.env; }

  // A new instance of kEncoderClass.
  jobject NewEncoder() {
    Object object;
    object.cls = encoder_class_;
    return reinterpret_cast<jobject>(Add(std::move(object)));
  }
  jstring NewString(const std::string& text) {
    Object object;
    object.text = text;
    return reinterpret_cast<jstring>(Add(std::move(object)));
  }
  jshortArray NewShortArray(std::vector<jshort> samples) {
    Object object;
    object.shorts = std::move(samples);
    return reinterpret_cast<jshortArray>(Add(std::move(object)));
  }

  // The bytes handed to handleCompressedAudio so far, in call order.
  const std::vector<uint8_t>& delivered() const { return delivered_; }
  // Global references created and not yet deleted.
  int global_refs() const { return global_refs_; }

  // How GetEnv and AttachCurrentThread answer; attaches counts the attach calls.
  jint get_env_result = JNI_OK;
  jint attach_result = JNI_OK;
  int attaches = 0;

 private:
  struct Object {
    Object* cls = nullptr;
    std::string text;
    std::vector<jshort> shorts;
    std::vector<jbyte> bytes;
  };
  // The JNI structures come first: the callbacks get back to the stand-in
  // from their addresses.
  struct Vm {
    JavaVM vm;
    StandInJvm* self;
  };
  struct Env {
    JNIEnv env;
    StandInJvm* self;
  };
  static StandInJvm* FromVm(JavaVM* vm) { return reinterpret_cast<Vm*>(vm)->self; }
  static StandInJvm* FromEnv(JNIEnv* env) { return reinterpret_cast<Env*>(env)->self; }
  static Object* Of(void* handle) { return static_cast<Object*>(handle); }

  Object* Add(Object object) {
    objects_.push_back(std::move(object));
    return &objects_.back();
  }

  JNIInvokeInterface_ invoke_{};
  JNINativeInterface_ native_{};
  Vm vm_{};
  Env env_{};
  std::deque<Object> objects_;  // stable addresses: the handles point at them
  Object* encoder_class_ = nullptr;
  char handler_ = 0;  // its address is the method id of handleCompressedAudio
  bool pending_ = false;
  int global_refs_ = 0;
  std::vector<uint8_t> delivered_;
};

}  // namespace flac_testing

#endif  // FLAC_TESTING_STAND_IN_JVM_H_
