// The named blob cache (blob_cache.h). Names are compared in constant time
// over their whole 9-byte slot field.
#include "secure/security/blob_cache.h"

#include <string.h>

#include "secure/kernel/devcfg.h"
#include "secure/kernel/log.h"
#include "secure/kernel/sched.h"

namespace {

constexpr uint32_t kEvBadArgs = 0x07000139, kEvCopy = 0x0700013B, kEvTooSmall = 0x0700013C;
constexpr int kBadArgs = -16, kNoName = -19, kTooSmall = -114, kCopy = -1;

tzbsp_blob_slot g_slots[TZBSP_BLOB_SLOTS];
uint32_t g_in_use[TZBSP_BLOB_SLOTS];
uint32_t g_sequence;

void event(uint32_t code) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{code}); }

// A name of 1 to 7 characters terminated inside its buffer, copied into a
// zero-padded slot field.
bool name_valid(const char* name, uint32_t name_length, char (&field)[TZBSP_BLOB_NAME]) {
  if (name == nullptr) return false;
  const size_t n = strnlen(name, name_length);
  if (n == 0 || n >= name_length || n > TZBSP_BLOB_NAME - 2) return false;
  memset(field, 0, sizeof(field));
  memcpy(field, name, n);
  return true;
}

int find(const char (&field)[TZBSP_BLOB_NAME]) {
  int found = -1;
  for (uint32_t i = 0; i < TZBSP_BLOB_SLOTS; ++i) {
    if (g_in_use[i] && tzbsp_memcmp_consttime(g_slots[i].name, field, TZBSP_BLOB_NAME) == 0) {
      found = static_cast<int>(i);
    }
  }
  return found;
}

// The slot a new name goes into: the first free one, else the oldest
// (the first of equal ages), cleared.
uint32_t take_slot() {
  for (uint32_t i = 0; i < TZBSP_BLOB_SLOTS; ++i) {
    if (!g_in_use[i]) return i;
  }
  uint32_t oldest = 0;
  for (uint32_t i = 1; i < TZBSP_BLOB_SLOTS; ++i) {
    if (g_slots[i].sequence < g_slots[oldest].sequence) oldest = i;
  }
  memset(&g_slots[oldest], 0, sizeof(g_slots[oldest]));
  g_in_use[oldest] = 0;
  return oldest;
}

}  // namespace

extern "C" {

int tzbsp_blob_store(const uint8_t* data, uint32_t length, const char* name, uint32_t name_length) {
  char field[TZBSP_BLOB_NAME];
  if (data == nullptr || length == 0 || length > TZBSP_BLOB_DATA ||
      !name_valid(name, name_length, field)) {
    event(kEvBadArgs);
    return kBadArgs;
  }
  // The owner's name first: a store refused for it leaves the blob under
  // this name, and the one a full table would evict, as they were.
  char owner[TZBSP_BLOB_OWNER] = {};
  if (tzbsp_app_get_name(owner, sizeof(owner)) != 0) {
    event(kEvCopy);
    return kCopy;
  }
  const int existing = find(field);
  const uint32_t i = existing >= 0 ? static_cast<uint32_t>(existing) : take_slot();
  tzbsp_blob_slot& s = g_slots[i];
  memset(&s, 0, sizeof(s));
  memcpy(s.owner, owner, sizeof(owner));
  memcpy(s.name, field, sizeof(field));
  memcpy(s.data, data, length);
  s.length = length;
  s.sequence = g_sequence++;
  g_in_use[i] = 1;
  return 0;
}

int tzbsp_blob_load(uint8_t* out, uint32_t* length, const char* name, uint32_t name_length,
                    char* owner, uint32_t owner_size) {
  char field[TZBSP_BLOB_NAME];
  if (length == nullptr || out == nullptr || owner == nullptr || *length == 0 || owner_size < 2 ||
      !name_valid(name, name_length, field)) {
    event(kEvBadArgs);
    return kBadArgs;
  }
  const int i = find(field);
  if (i < 0) return kNoName;
  const tzbsp_blob_slot& s = g_slots[i];
  if (*length < s.length) {
    event(kEvTooSmall);
    return kTooSmall;
  }
  const size_t n = strnlen(s.owner, sizeof(s.owner));
  if (n >= owner_size) {
    event(kEvCopy);
    return kCopy;
  }
  memcpy(owner, s.owner, n);
  owner[n] = 0;
  memcpy(out, s.data, s.length);
  *length = s.length;
  return 0;
}

void tzbsp_blob_reset(void) {
  memset(g_slots, 0, sizeof(g_slots));
  memset(g_in_use, 0, sizeof(g_in_use));
  g_sequence = 0;
}

const tzbsp_blob_slot* tzbsp_blob_slots(void) { return g_slots; }

}  // extern "C"
