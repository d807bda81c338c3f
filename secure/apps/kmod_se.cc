// The secure-element channel (service 0xFF of the kernel service module,
// kmod_periph.h): registered apps open the SPI device the secure element
// sits on, add client records, and exchange T=1 blocks through them. The
// tables are kernel-wide and outlive every object; every step logs its entry
// and its exit status.
#include <string.h>

#include "secure/apps/app_mgr.h"
#include "secure/apps/kmod.h"
#include "secure/apps/kmod_periph.h"
#include "secure/drivers/spi_kwp.h"
#include "secure/kernel/log.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/timer.h"

namespace {

constexpr uint32_t kOpMask = 0xffff;
constexpr int kLevelTrace = 5, kLevelError = 3;

// Entry and exit events of the steps, then the failures.
enum : uint32_t {
  kEvRegister = 0xa000209,
  kEvDeregister = 0xa00020b,
  kEvAddClient = 0xa00020d,
  kEvRemoveClient = 0xa00020f,
  kEvTransceive = 0xa000211,
  kEvSend = 0xa000213,
  kEvReceive = 0xa000215,
  kEvOpen = 0xa000217,
  kEvClose = 0xa000219,
  kEvSpiRead = 0xa00021b,
  kEvSpiWrite = 0xa00021d,
  kEvPoll = 0xa00021f,
  kEvOtherPending = 0xa000220,
  kEvBadBuffer = 0xa000221,
  kEvWrongMode = 0xa000222,
  kEvNoClient = 0xa000223,
  kEvReadBody = 0xa000224,
  kEvReadHeader = 0xa000225,
  kEvSmallBuffer = 0xa000226,
  kEvZeroClient = 0xa000227,
  kEvNoBlock = 0xa000228,
};

uint32_t g_apps[TZBSP_SE_APPS];
tzbsp_se_client g_clients[TZBSP_SE_CLIENTS];
tzbsp_se_device g_device = {TZBSP_SE_NO_DEVICE, 0, 0};
// The channel's SPI set-up; the chip select is the one given at open.
tzbsp_spi_config g_config = {960000, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0};

void event(int level, uint32_t code) { tzbsp_log(level, "(%x)", uint64_t{code}); }
void event(int level, uint32_t code, uint64_t a) {
  tzbsp_log(level, "(%x %lx)", uint64_t{code}, a);
}
void event(int level, uint32_t code, uint64_t a, uint64_t b) {
  tzbsp_log(level, "(%x %lx %lx)", uint64_t{code}, a, b);
}
void event(int level, uint32_t code, uint64_t a, uint64_t b, uint64_t c) {
  tzbsp_log(level, "(%x %lx %lx %lx)", uint64_t{code}, a, b, c);
}
uint32_t leave(uint32_t code, uint32_t status) {
  event(kLevelTrace, code + 1, status);
  return status;
}

// Id 0 marks a free slot, so an app without an id is never registered.
bool registered(uint32_t app_id) {
  if (app_id == 0) return false;
  for (uint32_t a : g_apps) {
    if (a == app_id) return true;
  }
  return false;
}

tzbsp_se_client* client_of(uint32_t app_id, uint32_t id) {
  for (tzbsp_se_client& c : g_clients) {
    if (c.id == id && c.owner == app_id) return &c;
  }
  return nullptr;
}

uint32_t spi_read(uint8_t* buf, uint32_t len) {
  event(kLevelTrace, kEvSpiRead, reinterpret_cast<uintptr_t>(buf), len);
  const tzbsp_spi_buffer b = {reinterpret_cast<uintptr_t>(buf), len};
  const int r = tzbsp_spi_read(g_device.device, &g_config, &b);
  return leave(kEvSpiRead, r == 0 ? TZBSP_SE_OK : TZBSP_SE_DRIVER);
}

uint32_t spi_write(const uint8_t* buf, uint32_t len) {
  event(kLevelTrace, kEvSpiWrite, reinterpret_cast<uintptr_t>(buf), len);
  const tzbsp_spi_buffer b = {reinterpret_cast<uintptr_t>(buf), len};
  const int r = tzbsp_spi_write(g_device.device, &g_config, &b);
  return leave(kEvSpiWrite, r == 0 ? TZBSP_SE_OK : TZBSP_SE_DRIVER);
}

// The receive after its argument checks: polls for the block's address
// byte, then reads the header and the rest of the block.
uint32_t receive_block(tzbsp_se_client* rec, uint32_t timeout_us, uint8_t* buf, uint32_t capacity,
                       uint32_t* n) {
  const uint64_t t0 = tzbsp_timer_get_us(1);
  uint64_t t1 = t0;
  uint32_t status;
  for (;;) {
    status = spi_read(buf, 1);
    if ((status == TZBSP_SE_OK && buf[0] == TZBSP_SE_NAD) || timeout_us == 0) break;
    t1 = tzbsp_timer_get_us(1);
    event(kLevelTrace, kEvPoll, t0, t1, t1 - t0);
    if (t1 - t0 > timeout_us) break;
  }
  if (status != TZBSP_SE_OK || buf[0] != TZBSP_SE_NAD) {
    event(kLevelError, kEvNoBlock, t1, status, buf[0]);
    return rec->state == 1 ? TZBSP_SE_PENDING : status;
  }
  *n = 1;
  if (spi_read(buf + 1, 2) != TZBSP_SE_OK) {
    event(kLevelError, kEvReadHeader);
    return TZBSP_SE_DRIVER;
  }
  *n = 3;
  const uint32_t len = buf[2];
  if (capacity < len + 4) {
    event(kLevelError, kEvSmallBuffer, capacity);
    return TZBSP_SE_SMALL_BUFFER;
  }
  if (spi_read(buf + 3, len + 1) != TZBSP_SE_OK) {
    event(kLevelError, kEvReadBody);
    return TZBSP_SE_DRIVER;
  }
  *n = len + 4;
  rec->state = 0;
  return TZBSP_SE_OK;
}

uint32_t caller_id(void) {
  const tzbsp_thread* t = tzbsp_cur_app();
  const auto* ctx = t != nullptr ? static_cast<const tzbsp_app_ctx*>(t->app) : nullptr;
  return ctx != nullptr ? ctx->app_id : 0;
}

struct code_pair {
  uint32_t internal;
  int32_t external;
};
const code_pair kCodes[] = {{0, 0},  {4, 1},  {1, 10}, {2, 11}, {3, 12},
                            {5, 13}, {6, 14}, {7, 15}, {8, 16}, {9, 17}};

}  // namespace

