// Access-policy modules (app_modules.h): descriptor parsing, id sets, the
// module and credentials objects, attributes and the UUID match.
#include "secure/apps/app_modules.h"

#include <string.h>

#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/sched.h"

extern "C" {
uint8_t g_tzbsp_app_cert_id[8];
}

namespace {

constexpr int kAttrBadKey = -3, kAttrNull = -16, kAttrLength = -23;

// The kernel-wide module list, in creation order.
tzbsp_module* g_first;
tzbsp_module* g_last;
uint32_t g_live;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One descriptor entry: key and value spans inside the text.
struct entry {
  const char* key;
  uint32_t key_len;
  const char* value;
  uint32_t value_len;
};

// Walks the entries of desc[0, length), skipping those with an empty key;
// fn returns false to stop. Answers whether fn stopped the walk.
template <typename Fn>
bool for_each_entry(const char* desc, uint32_t length, Fn fn) {
  if (desc == nullptr) return false;
  uint32_t i = 0;
  while (i < length) {
    uint32_t end = i;
    while (end < length && desc[end] != ';') ++end;
    uint32_t eq = i;
    while (eq < end && desc[eq] != '=') ++eq;
    entry e = {desc + i, eq - i, desc + eq, 0};
    if (eq < end) {
      e.value = desc + eq + 1;
      e.value_len = end - eq - 1;
    }
    if (e.key_len != 0 && !fn(e)) return true;
    i = end + 1;
  }
  return false;
}

// Decodes %XX escapes of a value into out (at most capacity bytes, not
// terminated); answers the full decoded length.
uint32_t decode(const char* v, uint32_t n, char* out, uint32_t capacity) {
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i) {
    char c = v[i];
    if (c == '%' && i + 2 < n && hex_digit(v[i + 1]) >= 0 && hex_digit(v[i + 2]) >= 0) {
      c = static_cast<char>(hex_digit(v[i + 1]) << 4 | hex_digit(v[i + 2]));
      i += 2;
    }
    if (out != nullptr && k < capacity) out[k] = c;
    ++k;
  }
  return k;
}

// Adds id to a set; false when a chunk cannot be allocated. `last` keeps
// the slot of the previous id, so that a run of ids (an "N:" mask) does not
// walk the chunks for each of them.
bool id_set_add(tzbsp_id_chunk* set, uint32_t id, tzbsp_id_slot** last) {
  const uint32_t tag = id | 0x1f;
  const uint32_t bit = 1u << (id & 0x1f);
  if (*last != nullptr && (*last)->tag == tag) {
    (*last)->bits |= bit;
    return true;
  }
  for (tzbsp_id_chunk* c = set;; c = c->next) {
    for (auto& s : c->slot) {
      if (s.tag == 0) {
        s.tag = tag;
        s.bits = bit;
        *last = &s;
        return true;
      }
      if (s.tag == tag) {
        s.bits |= bit;
        *last = &s;
        return true;
      }
    }
    if (c->next == nullptr) {
      auto* n = static_cast<tzbsp_id_chunk*>(tzbsp_malloc(sizeof(tzbsp_id_chunk)));
      if (n == nullptr) return false;
      memset(n, 0, sizeof(*n));
      c->next = n;
    }
  }
}

bool id_set_has(const tzbsp_id_chunk* set, uint32_t id) {
  const uint32_t tag = id | 0x1f;
  for (const tzbsp_id_chunk* c = set; c != nullptr; c = c->next) {
    for (const auto& s : c->slot) {
      if (s.tag == 0) return false;
      if (s.tag == tag) return (s.bits >> (id & 0x1f) & 1) != 0;
    }
  }
  return false;
}

void id_set_free(tzbsp_id_chunk* set) {
  tzbsp_id_chunk* c = set->next;
  while (c != nullptr) {
    tzbsp_id_chunk* next = c->next;
    tzbsp_free(c);
    c = next;
  }
  set->next = nullptr;
}

