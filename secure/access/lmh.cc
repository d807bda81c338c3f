/*
 * Programs a fixed tree of register blocks, a root with eight children, from tables held in
 * memory, and reads their status back. tzbsp_lmh_tree_reset seeds the nodes, tzbsp_lmh_bind
 * attaches the tables for the chip, and tzbsp_lmh_read_identity fetches the version and capability
 * words that the register loops take their counts from. The other operations walk the tree and
 * apply one step to each node whose type is not 0. An lmh_ctrl record carries the state between
 * calls; its active flag decides whether tables are written straight in or fitted around entries
 * in use. Reseeding wipes bindings and capabilities, so binding and identity reading must follow
 * it.
 */
#include "secure/access/lmh.h"

#include <string.h>

#include "secure/kernel/clk.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/timer.h"
#include "secure/monitor/mon_lib.h"
#include "secure/monitor/monitor.h"

lmh_state g_lmh;

namespace {

constexpr uint32_t kControl = 0x008, kStatus = 0x00c, kLimitA = 0x018, kMode = 0x01c;
constexpr uint32_t kCounterA = 0x020, kCounterB = 0x024, kStatus2 = 0x02c;
constexpr uint32_t kLimitB = 0x038, kRearm = 0x050, kRearmCtl = 0x058, kList = 0x060;
constexpr uint32_t kBankCtl = 0x064, kSlotValue = 0x070, kStaticWord = 0x074;
constexpr uint32_t kNewVersion = 0x10020000;

// ---- The node tree --------------------------------------------------------

extern lmh_node g_nodes[LMH_NODES];
// The walks stop at the null pointer, so it has to stay last.
lmh_node* const kChildren[LMH_NODES] = {&g_nodes[1], &g_nodes[2], &g_nodes[3],
                                        &g_nodes[4], &g_nodes[5], &g_nodes[6],
                                        &g_nodes[7], &g_nodes[8], nullptr};
// Shared by all the leaves: a list that holds just the terminator.
lmh_node* const kNoChildren[1] = {nullptr};

struct node_seed {
  const char* name;
  uint32_t tag;
  uint32_t type;
  uint32_t base;
  uint32_t index;
};
// The last column is not the array position: LLML3 is the fifth row but has index 6. collect()
// uses it to find the node's bit in the parent's status.
constexpr node_seed kSeeds[LMH_NODES] = {
    {"DLMAPC", 0x41504331, 2, 0x09960000, 0},   {"LLM0CPU0", 0x63703030, 4, 0x06410000, 0},
    {"LLM0CPU1", 0x63703031, 4, 0x06411000, 1}, {"LLM1CPU0", 0x63703130, 4, 0x06490000, 3},
    {"LLML3", 0x6c332d2d, 4, 0x06510000, 6},    {"LLM1CPU1", 0x63703131, 4, 0x06491000, 4},
    {"LLMM4M", 0x6d346d30, 4, 0x09940000, 7},   {"LLM1L2", 0x6c32312d, 4, 0x06492000, 5},
    {"LLM0L2", 0x6c32302d, 4, 0x06412000, 2},
};

lmh_node g_nodes[LMH_NODES];

void seed_tree() {
  memset(g_nodes, 0, sizeof(g_nodes));
  for (uint32_t i = 0; i < LMH_NODES; ++i) {
    lmh_node& n = g_nodes[i];
    n.type = kSeeds[i].type;
    n.configured_base = n.base = kSeeds[i].base;
    n.tag = kSeeds[i].tag;
    n.name = kSeeds[i].name;
    n.index = kSeeds[i].index;
    n.children = i == 0 ? kChildren : kNoChildren;
    n.parent = i == 0 ? nullptr : &g_nodes[0];
    // Starting votes lie above the limits fill_set supplies, so they change nothing until one is
    // lowered: a limit of 950 against votes of 1200 stays 950.
    for (auto& v : n.votes) v = {1200, 2400};
  }
}

uint32_t rd(const lmh_node* n, uint32_t off) { return hwio_read32(uint64_t{n->base} + off); }
// Each write is followed by a barrier, so code that depends on register order should go through
// here.
void wr(const lmh_node* n, uint32_t off, uint32_t v) {
  hwio_write32(uint64_t{n->base} + off, v);
  hwio_barrier();
}

uint32_t banklen(const lmh_node* n) { return n->caps & 0x1f; }
uint32_t extra(const lmh_node* n) { return (n->caps >> 5) & 0xf; }
uint32_t triples(const lmh_node* n) { return (n->caps >> 9) & 0xf; }
uint32_t pairs(const lmh_node* n) { return (n->caps >> 13) & 0x1f; }
// The pair count without its lowest bit, so half of it: 12 pairs give 6. tzbsp_lmh_program_pairs
// compares this with the table length.
uint32_t half_pairs(const lmh_node* n) { return (n->caps >> 14) & 0xf; }
uint32_t entries(const lmh_node* n) { return (n->caps >> 18) & 0xf; }
uint32_t positions(const lmh_node* n) { return (n->caps >> 22) & 0xf; }
// What the node record can hold, whatever the capability word claims.
uint32_t entries_n(const lmh_node* n) { return entries(n) < 6 ? entries(n) : 6; }
uint32_t pairs_n(const lmh_node* n) { return pairs(n) < 12 ? pairs(n) : 12; }

// Callers ignore the result and go on using their own pointer, so they depend on tzbsp_err_fatal
// not returning.
lmh_ctrl* checked(lmh_ctrl* c) {
  if (c == nullptr || c->magic != LMH_CTRL_MAGIC) tzbsp_err_fatal(LMH_FATAL);
  return c;
}

// Pre-order walk over nodes of type other than 0 (the children of a skipped
// node are still visited).
template <typename F>
void walk(lmh_node* n, F&& f) {
  if (n == nullptr) return;
  if (n->type != 0) f(n);
  for (lmh_node* const* ch = n->children; ch != nullptr && *ch != nullptr; ++ch) walk(*ch, f);
}
template <typename F>
void walk_all(F&& f) {
  walk(&g_nodes[0], f);
}
// Children come before their parent, which lets tzbsp_lmh_collect_status clear the leaves before
// it polls the root.
template <typename F>
void walk_post(lmh_node* n, F&& f) {
  for (lmh_node* const* ch = n->children; ch != nullptr && *ch != nullptr; ++ch) walk_post(*ch, f);
  if (n->type != 0) f(n);
}

lmh_node* find(lmh_node* n, uint32_t tag) {
  if (n == nullptr) return nullptr;
  // A node of type 0 is not returned even if its tag matches, though its children are searched.
  if (n->tag == tag && n->type != 0) return n;
  for (lmh_node* const* ch = n->children; ch != nullptr && *ch != nullptr; ++ch) {
    lmh_node* hit = find(*ch, tag);
    if (hit != nullptr) return hit;
  }
  return nullptr;
}

// Slots run from 0 to 3, but bind_node fills only 0 and 1. The other two keep null tables and zero
// lengths from seeding.
const lmh_slot* slot_of(lmh_node* n, uint32_t s) { return s > 3 ? nullptr : &n->slot[s]; }

// ---- Node operations ------------------------------------------------------

bool held(lmh_node* n) {
  // Types 1 and 2 and a node without a parent give false without a register read.
  return n->type != 1 && n->type != 2 && n->parent != nullptr && (rd(n, kStatus2) & 2) != 0;
}

// Gathers bit 0 of the first and last entry and of the first and last pair into four bits. With 12
// pairs the last one is at 0x1f8 + 96 = 0x258, which is 0x200 + 8 * 11.
uint32_t signature(lmh_node* n) {
  return (rd(n, 0x100) & 1) | (rd(n, 0x0f0 + 16 * positions(n)) & 1) << 1 |
         (rd(n, 0x200) & 1) << 2 | (rd(n, 0x1f8 + 8 * pairs(n)) & 1) << 3;
}

void set_position(uint32_t mask[2], uint32_t p, uint32_t value, const lmh_node* n) {
  if (p == 0xffffffffu || p >= positions(n) || p / 8 >= 2) return;
  // Position 0 starts at bit 1 and position 1 at bit 4, so value 2 at position 1 adds 0x20.
  uint32_t bit = p == 0 ? 1 : p == 1 ? 4 : 0;
  mask[p / 8] |= value << bit;
}

void program_entry_pairs(lmh_ctrl* c, lmh_node* n, uint32_t s, bool active) {
  const lmh_slot* sl = slot_of(n, s);
  if (sl == nullptr) return;
  uint32_t mask[2] = {0, 0};
  uint32_t k = 0, last_busy = 0, last_zero = 0;
  for (uint32_t i = 0; i < entries(n); ++i) {
    uint32_t reg = 0x100 + 16 * i;
    // While active, an entry with bit 0 set is in use and must not be touched. The table row is
    // not consumed either, so k moves on only when a row is written.
    if (active && (rd(n, reg) & 1) != 0) {
      last_busy = i;
      continue;
    }
    if (k < sl->len_b && sl->table_b != nullptr) {
      set_position(mask, sl->table_b[k].third, i, n);
      // Bit 0 is set at once when inactive. While active it stays clear, and the request that
      // tzbsp_lmh_mode_change makes afterwards follows the finished tables.
      wr(n, reg, sl->table_b[k].first | (active ? 0 : 1));
      wr(n, reg + 4, sl->table_b[k].second);
      ++k;
    } else {
      wr(n, reg, 0);
      wr(n, reg + 4, 0);
      last_zero = i;
    }
  }
  (void)c;
  // Position 0 of the APC1 node names an entry instead of a table row. Inactive, with four
  // entries, two rows and at least two positions, row 1 gives 1 << 4 and the last zeroed entry 3
  // gives 3 << 1, so the mask is 0x16.
  if (n->tag == LMH_TAG_APC1) set_position(mask, 0, active ? last_busy : last_zero, n);
  if (active) {
    wr(n, 0x0a8, mask[0]);
  } else {
    wr(n, 0x0a0, mask[0]);
    wr(n, 0x0a8, 0);
  }
}

void pair_write(lmh_node* n, uint32_t e, const lmh_triplet& t, uint32_t off) {
  wr(n, 0x200 + 8 * e, t.first | off);
  wr(n, 0x204 + 8 * e, t.second);
  // The third word has no register; it is kept in the record beside the value collect() later
  // reads back into second. The test keeps e within the 12 records.
  if (e < 12) n->pair_entries[e].first = t.third;
}

void readback_node(lmh_node* n) {
  for (uint32_t off = 0; off <= 0x7fc; off += 4) (void)rd(n, off);
}

}  // namespace

