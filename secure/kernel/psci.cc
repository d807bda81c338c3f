/*
 * Moves a tree of CPUs and the nodes above them between power states in answer to PSCI calls.
 * Setup links the platform's node table into a tree, builds an MPIDR lookup table and brings the
 * boot CPU's path to ON. A request then enters through tzbsp_psci_dispatch, finds the caller's or
 * target's node and walks towards the root, with the states, flags and votes in the nodes deciding
 * how far it gets. Walks take a child's lock before its parent's and run the callbacks parent
 * first. A CPU going down ends in tzbsp_psci_lpm_enter, and its bookkeeping is finished either by
 * the wrapper around the call, when the wait returns, or by tzbsp_psci_cpu_boot_notifier.
 */
#include "secure/kernel/psci.h"

#include <string.h>

#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/psci_platform.h"
#include "secure/kernel/sysreg.h"

extern "C" {
uint64_t g_tzbsp_psci_disabled;
psci_platform_ops g_tzbsp_psci_ops;
// Both counters are indexed by cpu_index. Entries rise before a deep wait and exits after it has
// returned, so a CPU whose entries are ahead is still in the wait or came back by another route
// than that return.
uint32_t g_tzbsp_psci_lpm_entries[4];
uint32_t g_tzbsp_psci_lpm_exits[4];
}

