#include "secure/kernel/devcfg.h"

#include <stdarg.h>
#include <string.h>

#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/phys.h"

namespace {

// Every address read from a blob goes through phys_ptr: blob 1 is placed
// by the boot chain in physical memory, blob 0 is the image's own data. A
// table at an address its entries cannot be read from (misaligned) is taken
// as absent, like one that no memory backs.
template <typename T>
const T* at(const void* address, uint64_t len) {
  const uint64_t pa = reinterpret_cast<uint64_t>(address);
  if (pa % alignof(T) != 0) return nullptr;
  return static_cast<const T*>(phys_ptr(pa, len));
}

uint64_t addr_of(const void* p) { return reinterpret_cast<uint64_t>(p); }

// The property data of a blob, with its size checked, or null.
const uint8_t* props_of(const tzbsp_devcfg_header* blob, uint32_t* total) {
  if (blob == nullptr || blob->props == nullptr) return nullptr;
  const tzbsp_devcfg_props* p = at<tzbsp_devcfg_props>(blob->props, sizeof(tzbsp_devcfg_props));
  if (p == nullptr || p->total < sizeof(tzbsp_devcfg_props)) return nullptr;
  const uint8_t* data = at<uint8_t>(blob->props, p->total);
  if (data != nullptr) *total = p->total;
  return data;
}

bool name_equals(const tzbsp_devcfg_named& e, const char* name, size_t len) {
  const char* stored = at<char>(e.name, len + 1);
  return stored != nullptr && strncmp(stored, name, len) == 0 && stored[len] == '\0';
}

int find_named_in(const tzbsp_devcfg_named* table, uint64_t count, const char* name) {
  // A count whose table would not fit the address space is a damaged blob.
  if (table == nullptr || name == nullptr || count == 0 || count > UINT64_MAX / sizeof(*table)) {
    return -1;
  }
  const tzbsp_devcfg_named* entries = at<tzbsp_devcfg_named>(table, count * sizeof(*table));
  if (entries == nullptr) return -1;
  uint32_t hash = tzbsp_djb2(name);
  size_t len = strlen(name);
  for (uint64_t i = 0; i < count; ++i) {
    const tzbsp_devcfg_named& e = entries[i];
    if (e.hash != hash) continue;
    // The first entry with the hash lists the others that share it. A
    // matching hash alone is never taken as the device: the name is compared.
    if (name_equals(e, name, len)) return static_cast<int>(i);
    if (e.collisions == 0) return -1;
    const uint32_t* list = at<uint32_t>(e.collision_list, uint64_t{e.collisions} * 4);
    if (list == nullptr) return -1;
    for (uint32_t k = 0; k < e.collisions; ++k) {
      if (list[k] < count && name_equals(entries[list[k]], name, len)) {
        return static_cast<int>(list[k]);
      }
    }
    return -1;
  }
  return -1;
}

uint32_t round4(uint32_t v) { return (v + 3) & ~3u; }

uint32_t read32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// The string-device table of the device layer and its driver table.
const tzbsp_dal_driver_table* g_drivers;
const tzbsp_devcfg_named* g_string_devices;
uint32_t g_string_count;

int stub_attach(const void* context, uint32_t id, tzbsp_dal_handle* out) {
  (void)context;
  (void)id;
  if (out) *out = 0;
  return -1;
}

const uint32_t kI2cIds[] = {0x2000021, 0x2000022, 0x2000023, 0x2000024, 0x2000025, 0x2000064,
                            0x20000C6, 0x20000C7, 0x20000C8, 0x20000C9, 0x20000CA, 0x20000CB};
const uint32_t kSpiIds[] = {0x2000048, 0x20000B9, 0x20000BA, 0x20000BB, 0x20000BC,
                            0x200012A, 0x200012B, 0x200012C, 0x200012D, 0x200012E,
                            0x200012F, 0x2000130, 0x2010130, 0x2010131, 0x2010132};
const tzbsp_dal_driver kKernelDrivers[] = {
    {tzbsp_i2c_dal_attach, 12, kI2cIds},
    {nullptr, 15, kSpiIds},  // the SPI driver reads its configuration by id itself
    {tzbsp_spmi_dal_attach, 0, nullptr},
    {stub_attach, 0, nullptr},
};
const tzbsp_dal_driver_table kKernelDriverTable = {4, kKernelDrivers};
const tzbsp_devcfg_named kKernelStringDevices[] = {
    {"DALDEVICEID_SPMI_DEVICE", tzbsp_djb2("DALDEVICEID_SPMI_DEVICE"), 0, &kKernelDrivers[2], 0, 0,
     nullptr},
};

bool is_object(tzbsp_dal_handle h) { return h != 0 && (h & 1) == 0; }
const tzbsp_dal_object* object_of(tzbsp_dal_handle h) {
  return reinterpret_cast<const tzbsp_dal_object*>(h);
}
bool has_open_close(tzbsp_dal_handle h) {
  if (!is_object(h)) return false;
  const tzbsp_dal_object* o = object_of(h);
  return o->version != nullptr && *o->version != nullptr && **o->version == 1;
}

// Steps after a driver's attach routine: open, then the version check.
int finish_attach(int rc, bool check_version, uint32_t version, tzbsp_dal_handle* out) {
  if (rc != 0) return rc;
  tzbsp_dal_handle h = *out;
  if (has_open_close(h) && object_of(h)->vtbl->open != nullptr) {
    int open_rc = object_of(h)->vtbl->open(h, 0);
    if (open_rc != 0) {
      tzbsp_dal_detach(h);
      *out = 0;
      return open_rc;
    }
  }
  if (check_version && is_object(h)) {
    uint32_t info[10] = {};
    if (object_of(h)->vtbl->get_info != nullptr) object_of(h)->vtbl->get_info(h, info, 40);
    if ((info[0] ^ version) >= 0x10000) {
      tzbsp_dal_detach(h);
      *out = 0;
      return -1;
    }
  }
  return 0;
}

int attach_by_id(const void* context, uint32_t id, tzbsp_dal_handle* out, bool check_version,
                 uint32_t version) {
  if (out == nullptr) return -1;
  *out = 0;
  const tzbsp_dal_driver* found = nullptr;
  for (uint32_t i = 0; g_drivers != nullptr && i < g_drivers->count && found == nullptr; ++i) {
    const tzbsp_dal_driver& d = g_drivers->drivers[i];
    for (uint32_t k = 0; k < d.id_count; ++k) {
      if (d.ids[k] == id) {
        found = &d;
        break;
      }
    }
  }
  if (found == nullptr || found->attach == nullptr) return TZBSP_DAL_NO_DRIVER;
  return finish_attach(found->attach(context, id, out), check_version, version, out);
}

int attach_by_name(const char* name, tzbsp_dal_handle* out, bool check_version, uint32_t version) {
  if (out == nullptr) return -1;
  *out = 0;
  int i = find_named_in(g_string_devices, g_string_count, name);
  if (i < 0) return TZBSP_DAL_NO_DRIVER;
  const tzbsp_dal_driver* d = static_cast<const tzbsp_dal_driver*>(g_string_devices[i].driver);
  if (d == nullptr || d->attach == nullptr) return TZBSP_DAL_NO_DRIVER;
  return finish_attach(d->attach(name, 0, out), check_version, version, out);
}

}  // namespace