extern "C" {

lmh_node* const g_lmh_root = &g_nodes[0];
uint32_t g_lmh_type_tags[9] = {0, 0x474c4d00, 0x444c4d74, 0x444c4d00, 0x4c4c4d00, 0, 0, 0, 0};

void tzbsp_lmh_tree_reset(void) { seed_tree(); }

lmh_node* tzbsp_lmh_find_node(uint32_t tag) { return find(&g_nodes[0], tag); }

lmh_ctrl* tzbsp_lmh_ctrl_create(void) {
  auto* c = static_cast<lmh_ctrl*>(tzbsp_malloc(48));
  if (c == nullptr) tzbsp_err_fatal(LMH_FATAL);
  memset(c, 0, 48);
  c->magic = LMH_CTRL_MAGIC;
  c->created = 1;
  c->settled = 1;
  return c;
}

// Must run before tables are programmed: after seeding the capability word is 0, every count taken
// from it is 0, and the loops write nothing.
void tzbsp_lmh_read_identity(lmh_ctrl* c) {
  checked(c);
  walk_all([](lmh_node* n) {
    n->version = rd(n, 0x000);
    n->caps = rd(n, 0x004);
  });
}

void tzbsp_lmh_disable_all(lmh_ctrl* c) {
  checked(c);
  walk_all([](lmh_node* n) { wr(n, kControl, rd(n, kControl) & ~1u); });
  // The flag is the software copy of the enable bit. It decides whether tzbsp_lmh_static_config
  // runs and how the pair and entry tables are written.
  c->active = 0;
}

void tzbsp_lmh_enable_all(lmh_ctrl* c) {
  checked(c);
  walk_all([](lmh_node* n) { wr(n, kControl, rd(n, kControl) | 1u); });
  c->active = 1;
}

void tzbsp_lmh_static_config(lmh_ctrl* c) {
  checked(c);
  if (c->active) return;
  walk_all([](lmh_node* n) {
    if (n->static_pair != nullptr) {
      wr(n, 0x014, n->static_pair[1]);
      wr(n, 0x010, n->static_pair[0]);
    }
    if (n->static_pair2 != nullptr) {
      wr(n, 0x0b0, n->static_pair2[0]);
      if (extra(n) >= 9) wr(n, 0x0b4, n->static_pair2[1]);
    }
    // The smaller of the table's count and the node's own, so a long table does not run past the
    // node's triples.
    uint32_t count = n->entry_word_count < triples(n) ? n->entry_word_count : triples(n);
    for (uint32_t i = 0; i < count; ++i) wr(n, 0x300 + 16 * i, n->entry_words[i]);
    // Leaves only the lambda: older nodes skip the rest while the walk goes on.
    if (n->version < kNewVersion) return;
    if ((n->type == 3 || n->type == 4) && n->list_count != 0) {
      // All words go to the same register in turn, so their order in the list matters.
      for (uint32_t i = 0; i < n->list_count; ++i) wr(n, kList, n->list_words[i]);
    }
    if (n->type == 4 && n->static_word != nullptr) wr(n, kStaticWord, *n->static_word);
    if (n->type >= 1 && n->type <= 3) {
      for (uint32_t k = 0; k < n->bank_pair_count; ++k) {
        wr(n, 0x500 + 8 * k, n->bank_pairs[k].first);
        wr(n, 0x504 + 8 * k, n->bank_pairs[k].second);
      }
    }
  });
}

static void limit(lmh_ctrl* c, uint32_t s, bool b) {
  checked(c);
  if (s > 3) return;
  walk_all([s, b](lmh_node* n) {
    const uint32_t* v = b ? n->slot[s].limit_b : n->slot[s].limit_a;
    // Slots 2 and 3 have no limits bound, so selecting one leaves the registers as they are.
    if (v == nullptr) return;
    uint32_t m = *v;
    // The register gets the lowest of the slot's limit and all votes: limit 950 with votes 1200,
    // 1200 and 900 writes 900.
    for (const auto& vote : n->votes) {
      uint32_t x = b ? vote.second : vote.first;
      if (x < m) m = x;
    }
    wr(n, b ? kLimitB : kLimitA, m);
  });
}
void tzbsp_lmh_limit_a(lmh_ctrl* c, uint32_t s) { limit(c, s, false); }
void tzbsp_lmh_limit_b(lmh_ctrl* c, uint32_t s) { limit(c, s, true); }

void tzbsp_lmh_slot_value(lmh_ctrl* c, uint32_t s) {
  checked(c);
  if (s > 3) return;
  walk_all([s](lmh_node* n) {
    if ((n->type == 3 || n->type == 4) && n->version >= kNewVersion && n->slot[s].slot_value)
      wr(n, kSlotValue, *n->slot[s].slot_value);
  });
}

void tzbsp_lmh_bank_table(lmh_ctrl* c, uint32_t s) {
  checked(c);
  if (s > 3) return;
  walk_all([s](lmh_node* n) {
    const lmh_slot& sl = n->slot[s];
    if (n->type < 1 || n->type > 3 || n->version < kNewVersion) return;
    // The lengths must be equal; a bank of another size is left alone rather than partly filled.
    if (sl.bank_table == nullptr || banklen(n) != sl.bank_len) return;
    // Bit 2 marks a bank switch still under way. There is no time limit on this wait.
    while (rd(n, kBankCtl) & 4) {
    }
    uint32_t b = rd(n, kBankCtl);
    // Bit 0 tells which bank is selected, and the tables go to the other one: 0x400 when it is 1,
    // 0x480 when it is 0.
    bool one = (b & 1) != 0;
    if (sl.bank_value != nullptr) wr(n, one ? 0x068 : 0x06c, *sl.bank_value);
    for (uint32_t i = 0; i < sl.bank_len; ++i)
      wr(n, (one ? 0x400 : 0x480) + 4 * i, sl.bank_table[i]);
    uint32_t flag = sl.bank_flag != nullptr && *sl.bank_flag == 1 ? 6 : 4;
    // Flips the bank bit and raises bit 2 only after the new bank is filled. A control word of 1
    // with flag 1 becomes 6; a control word of 0 with another flag becomes 5.
    wr(n, kBankCtl, ((~b) & 1) | flag);
  });
}

// Raises request bits 1 and 2 in the control word and waits for the node to take them; other bits
// of q are ignored. A node may be held by its status register, and then waiting for the bits to
// drop would not end, so each wait also watches held().
void tzbsp_lmh_request(lmh_ctrl* c, lmh_node* n, uint32_t q) {
  checked(c);
  q &= 6;
  if (q == 0) return;
  for (;;) {
    uint32_t v = rd(n, kControl);
    if (held(n) && (v & 6) != 0) {
      wr(n, kControl, v & ~6u);
      // With the pending bits withdrawn, the in-use bits may still be changing. Up to four
      // readings are taken, and the request is written only after two in a row agree.
      uint32_t prev = signature(n);
      bool agreed = false;
      for (int i = 1; i < 4 && !agreed; ++i) {
        uint32_t now = signature(n);
        agreed = now == prev;
        prev = now;
      }
      if (!agreed) {
        for (;;) {
        }
      }
      // The request goes over the control word as first read: the dropped
      // bits are raised again together with the new ones.
    } else if ((v & 6) != 0 && (v & q) == q) {
      // The same request is already pending. It is waited out first, and if the node becomes held
      // meanwhile the outer loop starts again to take the branch above.
      bool restart = false;
      while ((rd(n, kControl) & q) == q) {
        if (held(n)) {
          restart = true;
          break;
        }
      }
      if (restart) continue;
      // The word changed during the wait; writing the old value back would raise bits that have
      // since dropped.
      v = rd(n, kControl);
    }
    wr(n, kControl, v | q);
    // Ends as soon as one requested bit drops or the node is held, so a return does not prove that
    // the request was taken.
    while ((rd(n, kControl) & q) == q && !held(n)) {
    }
    return;
  }
}

void tzbsp_lmh_program_pairs(lmh_ctrl* c, lmh_node* n, uint32_t s) {
  checked(c);
  const lmh_slot* sl = slot_of(n, s);
  if (sl == nullptr) return;
  uint32_t off = c->active ? 0 : 1;
  uint32_t np = pairs_n(n);
  // The table fills exactly half the pairs, so even and odd pairs act as two sets. With 12 pairs
  // and 6 rows, a set bit 0 in pair 0 sends the rows to pairs 1, 3, 5, 7, 9 and 11, otherwise to
  // 0, 2, 4, 6, 8 and 10.
  if (half_pairs(n) == sl->len_a) {
    uint32_t k = 0;
    for (uint32_t e = rd(n, 0x200) & 1; e < np && k < sl->len_a; e += 2, ++k)
      pair_write(n, e, sl->table_a[k], off);
    return;
  }
  // Applies under tzbsp_lmh_pair_op only. tzbsp_lmh_mode_change clears entry_mode because it has
  // already made this request in its first walk.
  if (c->active && (rd(n, 0x200) & 1) == 0 && c->entry_mode) tzbsp_lmh_request(c, n, 2);
  if (np == 0) return;
  // np stands for "none found": even pairs are searched first, odd ones only if no even pair is
  // free.
  uint32_t start = np;
  for (uint32_t e = 0; e < np && start == np; e += 2)
    if ((rd(n, 0x200 + 8 * e) & 1) == 0) start = e;
  for (uint32_t e = 1; e < np && start == np; e += 2)
    if ((rd(n, 0x200 + 8 * e) & 1) == 0) start = e;
  if (start == np) return;
  uint32_t k = 0;
  // Fills upwards in steps of two and carries on from pair 1. With 12 pairs, 4 rows and start 8,
  // the rows go to pairs 8, 10, 1 and 3.
  for (uint32_t e = start; e < np && k < sl->len_a; e += 2) pair_write(n, e, sl->table_a[k++], off);
  for (uint32_t e = 1; e < np && k < sl->len_a; e += 2) pair_write(n, e, sl->table_a[k++], off);
}

void tzbsp_lmh_pair_op(lmh_ctrl* c, uint32_t s) {
  checked(c);
  c->slot = s;
  c->entry_mode = 1;
  walk_all([c, s](lmh_node* n) { tzbsp_lmh_program_pairs(c, n, s); });
  if (c->active) walk_all([c](lmh_node* n) { tzbsp_lmh_request(c, n, 2); });
}

void tzbsp_lmh_mode_change(lmh_ctrl* c, uint32_t a, uint32_t b, uint32_t s) {
  checked(c);
  if (s > 3) return;
  c->mode_values[0] = a;
  c->mode_values[1] = b;
  c->slot = s;
  c->entry_mode = 0;
  // Three separate walks: requests that make room on the nodes, then the tables, then the request
  // for both bits. Each walk finishes over the whole tree before the next begins.
  walk_all([c, s](lmh_node* n) {
    uint32_t q = 0;
    if (c->active && (rd(n, 0x200) & 1) == 0 && half_pairs(n) != n->slot[s].len_a) q |= 2;
    // second_pass is set at the end of the first change made while active, so bit 2 is added here
    // only from the next one on.
    if (c->active && c->second_pass == 1) q |= 4;
    if (q != 0) tzbsp_lmh_request(c, n, q);
  });
  walk_all([c, s](lmh_node* n) {
    tzbsp_lmh_program_pairs(c, n, s);
    program_entry_pairs(c, n, s, c->active != 0);
  });
  if (c->active) {
    c->second_pass = 1;
    walk_all([c](lmh_node* n) { tzbsp_lmh_request(c, n, 6); });
  }
}

void tzbsp_lmh_readback(lmh_ctrl* c) {
  checked(c);
  walk_all(readback_node);
}

void tzbsp_lmh_mode_register(lmh_ctrl* c, uint32_t tag, uint32_t half, uint32_t kind,
                             uint32_t entry) {
  checked(c);
  lmh_node* n = tzbsp_lmh_find_node(tag);
  if (n == nullptr) return;
  // For kind 2 the caller's number counts only pairs with bit 0 set. If pairs 1, 3 and 5 have it,
  // entry 1 becomes 3. With too few such pairs the number is used as given.
  if (kind == 2 && pairs(n) != 0) {
    uint32_t seen = 0;
    for (uint32_t j = 0; j < pairs(n); ++j) {
      if ((rd(n, 0x200 + 8 * j) & 1) == 0) continue;
      if (seen++ == entry) {
        entry = j;
        break;
      }
    }
  }
  uint32_t m = rd(n, kMode);
  // Seven bits: kind 2 with entry 3 is 2 | 12 = 0xe, which half 1 places at bit 7 as 0x700. The
  // matching counter is zeroed before the new mode is written.
  uint32_t field = (kind & 3) | (entry & 0x1f) << 2;
  if (half == 1) {
    wr(n, kCounterB, 0);
    m = (m & ~(0x7fu << 7)) | field << 7;
  } else if (half == 0) {
    wr(n, kCounterA, 0);
    m = (m & ~0x7fu) | field;
  }
  wr(n, kMode, m);
}

// An unknown tag leaves f untouched, while a number past the count clears it; both return false.
bool tzbsp_lmh_entry_fields(lmh_ctrl* c, uint32_t tag, uint32_t i, uint32_t f[5]) {
  checked(c);
  lmh_node* n = tzbsp_lmh_find_node(tag);
  if (n == nullptr) return false;
  // Only the node's own triples: the number may come from the normal world
  // (the 0x401 reader's word), and past the count it would name registers
  // beyond the node's block.
  if (i >= triples(n)) {
    for (int k = 0; k < 5; ++k) f[k] = 0;
    return false;
  }
  uint32_t a = rd(n, 0x300 + 16 * i), b = rd(n, 0x304 + 16 * i), d = rd(n, 0x308 + 16 * i);
  f[0] = (a >> 16) & 0x7fff;
  f[1] = b & 0x7fff;
  f[2] = (b >> 16) & 0x7fff;
  f[3] = d & 0x7fff;
  f[4] = (d >> 16) & 0x7fff;
  return true;
}

void tzbsp_lmh_rearm(lmh_ctrl* c, uint32_t tag, uint32_t b, uint32_t value, uint32_t ctl) {
  checked(c);
  lmh_node* n = tzbsp_lmh_find_node(tag);
  if (n == nullptr) return;
  wr(n, kRearm, value);
  wr(n, kRearmCtl, ctl | b << 1);
}

bool tzbsp_lmh_vote(lmh_ctrl* c, uint32_t tag, uint32_t selector, uint32_t value,
                    uint32_t* old_value, uint32_t* minimum) {
  checked(c);
  lmh_node* n = tzbsp_lmh_find_node(tag);
  if (n == nullptr || selector > 1) return false;
  // A reference into the node, so the assignment below replaces the vote itself. Only vote 2 can
  // be changed this way.
  uint32_t& slot = selector == 0 ? n->votes[2].first : n->votes[2].second;
  *old_value = slot;
  slot = value;
  // The minimum handed back covers the votes alone. The slot's own limit joins in limit(), which
  // may therefore write a lower value.
  uint32_t m = UINT32_MAX;
  for (const auto& v : n->votes) {
    uint32_t x = selector == 0 ? v.first : v.second;
    if (x < m) m = x;
  }
  *minimum = m;
  const lmh_profile& p = g_lmh_profiles[g_lmh.profile];
  limit(c, selector == 0 ? p.limit_a : p.limit_b, selector == 1);
  return true;
}

static void collect(lmh_ctrl* c, lmh_node* n) {
  if (n->type != 0) {
    n->status = rd(n, kStatus);
    for (uint32_t i = 0; i < entries_n(n); ++i) {
      uint32_t e = rd(n, 0x108 + 16 * i);
      n->events[i] = e;
      if ((e & 6) != 0) c->report = 1;
      // Cleared once its value is in the record, so the next collection sees only newer events.
      wr(n, 0x108 + 16 * i, 0);
    }
    for (uint32_t j = 0; j < pairs_n(n); ++j) n->pair_entries[j].second = rd(n, 0x200 + 8 * j);
  }
  for (lmh_node* const* ch = n->children; ch != nullptr && *ch != nullptr; ++ch) {
    lmh_node* k = *ch;
    // Bit 0 of the status is the node's own, so a child's bit is its index plus one: index 6 is
    // bit 7. Children whose bit is clear are not read.
    if ((n->status >> (k->index + 1)) & 1) collect(c, k);
  }
}

void tzbsp_lmh_collect_status(lmh_ctrl* c) {
  checked(c);
  c->report = 0;
  collect(c, &g_nodes[0]);
  // With something to report, the status registers are left uncleared and settled keeps its
  // earlier value.
  if (c->report) return;
  c->settled = 1;
  walk_post(&g_nodes[0], [c](lmh_node* n) {
    if ((n->status & 1) == 0) return;
    if (n->type != 4) {
      bool dropped = false;
      // Below 2 means that no child bit is left. Ten reads without that mark the tree as
      // unsettled, but the register is cleared all the same.
      for (int i = 0; i < 10 && !dropped; ++i) dropped = rd(n, kStatus) < 2;
      if (!dropped) c->settled = 0;
    }
    wr(n, kStatus, 0);
  });
  if (rd(&g_nodes[0], kStatus) != 0) c->settled = 0;
}

}  // extern "C"