// Adds every id of a list ("2,a,10:f") to the set. "N:" followed by hex
// digits names N and then, digit by digit from the left and each digit's
// bits from bit 0 up, the ids N+1, N+2, ...
bool id_list_add(tzbsp_id_chunk* set, const char* v, uint32_t n) {
  tzbsp_id_slot* last = nullptr;
  uint32_t i = 0;
  while (i < n) {
    uint32_t end = i;
    while (end < n && v[end] != ',') ++end;
    uint32_t id = 0;
    uint32_t k = i;
    bool any = false;
    for (; k < end && hex_digit(v[k]) >= 0; ++k) {
      id = id << 4 | static_cast<uint32_t>(hex_digit(v[k]));
      any = true;
    }
    if (any) {
      if (!id_set_add(set, id, &last)) return false;
      if (k < end && v[k] == ':') {
        uint32_t next = id + 1;
        for (++k; k < end && hex_digit(v[k]) >= 0; ++k) {
          const int d = hex_digit(v[k]);
          for (int b = 0; b < 4; ++b, ++next) {
            if ((d >> b & 1) != 0 && !id_set_add(set, next, &last)) return false;
          }
        }
      }
    }
    i = end + 1;
  }
  return true;
}

uint32_t parse_decimal(const char* v, uint32_t n) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (v[i] < '0' || v[i] > '9') return 0;
    if (value < 0xffffffffu) value = value * 10 + static_cast<uint32_t>(v[i] - '0');
  }
  return value > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(value);
}

