/*
 * Plays the far end of a shared-memory link made of two byte rings. Each ring's descriptor holds a
 * read index, a write index, then the data. Init lays out the table and descriptors and has to run
 * first; a kick then drains the kernel's transmit ring, records requests, and queues replies in
 * the receive ring. The raise callback, if set, tells the kernel about new data. Switches in the
 * struct drop, corrupt or hold acknowledgements, and held ones go out through release.
 */
#include "platform/devices/rpm_peer.h"

namespace {

constexpr uint32_t kVersion = 0, kVersionAck = 1, kOpen = 2, kClose = 3, kOpenAck = 4, kTxData = 9,
                   kCloseAck = 11, kSignals = 15;
constexpr uint32_t kService = 0x716572;
constexpr uint32_t kAckKey = 0x2367736d;

uint32_t get32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t round8(uint32_t n) { return (n + 7) & ~7u; }

// The kernel's transmit FIFO, read by the peer.
uint32_t tx_word(rpm_peer* p, uint32_t at) {
  return get32(p->ram + kRpmPeerTxDesc + 8 + at % p->tx_size);
}
uint8_t tx_byte(rpm_peer* p, uint32_t at) { return p->ram[kRpmPeerTxDesc + 8 + at % p->tx_size]; }

// Queues one record padded to 8 bytes, or returns false and writes nothing when it does not fit.
bool send_words(rpm_peer* p, const uint32_t* words, uint32_t count, const uint8_t* tail,
                uint32_t tail_len) {
  uint8_t* desc = p->ram + kRpmPeerRxDesc;
  const uint32_t r = get32(desc), w = get32(desc + 4), size = p->rx_size;
  const uint32_t record = round8(4 * count + tail_len);
  const uint32_t free_space = w < r ? r - w : r + size - w;
  // The 8 spare bytes keep a full ring from looking empty, as equal indexes mean empty: a drained
  // 0x400 ring takes at most 1016 bytes.
  if (r >= size || free_space < record + 8) return false;
  uint32_t at = w;
  for (uint32_t i = 0; i < count; ++i) {
    put32(p->ram + kRpmPeerRxDesc + 8 + at, words[i]);
    at = (at + 4) % size;
  }
  for (uint32_t i = 0; i < tail_len; ++i) {
    p->ram[kRpmPeerRxDesc + 8 + at] = tail[i];
    at = (at + 1) % size;
  }
  // Moved after the bytes are in place, so the index never covers a half-written record.
  put32(desc + 4, (w + record) % size);
  return true;
}

// 20 counts the five words from kService on; the 36 bytes sent take a 40-byte record.
bool send_ack(rpm_peer* p, uint32_t msg_id) {
  // The kernel's packet: (service, 12, (ack key, 4, message id)).
  const uint32_t words[] = {
      kTxData | kRpmPeerChannelId << 16, 0, 20, 0, kService, 12, kAckKey, 4, msg_id};
  return send_words(p, words, 9, nullptr, 0);
}

void record_request(rpm_peer* p, uint32_t at, uint32_t size) {
  if (size < 28) return;
  rpm_peer_request q = {};
  q.service = tx_word(p, at);
  q.msg_id = tx_word(p, at + 8);
  q.set = tx_word(p, at + 12);
  q.type = tx_word(p, at + 16);
  q.id = tx_word(p, at + 20);
  q.data_len = tx_word(p, at + 24);
  // Each pair is a key, a length and a value padded to 4 bytes. With data_len 12 and a 4-byte
  // value, off goes from 28 to 40 and the walk ends. Only the first pair's key and value are kept.
  for (uint32_t off = 28; off + 8 <= size && off + 8 <= 28 + q.data_len;) {
    const uint32_t len = tx_word(p, at + off + 4);
    if (q.pairs == 0) {
      q.key = tx_word(p, at + off);
      q.value = len >= 4 ? tx_word(p, at + off + 8) : 0;
    }
    ++q.pairs;
    off += 8 + ((len + 3) & ~3u);
  }
  // Keeps the latest 64 requests, while request_count goes on counting them all.
  p->requests[p->request_count % 64] = q;
  ++p->request_count;
  // Dropping comes first, so a dropped request uses up no corrupt_acks; a corrupted id can still
  // be held.
  if (p->drop_acks > 0) {
    --p->drop_acks;
    return;
  }
  uint32_t id = q.msg_id;
  if (p->corrupt_acks > 0) {
    --p->corrupt_acks;
    id ^= 0x40000000u;
  }
  if (p->hold_acks) {
    if (p->held_count < 16) p->held[p->held_count++] = id;
    return;
  }
  send_ack(p, id);
}

}  // namespace

