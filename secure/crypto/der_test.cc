/*
 * Checks the DER reader in three ways. Certificates freshly made by openssl are walked element by
 * element and compared with what asn1parse lists for the same file. Small hand-written encodings
 * then pin down result codes, cursor positions and the limits of lengths, tags, bit strings and
 * booleans. Last, thousands of short damaged buffers are walked with the results ignored, since
 * there only the memory accesses matter.
 */
#include "secure/crypto/der.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"

namespace {

using crypto_test::Bytes;

// One element as openssl asn1parse prints it.
struct Element {
  size_t offset;
  int depth;
  int header_length;
  int length;
  bool constructed;
  bool operator==(const Element &o) const {
    return offset == o.offset && depth == o.depth && header_length == o.header_length &&
           length == o.length && constructed == o.constructed;
  }
};

// Lets a failed comparison of element lists print readable entries, close to asn1parse's own
// layout.
std::ostream &operator<<(std::ostream &os, const Element &e) {
  return os << e.offset << ":d=" << e.depth << " hl=" << e.header_length << " l=" << e.length
            << (e.constructed ? " cons" : " prim");
}

std::vector<Element> ParseAsn1parse(const std::string &text) {
  std::vector<Element> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    Element e;
    // Room for the four characters that %4s may store and the terminating zero.
    char kind[5] = {0};
    // Blanks in the format match any run of spaces, and %d skips leading ones, so asn1parse's
    // column padding does not matter. %4s stops before the colon that follows cons or prim. Lines
    // that do not yield all five fields are dropped.
    if (sscanf(line.c_str(), " %zu:d=%d hl=%d l=%d %4s", &e.offset, &e.depth, &e.header_length,
               &e.length, kind) == 5) {
      e.constructed = std::string(kind) == "cons";
      out.push_back(e);
    }
  }
  return out;
}

using DerTest = CryptoTest;

// Walks every element of a definite-length encoding, descending into the
// constructed ones, and closes each one again.
void Walk(const uint8_t *base, der_cursor *parent, int depth, std::vector<Element> *out) {
  // Needs a definite parent: the count of an indefinite one stays at 0xffff and would never reach
  // 0.
  while (parent->avail > 0) {
    // Taken before the call, because der_start_element moves the parent past the whole element.
    const uint8_t *start = parent->cur;
    der_cursor child;
    ASSERT_EQ(der_start_element(parent, &child, 0), kDerOk);
    // The constructed bit is read from the raw identifier, as the reader's tag reports drop it for
    // universal tags. The header length is the distance from the identifier to the child's first
    // content octet.
    Element e{static_cast<size_t>(start - base), depth, static_cast<int>(child.cur - start),
              child.avail, (start[0] & 0x20) != 0};
    out->push_back(e);
    if (e.constructed) {
      Walk(base, &child, depth + 1, out);
    } else {
      // Skips the contents by hand; der_close_element accepts a definite child only when nothing
      // is left and it stands at the parent's position.
      child.cur += child.avail;
      child.avail = 0;
    }
    ASSERT_EQ(der_close_element(parent, &child), kDerOk);
  }
  EXPECT_EQ(der_check_end(parent), kDerOk);
}

