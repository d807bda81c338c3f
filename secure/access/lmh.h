// Limits management of the application CPU subsystem: the static tree of
// manager nodes with their register operations, the start-up that brings the
// hardware up, the two limits profiles and the SMC service 0x02001301-
// 0x0200130F with its event and node lists and the debug registry.
#ifndef SECURE_ACCESS_LMH_H_
#define SECURE_ACCESS_LMH_H_

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t LMH_CTRL_MAGIC = 0x4c4d6843;  // 'LMhC'
constexpr uint32_t LMH_FATAL = 47;
constexpr uint32_t LMH_LIST_SIZE = 204;
constexpr uint32_t LMH_LIST_RECORDS = 10;
constexpr uint32_t LMH_NODES = 9;
constexpr uint32_t LMH_DEBUG_ENTRIES = 19;
constexpr uint32_t LMH_DEBUG_RECORD = 40;
constexpr uint32_t LMH_TAG_APC1 = 0x41504331;
constexpr uint32_t LMH_TAG_L3 = 0x6c332d2d;
constexpr uint32_t LMH_TAG_M4M = 0x6d346d30;
constexpr uint64_t LMH_FUSE_REG = 0x000741b0;
constexpr uint64_t LMH_M4M_BLOCK = 0x09940800;

struct lmh_triplet {
  uint32_t first;
  uint32_t second;
  uint32_t third;  // tag value (table A) or position (table B)
};

struct lmh_slot {
  uint32_t len_a;
  uint32_t len_b;
  uint32_t bank_len;
  const lmh_triplet* table_a;
  const lmh_triplet* table_b;
  const uint32_t* limit_a;
  const uint32_t* limit_b;
  const uint32_t* slot_value;
  const uint32_t* bank_value;
  const uint32_t* bank_table;
  const uint8_t* bank_flag;
};

struct lmh_word_pair {
  uint32_t first;
  uint32_t second;
};

struct lmh_node {
  uint32_t type;
  uint32_t configured_base;
  uint32_t base;
  uint32_t tag;
  const char* name;
  lmh_node* const* children;
  lmh_node* parent;
  uint32_t index;
  uint32_t version;
  uint32_t caps;
  uint32_t status;
  uint32_t events[6];
  lmh_word_pair pair_entries[12];  // {tag value, read-back}
  lmh_slot slot[4];
  const uint32_t* static_pair;
  const uint32_t* static_pair2;
  uint32_t entry_word_count;
  const uint32_t* entry_words;
  uint32_t list_count;
  const uint32_t* list_words;
  const uint32_t* static_word;
  uint32_t bank_pair_count;
  const lmh_word_pair* bank_pairs;
  lmh_word_pair votes[3];  // {limit A, limit B}
};

struct lmh_ctrl {
  uint32_t magic;
  uint8_t created;
  uint8_t report;
  uint8_t settled;
  uint8_t active;
  uint8_t second_pass;
  uint8_t entry_mode;
  uint32_t arg;
  uint32_t slot;
  uint32_t mode_values[2];
  uint8_t* list;
  uint32_t list_start;
};

struct lmh_profile {
  uint32_t id;
  uint32_t limit_a;
  uint32_t limit_b;
  uint32_t mode[2];
  uint32_t bank;
  uint32_t slot_value;
};

struct lmh_debug_entry;
typedef void (*lmh_debug_op)(const lmh_debug_entry* entry, const uint32_t* words, uint32_t type_tag,
                             uint32_t node_tag, uint8_t* out);

struct lmh_debug_entry {
  uint32_t enabled;
  uint32_t id;
  uint32_t words;
  uint32_t records;
  uint32_t kind;  // 0 reader, 1 setter, 2 other
  uint32_t zero;
  lmh_debug_op op;
};

struct lmh_subscription_slot {
  const lmh_debug_entry* entry;
  uint32_t words[5];
};

struct lmh_subscription {
  uint32_t type_tag;
  uint32_t node_tag;
  uint32_t total;
  lmh_subscription_slot slot[10];
};

struct lmh_state {
  uint32_t hw_version;
  uint32_t chip;
  uint64_t cpu_word;
  uint32_t profile;
  uint8_t applied_once;
  lmh_ctrl* ctrl;
  int debug_allowed;  // -1 not yet evaluated
  uint32_t parked[2];
  const lmh_debug_entry* registry;
  uint32_t registry_count;
  uint32_t subscriptions;
  lmh_subscription sub[LMH_LIST_RECORDS];
  uint32_t total;
  uint32_t table_set;
};

