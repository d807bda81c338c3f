/*
 * Two byte coders, run-length and Huffman, each with an encoder and a matching decoder. Streams
 * start with the data length as a 32-bit little-endian number and end with the sum of the data
 * bytes, except that Huffman streams of empty or single-valued data carry no sum. Results are
 * built apart from the input and stored at the end, so a rejected stream leaves outA unchanged.
 * Failures found here are thrown as ert_Error through fail().
 */
#include "vision/vpi/vpi_coders.h"

#include <cstdint>
#include <vector>

#include "vision/ert/ert_error.h"

namespace {

const char* const rlEncodeSig = "void vpi_rlEncode( const ebs_ByteArr& inA, ebs_ByteArr& outA )";
const char* const rlDecodeSig = "void vpi_rlDecode( const ebs_ByteArr& inA, ebs_ByteArr& outA )";
const char* const huffmanEncodeSig =
    "void vpi_huffmanEncode( const ebs_ByteArr& inA, ebs_ByteArr& outA )";
const char* const huffmanDecodeSig =
    "void vpi_huffmanDecode( const ebs_ByteArr& inA, ebs_ByteArr& outA )";

[[noreturn]] void fail(const char* signatureA, const char* textA) {
  throw ert_Error("%s:\n%s", signatureA, textA);
}

// Lowest byte first: 300 becomes 44, 1, 0, 0.
void put32(std::vector<uint8>& outA, uint32 valueA) {
  for (int i = 0; i < 4; ++i) outA.push_back(static_cast<uint8>(valueA >> (8 * i)));
}

uint32 get32(const uint8* bytesA) {
  // The casts come before the shifts because a top byte of 128 or more would overflow a signed
  // int. The caller makes sure that four bytes are there.
  return static_cast<uint32>(bytesA[0]) | static_cast<uint32>(bytesA[1]) << 8 |
         static_cast<uint32>(bytesA[2]) << 16 | static_cast<uint32>(bytesA[3]) << 24;
}

uint32 byteSum(const uint8* bytesA, int64 countA) {
  // Wraps modulo 2^32 on long data, identically in encoder and decoder.
  uint32 sum = 0;
  for (int64 i = 0; i < countA; ++i) sum += bytesA[i];
  return sum;
}

void assign(ebs_ByteArr& outA, const std::vector<uint8>& bytesA) {
  outA.size(static_cast<int32>(bytesA.size()));
  // An empty vector may have a null data pointer, which must not reach memcpy.
  if (!bytesA.empty()) memcpy(outA.arrPtrE, bytesA.data(), bytesA.size());
}

// A declared length the array type can hold.
int32 checkedLength(uint32 lengthA, int64 boundA, const char* signatureA, const char* textA) {
  // The first test keeps the cast below from turning negative; the second applies the caller's
  // bound before anything of that size is allocated.
  if (lengthA > static_cast<uint32>(INT32_MAX) || static_cast<int64>(lengthA) > boundA) {
    fail(signatureA, textA);
  }
  return static_cast<int32>(lengthA);
}

}  // namespace

void vpi_rlEncode(const ebs_ByteArr& inA, ebs_ByteArr& outA) {
  const uint8* in = inA.arrPtrE;
  const int32 n = inA.size();
  ebs_IntArr counts;
  counts.size(256);
  counts.fill(0);
  for (int32 i = 0; i < n; ++i) ++counts[in[i]];
  // The rarest byte value becomes the escape, since each run of it costs three bytes even at
  // length 1.
  const uint8 escape = static_cast<uint8>(counts.minIndex());

  // Each run: its value and length (1..256).
  auto forEachRun = [&](auto emitA) {
    // Runs stop at 256 so that length - 1 fits a byte; 300 equal bytes become runs of 256 and 44.
    for (int32 i = 0; i < n;) {
      int32 run = 1;
      while (i + run < n && run < 256 && in[i + run] == in[i]) ++run;
      emitA(in[i], run);
      i += run;
    }
  };
  // Nine fixed bytes: four for the length, one for the escape and four for the sum. The size rule
  // in this pass must match the one in the writing pass.
  int64 expected = 9;
  forEachRun(
      [&](uint8 valueA, int32 runA) { expected += (runA <= 2 && valueA != escape) ? runA : 3; });

  std::vector<uint8> out;
  out.reserve(static_cast<size_t>(expected));
  put32(out, static_cast<uint32>(n));
  out.push_back(escape);
  forEachRun([&](uint8 valueA, int32 runA) {
    // Short runs are cheaper as plain bytes, but the escape value itself must be wrapped or the
    // decoder would take it for a marker. With escape 0, the input 5 5 5 5 7 7 becomes 0 3 5 7 7.
    if (runA <= 2 && valueA != escape) {
      out.insert(out.end(), static_cast<size_t>(runA), valueA);
    } else {
      out.push_back(escape);
      out.push_back(static_cast<uint8>(runA - 1));
      out.push_back(valueA);
    }
  });
  put32(out, byteSum(in, n));
  if (static_cast<int64>(out.size()) != expected)
    fail(rlEncodeSig, "encoding error (size mismatch)");
  assign(outA, out);
}

