// The environment stand-in (prov_env.h).
#include "apps/provisioning/testing/prov_env.h"

#include <string.h>

#include "apps/provisioning/prov_host.h"
#include "platform/soc/soc.h"
#include "secure/apps/app_listener.h"
#include "secure/apps/kmod.h"
#include "secure/crypto/ce_api.h"

namespace prov_testing {
namespace {

ProvEnv* g_env;

constexpr int32_t kUnsupported = 2;

bool buffer_is(const vesk_arg& a, uint64_t size) { return a.b.ptr != nullptr && a.b.size == size; }
uint32_t u32_at(const vesk_arg& a, uint32_t index) {
  uint32_t v;
  memcpy(&v, static_cast<const uint8_t*>(a.b.ptr) + 4 * index, 4);
  return v;
}

// One service object: the id it serves.
struct ServiceObj {
  uint32_t id;
  uint32_t refs;
};
int32_t ServiceInvoke(void* ctx, uint32_t op, vesk_arg* args, uint32_t counts) {
  auto* s = static_cast<ServiceObj*>(ctx);
  if (op == VESK_OP_RETAIN) return ++s->refs, 0;
  if (op == VESK_OP_RELEASE) {
    if (--s->refs == 0) delete s;
    return 0;
  }
  return g_env->Service(s->id, op, args, counts);
}

// A kernel service object seen through the app's object type: the calls
// pass through unchanged (the two argument types share one layout).
static_assert(sizeof(vesk_arg) == sizeof(tzbsp_app_arg), "one argument layout");
struct KernelObj {
  tzbsp_app_obj obj;
  uint32_t refs;
};
int32_t KernelInvoke(void* ctx, uint32_t op, vesk_arg* args, uint32_t counts) {
  auto* k = static_cast<KernelObj*>(ctx);
  const int32_t r = tzbsp_app_obj_call(k->obj, op, reinterpret_cast<tzbsp_app_arg*>(args), counts);
  if (op == VESK_OP_RETAIN) ++k->refs;
  if (op == VESK_OP_RELEASE && --k->refs == 0) delete k;
  return r;
}

int32_t EnvInvoke(void*, uint32_t op, vesk_arg* args, uint32_t counts) {
  return g_env->Invoke(op, args, counts);
}

int64_t SyscallHook(int32_t number, const uint64_t* args, uint32_t count, uint64_t* high) {
  return g_env->Syscall(number, args, count, high);
}

}  // namespace

ProvEnv::ProvEnv() {
  g_env = this;
  g_prov_syscall_hook = SyscallHook;
}

ProvEnv::~ProvEnv() {
  g_prov_syscall_hook = nullptr;
  g_env = nullptr;
}

ProvEnv* ProvEnv::current() { return g_env; }

void ProvEnv::Clear() {
  fuses.clear();
  fuse_writes.clear();
  fuse_write_fails.clear();
  fuse_read_fails = false;
  random.clear();
  random_limit = ~0u;
  shared.clear();
  register_fails = deregister_fails = false;
  prepare_result = 0;
  prepares.clear();
  hash_unavailable = false;
  gpio = {};
  gpio_fail_op.clear();
  secure_state = 0;
  secure_state_fails = false;
  listener = nullptr;
  through_kernel = false;
  listener_requests = 0;
  listener_bytes = 0;
  config.clear();
  rpmb = Rpmb();
  exit_status = 1;
  exit_record = 0;
  aborted = false;
  thread_ends = 0;
  refs = 0;
  fetched.clear();
  logs.clear();
  object_call_result = 0;
  object_call_mask = 0;
  object_call_output = {nullptr, nullptr};
  object_calls = 0;
  object_call_handle = 0;
  object_call_op = 0;
  random_counter_ = 0;
}

bool ProvEnv::RunUntilLeave(void (*fn)(void*), void* arg) {
  leave_armed_ = true;
  if (setjmp(leave_) != 0) {
    leave_armed_ = false;
    return true;
  }
  fn(arg);
  leave_armed_ = false;
  return false;
}

vesk_obj ProvEnv::Object() { return {EnvInvoke, this}; }

int32_t ProvEnv::Kernel(uint32_t id, vesk_arg* out) {
  tzbsp_app_arg a[3] = {};
  a[0].b = {&id, sizeof(id)};
  const int32_t r = tzbsp_kmod_invoke(nullptr, 0, a, tzbsp_counts(1, 0, 1, 1));
  out->o = {nullptr, nullptr};
  if (a[2].o.invoke != nullptr) out->o = {KernelInvoke, new KernelObj{a[2].o, 1}};
  return r;
}

uint32_t ProvEnv::LiveContexts() const { return tzbsp_ce_refs() / 2; }

void ProvEnv::SetStatusWord(uint32_t value) { soc::PokeRegister(0x00074138, value); }

int32_t ProvEnv::Invoke(uint32_t op, vesk_arg* args, uint32_t counts) {
  switch (op) {
    case VESK_OP_RETAIN:
      return ++refs, 0;
    case VESK_OP_RELEASE:
      return --refs, 0;
    case 0: {  // a service object by id
      if (counts != vesk_counts(1, 0, 0, 1) || !buffer_is(args[0], 4)) return kUnsupported;
      const uint32_t id = u32_at(args[0], 0);
      fetched.push_back(id);
      args[1].o = {nullptr, nullptr};
      switch (id) {
        case 0x27:
        case 0x28:
          if (hash_unavailable) return 1;
          return Kernel(id, &args[1]);
        case 0x11:
          if (!random.empty() || random_limit != ~0u) {
            args[1].o = {ServiceInvoke, new ServiceObj{id, 1}};
            return 0;
          }
          return Kernel(id, &args[1]);
        case 0x0C:
        case 0x0F:
        case 0x23:
        case 0x24:
        case 0x25:
        case 0x29:
        case 0x2A:
          return Kernel(id, &args[1]);
        case 0x30:
        case 0x17:
        case 0x1C:
        case 0x2D:
          args[1].o = {ServiceInvoke, new ServiceObj{id, 1}};
          return 0;
        default:
          return 10;  // no module provides it
      }
    }
    case 1:  // log
      if (counts != vesk_counts(1, 0, 0, 0) || args[0].b.ptr == nullptr) return kUnsupported;
      logs.emplace_back(static_cast<const char*>(args[0].b.ptr), args[0].b.size);
      return 0;
    default:
      return kUnsupported;
  }
}

int32_t ProvEnv::Service(uint32_t id, uint32_t op, vesk_arg* args, uint32_t counts) {
  switch (id) {
    case 0x11: {  // random bytes
      if (op != 0 || counts != vesk_counts(0, 1, 0, 0)) return 1;
      auto* out = static_cast<uint8_t*>(args[0].b.ptr);
      uint64_t n = args[0].b.size < random_limit ? args[0].b.size : random_limit;
      for (uint64_t i = 0; i < n; ++i) {
        if (!random.empty()) {
          out[i] = random.front();
          random.erase(random.begin());
        } else {
          out[i] = static_cast<uint8_t>(0x5a ^ random_counter_++ * 0x9d);
        }
      }
      args[0].b.size = n;
      return 0;
    }
    case 0x17: {  // shared buffers
      if (counts != vesk_counts(1, 0, 0, 0) || !buffer_is(args[0], 16)) return 1;
      uint64_t r[2];
      memcpy(r, args[0].b.ptr, 16);
      if (op == 0) {
        if (register_fails) return 1;
        shared.emplace_back(r[0], r[1]);
        return 0;
      }
      if (op == 1) {
        for (auto it = shared.begin(); it != shared.end(); ++it) {
          if (it->first == r[0] && !deregister_fails) {
            shared.erase(it);
            return 0;
          }
        }
        return 1;
      }
      return 1;
    }
    case 0x1C: {  // fuse rows
      if (counts != vesk_counts(1, 1, 0, 0)) return kUnsupported;
      if (op == 0) {
        if (fuse_read_fails || !buffer_is(args[0], 8) || args[1].b.size < 12) return 1;
        const FuseRow row = fuses[u32_at(args[0], 0)];
        const uint32_t out[3] = {row.low, row.high, 0};
        memcpy(args[1].b.ptr, out, sizeof(out));
        return 0;
      }
      if (op == 1) {
        if (!buffer_is(args[0], 12) || args[1].b.size < 4) return 1;
        const uint32_t row = u32_at(args[0], 0);
        fuse_writes.push_back(row);
        uint32_t status = 0;
        if (fuse_write_fails.count(row) != 0) {
          status = 1;
        } else {
          fuses[row].low |= u32_at(args[0], 1);  // blowing only sets bits
          fuses[row].high |= u32_at(args[0], 2);
        }
        memcpy(args[1].b.ptr, &status, 4);
        return 0;
      }
      return kUnsupported;
    }
    case 0x30: {  // a request to a normal-world listener
      if (op != 0 || counts != vesk_counts(2, 1, 0, 0) || !buffer_is(args[0], 4)) return 1;
      ++listener_requests;
      const size_t req = args[1].b.size, rsp = args[2].b.size;
      if (through_kernel) {
        const int answer = tzbsp_listener_app_request(u32_at(args[0], 0), args[1].b.ptr,
                                                      static_cast<uint32_t>(req), args[2].b.ptr,
                                                      static_cast<uint32_t>(rsp));
        if (answer != 0) return 1;
        listener_bytes += req + rsp;
        return 0;
      }
      if (!listener) return 1;
      std::vector<uint8_t> buffer(req > rsp ? req : rsp, 0);
      if (req != 0) memcpy(buffer.data(), args[1].b.ptr, req);
      const int64_t answered = listener(u32_at(args[0], 0), buffer.data(), buffer.size());
      if (answered < 0) return 1;
      listener_bytes += req + rsp;
      if (rsp != 0) memcpy(args[2].b.ptr, buffer.data(), rsp);
      return 0;
    }
    case 0x2D: {  // GPIO
      static const char* kOps[] = {"get", "release", "config", "out", "", "mode"};
      if (op > 5 || op == 4) return kUnsupported;
      if (gpio_fail_op == kOps[op]) return 1;
      if (op == 0) {
        const std::string name(static_cast<const char*>(args[0].b.ptr), args[0].b.size);
        if (name != "trusted_kernel_status" || args[1].b.size < 4) return 1;
        const uint32_t id = 0x77;
        memcpy(args[1].b.ptr, &id, 4);
        gpio.claimed = true;
        return 0;
      }
      if (u32_at(args[0], 0) != 0x77) return 1;
      if (op == 1) gpio.released = true;
      if (op == 2) {
        gpio.direction = u32_at(args[0], 1);
        gpio.pull = u32_at(args[0], 2);
        gpio.drive = u32_at(args[0], 3);
      }
      if (op == 3) gpio.level = u32_at(args[0], 1);
      if (op == 5) gpio.function = u32_at(args[0], 1);
      return 0;
    }
    default:
      return kUnsupported;
  }
}

int64_t ProvEnv::Syscall(int32_t number, const uint64_t* args, uint32_t count, uint64_t* high) {
  (void)count;
  if (high != nullptr) *high = 0;
  switch (number) {
    case VESK_SYS_EXIT:
      exit_status = static_cast<int32_t>(args[0]);
      exit_record = args[1];
      if (leave_armed_) longjmp(leave_, 1);
      return 0;
    case VESK_SYS_ABORT:
      aborted = true;
      if (leave_armed_) longjmp(leave_, 1);
      return 0;
    case VESK_SYS_OBJECT_CALL: {
      ++object_calls;
      object_call_handle = args[0];
      object_call_op = static_cast<uint32_t>(args[1]);
      auto* a = reinterpret_cast<vesk_arg*>(args[2]);
      const uint32_t c = static_cast<uint32_t>(args[3]);
      const uint32_t first_out =
          vesk_counts_in_bufs(c) + vesk_counts_out_bufs(c) + vesk_counts_in_objs(c);
      if (object_call_result == 0 && vesk_counts_out_objs(c) != 0) {
        a[first_out].o = object_call_output;
      }
      if (high != nullptr) *high = object_call_mask;
      return object_call_result;
    }
    case VESK_SYS_THREAD_END:
      ++thread_ends;
      return 0;
    case VESK_SYS_PREPARE_SECURE_READ:
    case VESK_SYS_PREPARE_NS_READ:
      prepares.push_back(number);
      return prepare_result;
    case VESK_SYS_GET_CONFIG_PROP: {
      const auto* name = reinterpret_cast<const char*>(args[0]);
      const uint32_t name_len = static_cast<uint32_t>(args[1]);
      auto* out = reinterpret_cast<uint8_t*>(args[3]);
      const uint32_t size = static_cast<uint32_t>(args[4]);
      auto* result = reinterpret_cast<uint32_t*>(args[5]);
      if (name == nullptr || name_len == 0 || name_len > 65 || out == nullptr || result == nullptr)
        return 1;
      auto it = config.find(std::string(name, strnlen(name, name_len)));
      if (it == config.end()) return 4;
      const uint32_t value_len = static_cast<uint32_t>(it->second.size());
      *result = value_len + 8;
      if (size < value_len + 8) return 2;
      const uint32_t head[2] = {2, value_len};
      memcpy(out, head, 8);
      if (value_len != 0) memcpy(out + 8, it->second.data(), value_len);
      return 0;
    }
    case VESK_SYS_GET_APP_ID_INFO:
      if (args[0] == 0 || args[1] < 8) return -1;
      memcpy(reinterpret_cast<uint8_t*>(args[0]), app_id, 8);
      return 0;
    case VESK_SYS_STOR_OPEN_DEVICE:
    case VESK_SYS_STOR_OPEN_PARTITION:
    case VESK_SYS_STOR_ADD_PARTITION:
    case VESK_SYS_STOR_DEVICE_INFO:
    case VESK_SYS_STOR_PARTITION_INFO:
    case VESK_SYS_STOR_READ:
    case VESK_SYS_STOR_WRITE:
      return RpmbCall(number, args);
    case VESK_SYS_SECURE_STATE:
      if (secure_state_fails) return -1;
      memset(reinterpret_cast<uint8_t*>(args[0]), 0, 8);
      *reinterpret_cast<uint8_t*>(args[0]) = secure_state;
      return 0;
    default:
      return -1;
  }
}

int64_t ProvEnv::RpmbCall(int32_t number, const uint64_t* args) {
  auto partition_of = [this](uint64_t handle_address) -> std::vector<uint8_t>* {
    const uint64_t h = *reinterpret_cast<const uint64_t*>(handle_address);
    if (h < 16 || h - 16 >= rpmb.handles.size()) return nullptr;
    return &rpmb.partitions[rpmb.handles[h - 16]];
  };
  switch (number) {
    case VESK_SYS_STOR_OPEN_DEVICE:
      if (args[0] != 3 || args[2] == 0) return -2;
      if (rpmb.open_result != 0) return rpmb.open_result;
      *reinterpret_cast<uint64_t*>(args[2]) = 1;
      return 0;
    case VESK_SYS_STOR_OPEN_PARTITION: {
      if (args[0] == 0 || args[2] == 0 || *reinterpret_cast<const uint64_t*>(args[0]) != 1)
        return -2;
      const uint32_t id = static_cast<uint32_t>(args[1]);
      if (rpmb.partitions.count(id) == 0) return -4;
      uint64_t h = 0;
      for (size_t i = 0; i < rpmb.handles.size(); ++i) {
        if (rpmb.handles[i] == id) h = 16 + i;
      }
      if (h == 0) {
        rpmb.handles.push_back(id);
        h = 15 + rpmb.handles.size();
      }
      *reinterpret_cast<uint64_t*>(args[2]) = h;
      return 0;
    }
    case VESK_SYS_STOR_ADD_PARTITION: {
      const uint32_t id = static_cast<uint32_t>(args[1]);
      if (rpmb.partitions.count(id) != 0) return -19;
      rpmb.partitions[id].assign(static_cast<size_t>(args[2]) * 512, 0);
      return 0;
    }
    case VESK_SYS_STOR_READ:
    case VESK_SYS_STOR_WRITE: {
      std::vector<uint8_t>* p = partition_of(args[0]);
      if (p == nullptr) return -2;
      const uint64_t first = args[1], count = args[2];
      if (count == 0 || (first + count) * 512 > p->size()) return -2;
      auto* buffer = reinterpret_cast<uint8_t*>(args[3]);
      const auto perform = [&] {
        if (number == VESK_SYS_STOR_READ) {
          memcpy(buffer, p->data() + first * 512, count * 512);
        } else {
          memcpy(p->data() + first * 512, buffer, count * 512);
          ++rpmb.writes;
        }
      };
      if (rpmb.fault) return rpmb.fault(number == VESK_SYS_STOR_WRITE, perform);
      perform();
      return 0;
    }
    default:
      return -2;
  }
}

}  // namespace prov_testing
