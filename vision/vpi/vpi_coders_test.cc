// The run-length and Huffman byte coders: exact streams of small inputs, the
// total Huffman code length against an independent optimum, round trips and
// a table of damaged streams.

#include "vision/vpi/vpi_coders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egr/egr_test_tools.h"
#include "vision/esm/esm_test_files.h"

namespace {

ebs_ByteArr arrOf(const std::string& bytesA) {
  ebs_ByteArr arr;
  arr.size(static_cast<int32>(bytesA.size()));
  for (size_t i = 0; i < bytesA.size(); ++i)
    arr[static_cast<int32>(i)] = static_cast<uint8>(bytesA[i]);
  return arr;
}

// The explicit length keeps zero bytes, which are common in these streams, from ending the string
// early.
std::string bytesOf(const ebs_ByteArr& arrA) {
  return std::string(reinterpret_cast<const char*>(arrA.arrPtrE), static_cast<size_t>(arrA.size()));
}

std::string huffman(const std::string& bytesA) {
  ebs_ByteArr out;
  vpi_huffmanEncode(arrOf(bytesA), out);
  return bytesOf(out);
}

std::string unhuffman(const std::string& bytesA) {
  ebs_ByteArr out;
  vpi_huffmanDecode(arrOf(bytesA), out);
  return bytesOf(out);
}

// Adds the bytes as unsigned values. Without the cast a signed char holding 0xFF would count as -1
// instead of 255.
uint32 sumOf(const std::string& bytesA) {
  uint32 sum = 0;
  for (const char c : bytesA) sum += static_cast<uint8>(c);
  return sum;
}

// Pseudo-random bytes with a skewed distribution.
std::string skewed(size_t countA, uint32 seedA) {
  std::string bytes;
  uint32 state = seedA;
  for (size_t i = 0; i < countA; ++i) {
    // The step wraps modulo 2^32, so a seed gives the same bytes on every run. The upper half of
    // the state is used because the low bits of such a generator repeat after short periods.
    state = state * 1103515245u + 12345u;
    const uint32 r = state >> 16;
    // About one draw in seven spreads over 0 .. 250 and the others fall on 0 .. 8, which gives
    // both rare and frequent values.
    bytes += static_cast<char>((r % 7 == 0) ? r % 251 : r % 9);
  }
  return bytes;
}

std::string b(std::initializer_list<int> valuesA) {
  std::string bytes;
  for (const int v : valuesA) bytes += static_cast<char>(v);
  return bytes;
}

TEST(VpiCodersTest, RunLengthStreams) {
  // 300 equal bytes: runs of 256 and 44 behind the escape 0, the lowest
  // value that never occurs.
  const std::string run(300, '\7');
  // The layout is length, escape byte, body, checksum. A run is the escape, its length minus one
  // and the value, so 256 is written as 255 and 44 as 43; the checksum is 300 * 7 = 2100.
  EXPECT_EQ(bytesOf(vpi_rlEncode(arrOf(run))),
            le32(300) + b({0}) + b({0, 255, 7}) + b({0, 43, 7}) + le32(2100));
  // Every value once and 1 twice: 0 is the rarest, written as 0, 0, 0.
  std::string all;
  for (int v = 0; v < 256; ++v) all += static_cast<char>(v);
  all += '\1';
  const std::string coded = bytesOf(vpi_rlEncode(arrOf(all)));
  // The first byte is the escape itself; the next three code the single 0 of the data as a run of
  // length one: escape 0, length minus one 0, value 0.
  EXPECT_EQ(coded.substr(4, 4), b({0, 0, 0, 0}).substr(0, 1) + b({0, 0, 0}));
  EXPECT_EQ(coded.substr(coded.size() - 4), le32(sumOf(all)));
  // Short runs stay literal.
  EXPECT_EQ(bytesOf(vpi_rlEncode(arrOf(b({5, 5, 6})))), le32(3) + b({0, 5, 5, 6}) + le32(16));
  // Even an empty input carries its escape byte and checksum, nine bytes in all.
  EXPECT_EQ(bytesOf(vpi_rlEncode(arrOf(""))), le32(0) + b({0}) + le32(0));
}

// A stream with two or more distinct values holds the length, the number of distinct values minus
// one, two entry bytes per tree node, the leaf bits, the code bits and the checksum. Bits fill
// each byte from the lowest: "aab" is coded 1, 1, 0 and gives the byte 0x3.
TEST(VpiCodersTest, HuffmanStreams) {
  EXPECT_EQ(huffman(""), le32(0));
  // One distinct value needs no code bits: the length, a count byte of 0 and the value are the
  // whole stream, without a checksum.
  EXPECT_EQ(huffman(std::string(1000, 'x')), le32(1000) + b({0, 'x'}));
  // a is heavier: b takes the 0-branch; codes b = 0, a = 1.
  EXPECT_EQ(huffman("aab"), le32(3) + b({1, 'b', 'a', 3, 0x3}) + le32(3 * 'a' - 'a' + 'b'));
  // Equal counts: the lower value takes the 0-branch.
  EXPECT_EQ(huffman("ba"), le32(2) + b({1, 'a', 'b', 3, 0x1}) + le32('a' + 'b'));
}

// The total code length of a stream: each symbol's depth in the stream's
// own table times its count.
int64 codeLength(const std::string& streamA, const std::string& dataA) {
  // Needs a stream with at least two distinct values. A tree with m leaves has m - 1 inner nodes
  // of two entries each, so "aab" has m = 2 and 2 entries.
  const int m = static_cast<uint8>(streamA[4]) + 1;
  const int entries = 2 * (m - 1);
  auto leaf = [&](int e) {
    // Leaf flags follow the entries, eight to a byte: entry 9 is bit 1 of the second flag byte.
    return (static_cast<uint8>(streamA[5 + entries + e / 8]) >> (e % 8)) & 1;
  };
  std::vector<int> depthOf(256, 0);
  // Node 0 is the root, and its entries have codes of length 1.
  std::vector<std::pair<int, int>> stack = {{0, 1}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    for (int e = 2 * node; e < 2 * node + 2; ++e) {
      // A leaf entry is a byte value, any other entry the index of a node: node 2 owns entries 4
      // and 5.
      const int value = static_cast<uint8>(streamA[5 + e]);
      if (leaf(e)) {
        depthOf[value] = depth;
      } else {
        stack.push_back({value, depth + 1});
      }
    }
  }
  int64 bits = 0;
  for (const char c : dataA) bits += depthOf[static_cast<uint8>(c)];
  return bits;
}

TEST(VpiCodersTest, HuffmanCodesAreOptimal) {
  TestDir dir;
  for (const uint32 seed : {1u, 2u, 3u}) {
    const std::string data = skewed(5000 * seed, seed);
    const std::string stream = huffman(data);
    const std::string file = dir.write("data" + std::to_string(seed), data);
    // Different trees can share the smallest total, so the totals are compared and not the codes.
    // The script works on a file, hence the temporary directory.
    const int64 optimum =
        std::stoll(egr_run(std::string(VPI_REFERENCE_SCRIPT) + " huffcost " + file));
    EXPECT_EQ(codeLength(stream, data), optimum) << seed;
    EXPECT_EQ(stream.substr(stream.size() - 4), le32(sumOf(data)));
    EXPECT_EQ(unhuffman(stream), data);
  }
}

TEST(VpiCodersTest, RoundTrips) {
  // Runs of one to five of every byte value: no value is left free to serve as the escape, and the
  // Huffman table has its full 256 leaves.
  std::string all;
  for (int v = 255; v >= 0; --v)
    all += std::string(static_cast<size_t>(v % 5 + 1), static_cast<char>(v));
  // 257 equal bytes are one more than the longest run of 256, and 70000 is a length that needs
  // more than two bytes.
  for (const std::string& data : {std::string(), std::string("q"), std::string(70000, '\0'), all,
                                  skewed(3000, 9), std::string(257, '\xff') + "a"}) {
    EXPECT_EQ(bytesOf(vpi_rlDecode(vpi_rlEncode(arrOf(data)))), data);
    EXPECT_EQ(unhuffman(huffman(data)), data);
  }
  // The output may be the input array.
  ebs_ByteArr arr = arrOf(all);
  // Each call reads the array that it also replaces, so a coder that wrote its output before it
  // had finished reading would fail here.
  vpi_huffmanEncode(arr, arr);
  vpi_huffmanDecode(arr, arr);
  vpi_rlEncode(arr, arr);
  vpi_rlDecode(arr, arr);
  EXPECT_EQ(bytesOf(arr), all);
}

TEST(VpiCodersTest, DamagedStreamsFail) {
  // The bytes are length 302 at 0, escape at 4, runs at 5 and 8, "ab" at 11 and checksum at 13.
  // Offset 9 is therefore the length of the second run.
  const std::string rl = bytesOf(vpi_rlEncode(arrOf(std::string(300, '\7') + "ab")));
  const std::string hf = huffman("hello, damaged world");
  // Takes the stream by value, so the intact one stays available to the later rows.
  auto with = [](std::string s, size_t at, int v) {
    s[at] = static_cast<char>(v);
    return s;
  };
  const std::string rlHead =
      "ert_Error void vpi_rlDecode( const ebs_ByteArr& inA, ebs_ByteArr& outA ):\n";
  const std::string hfHead =
      "ert_Error void vpi_huffmanDecode( const ebs_ByteArr& inA, ebs_ByteArr& outA ):\n";
  // In the last row two distinct values allow only node 0, but both entries are marked as inner
  // and point to node 1.
  const struct {
    bool runLength;
    std::string stream;
    std::string message;
  } cases[] = {
      {true, rl.substr(0, 4), "decoding error (input maybe corrupt)"},
      {true, rl.substr(0, rl.size() - 6), "decoding error (input maybe corrupt)"},
      {true, rl.substr(0, rl.size() - 1), "checksum error"},
      {true, with(rl, rl.size() - 1, 9), "checksum error"},
      {true, with(rl, 0, 0x2F), "checksum error"},                       // declares 303
      {true, with(rl, 9, 255), "decoding error (input maybe corrupt)"},  // run too long
      {true, le32(0xFFFFFFF0) + b({0}) + le32(0), "decoding error (input maybe corrupt)"},
      {false, "", "invalid header"},
      {false, le32(0) + b({0}), "invalid header"},  // only the four-byte empty form is short
      {false, hf.substr(0, 5), "invalid header"},
      {false, hf.substr(0, 12), "invalid header"},
      {false, hf.substr(0, hf.size() - 5), "parse error"},
      {false, hf.substr(0, hf.size() - 1), "checksum error"},
      {false, with(hf, hf.size() - 4, 1), "checksum error"},
      {false, le32(0x7FFFFFFF) + hf.substr(4), "parse error"},
      {false, le32(0xFFFFFFFF) + b({0, 1}), "invalid header"},
      {false, le32(4) + b({1, 1, 1, 0}) + b({0, 0, 0, 0}) + le32(0), "parse error"},  // node 1
  };
  for (const auto& c : cases) {
    ebs_ByteArr out;
    const std::string text = ebs_errorText([&] {
      if (c.runLength) {
        vpi_rlDecode(arrOf(c.stream), out);
      } else {
        vpi_huffmanDecode(arrOf(c.stream), out);
      }
    });
    // The whole text must match, signature line included; the pointer difference prints the index
    // of the failing row.
    EXPECT_EQ(text, (c.runLength ? rlHead : hfHead) + c.message) << &c - cases;
  }
}

}  // namespace