TEST_F(DerTest, CertificatesWalkLikeAsn1parse) {
  crypto_test::TempDir dir;
  // Each entry is spliced in after -newkey, so the EC one carries its curve option along. The two
  // kinds of key give certificates of different shape and size.
  const char *kKeys[] = {"rsa:2048", "ec -pkeyopt ec_paramgen_curve:prime256v1"};
  for (const char *key : kKeys) {
    std::string cert = dir.Path("cert.der");
    crypto_test::Run(crypto_test::Openssl() + " req -x509 -newkey " + key + " -nodes -keyout " +
                     dir.Path("key.pem") +
                     " -subj /CN=walker/O=Org -addext subjectAltName=DNS:a.example -days 3 "
                     "-outform DER -out " +
                     cert + " 2>/dev/null");
    Bytes der = crypto_test::ReadFile(cert);
    // Stops here if openssl produced nothing usable, before an unbounded header read is tried on
    // the buffer.
    ASSERT_GT(der.size(), 100u);
    std::vector<Element> expected = ParseAsn1parse(
        crypto_test::Run(crypto_test::Openssl() + " asn1parse -inform DER -i -in " + cert));
    ASSERT_GT(expected.size(), 20u);

    der_cursor top;
    ASSERT_EQ(der_open_sequence(der.data(), &top), kDerOk);
    // der_open_sequence has already consumed the outermost header, so that element is entered by
    // hand at depth 0 and the walk starts at depth 1.
    std::vector<Element> walked = {{0, 0, static_cast<int>(top.cur - der.data()), top.avail, true}};
    Walk(der.data(), &top, 1, &walked);
    EXPECT_EQ(walked, expected) << key;

    // The certificate's structure by expected tags: tbsCertificate, the
    // version in [0], the serial number, the signature bit string.
    ASSERT_EQ(der_open_sequence(der.data(), &top), kDerOk);
    // The walk used top up, which is why it was opened afresh just above.
    der_cursor tbs, version, serial, alg, sig;
    ASSERT_EQ(der_start_element(&top, &tbs, 0x10), kDerOk);
    ASSERT_EQ(der_start_element(&tbs, &version, 0xA0), kDerOk);
    ASSERT_EQ(der_start_element(&tbs, &serial, 0x02), kDerOk);
    // A tag mismatch must leave top unmoved: the next call reads the same element again, this time
    // with the right tag.
    EXPECT_EQ(der_start_element(&top, &alg, 0x03), kDerTagMismatch);
    ASSERT_EQ(der_start_element(&top, &alg, 0x10), kDerOk);
    ASSERT_EQ(der_start_element(&top, &sig, 0x03), kDerOk);
    der_bit_string bits;
    ASSERT_EQ(der_read_bit_string(&sig, &bits), kDerOk);
    EXPECT_EQ(bits.unused_bits, 0);
    // One octet of the element is the unused-bit count, the rest is signature data.
    EXPECT_EQ(bits.data.avail, sig.avail - 1);
    EXPECT_EQ(der_check_end(&top), kDerOk);
    // With nothing left in the parent the answer is kDerEmpty, even though a tag of 0 would accept
    // any element.
    EXPECT_EQ(der_start_element(&top, &alg, 0), kDerEmpty);
  }
}

// The cursor points into b without owning it, so b must outlive it; temporaries will not do.
der_cursor Cursor(const Bytes &b) { return der_cursor{b.data(), static_cast<uint16_t>(b.size())}; }

TEST_F(DerTest, Lengths) {
  // consumed counts the length octets themselves: 81 80 takes 2 and means 128. 83 is refused on
  // its first octet, since more than two length octets are not supported.
  const struct {
    Bytes octets;
    int rc;
    uint16_t length;
    size_t consumed;
  } kCases[] = {
      {{0x05}, kDerOk, 5, 1},
      {{0x81, 0x80}, kDerOk, 128, 2},
      {{0x82, 0x01, 0x00}, kDerOk, 256, 3},
      {{0x82, 0xff, 0xff}, kDerOk, kDerIndefinite, 3},  // same as indefinite
      {{0x80}, kDerOk, kDerIndefinite, 1},
      {{0x83, 0x01, 0x00, 0x00}, kDerMalformed, 0, 0},
      {{0x82, 0x01}, kDerMalformed, 0, 0},  // octet beyond the cursor
  };
  for (const auto &c : kCases) {
    der_cursor cur = Cursor(c.octets);
    uint16_t length = 1234;
    EXPECT_EQ(der_read_length(&cur, &length), c.rc) << crypto_test::ToHex(c.octets);
    // After a failure neither the length nor the cursor is compared.
    if (c.rc != kDerOk) continue;
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(static_cast<size_t>(cur.cur - c.octets.data()), c.consumed);
    EXPECT_EQ(cur.avail, c.octets.size()) << "avail is not changed";
  }
}