void vpi_rlDecode(const ebs_ByteArr& inA, ebs_ByteArr& outA) {
  const uint8* in = inA.arrPtrE;
  const int64 length = inA.size();
  const char* const corrupt = "decoding error (input maybe corrupt)";
  // The length and the escape byte are read before any other size check.
  if (length < 5) fail(rlDecodeSig, corrupt);
  // Every item takes at least one byte and stands for at most 256.
  const int32 n =
      checkedLength(get32(in), 256 * std::max<int64>(length - 9, 0), rlDecodeSig, corrupt);
  const uint8 escape = in[4];
  std::vector<uint8> out;
  out.reserve(static_cast<size_t>(n));
  int64 pos = 5;
  while (static_cast<int64>(out.size()) < n) {
    if (pos >= length) fail(rlDecodeSig, corrupt);
    const uint8 byte = in[pos++];
    if (byte != escape) {
      out.push_back(byte);
      continue;
    }
    if (pos + 2 > length) fail(rlDecodeSig, corrupt);
    const int32 count = in[pos];
    const uint8 value = in[pos + 1];
    pos += 2;
    // The item stands for count + 1 bytes and may not run past n. With n = 6 and four bytes
    // decoded, count 1 fits and count 2 is refused.
    if (static_cast<int64>(out.size()) + count >= n) fail(rlDecodeSig, corrupt);
    out.insert(out.end(), static_cast<size_t>(count + 1), value);
  }
  // The size test comes first so that get32() stays inside the input.
  if (pos + 4 > length || get32(in + pos) != byteSum(out.data(), n)) {
    fail(rlDecodeSig, "checksum error");
  }
  assign(outA, out);
}

ebs_ByteArr vpi_rlEncode(const ebs_ByteArr& inA) {
  ebs_ByteArr out;
  vpi_rlEncode(inA, out);
  return out;
}

ebs_ByteArr vpi_rlDecode(const ebs_ByteArr& inA) {
  ebs_ByteArr out;
  vpi_rlDecode(inA, out);
  return out;
}

void vpi_huffmanEncode(const ebs_ByteArr& inA, ebs_ByteArr& outA) {
  const uint8* in = inA.arrPtrE;
  const int32 n = inA.size();
  std::vector<uint8> out;
  put32(out, static_cast<uint32>(n));
  if (n == 0) return assign(outA, out);

  ebs_IntArr counts, values, leafOf;
  counts.size(256);
  counts.fill(0);
  for (int32 i = 0; i < n; ++i) ++counts[in[i]];
  values.size(256);
  leafOf.size(256);
  int32 m = 0;
  for (int32 v = 0; v < 256; ++v) {
    if (counts[v] == 0) continue;
    values[m] = v;
    leafOf[v] = m++;
  }
  // Stored as m - 1 because m can be 256. The values are numbered without gaps in increasing
  // order.
  out.push_back(static_cast<uint8>(m - 1));
  if (m == 1) {
    out.push_back(static_cast<uint8>(values[0]));
    return assign(outA, out);
  }

  // Nodes 0 .. m - 1 are the leaves, m .. 2m - 2 the joins in build order.
  const int32 nodes = 2 * m - 1;
  // Marks nodes that are already joined. A live node in the search weighs less than n, so no real
  // weight equals it.
  constexpr int32 dead = 0x7FFFFFFF;
  std::vector<int32> weight(nodes), parent(nodes, -1);
  std::vector<uint8> branch(nodes, 0);
  std::vector<int32> table(2 * (m - 1));
  std::vector<bool> leafFlag(2 * (m - 1), false);
  for (int32 i = 0; i < m; ++i) weight[i] = counts[values[i]];
  for (int32 i = m; i < nodes; ++i) {
    int32 first = -1, second = -1;
    for (int32 j = 0; j < i; ++j) {
      if (weight[j] == dead) continue;
      // A new smallest node pushes the former one to second place. Ties keep the lower index, so
      // the tree is the same for the same counts.
      if (first < 0 || weight[j] < weight[first]) {
        second = first;
        first = j;
      } else if (second < 0 || weight[j] < weight[second]) {
        second = j;
      }
    }
    // At every join at least two live nodes are left.
    if (first < 0 || second < 0) break;
    // Numbers the joins backwards, which puts the root, built last, at table node 0 where the
    // decoder starts. With weights 5, 1, 2, the join of 1 and 2 is table node 1 and the join with
    // 5 is node 0.
    const int32 tableNode = nodes - 1 - i;
    const int32 children[2] = {first, second};
    for (int b = 0; b < 2; ++b) {
      const int32 child = children[b];
      parent[child] = i;
      branch[child] = static_cast<uint8>(b);
      const bool leaf = child < m;
      table[2 * tableNode + b] = leaf ? values[child] : nodes - 1 - child;
      leafFlag[2 * tableNode + b] = leaf;
    }
    weight[i] = weight[first] + weight[second];
    weight[first] = weight[second] = dead;
  }
  for (const int32 entry : table) out.push_back(static_cast<uint8>(entry));
  for (size_t i = 0; i < leafFlag.size(); i += 8) {
    uint8 flags = 0;
    // The flag tells a byte value from a node number, as both are stored as plain bytes. Entry i
    // uses bit i % 8.
    for (size_t b = 0; b < 8 && i + b < leafFlag.size(); ++b) flags |= leafFlag[i + b] << b;
    out.push_back(flags);
  }

  // The header takes at most 5 + 510 + 64 bytes, and the codes are not longer on the whole than
  // plain bytes, so the limit leaves room.
  const size_t capacity = static_cast<size_t>(n) + 1024;
  std::vector<uint8> path(static_cast<size_t>(m));
  uint8 pending = 0;
  int bits = 0;
  auto emitByte = [&](uint8 byteA) {
    if (out.size() >= capacity) fail(huffmanEncodeSig, "encoding error");
    out.push_back(byteA);
  };
  for (int32 i = 0; i < n; ++i) {
    int32 depth = 0;
    // Climbing from the leaf yields the branches in reverse, so they are stacked in path and sent
    // from the root down.
    for (int32 node = leafOf[in[i]]; parent[node] >= 0; node = parent[node]) {
      path[static_cast<size_t>(depth++)] = branch[node];
    }
    while (depth > 0) {
      pending |= static_cast<uint8>(path[static_cast<size_t>(--depth)] << bits);
      if (++bits == 8) {
        emitByte(pending);
        pending = 0;
        bits = 0;
      }
    }
  }
  // The unused high bits of the last byte stay zero.
  if (bits > 0) emitByte(pending);
  put32(out, byteSum(in, n));
  assign(outA, out);
}