extern "C" {

// Clears the whole struct, so the raise callback and the switches have to be set after this call.
void rpm_peer_init(rpm_peer* p, uint8_t* ram, uint32_t tx_size, uint32_t rx_size) {
  *p = {};
  p->ram = ram;
  p->tx_size = tx_size == 0 ? 0x400 : tx_size;
  p->rx_size = rx_size == 0 ? 0x400 : rx_size;
  p->answer_opens = true;
  p->answer_closes = true;
  for (uint32_t i = 0; i < 8; ++i) {
    ram[kRpmPeerTxDesc + i] = 0;
    ram[kRpmPeerRxDesc + i] = 0;
  }
  uint8_t* toc = ram + kRpmPeerTocOffset;
  put32(toc + 4, 2);
  put32(toc + 8, kRpmPeerKernelTxId);
  put32(toc + 12, kRpmPeerTxDesc);
  put32(toc + 16, p->tx_size);
  put32(toc + 20, kRpmPeerKernelRxId);
  put32(toc + 24, kRpmPeerRxDesc);
  put32(toc + 28, p->rx_size);
  put32(toc, kRpmPeerTocMagic);  // written last: the table is ready
}

void rpm_peer_kick(rpm_peer* p) {
  ++p->kicks;
  // The records stay queued for a later kick.
  if (p->stalled) return;
  uint8_t* desc = p->ram + kRpmPeerTxDesc;
  const uint32_t w = get32(desc + 4), size = p->tx_size;
  uint32_t r = get32(desc);
  // Compared at the end, so one kick raises at most once however many replies it queued.
  const uint32_t raised_before = get32(p->ram + kRpmPeerRxDesc + 4);
  if (w >= size || w % 8 != 0) {
    ++p->bad_records;
    return;
  }
  while (r != w) {
    const uint32_t word = tx_word(p, r), id = word & 0xffff, cid = word >> 16;
    uint32_t length = 8;
    if (id < 16) ++p->seen[id];
    switch (id) {
      case kVersion: {
        // seen was already counted above, so 1 means the first version record; repeats get no
        // features.
        const uint32_t features = p->seen[kVersion] == 1 ? p->version_ack_features : 0;
        const uint32_t ack[] = {kVersionAck | 1u << 16, features};
        send_words(p, ack, 2, nullptr, 0);
        break;
      }
      case kVersionAck:
      case kCloseAck:
        break;
      case kOpen: {
        const uint32_t len = tx_word(p, r + 4);
        if (len == 0 || round8(len) >= size) {
          ++p->bad_records;
          // Without a usable length the next record cannot be found, so everything still queued is
          // skipped.
          r = w;
          continue;
        }
        uint32_t n = len < 33 ? len : 33;
        for (uint32_t i = 0; i < n; ++i) p->channel[i] = static_cast<char>(tx_byte(p, r + 8 + i));
        // Keeps at most 32 characters: a length of 33 or more puts the terminator at index 32.
        p->channel[n < 33 ? n : 32] = '\0';
        p->kernel_lcid = cid;
        length = 8 + round8(len);
        if (p->answer_opens) {
          const uint32_t ack[] = {kOpenAck | cid << 16};
          send_words(p, ack, 1, nullptr, 0);
          const uint32_t open[] = {kOpen | kRpmPeerChannelId << 16, len};
          uint8_t name[33];
          for (uint32_t i = 0; i < n; ++i) name[i] = static_cast<uint8_t>(p->channel[i]);
          send_words(p, open, 2, name, n);
        }
        break;
      }
      case kOpenAck:
        p->channel_acked = true;
        break;
      case kClose:
        if (p->answer_closes) {
          const uint32_t ack[] = {kCloseAck | cid << 16};
          send_words(p, ack, 1, nullptr, 0);
        }
        break;
      case kTxData: {
        const uint32_t pkt = tx_word(p, r + 8);
        if (pkt >= size) {
          ++p->bad_records;
          r = w;
          continue;
        }
        record_request(p, r + 16, pkt);
        // A 40-byte packet after the 16-byte header advances r by 56.
        length = round8(16 + pkt);
        break;
      }
      case kSignals:
        p->kernel_sigs = tx_word(p, r + 4);
        break;
      default:
        ++p->bad_records;
        r = w;
        continue;
    }
    // Lengths are multiples of 8, as w is, so r lands on w exactly and the loop ends.
    r = (r + length) % size;
  }
  put32(desc, r);
  if (get32(p->ram + kRpmPeerRxDesc + 4) != raised_before && p->raise != nullptr) {
    ++p->raised;
    p->raise(p->raise_ctx);
  }
}

// Sends at once, whatever the drop, corrupt and hold switches say.
bool rpm_peer_ack(rpm_peer* p, uint32_t msg_id) {
  bool ok = send_ack(p, msg_id);
  if (ok && p->raise != nullptr) {
    ++p->raised;
    p->raise(p->raise_ctx);
  }
  return ok;
}

// Null ids releases everything in arrival order; otherwise the order of ids decides, which allows
// replies out of order. Ids are matched as held, after any corruption, and one that is not held is
// ignored.
void rpm_peer_release(rpm_peer* p, const uint32_t* ids, uint32_t count) {
  if (ids == nullptr) {
    for (uint32_t i = 0; i < p->held_count; ++i) rpm_peer_ack(p, p->held[i]);
    p->held_count = 0;
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t k = 0; k < p->held_count; ++k) {
      if (p->held[k] != ids[i]) continue;
      rpm_peer_ack(p, ids[i]);
      // Closes the gap so the remaining ids keep their arrival order.
      for (uint32_t m = k + 1; m < p->held_count; ++m) p->held[m - 1] = p->held[m];
      --p->held_count;
      break;
    }
  }
}

// Queues a caller-built record: word, then the body right behind it, with no check of the content.
bool rpm_peer_send(rpm_peer* p, uint32_t word, const void* body, uint32_t body_len) {
  const uint32_t words[1] = {word};
  bool ok = send_words(p, words, 1, static_cast<const uint8_t*>(body), body_len);
  if (ok && p->raise != nullptr) {
    ++p->raised;
    p->raise(p->raise_ctx);
  }
  return ok;
}

}  // extern "C"