void parse_uuid(const char* v, uint32_t n, uint8_t* uuid) {
  memset(uuid, 0, 16);
  if (n != 32) return;
  uint8_t bytes[16];
  for (uint32_t i = 0; i < 16; ++i) {
    const int hi = hex_digit(v[2 * i]), lo = hex_digit(v[2 * i + 1]);
    if (hi < 0 || lo < 0) return;
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  memcpy(uuid, bytes, 16);
}

// The attributes one entry sets; p and s entries fill the id sets.
bool parse_entry(tzbsp_module* m, const entry& e, bool* have_name) {
  tzbsp_module_attrs& a = m->attrs;
  switch (e.key[0]) {
    case 'm':
      // Only a value starting with x touches the flag: it sets it.
      if (e.value_len != 0 && e.value[0] == 'x') a.m = 1;
      break;
    case 'n':
      if (!*have_name) {
        *have_name = true;
        const uint32_t k = decode(e.value, e.value_len, a.name, TZBSP_MODULE_NAME_LEN);
        a.name[k < TZBSP_MODULE_NAME_LEN ? k : TZBSP_MODULE_NAME_LEN - 1] = '\0';
      }
      break;
    case 'o':
      a.o = parse_decimal(e.value, e.value_len);
      break;
    case 'u':
      parse_uuid(e.value, e.value_len, a.uuid);
      break;
    default:
      break;
  }
  if (e.key_len == 1 && (e.key[0] == 'p' || e.key[0] == 's')) {
    return id_list_add(e.key[0] == 'p' ? &m->privs : &m->services, e.value, e.value_len);
  }
  return true;
}

void module_destroy(tzbsp_module* m) {
  (m->prev != nullptr ? m->prev->next : g_first) = m->next;
  (m->next != nullptr ? m->next->prev : g_last) = m->prev;
  tzbsp_app_obj provider = m->provider;
  m->provider = {nullptr, nullptr};
  tzbsp_app_obj_release(provider);
  id_set_free(&m->privs);
  id_set_free(&m->services);
  tzbsp_free(m->desc);
  memset(m, 0, sizeof(*m));
  tzbsp_free(m);
  --g_live;
}

bool buffer_is(const tzbsp_app_arg& a, uint64_t size) {
  return a.b.ptr != nullptr && a.b.size == size;
}

uint32_t read_u32(const tzbsp_app_arg& a) {
  uint32_t v;
  memcpy(&v, a.b.ptr, 4);
  return v;
}

// Service lookup: the first provider among the modules that provide id and
// answers anything but 10.
int32_t get_service(tzbsp_module* requester, tzbsp_app_arg* args) {
  args[1].o = {nullptr, nullptr};
  const uint32_t id = read_u32(args[0]);
  if (!tzbsp_module_has_priv(requester, id)) return TZBSP_MOD_DENIED;
  for (tzbsp_module* m = g_first; m != nullptr;) {
    if (!tzbsp_app_obj_null(m->provider) && id_set_has(&m->services, id)) {
      tzbsp_module_retain(m);
      uint32_t id_copy = id;
      tzbsp_app_arg call[3] = {};
      call[0].b = {&id_copy, sizeof(id_copy)};
      call[1].o = {tzbsp_cred_invoke, requester};
      int32_t r = tzbsp_app_obj_call(m->provider, 0, call, tzbsp_counts(1, 0, 1, 1));
      tzbsp_module* next = m->next;
      tzbsp_module_release(m);
      if (r != TZBSP_MOD_NOT_FOUND) {
        args[1].o = call[2].o;
        return r;
      }
      tzbsp_app_obj_release(call[2].o);
      m = next;
      continue;
    }
    m = m->next;
  }
  return TZBSP_MOD_NOT_FOUND;
}

// Copies a decoded value and its terminator into an output buffer.
int32_t put_value(const entry& e, tzbsp_app_arg& out) {
  const uint32_t n = decode(e.value, e.value_len, nullptr, 0);
  if (out.b.ptr == nullptr || out.b.size < uint64_t{n} + 1) return TZBSP_MOD_VALUE_SHORT;
  auto* dst = static_cast<char*>(out.b.ptr);
  decode(e.value, e.value_len, dst, n);
  dst[n] = '\0';
  out.b.size = n + 1;
  return 0;
}

// Credentials operation 0: the entry with the given index (among entries
// with a non-empty key), key and decoded value.
int32_t cred_entry(const tzbsp_module* m, tzbsp_app_arg* args) {
  uint32_t index = read_u32(args[0]);
  entry found = {};
  bool any = false;
  for_each_entry(m->desc, m->desc_len, [&](const entry& e) {
    if (index-- != 0) return true;
    found = e;
    any = true;
    return false;
  });
  if (!any) return TZBSP_MOD_NOT_FOUND;
  tzbsp_app_arg& key = args[1];
  if (key.b.ptr == nullptr || key.b.size < uint64_t{found.key_len} + 1) return TZBSP_MOD_DENIED;
  const uint32_t n = decode(found.value, found.value_len, nullptr, 0);
  if (args[2].b.ptr == nullptr || args[2].b.size < uint64_t{n} + 1) return TZBSP_MOD_VALUE_SHORT;
  memcpy(key.b.ptr, found.key, found.key_len);
  static_cast<char*>(key.b.ptr)[found.key_len] = '\0';
  key.b.size = found.key_len + 1;
  return put_value(found, args[2]);
}

// Credentials operation 1: "cid" and "u" from the attributes when the
// buffer holds them, else the first entry whose key agrees with the name
// over the shorter length.
int32_t cred_value(const tzbsp_module* m, tzbsp_app_arg* args) {
  const auto* name = static_cast<const char*>(args[0].b.ptr);
  const uint32_t name_len =
      name == nullptr ? 0
                      : static_cast<uint32_t>(strnlen(name, static_cast<size_t>(args[0].b.size)));
  tzbsp_app_arg& out = args[1];
  struct fixed {
    const char* key;
    uint32_t size;
    const uint8_t* value;
  } fixed_keys[] = {{"cid", 8, m->attrs.cid}, {"u", 16, m->attrs.uuid}};
  for (const fixed& f : fixed_keys) {
    if (name_len == strlen(f.key) && memcmp(name, f.key, name_len) == 0 && out.b.ptr != nullptr &&
        out.b.size >= f.size) {
      memcpy(out.b.ptr, f.value, f.size);
      out.b.size = f.size;
      return 0;
    }
  }
  entry found = {};
  bool any = false;
  for_each_entry(m->desc, m->desc_len, [&](const entry& e) {
    const uint32_t n = e.key_len < name_len ? e.key_len : name_len;
    if (memcmp(e.key, name, n) != 0) return true;
    found = e;
    any = true;
    return false;
  });
  if (!any) return TZBSP_MOD_NOT_FOUND;
  return put_value(found, out);
}

}  // namespace

