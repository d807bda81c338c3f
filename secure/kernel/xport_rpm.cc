// The RPM FIFO transport. Every index and length read from the message RAM
// is the RPM's; a record that does not fit the FIFO stops the kernel, and a
// table of contents whose FIFOs do not lie inside the message RAM leaves the
// transport unused.
#include "secure/kernel/xport_rpm.h"

#include <string.h>

#include "secure/kernel/devcfg.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/interrupt.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mon_lib.h"

namespace {

constexpr xport_rpm_config kConfig[] = {
    {"rpm", XPORT_RPM_TX_FIFO_ID, XPORT_RPM_RX_FIFO_ID, 1, XPORT_RPM_IRQ},
};
constexpr uint32_t kConfigCount = 1;
// Bounds the wait for the table of contents: after 2^28 reads without the magic, xport_rpm_init
// gives up and returns 1.
constexpr uint32_t kTocPolls = 1u << 28;
// Longer channel names are cut to this many characters, though the whole record is still consumed.
constexpr uint32_t kNameMax = 32;

uint32_t negotiate_none(glink_transport_if*, const glink_version_entry*, uint32_t) { return 0; }
constexpr glink_version_entry kVersions[] = {{1, 0, negotiate_none}};

// Null until xport_rpm_init finds a table with at least one entry. A non-null pointer does not
// mean a usable transport; in_use decides that.
xport_rpm_state* g_xports;

const uint64_t kBase = tzbsp_layout::kRpmMsgRamBase;

uint32_t ram_read(uint64_t pa) { return phys_read32(pa); }
void ram_write(uint64_t pa, uint32_t v) { phys_write32(pa, v); }

xport_rpm_state* state_of(glink_transport_if* if_ptr) {
  // The cast holds only while if_ is the first member of xport_rpm_state.
  return reinterpret_cast<xport_rpm_state*>(if_ptr);
}

// Does not return, so a caller needs no error path after it; any sync the caller holds stays held.
[[noreturn]] void malformed(void) { tzbsp_loop_forever(); }

// The transport's entries in glink's debug ring: (function, text, value).
void log(const xport_rpm_state* x, const char* fn, uint32_t site, const char* text,
         uint32_t value) {
  glink_debug_log(fn, site, GLINK_DEBUG_RPM_XPORT, text, "RPM", x->cfg->remote_ss,
                  static_cast<int32_t>(value));
}

// FIFO words: read index at +0, write index at +4, data from +8.
uint32_t read_index(const xport_rpm_fifo& f) { return ram_read(f.desc); }
uint32_t write_index(const xport_rpm_fifo& f) { return ram_read(f.desc + 4); }
// Reduces the offset itself, so callers may pass r + 4 or r + 8 past the end: with a size of
// 0x400, offset 0x404 reads the word at 4. The size must not be 0, which find_fifo ensures.
uint32_t fifo_word(const xport_rpm_fifo& f, uint32_t at) {
  return ram_read(f.desc + 8 + at % f.size);
}

// Wraps to 0 for lengths from 0xfffffff9 up, so a length that comes from the RPM must be checked
// for that.
uint32_t round8(uint32_t n) { return (n + 7) & ~7u; }

void xport_rpm_send_event(xport_rpm_state* x, uint32_t write_index) {
  log(x, "xport_rpm_send_event", 1, "Send event write ind", write_index);
  // The new write index must be out before the interrupt is raised, or the RPM could look at the
  // old one.
  hwio_barrier();
  hwio_write32(XPORT_RPM_IPC_REG, x->cfg->irq_value);
}

// Copies len bytes (rounded up to whole words) from src at the write index w,
// wrapping at the data area's end; answers the index after them.
uint32_t put_words(xport_rpm_state* x, uint32_t w, const void* src, uint32_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(src);
  // Packs bytes little-endian and fills the last word with zeros: 5 bytes take two words, the
  // second holding only p[4]. The index moves by 4 and the size is a multiple of 8, so it meets
  // the end exactly and no word is split.
  for (uint32_t done = 0; done < len; done += 4) {
    uint32_t word = 0;
    for (uint32_t b = 0; b < 4 && done + b < len; ++b) word |= uint32_t{p[done + b]} << (8 * b);
    ram_write(x->tx.desc + 8 + w, word);
    w = (w + 4) % x->tx.size;
  }
  return w;
}

int send(glink_transport_if* if_ptr, const uint32_t* cmd, uint32_t cmd_len,
         const void* data = nullptr, uint32_t data_len = 0) {
  return xport_rpm_send_cmd(state_of(if_ptr), cmd, cmd_len, data, data_len);
}

int xport_rpm_tx_cmd_version(glink_transport_if* if_ptr, uint32_t version, uint32_t features) {
  // The first word of every command carries the id in bits 15-0 and its parameter in bits 31-16;
  // version 1 gives 0x00010000 here and 0x00010001 in the acknowledgement.
  const uint32_t cmd[2] = {XPORT_RPM_VERSION | version << 16, features};
  return send(if_ptr, cmd, 8);
}
int xport_rpm_tx_cmd_version_ack(glink_transport_if* if_ptr, uint32_t version, uint32_t features) {
  const uint32_t cmd[2] = {XPORT_RPM_VERSION_ACK | version << 16, features};
  return send(if_ptr, cmd, 8);
}
uint32_t xport_rpm_set_version(glink_transport_if*, uint32_t, uint32_t) {
  // The arguments are ignored: whatever version is agreed on, the answer is the intentless
  // capability.
  return 1 | GLINK_FEATURE_INTENTLESS;
}
int xport_rpm_tx_cmd_ch_open(glink_transport_if* if_ptr, uint32_t lcid, const char* name,
                             uint32_t) {
  // The length counts the terminating zero. A four-letter name has length 5, takes 8 bytes of FIFO
  // data and makes a 16-byte record.
  const uint32_t length = static_cast<uint32_t>(strlen(name)) + 1;
  const uint32_t cmd[2] = {XPORT_RPM_OPEN | lcid << 16, length};
  return send(if_ptr, cmd, 8, name, length);
}
int xport_rpm_tx_cmd_ch_close(glink_transport_if* if_ptr, uint32_t lcid) {
  const uint32_t cmd[1] = {XPORT_RPM_CLOSE | lcid << 16};
  return send(if_ptr, cmd, 4);
}
int xport_rpm_tx_cmd_ch_remote_open_ack(glink_transport_if* if_ptr, uint32_t rcid, uint32_t) {
  const uint32_t cmd[1] = {XPORT_RPM_OPEN_ACK | rcid << 16};
  // Unlike the open and close commands, an acknowledgement that does not fit the FIFO is not
  // reported to the caller but stops the kernel.
  if (send(if_ptr, cmd, 4) != 0) malformed();
  return 0;
}
int xport_rpm_tx_cmd_ch_remote_close_ack(glink_transport_if* if_ptr, uint32_t rcid) {
  const uint32_t cmd[1] = {XPORT_RPM_CLOSE_ACK | rcid << 16};
  if (send(if_ptr, cmd, 4) != 0) malformed();
  return 0;
}
int xport_rpm_tx(glink_transport_if* if_ptr, uint32_t lcid, glink_pkt_ctx* pkt) {
  // The record's size field is 32 bits: a larger packet never fits.
  if (pkt->size > UINT32_MAX) return GLINK_STATUS_OUT_OF_RESOURCES;
  const uint32_t size = static_cast<uint32_t>(pkt->size);
  // The packet's size sits in the third word, at offset 8, the same place where xport_rpm_isr
  // reads it on the way in.
  const uint32_t cmd[4] = {XPORT_RPM_TX_DATA | lcid << 16, 0, size, 0};
  int rc = send(if_ptr, cmd, 16, pkt->data, size);
  // The packet goes out whole or not at all, so on failure size_remaining keeps its old value and
  // the caller can try again.
  if (rc == 0) pkt->size_remaining = 0;
  return rc;
}
int xport_rpm_tx_cmd_set_sigs(glink_transport_if* if_ptr, uint32_t lcid, uint32_t sigs) {
  const uint32_t cmd[2] = {XPORT_RPM_SIGNALS | lcid << 16, sigs};
  return send(if_ptr, cmd, 8);
}

int xport_rpm_ssr(glink_transport_if* if_ptr) {
  xport_rpm_state* x = state_of(if_ptr);
  // Holding both syncs keeps senders and the receive loop out while all four indexes go to 0,
  // which empties both FIFOs. From then on xport_rpm_send_cmd drops commands until the next
  // xport_rpm_isr call clears link_reset and brings the link up again.
  tzbsp_os_sync_enter(x->tx_sync);
  tzbsp_os_sync_enter(x->rx_sync);
  ram_write(x->tx.desc, 0);
  ram_write(x->tx.desc + 4, 0);
  ram_write(x->rx.desc, 0);
  ram_write(x->rx.desc + 4, 0);
  x->link_reset = true;
  tzbsp_os_sync_leave(x->rx_sync);
  tzbsp_os_sync_leave(x->tx_sync);
  return 0;
}

int xport_rpm_mask_rx_irq(glink_transport_if* if_ptr, bool mask) {
  xport_rpm_state* x = state_of(if_ptr);
  // A repeated request changes nothing, so mask and unmask calls stay paired. The receive loop
  // also reads rx_masked to decide whether to stop after a data packet.
  if (mask == x->rx_masked) return 0;
  if (mask) {
    tzbsp_int_mask(x->cfg->irq);
  } else {
    tzbsp_int_unmask(x->cfg->irq);
  }
  x->rx_masked = mask;
  return 0;
}

// The delivered packet's bytes, as pointers into the receive FIFO.
const void* fifo_provider(void* iovec, size_t offset, size_t* size) {
  xport_rpm_state* x = static_cast<xport_rpm_state*>(iovec);
  if (offset >= x->pkt_size) {
    *size = 0;
    return nullptr;
  }
  // Answers only the run up to the end of the data area; the reader asks again for the rest. With
  // a size of 0x400, a start of 0x3f0 and a packet of 0x20 bytes, offset 0 gives 0x10 bytes and
  // offset 0x10 gives the other 0x10 from position 0.
  const uint32_t pos = static_cast<uint32_t>((x->pkt_start + offset) % x->rx.size);
  const uint32_t left = x->pkt_size - static_cast<uint32_t>(offset);
  *size = left < x->rx.size - pos ? left : x->rx.size - pos;
  return phys_ptr(x->rx.desc + 8 + pos, *size);
}

void* isr_entry(void* context) {
  xport_rpm_isr(static_cast<glink_transport_if*>(context));
  return context;
}

// One FIFO of the table: its descriptor must lie inside the message RAM with
// its data, and the data's size be a non-zero multiple of 8.
bool find_fifo(uint32_t id, uint32_t count, xport_rpm_fifo* out) {
  // The table holds the magic, a count, and then 12-byte entries of id, offset and size. The first
  // entry with the id decides: if its range is bad, the search ends there.
  const uint64_t toc = kBase + XPORT_RPM_TOC_OFFSET;
  for (uint32_t i = 0; i < count; ++i) {
    if (ram_read(toc + 8 + 12 * i) != id) continue;
    const uint32_t offset = ram_read(toc + 12 + 12 * i);
    const uint32_t size = ram_read(toc + 16 + 12 * i);
    // The 8 covers the two index words before the data. The sum is 64 bits wide so that a huge
    // offset cannot wrap round to a small one.
    if (size == 0 || size % 8 != 0 || uint64_t{offset} + 8 + size > tzbsp_layout::kRpmMsgRamSize ||
        phys_ptr(kBase + offset, 8 + uint64_t{size}) == nullptr) {
      return false;
    }
    *out = {kBase + offset, size};
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

xport_rpm_state* xport_rpm_transport(void) {
  return g_xports != nullptr && g_xports[0].in_use ? &g_xports[0] : nullptr;
}

// Only drops the pointer; the allocation itself is not freed.
void xport_rpm_reset(void) { g_xports = nullptr; }

// With the magic gone, the next xport_rpm_init waits until the RPM has written its table again.
void xport_rpm_reset_toc(void) { ram_write(kBase + XPORT_RPM_TOC_OFFSET, 0); }

// Returns 1 only when the polling runs out. An empty table, a rejected FIFO or a refused
// registration also returns 0, so xport_rpm_transport is what tells whether the link can be used.
int xport_rpm_init(void) {
  if (kConfigCount == 0) return 0;
  const uint64_t toc = kBase + XPORT_RPM_TOC_OFFSET;
  uint32_t polls = 0;
  while (ram_read(toc) != XPORT_RPM_TOC_MAGIC) {
    if (++polls >= kTocPolls) return 1;
  }
  uint32_t count = ram_read(toc + 4);
  if (count == 0) return 0;
  // Only the entries that fit the message RAM are read.
  const uint64_t room = (tzbsp_layout::kRpmMsgRamSize - XPORT_RPM_TOC_OFFSET - 8) / 12;
  if (count > room) count = static_cast<uint32_t>(room);
  g_xports = static_cast<xport_rpm_state*>(tzbsp_malloc(sizeof(xport_rpm_state) * kConfigCount));
  if (g_xports == nullptr) tzbsp_loop_forever();
  memset(g_xports, 0, sizeof(xport_rpm_state) * kConfigCount);
  for (uint32_t i = 0; i < kConfigCount; ++i) {
    xport_rpm_state* x = &g_xports[i];
    x->cfg = &kConfig[i];
    if (!find_fifo(x->cfg->tx_fifo_id, count, &x->tx) ||
        !find_fifo(x->cfg->rx_fifo_id, count, &x->rx)) {
      continue;
    }
    // The kernel owns the write index of the transmit FIFO and the read index of the receive FIFO,
    // and resets just these two.
    ram_write(x->tx.desc + 4, 0);
    ram_write(x->rx.desc, 0);
    tzbsp_os_sync_create(x->tx_sync);
    tzbsp_os_sync_create(x->rx_sync);
    glink_transport_if& t = x->if_;
    t.tx_cmd_version = xport_rpm_tx_cmd_version;
    t.tx_cmd_version_ack = xport_rpm_tx_cmd_version_ack;
    t.set_version = xport_rpm_set_version;
    t.tx_cmd_ch_open = xport_rpm_tx_cmd_ch_open;
    t.tx_cmd_ch_close = xport_rpm_tx_cmd_ch_close;
    t.tx_cmd_ch_remote_open_ack = xport_rpm_tx_cmd_ch_remote_open_ack;
    t.tx_cmd_ch_remote_close_ack = xport_rpm_tx_cmd_ch_remote_close_ack;
    t.tx = xport_rpm_tx;
    t.tx_cmd_set_sigs = xport_rpm_tx_cmd_set_sigs;
    t.ssr = xport_rpm_ssr;
    t.poll = xport_rpm_isr;
    t.mask_rx_irq = xport_rpm_mask_rx_irq;
    t.priority = XPORT_RPM_PRIORITY;
    const glink_transport_cfg cfg = {"RPM", x->cfg->remote_ss, kVersions, 1, 255};
    if (glink_core_register_transport(&t, &cfg) != 0) continue;
    x->in_use = true;
    tzbsp_register_isr(x->cfg->irq, "RPM->TZ IPC Int", isr_entry, &t, 1, true);
    // The transmit write index is 0 now, so an old non-zero read index would look like records
    // still waiting. The wait for the RPM to set it to 0 has no limit.
    while (read_index(x->tx) != 0) {
    }
    // Comes last, when the handler is registered and the indexes agree, because the core may start
    // sending from here.
    t.glink_core_if_ptr->link_up(&t);
  }
  return 0;
}

int xport_rpm_send_cmd(xport_rpm_state* x, const void* cmd, uint32_t cmd_len, const void* data,
                       uint32_t data_len) {
  // The sync covers everything from reading the indexes to raising the event, so two senders
  // cannot write to the same place. After a reset the command is dropped and 0 returned; when the
  // record does not fit, nothing is written.
  tzbsp_os_sync_enter(x->tx_sync);
  if (x->link_reset) {
    tzbsp_os_sync_leave(x->tx_sync);
    return 0;
  }
  const uint32_t r = read_index(x->tx), w = write_index(x->tx);
  const uint32_t size = x->tx.size;
  // The RPM's read index is the RPM's: outside the FIFO nothing fits.
  const uint64_t free_space = r >= size ? 0 : w < r ? r - w : uint64_t{r} + size - w;
  // The command and the data each take whole words; the record ends on the
  // next 8-byte boundary.
  const uint64_t record =
      (((uint64_t{cmd_len} + 3) & ~3ull) + ((uint64_t{data_len} + 3) & ~3ull) + 7) & ~7ull;
  // So is the write index: one off a record boundary or past the data was
  // not written by the kernel, and copying from it would run past the data.
  if (w >= size || w % 8 != 0 || free_space < record + 8) {
    tzbsp_os_sync_leave(x->tx_sync);
    return GLINK_STATUS_OUT_OF_RESOURCES;
  }
  uint32_t first_word = 0;
  memcpy(&first_word, cmd, cmd_len < 4 ? cmd_len : 4);
  log(x, "xport_rpm_send_cmd", 1, "send cmd", first_word);
  uint32_t at = put_words(x, w, cmd, cmd_len);
  if (data_len != 0) at = put_words(x, at, data, data_len);
  // Computed from the padded record, not from where the copy stopped: a 4-byte command leaves the
  // copy at w + 4, but the next record starts at w + 8.
  const uint32_t next = static_cast<uint32_t>((w + record) % size);
  // The record must be in the message RAM before the index that announces it.
  hwio_barrier();
  ram_write(x->tx.desc + 4, next);
  xport_rpm_send_event(x, next);
  tzbsp_os_sync_leave(x->tx_sync);
  return 0;
}

int xport_rpm_isr(glink_transport_if* if_ptr) {
  xport_rpm_state* x = state_of(if_ptr);
  if (x->link_reset) {
    // Cleared before link_up, because xport_rpm_send_cmd would drop the commands the core sends
    // from there.
    x->link_reset = false;
    if_ptr->glink_core_if_ptr->link_up(if_ptr);
  }
  const glink_core_if* core = if_ptr->glink_core_if_ptr;
  tzbsp_os_sync_enter(x->rx_sync);
  const uint32_t size = x->rx.size;
  // Read once: records that arrive during the loop wait for the next call.
  const uint32_t w = write_index(x->rx);
  uint32_t r = read_index(x->rx);
  log(x, "xport_rpm_isr", 1, "RPM ISR write ind", w);
  log(x, "xport_rpm_isr", 2, "RPM ISR read ind", r);
  if (w % 8 != 0 || r % 8 != 0 || w >= size || r >= size) malformed();
  // The bytes available count across the wrap: with a size of 0x400, r at 0x3f0 and w at 0x10,
  // they are 0x20.
  while (r != w) {
    // A record reaching past the write index was never written.
    const uint32_t avail = (w + size - r) % size;
    const uint32_t word = fifo_word(x->rx, r);
    const uint32_t id = word & 0xffff, cid = word >> 16;
    log(x, "xport_rpm_isr", 3, "Cmd Rx", word);
    if (id > 15) malformed();
    // Commands of one or two words both fill 8 bytes, and since both indexes are multiples of 8,
    // that much is available whenever they differ.
    uint32_t length = 8;
    bool data = false;
    switch (id) {
      case XPORT_RPM_VERSION:
        core->rx_cmd_version(if_ptr, cid, fifo_word(x->rx, r + 4));
        break;
      case XPORT_RPM_VERSION_ACK:
        core->rx_cmd_version_ack(if_ptr, cid, fifo_word(x->rx, r + 4));
        break;
      case XPORT_RPM_OPEN: {
        const uint32_t name_len = fifo_word(x->rx, r + 4);
        const uint32_t rounded = round8(name_len);
        // A rounded length of 0 means round8 wrapped, and the bound by size keeps 8 + rounded from
        // overflowing. A name of 5 bytes rounds to 8 and makes a 16-byte record.
        if (name_len == 0 || rounded == 0 || rounded >= size || 8 + rounded > avail) malformed();
        char name[kNameMax + 1];
        const uint32_t n = name_len < kNameMax ? name_len : kNameMax;
        for (uint32_t i = 0; i < n; ++i) {
          const uint32_t pos = (r + 8 + i) % size;
          // The RAM is read in whole words, so each byte is shifted out of its word: position 6 is
          // bits 23-16 of the word at 4.
          name[i] = static_cast<char>(fifo_word(x->rx, pos & ~3u) >> (8 * (pos & 3)));
        }
        // Terminated here because the RPM's name need not end in a zero, and a cut one does not.
        name[n] = '\0';
        core->rx_cmd_ch_remote_open(if_ptr, cid, name, XPORT_RPM_PRIORITY);
        length = 8 + rounded;
        break;
      }
      case XPORT_RPM_CLOSE:
        core->rx_cmd_ch_remote_close(if_ptr, cid);
        break;
      case XPORT_RPM_CLOSE_ACK:
        core->rx_cmd_ch_close_ack(if_ptr, cid);
        break;
      case XPORT_RPM_OPEN_ACK:
        core->rx_cmd_ch_open_ack(if_ptr, cid, XPORT_RPM_PRIORITY);
        break;
      case XPORT_RPM_TX_DATA: {
        const uint32_t pkt_size = fifo_word(x->rx, r + 8);
        // Testing the size first keeps 16 + pkt_size from wrapping. A packet of 5 bytes makes a
        // record of 24.
        if (pkt_size >= size || round8(16 + pkt_size) > avail) malformed();
        // fifo_provider works from these two fields, so they must be set before it is called. The
        // packet stays in the FIFO and its bytes hold only until the read index moves on below.
        x->pkt_start = (r + 16) % size;
        x->pkt_size = pkt_size;
        glink_pkt_ctx pkt = {nullptr,       nullptr, pkt_size, 0, fifo_word(x->rx, r + 4),
                             fifo_provider, x};
        size_t first = 0;
        pkt.data = fifo_provider(x, 0, &first);
        core->rx_put_pkt_ctx(if_ptr, cid, &pkt);
        length = round8(16 + pkt_size);
        data = true;
        break;
      }
      case XPORT_RPM_SIGNALS:
        core->rx_cmd_remote_sigs(if_ptr, cid, fifo_word(x->rx, r + 4));
        break;
      default:
        malformed();
    }
    if (length > avail) malformed();
    r = (r + length) % size;
    // Written after each record has been handled, because this hands its space back to the RPM.
    ram_write(x->rx.desc, r);
    // The core may mask reception while it takes a packet; the remaining records then stay in the
    // FIFO for a later call.
    if (data && x->rx_masked) break;
  }
  tzbsp_os_sync_leave(x->rx_sync);
  return 0;
}

}  // extern "C"
