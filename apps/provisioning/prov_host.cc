// The host build's surroundings of provisioning_app (prov_host.h).
#include "apps/provisioning/prov_host.h"

#include <string.h>

#include "apps/provisioning/prov_app.h"
#include "apps/provisioning/vesk_lib.h"
#include "secure/apps/app_deps.h"
#include "secure/apps/app_syscall.h"
#include "secure/kernel/phys.h"

extern "C" {
prov_syscall_fn g_prov_syscall_hook;
}

namespace {

// The image data outside a kernel start-up (a test that enters the app
// itself).
prov_image_data g_own_image;
prov_image_view g_view;

// The host kernel calls the app as a function, where the phone's kernel
// enters an image of its own. The app declares its invoke functions with
// its own argument type, which has the kernel's layout but is another
// type: every object that crosses between the two is given the invoke
// function of the side that calls it. The app's functions get entries of
// the kernel's type, and a kernel object handed to the app becomes a view
// whose invoke function is of the app's type.
static_assert(sizeof(vesk_arg) == sizeof(tzbsp_app_arg), "one argument layout");

template <typename F>
uint64_t code_addr(F* fn) {
  return reinterpret_cast<uint64_t>(fn);
}

// A kernel object as the app holds it. refs counts the app's references and
// the borrow of the call that handed the object over.
struct kernel_object_view {
  tzbsp_app_obj object;
  uint32_t refs;
};

int32_t kernel_object_view_invoke(void* ctx, uint32_t op, vesk_arg* args, uint32_t counts);

void view_drop(kernel_object_view* v) {
  if (--v->refs == 0) delete v;
}

kernel_object_view* view_of(const vesk_obj& o) {
  return o.invoke == kernel_object_view_invoke ? static_cast<kernel_object_view*>(o.ctx) : nullptr;
}

template <int32_t (*app_fn)(void*, uint32_t, vesk_arg*, uint32_t)>
int32_t kernel_entry(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts);

struct app_entry {
  vesk_invoke_fn app;
  tzbsp_app_invoke_fn kernel;
};
const app_entry kAppEntries[] = {
    {tz_app_opener_invoke, kernel_entry<tz_app_opener_invoke>},
    {tz_app_object_invoke, kernel_entry<tz_app_object_invoke>},
    {tz_app_dispatch, kernel_entry<tz_app_dispatch>},
};

// The kernel's form of an app object: the kernel entry of an app function
// (null for one the kernel is not given), or the kernel object of a view.
tzbsp_app_obj to_kernel(const vesk_obj& o) {
  if (o.invoke == nullptr) return {nullptr, nullptr};
  if (kernel_object_view* v = view_of(o)) return v->object;
  for (const app_entry& e : kAppEntries) {
    if (e.app == o.invoke) return {e.kernel, o.ctx};
  }
  return {nullptr, nullptr};
}

// The app's form of a kernel object: the app's own function behind a kernel
// entry, or a new view holding one reference.
vesk_obj to_app(const tzbsp_app_obj& o) {
  if (o.invoke == nullptr) return {nullptr, nullptr};
  for (const app_entry& e : kAppEntries) {
    if (e.kernel == o.invoke) return {e.app, o.ctx};
  }
  return {kernel_object_view_invoke, new kernel_object_view{o, 1}};
}

uint32_t first_in_obj(uint32_t counts) {
  return vesk_counts_in_bufs(counts) + vesk_counts_out_bufs(counts);
}

// Enters app_fn with the kernel's objects as views and hands its output
// objects back in the kernel's form; the views of the input objects lose
// the call's borrow when it returns.
template <int32_t (*app_fn)(void*, uint32_t, vesk_arg*, uint32_t)>
int32_t kernel_entry(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  auto* a = reinterpret_cast<vesk_arg*>(args);
  const uint32_t first = first_in_obj(counts), io = vesk_counts_in_objs(counts),
                 oo = vesk_counts_out_objs(counts);
  if (args == nullptr) return app_fn(ctx, op, nullptr, counts);
  tzbsp_app_obj kernel_in[16];
  for (uint32_t i = 0; i < io; ++i) {
    kernel_in[i] = args[first + i].o;
    a[first + i].o = to_app(kernel_in[i]);
  }
  const int32_t result = app_fn(ctx, op, a, counts);
  for (uint32_t i = 0; i < io; ++i) {
    if (kernel_object_view* v = view_of(a[first + i].o)) view_drop(v);
    args[first + i].o = kernel_in[i];
  }
  if (result == 0) {
    for (uint32_t i = 0; i < oo; ++i) {
      const vesk_obj out = a[first + io + i].o;
      args[first + io + i].o = to_kernel(out);
      // The app's reference moves to the kernel with the object.
      if (kernel_object_view* v = view_of(out)) view_drop(v);
    }
  }
  return result;
}

// The app's call of a kernel object: its input objects go over in the
// kernel's form (borrowed), the kernel's output objects come back as the
// app's.
int32_t kernel_object_view_invoke(void* ctx, uint32_t op, vesk_arg* args, uint32_t counts) {
  auto* v = static_cast<kernel_object_view*>(ctx);
  const tzbsp_app_obj k = v->object;
  if ((op & 0xffff) == VESK_OP_RETAIN) {
    ++v->refs;
    return k.invoke(k.ctx, op, nullptr, 0);
  }
  if ((op & 0xffff) == VESK_OP_RELEASE) {
    view_drop(v);
    return k.invoke(k.ctx, op, nullptr, 0);
  }
  auto* ka = reinterpret_cast<tzbsp_app_arg*>(args);
  if (args == nullptr) return k.invoke(k.ctx, op, nullptr, counts);
  const uint32_t first = first_in_obj(counts), io = vesk_counts_in_objs(counts),
                 oo = vesk_counts_out_objs(counts);
  vesk_obj app_in[16];
  for (uint32_t i = 0; i < io; ++i) {
    app_in[i] = args[first + i].o;
    ka[first + i].o = to_kernel(app_in[i]);
  }
  const int32_t result = k.invoke(k.ctx, op, ka, counts);
  for (uint32_t i = 0; i < io; ++i) args[first + i].o = app_in[i];
  if (result == 0) {
    for (uint32_t i = 0; i < oo; ++i) args[first + io + i].o = to_app(ka[first + io + i].o);
  }
  return result;
}

}  // namespace