extern "C" {

tzbsp_app_obj tzbsp_module_create(const char* desc, uint32_t length) {
  auto* m = static_cast<tzbsp_module*>(tzbsp_malloc(sizeof(tzbsp_module)));
  if (m == nullptr) return {nullptr, nullptr};
  memset(m, 0, sizeof(*m));
  m->refs = 1;
  m->prev = g_last;
  (g_last != nullptr ? g_last->next : g_first) = m;
  g_last = m;
  ++g_live;
  if (desc != nullptr && length != 0) {
    m->desc = static_cast<char*>(tzbsp_malloc(length));
    if (m->desc != nullptr) {
      // Without a copy the module stays without a policy.
      memcpy(m->desc, desc, length);
      m->desc_len = length;
      bool have_name = false;
      bool ok = true;
      for_each_entry(m->desc, length, [&](const entry& e) {
        ok = parse_entry(m, e, &have_name);
        return ok;
      });
      if (!ok) {
        module_destroy(m);
        return {nullptr, nullptr};
      }
    }
  }
  tzbsp_attrs_set(&m->attrs, "cid", 3, g_tzbsp_app_cert_id, 8);
  return {tzbsp_module_invoke, m};
}

tzbsp_module* tzbsp_module_of(const tzbsp_app_obj& obj) {
  return obj.invoke == tzbsp_module_invoke ? static_cast<tzbsp_module*>(obj.ctx) : nullptr;
}

tzbsp_app_obj tzbsp_module_ref(tzbsp_module* m) {
  return m != nullptr ? tzbsp_app_obj{tzbsp_module_invoke, m} : tzbsp_app_obj{nullptr, nullptr};
}

void tzbsp_module_retain(tzbsp_module* m) {
  if (m != nullptr) ++m->refs;
}

void tzbsp_module_release(tzbsp_module* m) {
  if (m != nullptr && --m->refs == 0) module_destroy(m);
}

int32_t tzbsp_module_invoke(void* module, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  auto* m = static_cast<tzbsp_module*>(module);
  switch (op & 0xffff) {
    case TZBSP_OP_RETAIN:
      tzbsp_module_retain(m);
      return 0;
    case TZBSP_OP_RELEASE:
      tzbsp_module_release(m);
      return 0;
    case TZBSP_MOD_OP_GET_SERVICE:
      if (counts != tzbsp_counts(1, 0, 0, 1) || !buffer_is(args[0], 4)) break;
      return get_service(m, args);
    case TZBSP_MOD_OP_LOG:
      if (counts != tzbsp_counts(1, 0, 0, 0) || (args[0].b.ptr == nullptr && args[0].b.size != 0) ||
          args[0].b.size > 0x7fffffff) {
        break;
      }
      // An empty buffer, wherever it points, is empty text.
      tzbsp_app_log("%.*s", static_cast<int>(args[0].b.size),
                    args[0].b.size != 0 ? static_cast<const char*>(args[0].b.ptr) : "");
      return 0;
    case TZBSP_MOD_OP_CALLBACK:
      if (counts != tzbsp_counts(1, 0, 0, 0) || !buffer_is(args[0], 4)) break;
      if (m->callback != nullptr) m->callback(m->callback_ctx, read_u32(args[0]));
      return 0;
    default:
      break;
  }
  return TZBSP_OBJ_UNSUPPORTED;
}

int32_t tzbsp_cred_invoke(void* module, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  auto* m = static_cast<tzbsp_module*>(module);
  switch (op & 0xffff) {
    case TZBSP_OP_RETAIN:
      tzbsp_module_retain(m);
      return 0;
    case TZBSP_OP_RELEASE:
      tzbsp_module_release(m);
      return 0;
    case TZBSP_CRED_OP_ENTRY:
      if (counts != tzbsp_counts(1, 2, 0, 0) || !buffer_is(args[0], 4)) break;
      return cred_entry(m, args);
    case TZBSP_CRED_OP_VALUE:
      if (counts != tzbsp_counts(1, 1, 0, 0)) break;
      return cred_value(m, args);
    default:
      break;
  }
  return TZBSP_OBJ_UNSUPPORTED;
}

bool tzbsp_module_has_priv(const tzbsp_module* m, uint32_t id) {
  return m != nullptr && id_set_has(&m->privs, id);
}

bool tzbsp_module_provides(const tzbsp_module* m, uint32_t id) {
  return m != nullptr && id_set_has(&m->services, id);
}

uint32_t tzbsp_module_handles(const tzbsp_module* m) { return m != nullptr ? m->attrs.o : 0; }

tzbsp_app_obj tzbsp_module_provider(const tzbsp_module* m) {
  return m != nullptr ? m->provider : tzbsp_app_obj{nullptr, nullptr};
}

void tzbsp_module_set_provider(tzbsp_module* m, const tzbsp_app_obj& obj) {
  if (m == nullptr) return;
  if (obj.invoke != nullptr) obj.invoke(obj.ctx, TZBSP_OP_RETAIN, nullptr, 0);
  tzbsp_app_obj old = m->provider;
  m->provider = obj;
  tzbsp_app_obj_release(old);
}

void tzbsp_module_stop_provider(tzbsp_module* m) {
  if (m == nullptr || tzbsp_app_obj_null(m->provider)) return;
  tzbsp_app_obj_call(m->provider, 1, nullptr, 0);
  tzbsp_module_clear_provider(m);
}

void tzbsp_module_clear_provider(tzbsp_module* m) {
  if (m == nullptr) return;
  tzbsp_app_obj old = m->provider;
  m->provider = {nullptr, nullptr};
  tzbsp_app_obj_release(old);
}

void tzbsp_module_set_callback(tzbsp_module* m, tzbsp_module_callback_fn fn, void* ctx) {
  if (m == nullptr) return;
  m->callback = fn;
  m->callback_ctx = ctx;
}

tzbsp_module_attrs* tzbsp_module_get_attrs(tzbsp_module* m) {
  return m != nullptr ? &m->attrs : nullptr;
}

int tzbsp_attrs_set(tzbsp_module_attrs* a, const char* key, uint32_t key_len, const void* value,
                    uint32_t length) {
  if (a == nullptr || key == nullptr || value == nullptr) return kAttrNull;
  if (key_len != 3 || memcmp(key, "cid", 3) != 0) return kAttrBadKey;
  if (length != sizeof(a->cid)) return kAttrLength;
  memcpy(a->cid, value, sizeof(a->cid));
  return 0;
}

int tzbsp_attrs_get(const tzbsp_module_attrs* a, const char* key, uint32_t key_len, void* out,
                    uint32_t out_size, uint32_t* length) {
  if (a == nullptr || key == nullptr || out == nullptr || length == nullptr) return kAttrNull;
  const void* value;
  uint32_t size;
  if (key_len == 3 && memcmp(key, "cid", 3) == 0) {
    value = a->cid;
    size = sizeof(a->cid);
  } else if (key_len == 1 && key[0] == 'u') {
    value = a->uuid;
    size = sizeof(a->uuid);
  } else {
    return kAttrBadKey;
  }
  if (out_size < size) {
    memcpy(out, value, out_size);
    *length = 0;
    return kAttrLength;
  }
  memcpy(out, value, size);
  *length = size;
  return 0;
}

int tzbsp_module_uuid_match(const tzbsp_module* m, const uint8_t* uuid, uint32_t length) {
  static const uint8_t kZero[16] = {};
  if (m == nullptr || uuid == nullptr || length != 16) return TZBSP_MOD_NOT_FOUND;
  if (memcmp(uuid, kZero, 16) == 0 || memcmp(m->attrs.uuid, kZero, 16) == 0) {
    return TZBSP_MOD_NOT_FOUND;
  }
  return memcmp(m->attrs.uuid, uuid, 16) == 0 ? 0 : TZBSP_MOD_NOT_FOUND;
}

int tzbsp_module_uuid_equals(const tzbsp_module* m, const uint8_t* uuid, uint32_t length) {
  return tzbsp_module_uuid_match(m, uuid, length) == 0 ? 1 : 0;
}

bool tzbsp_desc_get_name(const char* desc, uint32_t length, char* out, uint32_t out_size) {
  if (out == nullptr || out_size == 0) return false;
  char name[TZBSP_MODULE_NAME_LEN];
  bool found = false;
  for_each_entry(desc, length, [&](const entry& e) {
    if (e.key[0] != 'n') return true;
    const uint32_t k = decode(e.value, e.value_len, name, sizeof(name));
    name[k < sizeof(name) ? k : sizeof(name) - 1] = '\0';
    found = true;
    return false;
  });
  if (!found) return false;
  const size_t n = strnlen(name, sizeof(name));
  const size_t k = n < out_size ? n : out_size - 1;
  memcpy(out, name, k);
  out[k] = '\0';
  return true;
}

int tzbsp_policy_value(const char* desc, uint32_t length, char key, char* out, uint32_t capacity) {
  if (out == nullptr || capacity == 0) return -1;
  int result = -1;
  for_each_entry(desc, length, [&](const entry& e) {
    if (e.key[0] != key) return true;
    const uint32_t n = decode(e.value, e.value_len, nullptr, 0);
    if (n < capacity) {
      decode(e.value, e.value_len, out, n);
      out[n] = '\0';
      result = static_cast<int>(n);
    }
    return false;
  });
  return result;
}

uint32_t tzbsp_module_live_count(void) { return g_live; }

void tzbsp_modules_reset(void) {
  g_first = g_last = nullptr;
  g_live = 0;
  memset(g_tzbsp_app_cert_id, 0, sizeof(g_tzbsp_app_cert_id));
}

}  // extern "C"
