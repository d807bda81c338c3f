// Object references of the trusted-application environment: an object is
// {invoke function, context}, invoked with (context, operation, argument
// array, counts). The counts word packs the numbers of input buffers,
// output buffers, input objects and output objects in its four low nibbles.
#ifndef SECURE_APPS_APP_OBJECT_H_
#define SECURE_APPS_APP_OBJECT_H_

#include <stdint.h>

union tzbsp_app_arg;
typedef int32_t (*tzbsp_app_invoke_fn)(void* ctx, uint32_t op, tzbsp_app_arg* args,
                                       uint32_t counts);

struct tzbsp_app_obj {
  tzbsp_app_invoke_fn invoke;
  void* ctx;
};

// One argument entry: a buffer {address, length} or an object.
union tzbsp_app_arg {
  struct {
    void* ptr;
    uint64_t size;
  } b;
  tzbsp_app_obj o;
};
static_assert(sizeof(tzbsp_app_arg) == 16, "argument entries are 16 bytes");

constexpr uint32_t TZBSP_OP_RETAIN = 0xfffe;
constexpr uint32_t TZBSP_OP_RELEASE = 0xffff;

constexpr uint32_t tzbsp_counts(uint32_t in_bufs, uint32_t out_bufs, uint32_t in_objs,
                                uint32_t out_objs) {
  return in_bufs | out_bufs << 4 | in_objs << 8 | out_objs << 12;
}

inline bool tzbsp_app_obj_null(const tzbsp_app_obj& o) { return o.invoke == nullptr; }

// Invokes o; a null object answers -1.
inline int32_t tzbsp_app_obj_call(const tzbsp_app_obj& o, uint32_t op, tzbsp_app_arg* args,
                                  uint32_t counts) {
  return o.invoke != nullptr ? o.invoke(o.ctx, op, args, counts) : -1;
}

// Releases o (operation 0xffff) when it is set.
inline void tzbsp_app_obj_release(const tzbsp_app_obj& o) {
  if (o.invoke != nullptr) o.invoke(o.ctx, TZBSP_OP_RELEASE, nullptr, 0);
}

#endif  // SECURE_APPS_APP_OBJECT_H_