extern "C" {

int64_t vesk_syscall(int32_t number, const uint64_t* args, uint32_t count, uint64_t* high) {
  if (g_prov_syscall_hook != nullptr) return g_prov_syscall_hook(number, args, count, high);
  tzbsp_app_call_args regs = {};
  for (uint32_t i = 0; i < count && i < 6; ++i) regs.x[i] = args[i];
  tzbsp_app_syscall(number, regs);
  if (high != nullptr) *high = regs.x[1];
  return static_cast<int64_t>(regs.x[0]);
}

prov_image_view prov_image_locate(void) {
  // Inside the kernel's start-up call the image data is the loaded image's
  // writable segment; the view found then holds for the app's lifetime.
  const uint64_t base = tzbsp_host_image_base();
  if (base != 0) {
    auto* d = static_cast<prov_image_data*>(phys_ptr(base, sizeof(prov_image_data)));
    if (d != nullptr) g_view = {d, base};
  }
  if (g_view.data == nullptr) {
    g_view = {&g_own_image, reinterpret_cast<uint64_t>(&g_own_image)};
  }
  return g_view;
}

uint64_t* prov_stack_guard(void) { return nullptr; }

const char kProvHostEntryName[16] = "prov app entry";

void prov_host_register_code(void) {
  tzbsp_host_entry_register(kProvHostEntryName, code_addr(&vesk_app_entry));
  tzbsp_host_code_register(code_addr(&vesk_app_serve));
  tzbsp_host_code_register(code_addr(&vesk_kernel_object_invoke));
  for (const app_entry& e : kAppEntries)
    tzbsp_host_code_register_invoke(code_addr(e.app), e.kernel);
}

const void* vesk_shared_buf_view(uint64_t address, uint32_t length) {
  return phys_ptr(address, length);
}

}  // extern "C"