// ---- Table sets -----------------------------------------------------------

namespace {

// Per set, the words every node of one kind binds. Only the rows the
// hardware notes name are fixed; the rest are this kernel's own values.
struct kind_tables {
  uint32_t static_pair[2];
  uint32_t static_pair2[2];
  uint32_t entry_words[3];
  uint32_t entry_count;
  lmh_triplet table_a[6];
  uint32_t len_a;
  lmh_triplet table_b[3];
  uint32_t len_b;
  uint32_t limit_a[2];
  uint32_t limit_b[2];
  uint32_t slot_value[2];
  uint32_t list_word;
  uint32_t static_word;
};

enum { kApc, kCpu, kL2, kL3, kM4m, kKinds };

// The nodes hold pointers into these arrays, so they must outlive the nodes, and fill_set changes
// the values for nodes already bound.
kind_tables g_kinds[kKinds];
uint32_t g_bank_table[2][8];
uint32_t g_bank_value[2];
uint8_t g_bank_flag[2];
lmh_word_pair g_bank_pairs[8];

int kind_of(const lmh_node& n) {
  switch (n.tag) {
    case LMH_TAG_APC1:
      return kApc;
    case LMH_TAG_L3:
      return kL3;
    case LMH_TAG_M4M:
      return kM4m;
    case 0x6c32312d:
    case 0x6c32302d:
      return kL2;
    // A tag not listed above gets the CPU tables.
    default:
      return kCpu;
  }
}

void fill_set(uint32_t set) {
  memset(g_kinds, 0, sizeof(g_kinds));
  for (int k = 0; k < kKinds; ++k) {
    kind_tables& t = g_kinds[k];
    bool cpu = k == kCpu;
    // Only this word and limit_a depend on the set. Set 2 with kL3, which is 3, gives 0x00010203.
    t.static_pair[0] = 0x00010000u | (set << 8) | k;
    t.static_pair[1] = 0x00000100u * (k + 1);
    t.static_pair2[0] = 0x00000400u | k;
    t.static_pair2[1] = 0x00000800u | k;
    t.entry_count = cpu ? 3 : 2;
    t.entry_words[0] = 0x3c5;
    t.entry_words[1] = 0x48;
    t.entry_words[2] = 0x189;
    t.len_a = cpu ? 6 : 4;
    // Row 2 is {0x300, 0x30, 4}. The first word must keep bit 0 clear here and in table_b, because
    // the programming code uses that bit as the in-use mark.
    for (uint32_t i = 0; i < t.len_a; ++i)
      t.table_a[i] = {0x100u * (i + 1), 0x10u * (i + 1), 1u << i};
    t.len_b = cpu ? 3 : k == kApc ? 2 : 1;
    for (uint32_t i = 0; i < t.len_b; ++i) t.table_b[i] = {0x2000u + 2 * i, 0x40u * (i + 1), i};
    t.limit_a[0] = set == 1 ? 1000 : 950;
    t.limit_a[1] = set == 1 ? 1000 : 1020;
    uint32_t lb = k == kApc ? 1400 : cpu ? 800 : k == kL3 ? 0 : 400;
    t.limit_b[0] = lb;
    t.limit_b[1] = k == kApc ? 1700 : lb;
    t.slot_value[0] = 0x10;
    t.slot_value[1] = 0x20;
    t.list_word = 0x00c80000u | k;
    t.static_word = 0x00000300u | k;
  }
  // Replaces the general values from the loop, so it has to come after it.
  g_kinds[kApc].static_pair2[0] = 0x87653194;
  g_kinds[kApc].static_pair2[1] = 0x00001cba;
  for (uint32_t s = 0; s < 2; ++s) {
    for (uint32_t i = 0; i < 8; ++i) g_bank_table[s][i] = 100 * (i + 1) + 10 * s;
    g_bank_value[s] = 0x50 + s;
    // Slot 1 gets flag 1, for which tzbsp_lmh_bank_table writes bit 1 along with bit 2; slot 0
    // gets bit 2 alone.
    g_bank_flag[s] = static_cast<uint8_t>(s);
  }
  for (uint32_t k = 0; k < 8; ++k) g_bank_pairs[k] = {0x1000u + k, 0x2000u + k};
}

void bind_node(lmh_node& n) {
  const kind_tables& t = g_kinds[kind_of(n)];
  n.static_pair = t.static_pair;
  n.static_pair2 = t.static_pair2;
  n.entry_word_count = t.entry_count;
  n.entry_words = t.entry_words;
  for (uint32_t s = 0; s < 2; ++s) {
    lmh_slot& sl = n.slot[s];
    sl.len_a = t.len_a;
    sl.len_b = t.len_b;
    sl.table_a = t.table_a;
    sl.table_b = t.table_b;
    sl.limit_a = &t.limit_a[s];
    sl.limit_b = &t.limit_b[s];
    sl.slot_value = &t.slot_value[s];
    // Only the APC1 node gets bank tables. Elsewhere the pointer stays null, and
    // tzbsp_lmh_bank_table skips the node.
    if (n.tag == LMH_TAG_APC1) {
      sl.bank_len = 8;
      sl.bank_table = g_bank_table[s];
      sl.bank_value = &g_bank_value[s];
      sl.bank_flag = &g_bank_flag[s];
    }
  }
  if (n.type == 4) {
    n.list_count = 1;
    n.list_words = &t.list_word;
    n.static_word = &t.static_word;
  }
  if (n.tag == LMH_TAG_APC1) {
    n.bank_pair_count = 8;
    n.bank_pairs = g_bank_pairs;
  }
}

}  // namespace