void vpi_huffmanDecode(const ebs_ByteArr& inA, ebs_ByteArr& outA) {
  const uint8* in = inA.arrPtrE;
  const int64 length = inA.size();
  // The encoder writes an empty input as its four-byte length alone; any
  // other input shorter than six bytes is no stream.
  if (length != 4 && length < 6) fail(huffmanDecodeSig, "invalid header");
  const uint32 declared = get32(in);
  if (declared == 0) return outA.size(0);
  if (length < 6) fail(huffmanDecodeSig, "invalid header");
  // Computed as int, so a stored 255 gives 256.
  const int32 m = in[4] + 1;
  if (m == 1) {
    const int32 n =
        checkedLength(declared, vpi_huffmanSingleValueLimit, huffmanDecodeSig, "invalid header");
    // Read before outA is resized, which matters when both arguments are the same array.
    const uint8 value = in[5];
    outA.size(n);
    outA.fill(value);
    return;
  }
  const int64 entries = 2 * (m - 1);
  if (length < 5 + entries) fail(huffmanDecodeSig, "invalid header");
  const uint8* table = in + 5;
  // Rounded up to whole bytes: m = 3 gives 4 entries, 1 flag byte and codes from byte 10.
  const int64 flagBytes = (entries + 7) / 8;
  const int64 codeStart = 5 + entries + flagBytes;
  if (codeStart > length) fail(huffmanDecodeSig, "parse error");
  const uint8* flags = in + 5 + entries;
  // Each code is at least one bit long.
  const int32 n =
      checkedLength(declared, 8 * (length - codeStart), huffmanDecodeSig, "parse error");

  std::vector<uint8> out(static_cast<size_t>(n));
  int64 pos = codeStart;
  int bit = 0;
  for (int32 i = 0; i < n; ++i) {
    int64 node = 0;
    for (;;) {
      // Checked for each bit. Since each step down the tree uses one, a table whose nodes form a
      // loop still ends here.
      if (pos >= length) fail(huffmanDecodeSig, "parse error");
      const int64 entry = 2 * node + ((in[pos] >> bit) & 1);
      if (++bit == 8) {
        bit = 0;
        ++pos;
      }
      if ((flags[entry / 8] >> (entry % 8)) & 1) {
        out[static_cast<size_t>(i)] = table[entry];
        break;
      }
      node = table[entry];
      // A node number outside the table cannot come from the encoder.
      if (2 * node >= entries) fail(huffmanDecodeSig, "parse error");
    }
  }
  // Skips the rest of a partly used byte; when bit is 0, pos has already moved on.
  if (bit > 0) ++pos;
  if (pos + 4 > length || get32(in + pos) != byteSum(out.data(), n)) {
    fail(huffmanDecodeSig, "checksum error");
  }
  assign(outA, out);
}