TEST_F(DerTest, ElementBoundsAndTags) {
  // SEQUENCE and SET are reported by number; a context tag whole.
  for (auto [id, tag] : {std::pair<uint8_t, uint8_t>{0x30, 0x10},
                         {0x31, 0x11},
                         {0x10, 0x10},
                         {0xA3, 0xA3},
                         {0x82, 0x82},
                         {0x61, 0}}) {
    // The smallest complete element: an identifier and a zero length.
    Bytes b = {id, 0x00};
    der_cursor parent = Cursor(b), child;
    uint8_t read;
    // A copy, because der_read_tag moves the cursor and the parent is still needed at the
    // identifier.
    der_cursor t = parent;
    EXPECT_EQ(der_read_tag(&t, &read), kDerOk);
    EXPECT_EQ(read, tag);
    // 0x61 is reported as 0, and expecting 0 would accept anything, so an INTEGER tag is expected
    // there to force the mismatch.
    EXPECT_EQ(der_start_element(&parent, &child, tag == 0 ? 0x02 : tag),
              tag == 0 ? kDerTagMismatch : kDerOk);
  }

  // An element running one byte past its parent is refused; the parent
  // stays where it was.
  Bytes past = {0x04, 0x03, 0xaa, 0xbb};
  der_cursor parent = Cursor(past), child;
  EXPECT_EQ(der_start_element(&parent, &child, 0), kDerMalformed);
  EXPECT_EQ(parent.cur, past.data());
  EXPECT_EQ(parent.avail, 4);

  Bytes one = {0x04};
  parent = Cursor(one);
  EXPECT_EQ(der_start_element(&parent, &child, 0), kDerMalformed);
  parent.avail = 0;
  EXPECT_EQ(der_start_element(&parent, &child, 0), kDerEmpty);
  EXPECT_EQ(der_start_element(nullptr, &child, 0), kDerNull);

  // A high-tag identifier whose length octet would lie outside the parent.
  Bytes high = {0x1f, 0x81};
  parent = Cursor(high);
  EXPECT_EQ(der_start_element(&parent, &child, 0), kDerMalformed);
  // Both octets after 0x1f have bit 7 set, which the reader refuses.
  Bytes high_bad = {0x1f, 0x81, 0x82, 0x00};
  parent = Cursor(high_bad);
  EXPECT_EQ(der_start_element(&parent, &child, 0), kDerMalformed);
  // 0x21 has bit 7 clear, so the identifier ends there; 01 is the length and 07 the single content
  // octet.
  Bytes high_ok = {0x1f, 0x21, 0x01, 0x07};
  parent = Cursor(high_ok);
  ASSERT_EQ(der_start_element(&parent, &child, 0), kDerOk);
  EXPECT_EQ(child.avail, 1);

  // Closing a definite child with bytes left.
  Bytes seq = {0x30, 0x03, 0x02, 0x01, 0x05};
  parent = Cursor(seq);
  ASSERT_EQ(der_start_element(&parent, &child, 0x10), kDerOk);
  // The parent already stands after the fifth octet while the child still has 3 to read. The
  // refusal changes neither cursor, so the same close succeeds once the INTEGER has been taken.
  EXPECT_EQ(der_close_element(&parent, &child), kDerMalformed);
  der_cursor integer;
  ASSERT_EQ(der_start_element(&child, &integer, 0x02), kDerOk);
  EXPECT_EQ(der_close_element(&parent, &child), kDerOk);
}

TEST_F(DerTest, IndefiniteLengths) {
  // SEQUENCE (indefinite) { SEQUENCE (indefinite) { INTEGER 5 } }
  Bytes enc = {0x30, 0x80, 0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00};
  der_cursor top;
  ASSERT_EQ(der_open_sequence(enc.data(), &top), kDerOk);
  EXPECT_EQ(top.avail, kDerIndefinite);
  der_cursor child;
  // The inner element is an INTEGER with indefinite length, which is allowed only for a SEQUENCE
  // or when any tag is accepted.
  Bytes int_indefinite = {0x30, 0x80, 0x02, 0x80, 0x05, 0x00, 0x00, 0x00, 0x00};
  der_cursor bad;
  ASSERT_EQ(der_open_sequence(int_indefinite.data(), &bad), kDerOk);
  EXPECT_EQ(der_start_element(&bad, &child, 0x02), kDerMalformed) << "not as an INTEGER";
  ASSERT_EQ(der_start_element(&top, &child, 0x10), kDerOk);
  EXPECT_EQ(child.avail, kDerIndefinite);
  der_cursor integer;
  // Moves child to offset 7, where the first pair of zero octets begins, though its avail stays at
  // the sentinel.
  ASSERT_EQ(der_start_element(&child, &integer, 0x02), kDerOk);
  EXPECT_EQ(integer.avail, 1);
  EXPECT_EQ(der_check_end(&child), kDerOk);
  ASSERT_EQ(der_close_element(&top, &child), kDerOk);
  // Closing steps over the zeros at offsets 7 and 8, leaving top at 9, on its own end marker.
  EXPECT_EQ(top.cur, enc.data() + 9);
  EXPECT_EQ(der_check_end(&top), kDerOk);

  // An indefinite element inside a definite parent cannot fit.
  Bytes in_definite = {0x30, 0x06, 0x30, 0x80, 0x05, 0x00, 0x00, 0x00};
  ASSERT_EQ(der_open_sequence(in_definite.data(), &top), kDerOk);
  EXPECT_EQ(der_start_element(&top, &child, 0), kDerMalformed);
}