extern "C" {

void tzbsp_lmh_bind(uint32_t chip, uint32_t version) {
  uint32_t set;
  if (chip == 56 && (version >> 16) == 2) {
    set = 1;
  } else if (chip == 56 && version == 0x00030000) {
    set = 2;
  } else if (chip == 72 || (chip == 56 && version > 0x00030000)) {
    uint64_t midr = sysreg_read(SYSREG_MIDR_EL1);
    // Variant times 16 plus the revision with its lowest bit dropped. Variant 1 with revision 0 or
    // 1 gives 0x10 and set 2; revision 2 gives 0x12 and set 3.
    uint32_t v = static_cast<uint32_t>(((midr >> 20) & 0xf) * 16 + (midr & 0xe));
    set = v <= 0x11 ? 2 : 3;
  } else {
    // No set is chosen on this path, so the code below depends on the call not returning.
    tzbsp_err_fatal(LMH_FATAL);
  }
  g_lmh.table_set = set;
  fill_set(set);
  if (set != 1) {
    lmh_node* l3 = tzbsp_lmh_find_node(LMH_TAG_L3);
    // Type 0 takes the L3 node out of the walks and lookups. It is done before binding, so the
    // type 4 words are not attached to it, and only reseeding brings the node back.
    if (l3 != nullptr) l3->type = 0;
  }
  for (auto& n : g_nodes) bind_node(n);
}

}  // extern "C"
