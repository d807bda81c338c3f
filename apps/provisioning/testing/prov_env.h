// The app's environment object for tests. The kernel service objects
// provisioning_app uses come from the kernel service module (device
// identity 0x0C, memory ownership 0x0F, random bytes 0x11, the ciphers
// 0x23-0x25, the digests 0x27 and 0x28, HMAC-SHA256 0x2A); shared buffers 0x17 (which need an app
// the kernel's manager runs), fuse rows 0x1C and GPIO 0x2D, whose kernel
// services are not in this tree, are models a test can inspect and make
// fail, as are random bytes a test presets. Listener requests 0x30 go to a
// test's listener function or through the kernel's listener table to the
// normal world's services. It also serves
// the app's system calls, so that the app runs without the kernel's
// manager: configuration properties, the app's identifier and a model of
// the kernel's replay-protected partitions among them.
#ifndef APPS_PROVISIONING_TESTING_PROV_ENV_H_
#define APPS_PROVISIONING_TESTING_PROV_ENV_H_

#include <setjmp.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "apps/provisioning/vesk_lib.h"

namespace prov_testing {

struct FuseRow {
  uint32_t low = 0, high = 0;
};

class ProvEnv {
 public:
  // Installs itself as the app's system-call gate; the destructor removes it.
  ProvEnv();
  ~ProvEnv();
  ProvEnv(const ProvEnv&) = delete;
  ProvEnv& operator=(const ProvEnv&) = delete;

  // Back to the models' initial state (live contexts are kept count of).
  void Clear();

  // The environment object (retain and release are counted).
  vesk_obj Object();

  // Models.
  std::map<uint32_t, FuseRow> fuses;
  std::vector<uint32_t> fuse_writes;    // rows, in order
  std::set<uint32_t> fuse_write_fails;  // rows whose write reports status 1
  bool fuse_read_fails = false;
  // Random bytes from a model instead of the kernel while either is set.
  std::vector<uint8_t> random;                        // bytes handed out first, then a counter
  uint32_t random_limit = ~0u;                        // bytes one call gives at most
  std::vector<std::pair<uint64_t, uint64_t>> shared;  // registered buffers
  bool register_fails = false, deregister_fails = false;
  int32_t prepare_result = 0;
  std::vector<int32_t> prepares;  // -0xf9 / -0xfa calls
  bool hash_unavailable = false;
  struct Gpio {
    bool claimed = false, released = false;
    uint32_t direction = 9, pull = 9, drive = 9, function = 9, level = 9;
  } gpio;
  std::string gpio_fail_op;  // "get", "config", "mode", "out", "release"
  // The security state the system call -0x4b reports, or its failure.
  uint8_t secure_state = 0;
  bool secure_state_fails = false;

  // Listener requests (service 0x30) go here: (listener id, buffer, its
  // length) with the request in the buffer, answered in place; the answer's
  // length or a negative error. Unset: every request fails.
  std::function<int64_t(uint32_t, uint8_t*, size_t)> listener;
  // Set: listener requests go instead through the kernel's listener table
  // to the buffers the normal world registered, and wait there for its
  // answer (the app must then run on a kernel thread the normal world
  // serves, NormalWorld::RunServing).
  bool through_kernel = false;
  uint32_t listener_requests = 0;
  uint64_t listener_bytes = 0;  // request and response bytes carried
  // Configuration properties of the common library (system call -0x5f):
  // name -> value bytes, answered as type-2 records.
  std::map<std::string, std::vector<uint8_t>> config;
  // The app's certificate identifier (system call -0x61).
  uint8_t app_id[8] = {0x70, 0x72, 0x6f, 0x76, 0x00, 0x00, 0x00, 0x01};
  // The kernel's replay-protected device (system calls -0x23 to -0x29): a
  // model of its partitions. open_result is what a device open answers.
  struct Rpmb {
    int32_t open_result = 0;
    uint32_t total_sectors = 256;
    std::map<uint32_t, std::vector<uint8_t>> partitions;  // id -> sectors
    std::vector<uint32_t> handles;                        // handle - 16 -> id
    uint32_t writes = 0;
    // Set: every sector read and write goes through it, (write or not,
    // perform): perform moves the sectors, and the hook's answer is the
    // call's (a fault-injecting device).
    std::function<int64_t(bool, const std::function<void()>&)> fault;
  } rpmb;

  // What the app did.
  int32_t exit_status = 1;
  uint64_t exit_record = 0;
  bool aborted = false;
  uint32_t thread_ends = 0;
  uint32_t refs = 0;              // the environment object's own count
  std::vector<uint32_t> fetched;  // service ids asked for
  std::vector<std::string> logs;  // environment log lines

  // Calls on kernel objects (system call -0xf3): what they answer.
  int32_t object_call_result = 0;
  uint32_t object_call_mask = 0;
  vesk_obj object_call_output = {nullptr, nullptr};
  uint32_t object_calls = 0;
  uint64_t object_call_handle = 0;
  uint32_t object_call_op = 0;

  // Live cipher and digest objects: each holds the crypto engine twice,
  // itself and through its engine context.
  uint32_t LiveContexts() const;
  // The hardware word the device-identity service reports as status.
  static void SetStatusWord(uint32_t value);

  // Runs fn, which ends when the app leaves (exit or abort: the calls that
  // do not return); false when fn returned by itself.
  bool RunUntilLeave(void (*fn)(void*), void* arg);

  static ProvEnv* current();
  int64_t Syscall(int32_t number, const uint64_t* args, uint32_t count, uint64_t* high);
  int32_t Invoke(uint32_t op, vesk_arg* args, uint32_t counts);
  int32_t Service(uint32_t id, uint32_t op, vesk_arg* args, uint32_t counts);
  // A service object of the kernel service module into *out.
  static int32_t Kernel(uint32_t id, vesk_arg* out);

 private:
  int64_t RpmbCall(int32_t number, const uint64_t* args);
  uint64_t random_counter_ = 0;
  jmp_buf leave_;
  bool leave_armed_ = false;
};

}  // namespace prov_testing

#endif  // APPS_PROVISIONING_TESTING_PROV_ENV_H_