namespace {

// Sizes of the affinity levels, lowest first; trailing zeros are unused levels. The lookup index
// is affinity 0 plus affinity 1 times 2, so the slots number 2 * 2 * 1 = 4.
constexpr uint32_t kGeometry[] = {2, 2, 1, 0, 0, 0, 0};
constexpr uint32_t kMaxSuspendLevels = 8;

volatile uint32_t g_busy;
psci_node* g_nodes;
uint32_t g_node_count;
// Null until topology_init has allocated it, and until then tzbsp_psci_node_from_mpidr finds no
// node for any MPIDR.
psci_node** g_mpidr_table;
uint32_t g_mpidr_table_size;

const psci_platform_ops& ops() { return g_tzbsp_psci_ops; }

void lock(psci_node* n) { ops().lock_acquire(&n->lock); }
void unlock(psci_node* n) { ops().lock_release(&n->lock); }

#define PSCI_LOG(...) ops().log(0, __VA_ARGS__)

const psci_power_state* find_state(const psci_node* n, uint32_t id) {
  for (uint32_t i = 0; i < n->state_count; ++i) {
    if (n->states[i].id == id) return &n->states[i];
  }
  return nullptr;
}

// The child's vote in its parent: the parent limit of the child's state id.
void set_vote(psci_node* parent, const psci_node* child, uint32_t id) {
  // An id the child does not have counts as a vote of 0. The walks that lower a parent compare its
  // state id with this limit: a vote of 2 allows parent state 2 but not 3, and a vote of 0 blocks
  // every nonzero state.
  const psci_power_state* s = find_state(child, id);
  parent->votes[child->child_index] = s ? s->parent_limit : 0;
}

// Stores a plain 0 without looking at the child's states. The null checks let the walks call it
// for a CPU, which has no child below it.
void reset_vote(psci_node* parent, const psci_node* child) {
  if (parent != nullptr && child != nullptr && parent->votes != nullptr) {
    parent->votes[child->child_index] = 0;
  }
}

// Programs the node's sequencers in order, each with the mode map_state picks or, without that
// hook, the state id itself. On failure the sequencers before the failing one keep their new mode,
// so a caller that wants the node running again has to follow up with apply_active.
int apply_state(psci_node* n, const psci_power_state* s) {
  for (uint32_t i = 0; i < n->seq_count; ++i) {
    uint32_t mode = n->map_state ? n->map_state(n, i, s) : s->id;
    if (mode == 0) {
      tzbsp_pwrseq_disable(n->seqs[i]);
    } else if (tzbsp_pwrseq_set_mode(n->seqs[i], mode) != 0) {
      tzbsp_pwrseq_disable(n->seqs[i]);
      return -1;
    }
  }
  return 0;
}

void apply_active(psci_node* n) { apply_state(n, &n->states[n->active_index]); }

// A node without callbacks, or without this one, counts as a success; the other op_ helpers treat
// a missing callback the same way.
int op_on(psci_node* n, uint32_t ctx, uint64_t mpidr) {
  return n->ops && n->ops->on ? n->ops->on(n, ctx, mpidr) : 0;
}
int op_on_finish(psci_node* n, uint32_t ctx, uint64_t mpidr) {
  return n->ops && n->ops->on_finish ? n->ops->on_finish(n, ctx, mpidr) : 0;
}
int op_prepare(psci_node* n, uint32_t ctx, const psci_power_state* s, uint64_t mpidr) {
  return n->ops && n->ops->prepare ? n->ops->prepare(n, ctx, s, mpidr) : 0;
}
void op_abort(psci_node* n, uint32_t ctx, const psci_power_state* s) {
  if (n->ops && n->ops->abort) n->ops->abort(n, ctx, s);
}
void op_exit(psci_node* n, uint32_t ctx, const psci_power_state* s) {
  if (n->ops && n->ops->exit) n->ops->exit(n, ctx, s);
}

uint32_t cpu_index(uint64_t mpidr) {
  uint32_t idx = static_cast<uint32_t>((mpidr & 0xff) + ((mpidr >> 8) & 0xff) * kGeometry[0]);
  // An MPIDR outside the four CPUs cannot be running this code.
  if (idx > 3) tzbsp_loop_forever();
  return idx;
}

psci_node* caller_node() { return tzbsp_psci_node_from_mpidr(ops().cur_mpidr()); }

// Wake walk: the node and its ancestors leave the state they were suspended in.
int wake_walk(psci_node* n, psci_node* child, uint32_t ctx, uint64_t mpidr) {
  lock(n);
  // The child is waking, so its vote drops to the limit of its state 0 even if this node itself
  // was not suspended.
  if (child != nullptr) set_vote(n, child, 0);
  // A node that is already active ends the climb. When the second CPU of a cluster wakes, it finds
  // local_state 0 there and the ancestors are left alone.
  if (n->local_state != 0) {
    // The parent is woken first, so the exit callback below runs with everything above this node
    // active again. On an error local_state stays as it was, and a later wake walk will try this
    // node again.
    int r = n->parent ? wake_walk(n->parent, n, ctx, mpidr) : 0;
    const psci_power_state* s = find_state(n, n->local_state);
    if (s == nullptr) {
      PSCI_LOG("PSCI: Invalid power state upon wakeup (%u)", uint64_t{n->local_state});
      unlock(n);
      return PSCI_INTERNAL_FAILURE;
    }
    if (r != 0) {
      unlock(n);
      return r;
    }
    // The mark left by the default-suspend walk picks the context node by node, so callers can
    // pass PSCI_CTX_SUSPEND for either kind of suspend.
    uint32_t used = (n->flags & PSCI_NODE_DEFAULT_SUSPEND) ? PSCI_CTX_DEFAULT_SUSPEND : ctx;
    op_exit(n, used, s);
    n->local_state = 0;
    if (used == PSCI_CTX_DEFAULT_SUSPEND) n->flags &= ~PSCI_NODE_DEFAULT_SUSPEND;
    apply_active(n);
  }
  unlock(n);
  return 0;
}

int power_on_walk(psci_node* n, psci_node* child, uint32_t ctx, uint64_t entry, uint64_t ctx_id,
                  uint64_t mpidr) {
  lock(n);
  // A frozen node still has state ON, because freezing only sets a flag. Without this test CPU_ON
  // would answer PSCI_ALREADY_ON for a frozen CPU and could not bring it back.
  bool frozen = (n->flags & PSCI_NODE_FROZEN) != 0;
  if (n->is_cpu && n->state == PSCI_NODE_ON && !frozen) {
    unlock(n);
    return PSCI_ALREADY_ON;
  }
  if (n->is_cpu && n->state == PSCI_NODE_ON_PENDING) {
    unlock(n);
    return PSCI_ON_PENDING;
  }
  // The child cleared its local_state before recursing into this node, so the vote entered here is
  // that of a running child.
  if (child != nullptr && n->child_count > 0) set_vote(n, child, child->local_state);
  if (n->state == PSCI_NODE_ON && !frozen) {
    if (n->child_count > 0 && n->local_state != 0) {
      // wake_walk takes this node's lock itself, so the lock has to be dropped first. The child's
      // lock stays held by the caller further down the recursion.
      unlock(n);
      return wake_walk(n, nullptr, PSCI_CTX_SUSPEND, mpidr);
    }
    unlock(n);
    return 0;
  }
  // Only a node that is not a CPU gets here, since a pending CPU was answered above. Another CPU
  // has already started this node and its ancestors, so there is nothing to repeat.
  if (n->state == PSCI_NODE_ON_PENDING) {
    unlock(n);
    return 0;
  }
  uint32_t used = frozen ? PSCI_CTX_FREEZE : PSCI_CTX_ON;
  n->state = PSCI_NODE_ON_PENDING;
  n->local_state = 0;
  int r = 0;
  if (n->parent != nullptr) r = power_on_walk(n->parent, n, ctx, entry, ctx_id, mpidr);
  // The boot CPU is already running: its path only needs the state change to ON_PENDING, with no
  // callback and no entry point.
  if (r == 0 && ctx != PSCI_CTX_BOOT) {
    if (n->is_cpu) {
      // The entry point and context id are stored before the callback runs, so they are in place
      // for tzbsp_psci_cpu_boot_notifier if the callback starts the CPU.
      n->entry = entry;
      n->context_id = ctx_id;
    }
    r = op_on(n, used, mpidr);
  }
  unlock(n);
  return r;
}

int on_finish_walk(psci_node* n, uint32_t ctx, uint64_t mpidr) {
  lock(n);
  // Finishing happens once per power-on. If two CPUs come up under one cluster, the first moves it
  // to ON and the second finds it no longer pending and stops here.
  if (n->state != PSCI_NODE_ON_PENDING) {
    unlock(n);
    return 0;
  }
  if (n->parent != nullptr) {
    int r = on_finish_walk(n->parent, ctx, mpidr);
    if (r != 0) {
      unlock(n);
      return r;
    }
  }
  // The frozen flag has survived the power-on walk and still tells that this node is returning
  // from a freeze rather than from off.
  uint32_t used = (n->flags & PSCI_NODE_FROZEN) ? PSCI_CTX_FREEZE : ctx;
  op_on_finish(n, used, mpidr);
  n->state = PSCI_NODE_ON;
  n->flags &= ~PSCI_NODE_NOT_POWERED;
  n->local_state = 0;
  apply_active(n);
  if (used == PSCI_CTX_FREEZE) {
    n->flags &= ~PSCI_NODE_FROZEN;
    // Counterpart of the two disable calls that cpu_down makes before a freeze wait.
    tzbsp_gicc_enable_grp0();
    tzbsp_gicc_enable_grp1();
  }
  // The boot path passes PSCI_CTX_BOOT and so is not reported here.
  if (ctx == PSCI_CTX_ON && n->is_cpu) ops().cpu_online(mpidr, 1);
  unlock(n);
  return 0;
}

// Undo walk: every node from n up to, not including, stop leaves the state
// a failed request put it in (the parent first). Each of them had its state
// applied, so its sequencers go back to the active mode: left in a
// low-power mode they would take the node down at its next wait.
void undo_walk(psci_node* n, psci_node* child, psci_node* stop, uint32_t ctx) {
  // Reaching stop ends the recursion before its lock is taken, so stop itself is not touched. A
  // null stop lets the undo run up to and including the root.
  if (n == nullptr || n == stop) return;
  lock(n);
  undo_walk(n->parent, n, stop, ctx);
  op_abort(n, ctx, find_state(n, n->local_state));
  if (ctx == PSCI_CTX_DEFAULT_SUSPEND) n->flags &= ~PSCI_NODE_DEFAULT_SUSPEND;
  if (ctx == PSCI_CTX_FREEZE) n->flags &= ~PSCI_NODE_FROZEN;
  if (ctx == PSCI_CTX_OFF) n->state = PSCI_NODE_ON;
  n->local_state = 0;
  apply_active(n);
  reset_vote(n, child);
  unlock(n);
}

// The three calls that take a CPU down through its off, freeze or
// default-suspend state share one walk; they differ in the state index, the
// mark they leave on a node and the context of the node operations.
struct down_kind {
  uint32_t ctx;
  uint32_t flag;  // 0: the node goes OFF
  uint8_t psci_node::*index;
};
constexpr down_kind kOff = {PSCI_CTX_OFF, 0, &psci_node::off_index};
constexpr down_kind kFreeze = {PSCI_CTX_FREEZE, PSCI_NODE_FROZEN, &psci_node::freeze_index};
constexpr down_kind kDefault = {PSCI_CTX_DEFAULT_SUSPEND, PSCI_NODE_DEFAULT_SUSPEND,
                                &psci_node::default_index};

// For the off kind a node in ON_PENDING does not count as down, so a sibling that is just being
// turned on keeps the parent up.
bool is_down(const psci_node* n, const down_kind& k) {
  return k.flag == 0 ? n->state == PSCI_NODE_OFF : (n->flags & k.flag) != 0;
}

void mark_down(psci_node* n, const down_kind& k) {
  if (k.flag == 0) {
    n->state = PSCI_NODE_OFF;
  } else {
    n->flags |= k.flag;
  }
}

void unmark_down(psci_node* n, const down_kind& k) {
  if (k.flag == 0) {
    n->state = PSCI_NODE_ON;
  } else {
    n->flags &= ~k.flag;
  }
}

int down_walk(psci_node* n, psci_node* child, uint64_t mpidr, const down_kind& k, uint16_t* enter,
              uint16_t* system) {
  lock(n);
  const psci_power_state* st = &n->states[n->*k.index];
  bool all_agree = true;
  if (child != nullptr && n->child_count > 0) {
    // The child was marked down before this call, so it passes its own is_down test in the loop
    // below.
    set_vote(n, child, child->states[child->*k.index].id);
    uint32_t agree = 0;
    // Stops at the first child that is still up or whose vote is below the wanted state. With two
    // CPUs, the first to go off gives agree = 1 at most and the cluster stays up; the second can
    // bring it to 2, and the cluster goes down too.
    while (agree < n->child_count && is_down(n->children[agree], k) && n->votes[agree] >= st->id) {
      ++agree;
    }
    all_agree = agree == n->child_count;
  }
  bool already = k.flag != 0 && n->child_count > 0 && (n->flags & k.flag) != 0;
  // Not going down is no error: the child goes down alone, and its vote stays recorded for the
  // next sibling that asks. The climb also ends at a node that already carries the mark or whose
  // chosen state has id 0.
  if (st->id == 0 || already || (n->child_count > 0 && (!all_agree || n->state != PSCI_NODE_ON))) {
    unlock(n);
    return 0;
  }
  // Marked before the climb because the parent's agreement test reads this node's state or flag.
  mark_down(n, k);
  n->local_state = st->id;
  // A node flagged PSCI_NODE_LOCAL_ONLY goes down without asking its parent, which then gets no
  // vote from it.
  if (!(n->flags & PSCI_NODE_LOCAL_ONLY) && n->parent != nullptr) {
    int r = down_walk(n->parent, n, mpidr, k, enter, system);
    if (r != 0) {
      unmark_down(n, k);
      n->local_state = 0;
      reset_vote(n, child);
      unlock(n);
      return r;
    }
  }
  *enter |= st->enter_flags;
  *system |= st->system_flags;
  // The recursion has returned, so the ancestors that joined in are already prepared and
  // programmed by the time this node is.
  int r = op_prepare(n, k.ctx, st, mpidr);
  if (r == 0 && apply_state(n, st) != 0) {
    // Sequencers that had accepted the low-power mode before the failure go back to the active
    // one.
    apply_active(n);
    r = PSCI_INVALID_PARAMETERS;
  }
  if (r != 0) {
    unmark_down(n, k);
    n->local_state = 0;
    // Finds how far the climb got: the first ancestor that does not carry the mark. If the cluster
    // was marked but its parent was not, stop is that parent and only the cluster is undone.
    psci_node* stop = n->parent;
    while (stop != nullptr && is_down(stop, k)) stop = stop->parent;
    undo_walk(n->parent, n, stop, k.ctx);
    op_abort(n, k.ctx, st);
    reset_vote(n, child);
  }
  unlock(n);
  return r;
}

// The low-power request of each CPU's last CPU_OFF, for a wait that has to
// be taken again.
struct lpm_request {
  uint16_t enter;
  uint16_t system;
};
lpm_request g_off_request[4];

int32_t cpu_down(const down_kind& k, psci_node* cpu, uint64_t entry, uint64_t ctx_id) {
  uint16_t enter = 0;
  uint16_t system = 0;
  uint64_t mpidr = ops().cur_mpidr();
  int r = down_walk(cpu, nullptr, mpidr, k, &enter, &system);
  if (r != 0) return r;
  // Kept so that off_wrapper can repeat the wait with the same flags without going through the
  // down walk again.
  if (k.ctx == PSCI_CTX_OFF) g_off_request[cpu_index(cpu->mpidr)] = {enter, system};
  if (k.ctx == PSCI_CTX_DEFAULT_SUSPEND) {
    cpu->entry = entry;
    cpu->context_id = ctx_id;
  }
  if (k.ctx == PSCI_CTX_OFF) ops().cpu_online(mpidr, 0);
  // Done after the walk has succeeded, so a refused freeze leaves both interrupt groups as they
  // were.
  if (k.ctx == PSCI_CTX_FREEZE) {
    tzbsp_gicc_disable_grp0();
    tzbsp_gicc_disable_grp1();
  }
  tzbsp_psci_lpm_enter(cpu, enter, system);
  return 0;
}

// Gets a result of 0 when the low-power wait has returned here. The node still carries its suspend
// state then, so the wake walk has to run before the caller continues, and its result replaces the
// one in word 0.
void suspend_wrapper(uint64_t* rec, int32_t r, uint32_t ctx) {
  rec[0] = static_cast<uint64_t>(int64_t{r});
  if (r != 0) return;
  psci_node* cpu = caller_node();
  int32_t w =
      cpu ? wake_walk(cpu, nullptr, PSCI_CTX_SUSPEND, ops().cur_mpidr()) : PSCI_INTERNAL_FAILURE;
  rec[0] = static_cast<uint64_t>(int64_t{w});
  if (w != 0) {
    PSCI_LOG("PSCI: Error in wakeup from suspend (context: %u)(code: %d)", uint64_t{ctx},
             int64_t{w});
  }
}

void off_wrapper(uint64_t* rec, int32_t r, uint32_t ctx) {
  // Any failure reaches the caller as PSCI_DENIED; the real code appears only in the log.
  if (r != 0) {
    PSCI_LOG("PSCI: Wrapper Error (context: %u) (code: %d)", uint64_t{ctx}, int64_t{r});
    rec[0] = static_cast<uint64_t>(int64_t{PSCI_DENIED});
    return;
  }
  psci_node* cpu = caller_node();
  // A wait that ended before CPU_ON turned this CPU on again (an interrupt
  // was pending) is taken again: the CPU must not go back to the caller
  // while its node is off.
  if (ctx == PSCI_CTX_OFF) {
    for (;;) {
      lock(cpu);
      bool off = cpu->state == PSCI_NODE_OFF;
      unlock(cpu);
      if (!off) break;
      const lpm_request& q = g_off_request[cpu_index(cpu->mpidr)];
      tzbsp_psci_lpm_enter(cpu, q.enter, q.system);
    }
  }
  // Reached once CPU_ON has moved the node out of OFF. The walk completes that power-on, as the
  // boot notifier does for a CPU that comes back through it.
  int32_t f = on_finish_walk(cpu, PSCI_CTX_ON, ops().cur_mpidr());
  if (f != 0) {
    rec[0] = static_cast<uint64_t>(int64_t{f});
    PSCI_LOG("PSCI: Error from ON handler (context: %u) (code: %d)", uint64_t{ctx}, int64_t{f});
    return;
  }
  // Instead of a status, word 0 carries the context id given to CPU_ON, and word 7 the entry point
  // to continue at.
  rec[0] = cpu->context_id;
  rec[7] = cpu->entry;
}

// Visits children before their parent and stops at the first nonzero result. An empty child slot
// fails the whole walk.
int post_order(psci_node* n, int (*fn)(psci_node*)) {
  for (uint32_t i = 0; i < n->child_count; ++i) {
    if (n->children[i] == nullptr) return -1;
    int r = post_order(n->children[i], fn);
    if (r != 0) return r;
  }
  return fn(n);
}

int node_setup(psci_node* n) {
  uint32_t count = tzbsp_pwrseq_count(n->name);
  // Each node needs at least one sequencer, so a name that matches none fails the setup.
  if (count == 0) return -1;
  n->seqs = static_cast<tzbsp_pwrseq_record**>(ops().alloc(count * sizeof(tzbsp_pwrseq_record*)));
  if (n->seqs == nullptr) return -1;
  if (tzbsp_pwrseq_collect(n->name, count, n->seqs) != count) return -1;
  n->seq_count = count;
  for (uint32_t i = 0; i < count; ++i) {
    if (tzbsp_pwrseq_prepare(n->seqs[i]) != 0) return -1;
  }
  n->reg_base = TZBSP_PSCI_REG_BASE + n->reg_offset;
  if (ops().lock_init(&n->lock) != 0) return -1;
  if (n->child_count > 0) {
    n->votes = static_cast<uint16_t*>(ops().alloc(n->child_count * sizeof(uint16_t)));
    if (n->votes == nullptr) return -1;
    for (uint32_t i = 0; i < n->child_count; ++i) {
      psci_node* c = n->children[i];
      // Nodes start out OFF, so the votes start as the limits of the children's off states, in
      // line with the local_state set below.
      set_vote(n, c, c->states[c->off_index].id);
    }
  }
  n->state = PSCI_NODE_OFF;
  n->local_state = n->states[n->off_index].id;
  n->flags |= PSCI_NODE_NOT_POWERED;
  return 0;
}

int node_init(psci_node* n) { return n->ops && n->ops->init ? n->ops->init(n) : 0; }

int mpidr_enter(psci_node* n) {
  if (n->child_count > 0 || !n->is_cpu) return 0;
  uint32_t idx = static_cast<uint32_t>((n->mpidr & 0xff) + ((n->mpidr >> 8) & 0xff) * kGeometry[0]);
  if (idx >= g_mpidr_table_size) return -1;
  // Two CPUs with the same index are refused; otherwise the later one would hide the earlier from
  // every lookup.
  if (g_mpidr_table[idx] != nullptr && g_mpidr_table[idx] != n) return -1;
  g_mpidr_table[idx] = n;
  return 0;
}

int topology_init() {
  // Parents.
  psci_node* root = nullptr;
  bool ok = true;
  for (uint32_t i = 0; i < g_node_count && ok; ++i) {
    psci_node& n = g_nodes[i];
    // The node without a parent name is the root. A second one makes the setup fail, and so does
    // having none.
    if (n.parent_name == nullptr || n.parent_name[0] == '\0') {
      if (root != nullptr) ok = false;
      root = &n;
      continue;
    }
    psci_node* p = nullptr;
    for (uint32_t j = 0; j < g_node_count; ++j) {
      if (j != i && strcmp(g_nodes[j].name, n.parent_name) == 0) p = &g_nodes[j];
    }
    if (p == nullptr) {
      ok = false;
    } else {
      n.parent = p;
      // The count is added to, not set, so the node table has to arrive with child_count at 0.
      ++p->child_count;
    }
  }
  if (!ok || root == nullptr) {
    PSCI_LOG("PSCI: Setting nodes parents failed");
    PSCI_LOG("PSCI: Setting up topology failed");
    return -1;
  }
  // Children.
  for (uint32_t i = 0; i < g_node_count && ok; ++i) {
    psci_node& n = g_nodes[i];
    if (n.child_count == 0) continue;
    n.children = static_cast<psci_node**>(ops().alloc(n.child_count * sizeof(psci_node*)));
    if (n.children == nullptr) {
      ok = false;
      break;
    }
    memset(n.children, 0, n.child_count * sizeof(psci_node*));
  }
  for (uint32_t i = 0; i < g_node_count && ok; ++i) {
    psci_node& n = g_nodes[i];
    if (n.parent == nullptr) continue;
    // An index must be below the child count and not yet taken. With as many children as slots,
    // this also guarantees that no slot stays empty.
    if (n.child_index >= n.parent->child_count || n.parent->children[n.child_index] != nullptr) {
      ok = false;
    } else {
      n.parent->children[n.child_index] = &n;
    }
  }
  if (!ok) {
    PSCI_LOG("PSCI: Setting nodes children failed");
    PSCI_LOG("PSCI: Setting up topology failed");
    return -1;
  }
  if (post_order(root, node_setup) != 0) {
    PSCI_LOG("PSCI: Topology nodes setup failed");
    return -1;
  }
  // MPIDR table.
  uint32_t size = 1;
  uint32_t top = 0;
  for (uint32_t i = 0; i < 7; ++i) {
    if (kGeometry[i] != 0) top = i;
  }
  // The product stops at the last nonzero level, since one of the trailing zeros would make the
  // size 0.
  for (uint32_t i = 0; i <= top; ++i) size *= kGeometry[i];
  g_mpidr_table = size ? static_cast<psci_node**>(ops().alloc(size * sizeof(psci_node*))) : nullptr;
  if (g_mpidr_table == nullptr) {
    PSCI_LOG("PSCI: MPIDR table failed");
    return -1;
  }
  memset(g_mpidr_table, 0, size * sizeof(psci_node*));
  g_mpidr_table_size = size;
  if (post_order(root, mpidr_enter) != 0) {
    PSCI_LOG("PSCI: MPIDR table failed");
    return -1;
  }
  // The boot CPU's path comes up.
  uint64_t mpidr = ops().cur_mpidr();
  psci_node* me = tzbsp_psci_node_from_mpidr(mpidr);
  // Takes the boot CPU and its ancestors from OFF through ON_PENDING to ON; the other CPUs stay
  // OFF until a CPU_ON. It needs the MPIDR table, so it comes after the table is filled.
  if (me == nullptr || power_on_walk(me, nullptr, PSCI_CTX_BOOT, 0, 0, mpidr) != 0 ||
      on_finish_walk(me, PSCI_CTX_BOOT, mpidr) != 0) {
    PSCI_LOG("PSCI: Internal Update failed");
    return -1;
  }
  if (post_order(root, node_init) != 0) {
    PSCI_LOG("PSCI: PSCI nodes' platform init failed");
    return -1;
  }
  return 0;
}

// The PSCI result of the call in rec, sign-extended into word 0. The off
// and suspend wrappers fill word 0 themselves: a CPU that CPU_ON turned on
// again gets its 64-bit context id there.
void call(uint64_t* rec) {
  uint32_t fid = static_cast<uint32_t>(rec[0]);
  int32_t r = PSCI_NOT_SUPPORTED;
  // Refuses disabled functions and wrong calling conventions before any argument is read.
  if (tzbsp_psci_features(fid) < 0) {
    rec[0] = static_cast<uint64_t>(int64_t{r});
    return;
  }
  switch (fid & 0xffff) {
    case 0:
      r = PSCI_VERSION_1_0;
      break;
    case 1: {
      psci_node* cpu = caller_node();
      r = cpu ? tzbsp_psci_cpu_suspend(static_cast<uint32_t>(rec[1]), rec[2], rec[3])
              : PSCI_INTERNAL_FAILURE;
      suspend_wrapper(rec, r, PSCI_CTX_SUSPEND);
      return;
    }
    case 2:
      off_wrapper(rec, tzbsp_psci_cpu_off(), PSCI_CTX_OFF);
      return;
    case 3:
      r = tzbsp_psci_cpu_on(rec[1], rec[2], rec[3]);
      break;
    case 4:
      r = tzbsp_psci_affinity_info(rec[1], static_cast<uint32_t>(rec[2]));
      break;
    case 10:
      r = tzbsp_psci_features(static_cast<uint32_t>(rec[1]));
      break;
    case 11:
      off_wrapper(rec, tzbsp_psci_cpu_freeze(), PSCI_CTX_FREEZE);
      return;
    case 12:
      suspend_wrapper(rec, tzbsp_psci_cpu_default_suspend(rec[1], rec[2]),
                      PSCI_CTX_DEFAULT_SUSPEND);
      return;
    case 32:
      r = tzbsp_psci_acd_call(static_cast<uint32_t>(rec[1]), static_cast<uint32_t>(rec[2]));
      break;
    default:
      break;
  }
  rec[0] = static_cast<uint64_t>(int64_t{r});
}

}  // namespace