extern "C" {

int32_t tzbsp_se_external(uint32_t status) {
  for (const code_pair& c : kCodes) {
    if (c.internal == status) return c.external;
  }
  return 1;
}

uint32_t tzbsp_se_internal(uint32_t code) {
  for (const code_pair& c : kCodes) {
    if (static_cast<uint32_t>(c.external) == code) return c.internal;
  }
  return TZBSP_SE_DENIED;
}

uint32_t tzbsp_se_register(uint32_t app_id) {
  event(kLevelTrace, kEvRegister, app_id);
  if (app_id == 0 || registered(app_id)) return leave(kEvRegister, TZBSP_SE_DENIED);
  for (uint32_t& a : g_apps) {
    if (a == 0) {
      a = app_id;
      return leave(kEvRegister, TZBSP_SE_OK);
    }
  }
  return leave(kEvRegister, TZBSP_SE_DENIED);
}

uint32_t tzbsp_se_deregister(uint32_t app_id) {
  event(kLevelTrace, kEvDeregister, app_id);
  if (!registered(app_id)) return leave(kEvDeregister, TZBSP_SE_DENIED);
  for (tzbsp_se_client& c : g_clients) {
    if (c.owner == app_id) c = {};
  }
  for (uint32_t& a : g_apps) {
    if (a == app_id) a = 0;
  }
  return leave(kEvDeregister, TZBSP_SE_OK);
}

uint32_t tzbsp_se_open(uint32_t app_id, uint32_t device, uint8_t cs) {
  event(kLevelTrace, kEvOpen, device, cs);
  if (!registered(app_id)) return leave(kEvOpen, TZBSP_SE_DENIED);
  if (tzbsp_spi_open(device) != 0) return leave(kEvOpen, TZBSP_SE_DRIVER);
  g_device = {device, cs, app_id};
  g_config.cs_index = cs;
  return leave(kEvOpen, TZBSP_SE_OK);
}

uint32_t tzbsp_se_close(uint32_t app_id, uint32_t device) {
  event(kLevelTrace, kEvClose, device);
  if (!registered(app_id) || g_device.owner != app_id || g_device.device != device) {
    return leave(kEvClose, TZBSP_SE_DENIED);
  }
  if (tzbsp_spi_close(device) != 0) return leave(kEvClose, TZBSP_SE_DRIVER);
  g_device = {TZBSP_SE_NO_DEVICE, 0, 0};
  return leave(kEvClose, TZBSP_SE_OK);
}

uint32_t tzbsp_se_add_client(uint32_t app_id, uint32_t client) {
  event(kLevelTrace, kEvAddClient, client);
  if (!registered(app_id)) return leave(kEvAddClient, TZBSP_SE_DENIED);
  if (client == 0 || client_of(app_id, client) != nullptr) {
    return leave(kEvAddClient, TZBSP_SE_BAD_ARG);
  }
  for (tzbsp_se_client& c : g_clients) {
    if (c.id == 0) {
      c = {app_id, 0, client};
      return leave(kEvAddClient, TZBSP_SE_OK);
    }
  }
  return leave(kEvAddClient, TZBSP_SE_NO_FREE_CLIENT);
}

uint32_t tzbsp_se_remove_client(uint32_t app_id, uint32_t client) {
  event(kLevelTrace, kEvRemoveClient, client);
  if (!registered(app_id)) return leave(kEvRemoveClient, TZBSP_SE_DENIED);
  if (client == 0) return leave(kEvRemoveClient, TZBSP_SE_BAD_ARG);
  tzbsp_se_client* rec = client_of(app_id, client);
  if (rec == nullptr) return leave(kEvRemoveClient, TZBSP_SE_NO_CLIENT);
  *rec = {};
  return leave(kEvRemoveClient, TZBSP_SE_OK);
}

uint32_t tzbsp_se_send(uint32_t app_id, uint32_t client, const uint8_t* block, uint32_t len) {
  event(kLevelTrace, kEvSend, client, len);
  if (!registered(app_id)) return leave(kEvSend, TZBSP_SE_DENIED);
  if (client == 0 || block == nullptr || len < 4) {
    event(kLevelError, kEvBadBuffer);
    return leave(kEvSend, TZBSP_SE_BAD_ARG);
  }
  tzbsp_se_client* rec = client_of(app_id, client);
  if (rec == nullptr) {
    event(kLevelError, kEvNoClient, client);
    return leave(kEvSend, TZBSP_SE_NO_CLIENT);
  }
  for (const tzbsp_se_client& c : g_clients) {
    if (c.id != 0 && c.id != client && c.state == 1) {
      event(kLevelError, kEvOtherPending, c.id);
      return leave(kEvSend, TZBSP_SE_BUSY);
    }
  }
  if (spi_write(block, len) != TZBSP_SE_OK) return leave(kEvSend, TZBSP_SE_DRIVER);
  rec->state = 1;
  return leave(kEvSend, TZBSP_SE_PENDING);
}

uint32_t tzbsp_se_receive(uint32_t app_id, uint32_t client, uint32_t mode, uint32_t timeout_us,
                          uint8_t* buf, uint32_t capacity, uint32_t* received) {
  event(kLevelTrace, kEvReceive, client, mode, timeout_us);
  uint32_t n = 0, status;
  tzbsp_se_client* rec = nullptr;
  if (!registered(app_id)) return leave(kEvReceive, TZBSP_SE_DENIED);
  if (received == nullptr) return leave(kEvReceive, TZBSP_SE_BAD_ARG);
  *received = 0;
  if (client == 0) {
    event(kLevelError, kEvZeroClient);
    status = TZBSP_SE_BAD_ARG;
  } else if (buf == nullptr) {
    event(kLevelError, kEvBadBuffer);
    status = TZBSP_SE_BAD_ARG;
  } else if (capacity < 4) {
    event(kLevelError, kEvSmallBuffer, capacity);
    status = TZBSP_SE_SMALL_BUFFER;
  } else if ((rec = client_of(app_id, client)) == nullptr) {
    event(kLevelError, kEvNoClient, client);
    status = TZBSP_SE_NO_CLIENT;
  } else if ((rec->state == 1 && mode != 1) || (rec->state == 2 && mode != 2)) {
    event(kLevelError, kEvWrongMode, rec->state);
    status = TZBSP_SE_DENIED;
  } else {
    status = receive_block(rec, timeout_us, buf, capacity, &n);
  }
  *received = n;
  event(kLevelTrace, kEvReceive + 1, status, n);
  return status;
}

uint32_t tzbsp_se_transceive(uint32_t app_id, uint32_t client, uint32_t timeout_us,
                             const uint8_t* block, uint32_t len, uint8_t* buf, uint32_t capacity,
                             uint32_t* received) {
  event(kLevelTrace, kEvTransceive, client, len, timeout_us);
  if (received != nullptr) *received = 0;
  uint32_t status = tzbsp_se_send(app_id, client, block, len);
  if (status == TZBSP_SE_PENDING) {
    status = tzbsp_se_receive(app_id, client, 1, timeout_us, buf, capacity, received);
  }
  event(kLevelTrace, kEvTransceive + 1, status, received != nullptr ? *received : 0);
  return status;
}

const tzbsp_se_client* tzbsp_se_clients(void) { return g_clients; }
tzbsp_se_device tzbsp_se_open_device(void) { return g_device; }

void tzbsp_se_reset(void) {
  memset(g_apps, 0, sizeof(g_apps));
  memset(g_clients, 0, sizeof(g_clients));
  g_device = {TZBSP_SE_NO_DEVICE, 0, 0};
  g_config.cs_index = 0;
}

// The channel's object: answers are the external codes.
int32_t tzbsp_kmod_se_invoke(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (op == TZBSP_OP_RETAIN || op == TZBSP_OP_RELEASE) return 0;
  if (op > 8) return TZBSP_SVC_UNSUPPORTED;
  const uint32_t app = caller_id();
  auto sized = [&](int i, uint64_t size) { return tzbsp_svc_buf_is(args[i], size); };
  auto len32 = [&](const tzbsp_app_arg& a) {
    return a.b.size > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(a.b.size);
  };
  uint32_t status;
  switch (op) {
    case 0:
      status = tzbsp_se_register(app);
      break;
    case 1:
      status = tzbsp_se_deregister(app);
      break;
    case 2:
    case 3:
    case 4:
    case 5: {
      const uint64_t size = op == 2 ? 5 : 4;
      if (counts != tzbsp_counts(1, 0, 0, 0) || !sized(0, size)) return TZBSP_SVC_UNSUPPORTED;
      const uint32_t word = tzbsp_svc_u32(args[0], 0);
      if (op == 2) {
        status = tzbsp_se_open(app, word, static_cast<const uint8_t*>(args[0].b.ptr)[4]);
      } else if (op == 3) {
        status = tzbsp_se_close(app, word);
      } else if (op == 4) {
        status = tzbsp_se_add_client(app, word);
      } else {
        status = tzbsp_se_remove_client(app, word);
      }
      break;
    }
    case 6: {
      if (counts != tzbsp_counts(2, 1, 0, 0) || !sized(0, 8)) return TZBSP_SVC_UNSUPPORTED;
      uint32_t n = 0;
      status = tzbsp_se_transceive(app, tzbsp_svc_u32(args[0], 0), tzbsp_svc_u32(args[0], 1),
                                   static_cast<const uint8_t*>(args[1].b.ptr), len32(args[1]),
                                   static_cast<uint8_t*>(args[2].b.ptr), len32(args[2]), &n);
      args[2].b.size = n;
      break;
    }
    case 7:
      if (counts != tzbsp_counts(2, 0, 0, 0) || !sized(0, 4)) return TZBSP_SVC_UNSUPPORTED;
      status = tzbsp_se_send(app, tzbsp_svc_u32(args[0], 0),
                             static_cast<const uint8_t*>(args[1].b.ptr), len32(args[1]));
      break;
    default: {  // 8
      if (counts != tzbsp_counts(1, 1, 0, 0) || !sized(0, 12)) return TZBSP_SVC_UNSUPPORTED;
      uint32_t n = 0;
      status = tzbsp_se_receive(
          app, tzbsp_svc_u32(args[0], 0), tzbsp_se_internal(tzbsp_svc_u32(args[0], 1)),
          tzbsp_svc_u32(args[0], 2), static_cast<uint8_t*>(args[1].b.ptr), len32(args[1]), &n);
      args[1].b.size = n;
      break;
    }
  }
  return tzbsp_se_external(status);
}

}  // extern "C"