extern "C" {

const tzbsp_devcfg_header* tzbsp_devcfg_blob(uint32_t index) {
  if (index == 0) return &g_tzbsp_devcfg_blob0;
  if (index == 1) {
    return static_cast<const tzbsp_devcfg_header*>(
        phys_ptr(TZBSP_DEVCFG_BLOB1_ADDR, sizeof(tzbsp_devcfg_header)));
  }
  return nullptr;
}

int tzbsp_devcfg_blob_word(uint64_t* out, uint32_t index) {
  const tzbsp_devcfg_header* blob = tzbsp_devcfg_blob(index);
  if (out == nullptr || blob == nullptr) return -1;
  *out = addr_of(blob->props);
  return 0;
}

int tzbsp_devcfg_find_named(const tzbsp_devcfg_header* blob, const char* name) {
  if (blob == nullptr) return -1;
  return find_named_in(blob->named, blob->named_count, name);
}

int tzbsp_devcfg_get_handle_from(const char* name, tzbsp_devcfg_handle* out, uint32_t index) {
  if (out == nullptr) return -1;
  out->blob = nullptr;
  out->offset = 0;
  const tzbsp_devcfg_header* blob = tzbsp_devcfg_blob(index);
  int i = tzbsp_devcfg_find_named(blob, name);
  if (i < 0) return -1;
  const tzbsp_devcfg_named* e = at<tzbsp_devcfg_named>(&blob->named[i], sizeof(tzbsp_devcfg_named));
  out->blob = blob;
  out->offset = e->offset;
  return 0;
}

const uint8_t* tzbsp_devcfg_props_data(const tzbsp_devcfg_header* blob, uint32_t* total) {
  return total != nullptr ? props_of(blob, total) : nullptr;
}

int tzbsp_devcfg_get_handle(const char* name, tzbsp_devcfg_handle* out) {
  return tzbsp_devcfg_get_handle_from(name, out, 0);
}

int tzbsp_devcfg_get_handle_by_id_from(uint32_t id, tzbsp_devcfg_handle* out, uint32_t index) {
  if (out == nullptr) return -1;
  out->blob = nullptr;
  out->offset = 0;
  const tzbsp_devcfg_header* blob = tzbsp_devcfg_blob(index);
  uint32_t total = 0;
  const uint8_t* data = props_of(blob, &total);
  if (data == nullptr) return -1;
  const tzbsp_devcfg_props* p = reinterpret_cast<const tzbsp_devcfg_props*>(data);
  uint64_t room = (total - sizeof(*p)) / sizeof(tzbsp_devcfg_numeric);
  uint64_t n = p->numeric_count < room ? p->numeric_count : room;
  for (uint64_t i = 0; i < n; ++i) {
    tzbsp_devcfg_numeric e;
    memcpy(&e, data + sizeof(*p) + i * sizeof(e), sizeof(e));
    if (e.id == id) {
      out->blob = blob;
      out->offset = e.offset;
      return 0;
    }
  }
  return -1;
}

int tzbsp_devcfg_get_handle_by_id(uint32_t id, tzbsp_devcfg_handle* out) {
  return tzbsp_devcfg_get_handle_by_id_from(id, out, 0);
}

int tzbsp_devcfg_get_prop(const tzbsp_devcfg_handle* handle, const char* name, uint32_t id,
                          tzbsp_devcfg_prop* out) {
  if (handle == nullptr || out == nullptr) return -1;
  uint32_t total = 0;
  const uint8_t* data = props_of(handle->blob, &total);
  if (data == nullptr) return -1;
  const tzbsp_devcfg_props* p = reinterpret_cast<const tzbsp_devcfg_props*>(data);
  // Every read stays inside the property data's stated size.
  uint32_t pos = handle->offset;
  while (pos <= total - 4) {
    uint32_t key = read32(data + pos);
    uint32_t type = key >> 24;
    out->type = type;
    bool named = (key & TZBSP_DEVCFG_KEY_NAMED) != 0;
    bool match = false;
    if (name != nullptr) {
      const uint64_t off = uint64_t{p->names} + (key & 0x7fffff);
      match = named && off < total &&
              strncmp(reinterpret_cast<const char*>(data + off), name, total - off) == 0;
    } else {
      match = (key & 0xffffff) == id;
    }
    uint32_t len;
    if (type == TZBSP_DEVCFG_INLINE_BYTES) {
      if (pos + 4 >= total) return -1;
      len = 4 + round4(uint32_t{data[pos + 4]} + 2);
    } else if (type == TZBSP_DEVCFG_U32 || type == TZBSP_DEVCFG_STRING ||
               type == TZBSP_DEVCFG_STRUCT || type == TZBSP_DEVCFG_WORDS ||
               type == TZBSP_DEVCFG_BYTES) {
      len = 8;
    } else {
      return -1;
    }
    if (len > total - pos) return -1;
    if (!match) {
      pos += len;
      continue;
    }
    uint32_t word = read32(data + pos + 4);
    switch (type) {
      case TZBSP_DEVCFG_U32:
        *out = {type, 4, word};
        return 0;
      case TZBSP_DEVCFG_INLINE_BYTES:
        *out = {TZBSP_DEVCFG_REPORT_BYTES, uint32_t{data[pos + 4]} + 1u, addr_of(data + pos + 5)};
        return 0;
      case TZBSP_DEVCFG_STRING: {
        const uint64_t off = uint64_t{p->strings} + word;
        if (off >= total) return -1;
        const char* s = reinterpret_cast<const char*>(data + off);
        *out = {TZBSP_DEVCFG_REPORT_STRING, static_cast<uint32_t>(strnlen(s, total - off)),
                addr_of(s)};
        return 0;
      }
      case TZBSP_DEVCFG_STRUCT: {
        // A blob without a structure table has no structure to report.
        const uint64_t table = addr_of(handle->blob->structs);
        if (table == 0) return -1;
        const tzbsp_devcfg_struct* e =
            at<tzbsp_devcfg_struct>(reinterpret_cast<const void*>(table + uint64_t{word} * 16), 16);
        if (e == nullptr) return -1;
        const void* addr = phys_ptr(addr_of(e->address), e->size);
        *out = {TZBSP_DEVCFG_REPORT_ARRAY, static_cast<uint32_t>(e->size), addr_of(addr)};
        return 0;
      }
      // A sequence whose count reaches past the property data is refused:
      // the caller would read its items beyond the blob.
      case TZBSP_DEVCFG_WORDS: {
        uint64_t off = uint64_t{p->words} + word;
        if (off + 4 > total) return -1;
        uint32_t count = read32(data + off);
        if (uint64_t{count} * 4 > total - off - 4) return -1;
        *out = {TZBSP_DEVCFG_REPORT_ARRAY, count + 1, addr_of(data + off + 4)};
        return 0;
      }
      default: {  // TZBSP_DEVCFG_BYTES
        uint64_t off = uint64_t{p->bytes} + word;
        if (off >= total) return -1;
        uint32_t count = data[off];
        if (count > total - off - 1) return -1;
        *out = {TZBSP_DEVCFG_REPORT_BYTES, count + 1u, addr_of(data + off + 1)};
        return 0;
      }
    }
  }
  return -1;
}

void tzbsp_dal_init(void) {
  if (g_drivers == nullptr) {
    tzbsp_dal_set_drivers(&kKernelDriverTable, kKernelStringDevices, 1);
  }
}

void tzbsp_dal_deinit(void) {}

void tzbsp_dal_set_drivers(const tzbsp_dal_driver_table* table,
                           const tzbsp_devcfg_named* string_devices, uint32_t string_count) {
  g_drivers = table;
  g_string_devices = string_devices;
  g_string_count = string_count;
}

int tzbsp_dal_attach(const void* context, uint32_t id, tzbsp_dal_handle* out) {
  return attach_by_id(context, id, out, false, 0);
}

int tzbsp_dal_attach_nocontext(uint32_t id, tzbsp_dal_handle* out) {
  return attach_by_id(nullptr, id, out, false, 0);
}

int tzbsp_dal_attach_version(const void* context, uint32_t id, uint32_t version,
                             tzbsp_dal_handle* out) {
  return attach_by_id(context, id, out, true, version) == 0 ? 0 : -1;
}

int tzbsp_dal_attach_name(const char* name, tzbsp_dal_handle* out) {
  return attach_by_name(name, out, false, 0);
}

int tzbsp_dal_attach_name_version(const char* name, uint32_t version, tzbsp_dal_handle* out) {
  return attach_by_name(name, out, true, version) == 0 ? 0 : -1;
}

int tzbsp_dal_detach(tzbsp_dal_handle handle) {
  if (!is_object(handle)) return 0;
  const tzbsp_dal_vtbl* v = object_of(handle)->vtbl;
  if (has_open_close(handle) && v->close != nullptr) v->close(handle);
  return v->detach != nullptr ? v->detach(handle) : 0;
}

int tzbsp_dal_event_create(uint32_t flags, tzbsp_dal_event** out, tzbsp_dal_event* memory) {
  if ((flags & 0x20) == 0 || out == nullptr || memory == nullptr) return -1;
  memory->type = TZBSP_DAL_EVENT_TYPE;
  *out = memory;
  return 0;
}

int tzbsp_dal_event_set_cb(tzbsp_dal_event* handle, tzbsp_dal_event_fn routine, void* context) {
  if (handle == nullptr || (handle->type & 0x20) == 0) return -1;
  handle->callback = routine;
  handle->context = context;
  return 0;
}

int tzbsp_dal_event_trigger(tzbsp_dal_event* handle, uint32_t event, uint64_t a1, uint64_t a2,
                            uint64_t a3) {
  if (event != TZBSP_DAL_EVENT_TRIGGER) return 0;
  if (handle == nullptr || (handle->type & 0x20) == 0 || handle->callback == nullptr) return -1;
  handle->callback(handle->context, a1, a2, a3);
  return 0;
}

int tzbsp_os_sync_create(void* out) {
  (void)out;
  return 0;
}
void tzbsp_os_sync_enter(void* sync) { (void)sync; }
void tzbsp_os_sync_leave(void* sync) { (void)sync; }

namespace {
uint64_t g_default_env;
}  // namespace

void tzbsp_dal_get_env(void* unused, void** out, void* object) {
  (void)unused;
  if (out != nullptr) *out = object != nullptr ? object : &g_default_env;
}

void tzbsp_busywait(uint32_t us) { tzbsp_busywait_us(us); }

void tzbsp_dal_msg(uint32_t level, const char* text, ...) {
  (void)level;
  (void)text;
}

size_t tzbsp_strlcpy(char* dst, const char* src, size_t size) {
  size_t n = strlen(src);
  if (size > 0) {
    size_t k = n < size - 1 ? n : size - 1;
    memcpy(dst, src, k);
    dst[k] = '\0';
  }
  return n;
}

size_t tzbsp_strlcat(char* dst, const char* src, size_t size) {
  size_t have = tzbsp_strnlen(dst, size);
  if (have == size) return size + strlen(src);
  return have + tzbsp_strlcpy(dst + have, src, size - have);
}

size_t tzbsp_strnlen(const char* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != '\0') ++n;
  return n;
}