TEST_F(DerTest, BitStringsAndBooleans) {
  // The first octet is the unused-bit count: 7 is the highest allowed, 8 is refused, and contents
  // without that octet are refused too.
  const struct {
    Bytes contents;
    int rc;
  } kBitStrings[] = {{{0x00, 0xff}, kDerOk},
                     {{0x07, 0x80}, kDerOk},
                     {{0x08, 0x00}, kDerMalformed},
                     {{}, kDerMalformed}};
  for (const auto &c : kBitStrings) {
    der_cursor cur = Cursor(c.contents);
    der_bit_string bits;
    EXPECT_EQ(der_read_bit_string(&cur, &bits), c.rc) << crypto_test::ToHex(c.contents);
    if (c.rc == kDerOk) {
      EXPECT_EQ(bits.unused_bits, c.contents[0]);
      EXPECT_EQ(bits.data.avail, c.contents.size() - 1);
    }
  }
  // An empty BIT STRING element reached through the reader.
  Bytes empty_bits = {0x30, 0x02, 0x03, 0x00};
  der_cursor top, child;
  ASSERT_EQ(der_open_sequence(empty_bits.data(), &top), kDerOk);
  ASSERT_EQ(der_start_element(&top, &child, 0x03), kDerOk);
  der_bit_string bits;
  EXPECT_EQ(der_read_bit_string(&child, &bits), kDerMalformed);

  // Starts as neither 0 nor 1, so a result that was never written would show.
  uint8_t value = 7;
  Bytes t = {0xff}, f = {0x00}, two = {0x01, 0x01};
  der_cursor c = Cursor(t);
  EXPECT_EQ(der_read_boolean(&c, &value), kDerOk);
  EXPECT_EQ(value, 1);
  c = Cursor(f);
  EXPECT_EQ(der_read_boolean(&c, &value), kDerOk);
  EXPECT_EQ(value, 0);
  c = Cursor(two);
  EXPECT_EQ(der_read_boolean(&c, &value), kDerMalformed);
  EXPECT_EQ(der_read_boolean(nullptr, &value), kDerNull);

  Bytes not_seq = {0x31, 0x00};
  EXPECT_EQ(der_open_sequence(not_seq.data(), &top), kDerTagMismatch);
  // The null check comes before any decoding, so the wrong tag is not what gets reported.
  EXPECT_EQ(der_open_sequence(not_seq.data(), nullptr), kDerNull);
}

// Damaged encodings: every walk ends in a result code, never a read outside
// the buffer (run under AddressSanitizer to see the difference).
void WalkAnything(der_cursor *parent, int depth) {
  for (int i = 0; i < 64 && parent->avail > 0 && parent->avail != kDerIndefinite; ++i) {
    der_cursor child;
    if (der_start_element(parent, &child, 0) != kDerOk) return;
    if (depth < 8 && child.avail != kDerIndefinite) {
      // The recursion uses up its cursor, so it gets a copy and the bit-string and boolean readers
      // still see the child at its first content octet.
      der_cursor copy = child;
      WalkAnything(&copy, depth + 1);
      der_bit_string bits;
      uint8_t flag;
      der_read_bit_string(&child, &bits);
      der_read_boolean(&child, &flag);
    }
  }
}

TEST_F(DerTest, DamagedEncodingsStayInBounds) {
  // A fixed seed makes each run produce the same buffers, so a failure can be repeated.
  std::mt19937 rng(5);
  // Common identifier and length octets. About half the bytes are drawn from here, so that many
  // buffers get past the first header; the others are arbitrary.
  const uint8_t kBytes[] = {0x30, 0x31, 0x02, 0x03, 0x04, 0x1f, 0x81, 0x82, 0x80, 0x00, 0xa0, 0xff};
  for (int iter = 0; iter < 3000; ++iter) {
    // Sizes run from 1 to 24, so the buffer is never empty.
    Bytes b(1 + rng() % 24);
    for (auto &x : b) x = rng() % 2 ? kBytes[rng() % sizeof(kBytes)] : static_cast<uint8_t>(rng());
    // A heap copy of exactly the right size, so a stray read is caught.
    std::vector<uint8_t> exact(b);
    der_cursor top = {exact.data(), static_cast<uint16_t>(exact.size())};
    WalkAnything(&top, 0);
  }
}

}  // namespace
