// libandroid stand-in: the asset manager. A Java AssetManager stand-in names a
// directory; its assets are the regular files below it, addressed by relative
// names. Every asset is read whole into memory when it is opened.
#include <android/asset_manager.h>
#include <android/asset_manager_jni.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AAssetManager {
  std::string directory;
};

struct AAsset {
  std::vector<unsigned char> bytes;
};

namespace {

// One native manager per directory, kept for the life of the process, so that
// a pointer handed out once stays valid like the platform's.
std::mutex g_managers_mutex;
std::map<std::string, std::unique_ptr<AAssetManager>>* g_managers = nullptr;

AAssetManager* ManagerFor(const std::string& directory) {
  std::lock_guard<std::mutex> lock(g_managers_mutex);
  if (g_managers == nullptr) g_managers = new std::map<std::string, std::unique_ptr<AAssetManager>>;
  std::unique_ptr<AAssetManager>& manager = (*g_managers)[directory];
  if (!manager) manager.reset(new AAssetManager{directory});
  return manager.get();
}

// Asset names are relative and stay inside the asset root: no leading '/',
// no empty name and no ".." component.
bool IsAssetName(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bool ReadRegularFile(const std::string& path, std::vector<unsigned char>* bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) bytes->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (ok && done < bytes->size()) {
    ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}

}  // namespace

extern "C" AAssetManager* AAssetManager_fromJava(JNIEnv* env, jobject assetManager) {
  if (env == nullptr || assetManager == nullptr) return nullptr;
  jclass manager_class = env->FindClass("android/content/res/AssetManager");
  if (manager_class == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  bool is_manager = env->IsInstanceOf(assetManager, manager_class);
  jfieldID field =
      is_manager ? env->GetFieldID(manager_class, "mDirectory", "Ljava/lang/String;") : nullptr;
  env->DeleteLocalRef(manager_class);
  if (field == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  jstring directory = static_cast<jstring>(env->GetObjectField(assetManager, field));
  if (directory == nullptr) return nullptr;
  const char* chars = env->GetStringUTFChars(directory, nullptr);
  AAssetManager* manager = chars != nullptr ? ManagerFor(chars) : nullptr;
  if (chars != nullptr) env->ReleaseStringUTFChars(directory, chars);
  env->DeleteLocalRef(directory);
  return manager;
}

extern "C" AAsset* AAssetManager_open(AAssetManager* mgr, const char* filename, int mode) {
  if (mgr == nullptr || filename == nullptr) return nullptr;
  if (mode < AASSET_MODE_UNKNOWN || mode > AASSET_MODE_BUFFER) return nullptr;
  if (!IsAssetName(filename)) return nullptr;
  auto asset = std::make_unique<AAsset>();
  if (!ReadRegularFile(mgr->directory + "/" + filename, &asset->bytes)) return nullptr;
  return asset.release();
}

extern "C" const void* AAsset_getBuffer(AAsset* asset) {
  static const unsigned char kEmpty = 0;
  if (asset == nullptr) return nullptr;
  return asset->bytes.empty() ? &kEmpty : asset->bytes.data();
}

extern "C" off_t AAsset_getLength(AAsset* asset) {
  return asset == nullptr ? 0 : static_cast<off_t>(asset->bytes.size());
}

extern "C" void AAsset_close(AAsset* asset) { delete asset; }
