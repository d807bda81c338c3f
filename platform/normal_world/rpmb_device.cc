/*
 * Emulates an RPMB storage device behind a listener buffer: authenticated 512-byte frames carry
 * 256-byte blocks to and from memory, guarded by a one-time key and a write counter. Serve takes
 * each request, lets injected power faults act first, passes it to the handler for its command,
 * and then applies the one-shot status override and tamper hook. Reads and writes copy the request
 * frames out before building the answer, because both share the buffer. The key, the counter and
 * the storage persist between requests, and the counter moves only when a group of frames has been
 * accepted.
 */
#include "platform/normal_world/rpmb_device.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>

namespace normal_world {

namespace {

// Frame layout (JEDEC RPMB data frame, big-endian fields).
constexpr size_t kFrame = 512, kTail = 284;
// Byte offsets within a frame. The MAC covers the 284 bytes from kData to the frame's end, so it
// leaves out itself and everything before it.
constexpr size_t kMac = 196, kData = 228, kNonce = 484, kCounter = 500, kAddress = 504,
                 kBlocks = 506, kResult = 508, kType = 510;
// Device results.
constexpr uint16_t kOk = 0, kGeneralFailure = 1, kAuthFailure = 2, kCounterFailure = 3,
                   kAddressFailure = 4, kNoKey = 7;
// Responses go right behind the four header words.
constexpr uint32_t kResponseAt = 16;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// The casts to uint32_t matter: a first byte of 0x80 or more shifted by 24 as an int would run
// into the sign bit.
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Reads header word i in host byte order, unlike the big-endian frames. A word outside the buffer
// reads as 0, so an empty request becomes command 0, which Serve refuses.
uint32_t Word(const uint8_t* b, size_t length, size_t i) {
  uint32_t v = 0;
  if (i * 4 + 4 <= length) std::memcpy(&v, b + i * 4, 4);
  return v;
}
// Drops a word that does not fit, so handlers can fill in their headers without checking the
// length for each one.
void PutWord(uint8_t* b, size_t length, size_t i, uint32_t v) {
  if (i * 4 + 4 <= length) std::memcpy(b + i * 4, &v, 4);
}

}  // namespace

RpmbDevice::RpmbDevice(const Config& config)
    : config_(config), storage_(size_t{config.total_sectors} * 512) {}

void RpmbDevice::ProgramKey(const uint8_t key[32]) {
  std::memcpy(key_, key, 32);
  key_programmed_ = true;
}

uint32_t RpmbDevice::exchanges(uint32_t command) const {
  return command >= 0x101 && command <= 0x104 ? counts_[command - 0x100] : 0;
}

// `out` must have room for 32 bytes, the size of a SHA-256 HMAC. For a group of frames the caller
// joins the tails first: two frames make 568 bytes under one MAC.
void RpmbDevice::Mac(const uint8_t* tails, size_t n, uint8_t* out) const {
  unsigned int len = 32;
  HMAC(EVP_sha256(), key_, 32, tails, n, out, &len);
}

// A device that answers wrongly still MACs what it sends: only the MAC
// fault comes after the MAC.
void RpmbDevice::ApplyFault(uint8_t* frame, bool after_mac) {
  // Called twice per frame, before and after the MAC. Nonce, counter and result faults act in the
  // first call and are covered by a valid MAC; the MAC fault acts in the second.
  if (after_mac != (fault_ == Fault::kMac)) return;
  switch (fault_) {
    case Fault::kNonce:
      frame[kNonce] ^= 0x01;
      break;
    case Fault::kMac:
      frame[kMac + 31] ^= 0x80;
      break;
    case Fault::kCounter:
      PutBe32(frame + kCounter, Be32(frame + kCounter) + 1);
      break;
    case Fault::kResult7:
      PutBe16(frame + kResult, kNoKey);
      break;
    case Fault::kNone:
      break;
  }
}

int64_t RpmbDevice::Serve(uint8_t* buffer, size_t length) {
  const uint32_t command = Word(buffer, length, 0);
  if (faults != nullptr) {
    if (!faults->powered()) return -1;
    if (command == 0x103) {
      // A reliable write lands whole or not at all: a torn one does not.
      const StepFaults::Step step = faults->Next();
      // Nothing has changed at this point: neither storage nor counter moves.
      if (!step.run || step.half) return -1;
      // The write takes effect but its answer is lost: data and counter may have advanced although
      // the caller sees -1. Returning here also leaves a pending fault, status or tamper hook
      // armed for the next request.
      if (!step.answer) {
        ++counts_[3];
        Write(buffer, length);
        return -1;
      }
    }
  }
  if (command >= 0x101 && command <= 0x104) ++counts_[command - 0x100];
  switch (command) {
    case 0x101:
      Query(buffer, length);
      break;
    case 0x102:
      Read(buffer, length);
      break;
    case 0x103:
      Write(buffer, length);
      break;
    case 0x104:
      List(buffer, length);
      break;
    default:
      return -1;
  }
  if (status_ != 0) {
    // A query's answer has its status in word 2, because word 1 holds the version; the other
    // answers have it in word 1. The handler has already run, so a write reported as failed here
    // may still have been stored.
    PutWord(buffer, length, command == 0x101 ? 2 : 1, status_);
    status_ = 0;
  }
  fault_ = Fault::kNone;
  if (tamper) {
    // Moved out and cleared before the call, so the hook acts once and may install a successor
    // while it runs.
    auto t = std::move(tamper);
    tamper = nullptr;
    t(buffer, length);
  }
  return 0;
}

void RpmbDevice::Query(uint8_t* b, size_t length) {
  const uint32_t asked = Word(b, length, 1);
  queried_versions.push_back(asked);
  // A device without version 2 answers 1 to a request for 2; other versions are echoed. The device
  // type in word 5 is filled in only above version 1.
  const uint32_t version = asked == 2 && !config_.speaks_v2 ? 1 : asked;
  PutWord(b, length, 0, 0x101);
  PutWord(b, length, 1, version);
  PutWord(b, length, 2, 0);
  PutWord(b, length, 3, config_.total_sectors);
  PutWord(b, length, 4, config_.rel_write);
  PutWord(b, length, 5, version > 1 ? static_cast<uint32_t>(config_.type) : 0);
}

void RpmbDevice::Read(uint8_t* b, size_t length) {
  const uint32_t wanted = Word(b, length, 1), request_len = Word(b, length, 2),
                 at = Word(b, length, 3);
  std::vector<uint8_t> request;
  // The length is compared with what remains after `at`, which avoids an overflowing sum. A
  // request that fails any of these tests stays empty and is refused below.
  if (at <= length && request_len <= length - at && request_len >= kFrame) {
    request.assign(b + at, b + at + request_len);
  }
  const size_t out_len = size_t{wanted} * kFrame;
  if (request.empty() || kResponseAt + out_len > length) {
    PutWord(b, length, 0, 0x102);
    PutWord(b, length, 1, 0xE1);  // the driver refuses the request
    return;
  }
  uint8_t* out = b + kResponseAt;
  std::memset(out, 0, out_len);
  const uint16_t type = Be16(&request[kType]);
  // The groups the device answers: one per request frame on UFS (its block
  // count), one of all wanted frames on eMMC.
  struct Group {
    const uint8_t* req;
    uint32_t count;
  };
  std::vector<Group> groups;
  // On UFS each request frame brings its own address and nonce. With 5 frames wanted and block
  // counts 2 and 4, the groups get 2 and 3, as the last is cut to what is left.
  if (type == 4 && config_.type == Type::kUfs) {
    uint32_t left = wanted;
    for (size_t j = 0; j * kFrame < request.size() && left > 0; ++j) {
      const uint32_t c = std::min<uint32_t>(Be16(&request[j * kFrame + kBlocks]), left);
      groups.push_back({&request[j * kFrame], c});
      left -= c;
    }
  } else {
    groups.push_back({&request[0], wanted});
  }
  // Counts answer frames across all groups, while k restarts in each one.
  size_t i = 0;
  for (const Group& g : groups) {
    const uint16_t address = Be16(g.req + kAddress);
    for (uint32_t k = 0; k < g.count && i < wanted; ++k, ++i) {
      uint8_t* f = out + i * kFrame;
      std::memcpy(f + kNonce, g.req + kNonce, 16);
      // The response type is the request type moved to the high byte: 4 becomes 0x0400.
      PutBe16(f + kType, type * 0x100u);
      PutBe16(f + kAddress, address);
      PutBe32(f + kCounter, counter_);
      uint16_t result = kOk;
      if (!key_programmed_) {
        result = kNoKey;
      } else if (type == 4) {
        PutBe16(f + kBlocks, g.count);
        // Addresses count 256-byte halves of a 512-byte sector, hence the limit of twice
        // total_sectors. Address 5 with k = 1 reads from byte 1536.
        const size_t half = size_t{address} + k;
        if (half >= size_t{config_.total_sectors} * 2) {
          result = kAddressFailure;
        } else {
          std::memcpy(f + kData, &storage_[half * 256], 256);
        }
      } else if (type == 7) {
        std::memcpy(f + kData, config_block_, 256);
      } else if (type != 2) {
        result = kGeneralFailure;
      }
      PutBe16(f + kResult, result);
      ApplyFault(f, false);
    }
    // The MAC of the group in its last frame, over the tails as sent.
    if (key_programmed_ && i > 0) {
      std::vector<uint8_t> tails;
      for (size_t j = i - std::min<size_t>(g.count, i); j < i; ++j) {
        tails.insert(tails.end(), out + j * kFrame + kData, out + j * kFrame + kFrame);
      }
      Mac(tails.data(), tails.size(), out + (i - 1) * kFrame + kMac);
    }
  }
  for (size_t j = 0; j < wanted; ++j) ApplyFault(out + j * kFrame, true);
  PutWord(b, length, 0, 0x102);
  PutWord(b, length, 1, 0);
  PutWord(b, length, 2, static_cast<uint32_t>(out_len));
  PutWord(b, length, 3, kResponseAt);
}

// The checks run in a fixed order: MAC, counter, count and frame agreement, then address range.
// All of them come before the first copy, so a refused group leaves storage and counter untouched.
uint16_t RpmbDevice::WriteGroup(const uint8_t* f, uint32_t n) {
  const uint8_t* last = f + (n - 1) * kFrame;
  const uint16_t type = Be16(last + kType);
  std::vector<uint8_t> tails;
  for (uint32_t j = 0; j < n; ++j) {
    tails.insert(tails.end(), f + j * kFrame + kData, f + j * kFrame + kFrame);
  }
  uint8_t mac[32];
  Mac(tails.data(), tails.size(), mac);
  if (std::memcmp(mac, last + kMac, 32) != 0) return kAuthFailure;
  if (Be32(last + kCounter) != counter_) return kCounterFailure;
  // A configuration write takes its block from the last frame and skips the address and count
  // checks, but it still uses up one counter value.
  if (type == 6) {
    std::memcpy(config_block_, last + kData, 256);
    ++counter_;
    return kOk;
  }
  const uint16_t address = Be16(f + kAddress);
  // Every frame of a reliable-write group names the group's address, count
  // and counter.
  if (n > config_.rel_write || Be16(last + kBlocks) != n) return kGeneralFailure;
  for (uint32_t j = 0; j < n; ++j) {
    const uint8_t* fr = f + j * kFrame;
    if (Be16(fr + kAddress) != address || Be32(fr + kCounter) != counter_ ||
        Be16(fr + kType) != 3) {
      return kGeneralFailure;
    }
  }
  if (size_t{address} + n > size_t{config_.total_sectors} * 2) return kAddressFailure;
  for (uint32_t j = 0; j < n; ++j) {
    std::memcpy(&storage_[(size_t{address} + j) * 256], f + j * kFrame + kData, 256);
  }
  // One step per group, not per frame. A request with two groups must therefore carry counter c in
  // the first and c + 1 in the second.
  ++counter_;
  return kOk;
}

void RpmbDevice::Write(uint8_t* b, size_t length) {
  const uint32_t frames = Word(b, length, 1), bytes = Word(b, length, 2), at = Word(b, length, 3),
                 group = Word(b, length, 5);
  if (frames == 0 || bytes != frames * kFrame || at > length || bytes > length - at || group == 0 ||
      kResponseAt + kFrame > length) {
    PutWord(b, length, 0, 0x103);
    PutWord(b, length, 1, 0xE1);
    return;
  }
  std::vector<uint8_t> in(b + at, b + at + bytes);
  uint8_t result_frame[kFrame] = {};
  const uint16_t type = Be16(&in[kType]);
  uint16_t result = kOk;
  // The new key travels in the MAC field, and a second attempt is refused without changing it.
  // This answer carries neither counter nor MAC.
  if (type == 1) {
    ++key_program_requests;
    if (key_programmed_) {
      result = kGeneralFailure;
    } else {
      std::memcpy(key_, &in[kMac], 32);
      key_programmed_ = true;
    }
  } else if (!key_programmed_) {
    result = kNoKey;
  } else {
    WriteExchange seen{frames, group, {}};
    // Five frames in groups of two are handled as 2, 2 and 1. The first failure stops the loop,
    // but groups already accepted stay written.
    for (uint32_t start = 0; start < frames && result == kOk; start += group) {
      const uint32_t n = std::min(group, frames - start);
      seen.group_addresses.push_back(Be16(&in[start * kFrame + kAddress]));
      result = WriteGroup(&in[start * kFrame], n);
    }
    if (type == 3) writes.push_back(seen);
    PutBe16(result_frame + kAddress, Be16(&in[(frames - 1) * kFrame + kAddress]));
  }
  PutBe16(result_frame + kType, type * 0x100u);
  PutBe16(result_frame + kResult, result);
  // The counter as it stands after the write, so a successful single-group write sent with counter
  // 8 answers 9.
  if (type != 1) PutBe32(result_frame + kCounter, counter_);
  ApplyFault(result_frame, false);
  if (type != 1 && key_programmed_) Mac(result_frame + kData, kTail, result_frame + kMac);
  ApplyFault(result_frame, true);
  std::memcpy(b + kResponseAt, result_frame, kFrame);
  PutWord(b, length, 0, 0x103);
  PutWord(b, length, 1, 0);
  PutWord(b, length, 2, kFrame);
  PutWord(b, length, 3, kResponseAt);
}

void RpmbDevice::List(uint8_t* b, size_t length) {
  PutWord(b, length, 0, 0x104);
  PutWord(b, length, 1, 0);
  // Entries that do not fit are left out: a 616-byte buffer holds (616 - 16) / 40 = 15.
  const size_t fit = length > kResponseAt ? (length - kResponseAt) / 40 : 0;
  const size_t n = std::min(listed.size(), fit);
  PutWord(b, length, 2, static_cast<uint32_t>(n));
  PutWord(b, length, 3, kResponseAt);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* item = b + kResponseAt + i * 40;
    std::memset(item, 0, 40);
    // A name of 32 bytes or more fills its field with no terminating zero; a longer one is cut.
    std::memcpy(item, listed[i].name.data(), std::min<size_t>(listed[i].name.size(), 32));
    std::memcpy(item + 32, &listed[i].id, 4);
    std::memcpy(item + 36, &listed[i].sectors, 4);
  }
}

}  // namespace normal_world