extern "C" {

int tzbsp_psci_init(const psci_platform_ops* platform_ops) {
  while (g_busy != 0) {
  }
  if (platform_ops == nullptr) return -1;
  tzbsp_pwrseq_select_table();
  // The platform table is copied, so the caller's need not stay valid. The copy must precede the
  // node setup, which allocates, locks and logs through ops().
  g_tzbsp_psci_ops = *platform_ops;
  int r = tzbsp_psci_platform_early_init();
  if (r != 0) return r;
  uint32_t count = 0;
  psci_node* nodes = tzbsp_psci_platform_nodes(&count);
  return tzbsp_psci_setup_nodes(nodes, count);
}

int tzbsp_psci_setup_nodes(psci_node* nodes, uint32_t count) {
  g_nodes = nodes;
  g_node_count = count;
  return topology_init();
}

int tzbsp_psci_dispatch(uint64_t* record) {
  if (record == nullptr) return -2;
  // Word 7 is cleared so that a nonzero value on return can only be an entry point stored by
  // off_wrapper.
  record[7] = 0;
  call(record);
  return 0;
}

psci_node* tzbsp_psci_node_from_mpidr(uint64_t mpidr) {
  // Affinity levels 2 and 3 must be zero, as the index leaves them out.
  if (g_mpidr_table == nullptr || (mpidr & 0xff00ff0000ull) != 0) return nullptr;
  uint32_t idx = static_cast<uint32_t>((mpidr & 0xff) + ((mpidr >> 8) & 0xff) * kGeometry[0]);
  if (idx >= g_mpidr_table_size) return nullptr;
  psci_node* n = g_mpidr_table[idx];
  // The index alone would give MPIDR 0x003 the node of 0x101.
  if (n == nullptr || (n->mpidr & 0xffff) != (mpidr & 0xffff)) return nullptr;
  return n;
}

int32_t tzbsp_psci_features(uint32_t id) {
  uint32_t n = id & 0xffff;
  if (!tzbsp_psci_function_enabled(n)) return PSCI_NOT_SUPPORTED;
  bool smc32 = (id >> 16) == 0x8400;
  // The mask drops bit 30, so both the 32-bit and the 64-bit form pass: 0xC4000003 becomes
  // 0x84000000 and is accepted. Functions tested with smc32 exist only in the 32-bit form, so
  // 0xC4000002 is not supported.
  bool either = (id & 0xBFFF0000u) == 0x84000000u;
  switch (n) {
    case 0:
    case 2:
    case 10:
    case 11:
      return smc32 ? 0 : PSCI_NOT_SUPPORTED;
    case 3:
    case 4:
    case 12:
    case 32:
      return either ? 0 : PSCI_NOT_SUPPORTED;
    case 1:
      // The caller in this file tests only for a negative value, so 3 counts as supported there.
      return either ? 3 : PSCI_NOT_SUPPORTED;
    default:
      return PSCI_NOT_SUPPORTED;
  }
}

int32_t tzbsp_psci_affinity_info(uint64_t target, uint32_t lowest_level) {
  psci_node* n = tzbsp_psci_node_from_mpidr(target);
  // Climbs one parent per level; a level above the root ends in null and is reported as invalid
  // parameters.
  for (uint32_t i = 0; n != nullptr && i < lowest_level; ++i) n = n->parent;
  if (n == nullptr) return PSCI_INVALID_PARAMETERS;
  return static_cast<int32_t>(n->state);
}

int32_t tzbsp_psci_cpu_on(uint64_t target, uint64_t entry, uint64_t context_id) {
  psci_node* n = tzbsp_psci_node_from_mpidr(target);
  if (n == nullptr) return PSCI_INVALID_PARAMETERS;
  return power_on_walk(n, nullptr, PSCI_CTX_ON, entry, context_id, target);
}

int32_t tzbsp_psci_cpu_off(void) {
  psci_node* cpu = caller_node();
  if (cpu == nullptr) return PSCI_DENIED;
  // A CPU whose node is already off would go through the off walk a
  // second time.
  lock(cpu);
  bool on = cpu->state == PSCI_NODE_ON;
  // The lock is released before cpu_down because down_walk takes it again itself.
  unlock(cpu);
  if (!on) return PSCI_DENIED;
  return cpu_down(kOff, cpu, 0, 0);
}

int32_t tzbsp_psci_cpu_freeze(void) {
  psci_node* cpu = caller_node();
  if (cpu == nullptr) return PSCI_DENIED;
  return cpu_down(kFreeze, cpu, 0, 0);
}

int32_t tzbsp_psci_cpu_default_suspend(uint64_t entry, uint64_t context_id) {
  psci_node* cpu = caller_node();
  if (cpu == nullptr) return PSCI_INTERNAL_FAILURE;
  return cpu_down(kDefault, cpu, entry, context_id);
}

int32_t tzbsp_psci_cpu_suspend(uint32_t power_state, uint64_t entry, uint64_t context_id) {
  psci_node* cpu = caller_node();
  if (cpu == nullptr) return PSCI_INTERNAL_FAILURE;
  uint64_t mpidr = ops().cur_mpidr();
  uint32_t level = (power_state >> 24) & 0xf;
  psci_node* held[kMaxSuspendLevels];
  int top = -1;
  int32_t err = 0;
  psci_node* n = cpu;
  for (uint32_t i = 0; i <= level && i < kMaxSuspendLevels; ++i) {
    // A level beyond the tree is refused before its top node is touched.
    if (n == nullptr || (i < level && n->parent == nullptr)) {
      err = PSCI_INVALID_PARAMETERS;
      break;
    }
    // The locks stay held up to the requested level, so votes and states on the path cannot change
    // under these locks between this check and the pass below.
    lock(n);
    held[++top] = n;
    // Each node cuts its own field out of power_state. With shift 4 and width 4, 0x01000032 asks
    // for level 1 and gives this node state 3.
    n->local_state = static_cast<uint16_t>((power_state >> n->shift) & ((1u << n->width) - 1));
    if (i > 0) {
      set_vote(n, held[i - 1], held[i - 1]->local_state);
      for (uint32_t c = 0; c < n->child_count; ++c) {
        // The wanted state may not exceed the limit of any child, including siblings outside this
        // path. One running sibling with a vote of 0 is enough to deny it.
        if (n->local_state > n->votes[c]) err = PSCI_DENIED;
      }
      if (err != 0) break;
    }
    // The node above the requested level is not suspended itself, but it needs the new vote for
    // later requests that reach it.
    if (i == level && n->parent != nullptr) {
      lock(n->parent);
      set_vote(n->parent, n, n->local_state);
      unlock(n->parent);
    }
    n = n->parent;
  }

  uint16_t enter = 0;
  uint16_t system = 0;
  // The second pass goes from the top down to the CPU, preparing and unlocking each level. Once
  // err is set, the remaining levels only clear their state and vote and release their lock.
  for (int j = top; j >= 0; --j) {
    psci_node* node = held[j];
    psci_node* lower = j > 0 ? held[j - 1] : nullptr;
    if (err != 0) {
      node->local_state = 0;
      reset_vote(node, lower);
      unlock(node);
      continue;
    }
    const psci_power_state* s = find_state(node, node->local_state);
    if (s == nullptr) {
      err = PSCI_INVALID_PARAMETERS;
    } else {
      enter |= s->enter_flags;
      system |= s->system_flags;
      if (apply_state(node, s) != 0) {
        apply_active(node);
        err = PSCI_INVALID_PARAMETERS;
      } else {
        err = op_prepare(node, PSCI_CTX_SUSPEND, s, mpidr);
      }
    }
    if (err != 0) {
      psci_node* t = held[top];
      if (t->parent != nullptr) {
        // The vote given to the node above the top level is withdrawn as well, or that node could
        // later be lowered on the word of a child that stayed up.
        lock(t->parent);
        reset_vote(t->parent, t);
        unlock(t->parent);
      }
      // Every level above j was prepared, the top one too.
      if (j < top) undo_walk(held[j + 1], node, t->parent, PSCI_CTX_SUSPEND);
      if (s != nullptr) op_abort(node, PSCI_CTX_SUSPEND, s);
      node->local_state = 0;
      reset_vote(node, lower);
      unlock(node);
      continue;
    }
    // The entry point is taken over only if bit 30 of power_state is set; otherwise the node keeps
    // the values it had.
    if (j == 0 && (power_state & (1u << 30))) {
      node->entry = entry;
      node->context_id = context_id;
    }
    unlock(node);
  }
  if (err != 0) return err;
  tzbsp_psci_lpm_enter(cpu, enter, system);
  return 0;
}

void tzbsp_psci_lpm_enter(psci_node* cpu, uint32_t enter_flags, uint32_t system_flags) {
  // The merged flags choose the way down: bit 0 hands over to the platform's deepest entry, bit 12
  // to a monitor call, and the rest wait here. Bit 0 wins if both are set.
  if (enter_flags & 1) {
    ops().deepest_entry(0, system_flags);
    return;
  }
  if (enter_flags & (1u << 12)) {
    tzbsp_mon_call(TZBSP_MON_WFI);
    return;
  }
  uint32_t idx = cpu_index(cpu->mpidr);
  bool deep = cpu->local_state == 4;
  if (deep) {
    ++g_tzbsp_psci_lpm_entries[idx];
    // The wait cuts the CPU's power and it comes back through the monitor's
    // warm entry, which counts it in again and stops on a count of two:
    // count it out first, as the power-collapse entry does.
    tzbsp_mon_call(TZBSP_MON_PC_ROUTINE);
  }
  // A nonzero result skips the wait, but the post step still runs. The barrier completes
  // outstanding memory accesses before the CPU stops.
  if (tzbsp_psci_cluster_pre_wfi(cpu, enter_flags, system_flags) == 0) {
    sysreg_op(SYSOP_DSB_SY, 0);
    sysreg_op(SYSOP_WFI, 0);
  }
  tzbsp_psci_cluster_post_wfi(cpu, enter_flags, system_flags);
  if (deep) ++g_tzbsp_psci_lpm_exits[idx];
}

int tzbsp_psci_cpu_boot_notifier(uint64_t* entry, uint64_t* context_id) {
  psci_node* n = caller_node();
  if (n == nullptr) {
    PSCI_LOG("PSCI: Invalid MPIDR (%s)", "tzbsp_psci_cpu_boot_notifier");
    return -1;
  }
  if (entry == nullptr || context_id == nullptr) {
    PSCI_LOG("PSCI: Invalid parameters");
    return -1;
  }
  *entry = n->entry;
  *context_id = n->context_id;
  uint64_t mpidr = ops().cur_mpidr();
  // A CPU that was suspended still has state ON, while one started by CPU_ON is ON_PENDING; that
  // tells which walk has to finish its return.
  if (n->state == PSCI_NODE_ON) {
    int r = wake_walk(n, nullptr, PSCI_CTX_SUSPEND, mpidr);
    if (r != 0) {
      PSCI_LOG("PSCI: Error on wakeup from suspend (%d)", int64_t{r});
      return -1;
    }
  } else if (n->state == PSCI_NODE_ON_PENDING) {
    int r = on_finish_walk(n, PSCI_CTX_ON, mpidr);
    if (r != 0) {
      PSCI_LOG("PSCI: Error from on handler (%d)", int64_t{r});
      return -1;
    }
  }
  return 0;
}

psci_node* tzbsp_psci_platform_nodes_view(uint32_t* count) {
  if (count) *count = g_node_count;
  return g_nodes;
}

// Clears the module's own variables but neither the copied platform table nor the fields inside
// the nodes, so a new setup needs a node table in its initial state.
void tzbsp_psci_reset(void) {
  g_busy = 0;
  g_nodes = nullptr;
  g_node_count = 0;
  g_mpidr_table = nullptr;
  g_mpidr_table_size = 0;
  g_tzbsp_psci_disabled = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    g_tzbsp_psci_lpm_entries[i] = g_tzbsp_psci_lpm_exits[i] = 0;
    g_off_request[i] = {};
  }
}

}  // extern "C"