void tzbsp_memset(void* p, int byte, size_t n) {
  if (n != 0) memset(p, byte, n);
}

size_t tzbsp_memcpy_n(void* dst, size_t dst_size, const void* src, size_t n) {
  size_t k = n < dst_size ? n : dst_size;
  if (k != 0) memcpy(dst, src, k);
  return k;
}

int tzbsp_memcmp_consttime(const void* a, const void* b, size_t n) {
  const volatile uint8_t* x = static_cast<const volatile uint8_t*>(a);
  const volatile uint8_t* y = static_cast<const volatile uint8_t*>(b);
  uint8_t acc = 0;
  for (size_t i = 0; i < n; ++i) acc = static_cast<uint8_t>(acc | (x[i] ^ y[i]));
  return acc != 0 ? 1 : 0;
}

int tzbsp_strcmp_consttime(const char* a, const char* b, size_t n) {
  const volatile uint8_t* x = reinterpret_cast<const volatile uint8_t*>(a);
  const volatile uint8_t* y = reinterpret_cast<const volatile uint8_t*>(b);
  uint8_t acc[2] = {0, 0};
  unsigned active = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t xa = x[i];
    acc[active] = static_cast<uint8_t>(acc[active] | (xa ^ y[i]));
    active |= (xa == 0) ? 1u : 0u;
  }
  return acc[0] != 0 ? 1 : 0;
}

