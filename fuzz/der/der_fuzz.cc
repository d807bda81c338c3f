// The DER reader over hostile encodings. The first byte picks the opening: an
// element cursor over exactly the remaining bytes, or the outer SEQUENCE read
// by der_open_sequence (whose header the caller vouches for) when its stated
// length fits them, or an outer SEQUENCE of indefinite length followed by
// zeros, as a caller that knows the encoding's size reads one. The walk asks
// for a tag picked from a small set at every step, descends into every
// constructed element, reads primitives as tags, lengths, bit strings and
// booleans, and closes each element again. Every child must lie inside its
// parent.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "secure/crypto/der.h"

namespace {

const uint8_t kTags[] = {0, 0x10, 0x11, 0x02, 0x03, 0x04, 0x05, 0x06, 0x01, 0xA0, 0xA3, 0x80};

struct Walker {
  const uint8_t* end;  // the encoding's real end
  uint32_t choice;
  // Set when an element of indefinite length runs into the end: the caller
  // knows the encoding's size and stops there.
  bool truncated = false;

  uint8_t NextTag() {
    choice = choice * 1103515245u + 12345u;
    return kTags[(choice >> 16) % sizeof(kTags)];
  }

  void Primitive(const der_cursor& child) {
    der_bit_string bits;
    if (der_read_bit_string(&child, &bits) == kDerOk &&
        (bits.data.cur != child.cur + 1 || bits.data.avail + 1u != child.avail)) {
      fuzz_fail("a bit string's data is not its element's");
    }
    uint8_t flag;
    der_read_boolean(&child, &flag);
    // The tag and length readers move the cursor and leave its length to the
    // caller, who takes off what they read before reading on.
    if (child.avail != kDerIndefinite && child.avail > 0) {
      der_cursor copy = child;
      uint8_t tag;
      uint16_t length;
      if (der_read_tag(&copy, &tag) != kDerOk) return;
      const uint32_t used = static_cast<uint32_t>(copy.cur - child.cur);
      if (used > child.avail) fuzz_fail("a tag read past its element");
      copy.avail = static_cast<uint16_t>(child.avail - used);
      if (copy.avail > 0) der_read_length(&copy, &length);
    }
  }

  void Walk(der_cursor* parent, int depth) {
    for (int i = 0; i < 256 && parent->avail > 0; ++i) {
      const bool indefinite = parent->avail == kDerIndefinite;
      if (indefinite && parent->cur + 2 > end) {
        truncated = true;
        return;
      }
      if (indefinite && der_check_end(parent) == kDerOk) return;
      const uint8_t* start = parent->cur;
      const uint8_t* limit = indefinite ? nullptr : parent->cur + parent->avail;
      der_cursor child;
      int rc = der_start_element(parent, &child, NextTag());
      if (rc == kDerTagMismatch) rc = der_start_element(parent, &child, 0);
      if (rc != kDerOk) return;
      if (limit != nullptr && child.avail != kDerIndefinite &&
          (child.cur < start || child.cur > limit || child.avail > limit - child.cur)) {
        fuzz_fail("a child of %u bytes at +%td leaves its parent", child.avail, child.cur - start);
      }
      if ((start[0] & 0x20) != 0 && depth < 24) {
        Walk(&child, depth + 1);
        if (truncated) return;
      } else {
        Primitive(child);
        if (child.avail == kDerIndefinite) return;
        child.cur += child.avail;
        child.avail = 0;
      }
      if (der_close_element(parent, &child) != kDerOk) return;
    }
    der_check_end(parent);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0xfff0) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  // Room after the encoding for the longest element an indefinite parent can
  // hold, so that every read the caller vouches for is backed.
  std::vector<uint8_t> bytes(size + 0x10010, 0);
  memcpy(bytes.data(), data, size);
  Walker walker{bytes.data() + size, mode, false};

  der_cursor top;
  switch (mode % 3) {
    case 0: {
      // An exact copy, so that a stray read past the end is caught.
      std::vector<uint8_t> exact(data, data + size);
      top = {exact.data(), static_cast<uint16_t>(exact.size())};
      walker.end = exact.data() + exact.size();
      walker.Walk(&top, 0);
      return 0;
    }
    case 1:
      if (der_open_sequence(bytes.data(), &top) != kDerOk) return 0;
      if (top.avail == kDerIndefinite || top.cur + top.avail > walker.end) return 0;
      walker.Walk(&top, 0);
      return 0;
    default:
      if (der_open_sequence(bytes.data(), &top) != kDerOk || top.avail != kDerIndefinite) return 0;
      walker.Walk(&top, 0);
      return 0;
  }
}