extern "C" {

extern lmh_state g_lmh;
extern lmh_node* const g_lmh_root;
extern uint32_t g_lmh_type_tags[9];
extern const lmh_profile g_lmh_profiles[2];

// Back to the state at load: the tree unbound, no controller (host tests).
void tzbsp_lmh_reset(void);
void tzbsp_lmh_tree_reset(void);

int tzbsp_lmh_init(void);
void tzbsp_lmh_cpu_init(void);

// Node layer (the caller holds the register-access lock).
lmh_node* tzbsp_lmh_find_node(uint32_t tag);
lmh_ctrl* tzbsp_lmh_ctrl_create(void);
void tzbsp_lmh_bind(uint32_t chip, uint32_t version);
void tzbsp_lmh_read_identity(lmh_ctrl* c);
void tzbsp_lmh_disable_all(lmh_ctrl* c);
void tzbsp_lmh_enable_all(lmh_ctrl* c);
void tzbsp_lmh_static_config(lmh_ctrl* c);
void tzbsp_lmh_limit_a(lmh_ctrl* c, uint32_t s);
void tzbsp_lmh_limit_b(lmh_ctrl* c, uint32_t s);
void tzbsp_lmh_slot_value(lmh_ctrl* c, uint32_t s);
void tzbsp_lmh_bank_table(lmh_ctrl* c, uint32_t s);
void tzbsp_lmh_mode_change(lmh_ctrl* c, uint32_t a, uint32_t b, uint32_t s);
void tzbsp_lmh_pair_op(lmh_ctrl* c, uint32_t s);
void tzbsp_lmh_readback(lmh_ctrl* c);
void tzbsp_lmh_request(lmh_ctrl* c, lmh_node* n, uint32_t q);
void tzbsp_lmh_program_pairs(lmh_ctrl* c, lmh_node* n, uint32_t s);
void tzbsp_lmh_mode_register(lmh_ctrl* c, uint32_t tag, uint32_t half, uint32_t kind,
                             uint32_t entry);
bool tzbsp_lmh_entry_fields(lmh_ctrl* c, uint32_t tag, uint32_t i, uint32_t fields[5]);
void tzbsp_lmh_rearm(lmh_ctrl* c, uint32_t tag, uint32_t b, uint32_t value, uint32_t ctl);
bool tzbsp_lmh_vote(lmh_ctrl* c, uint32_t tag, uint32_t selector, uint32_t value,
                    uint32_t* old_value, uint32_t* minimum);
void tzbsp_lmh_collect_status(lmh_ctrl* c);

// Service.
int tzbsp_lmh_set_profile(uint32_t id);
uint32_t tzbsp_lmh_get_profiles(uint32_t* buffer, uint32_t start);
void tzbsp_lmh_get_events(uint8_t* buffer);
void tzbsp_lmh_get_nodes(uint8_t* buffer);
bool tzbsp_lmh_debug_allowed(void);
void tzbsp_lmh_debug_set(const uint32_t* buffer, uint32_t words, uint32_t type_tag,
                         uint32_t node_tag, uint32_t id);
uint32_t tzbsp_lmh_debug_read(uint8_t* buffer, uint32_t records);
uint32_t tzbsp_lmh_debug_get_ids(uint32_t* buffer, uint32_t start, uint32_t kind);

int tzbsp_lmh_set_profile_smc(uint64_t id, uint64_t* results);
int tzbsp_lmh_get_profiles_smc(uint64_t buffer, uint64_t length, uint64_t start, uint64_t* results);
int tzbsp_lmh_1303_smc(uint64_t a, uint64_t b, uint64_t* results);
int tzbsp_lmh_1304_smc(uint64_t* results);
int tzbsp_lmh_1305_smc(uint64_t a, uint64_t b, uint64_t c, uint64_t* results);
int tzbsp_lmh_130c_smc(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t* results);
int tzbsp_lmh_130d_smc(uint64_t a, uint64_t b, uint64_t* results);
int tzbsp_lmh_130e_smc(uint64_t buffer, uint64_t length, uint64_t value, uint64_t* results);
int tzbsp_lmh_130f_smc(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e,
                       uint64_t* results);
int tzbsp_lmh_get_events_smc(uint64_t buffer, uint64_t length, uint64_t* results);
int tzbsp_lmh_get_nodes_smc(uint64_t buffer, uint64_t length, uint64_t* results);
int tzbsp_lmh_debug_set_smc(uint64_t buffer, uint64_t length, uint64_t type_tag, uint64_t node_tag,
                            uint64_t id, uint64_t* results);
int tzbsp_lmh_debug_total_smc(uint64_t* results);
int tzbsp_lmh_debug_read_smc(uint64_t buffer, uint64_t length, uint64_t* results);
int tzbsp_lmh_debug_ids_smc(uint64_t buffer, uint64_t length, uint64_t kind, uint64_t start,
                            uint64_t* results);

}  // extern "C"

#endif  // SECURE_ACCESS_LMH_H_