uint32_t tzbsp_reg_read32(uint64_t base, uint64_t offset, uint64_t index) {
  return hwio_read32(static_cast<uint32_t>(base + offset + index));
}
void tzbsp_reg_write32(uint64_t base, uint64_t offset, uint64_t index, uint32_t value) {
  hwio_write32(static_cast<uint32_t>(base + offset + index), value);
}
uint64_t tzbsp_reg_read64(uint64_t base, uint64_t offset, uint64_t index) {
  return hwio_read64(static_cast<uint32_t>(base + offset + index));
}
void tzbsp_reg_write64(uint64_t base, uint64_t offset, uint64_t index, uint64_t value) {
  hwio_write64(static_cast<uint32_t>(base + offset + index), value);
}

namespace {
int smmu_cb_read(uint64_t base, uint32_t cb, uint32_t reg, uint32_t* out) {
  uint32_t c = hwio_read32(base + 0x24);
  uint64_t page = (c & 0x80000000u) ? 0x10000 : 0x1000;
  uint64_t start = page << (((c >> 28) & 7) + 1);
  uint32_t v = hwio_read32(base + uint64_t{cb} * 0x1000 + start + reg);
  if (out != nullptr) *out = v;
  return 0;
}
}  // namespace

int tzbsp_smmu_cb_read_3c(uint64_t smmu_base, uint32_t cb, uint32_t* out) {
  return smmu_cb_read(smmu_base, cb, 0x3c, out);
}
int tzbsp_smmu_cb_read_38(uint64_t smmu_base, uint32_t cb, uint32_t* out) {
  return smmu_cb_read(smmu_base, cb, 0x38, out);
}

}  // extern "C"
