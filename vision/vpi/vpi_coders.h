#ifndef VISION_VPI_VPI_CODERS_H_
#define VISION_VPI_VPI_CODERS_H_

// The two lossless byte coders of the library: a run-length coder with an
// escape byte (the landmark graphs of stored face crops) and a static Huffman
// coder (the last stage of every Jpv image stream). Both streams carry the
// decoded length and a byte-sum checksum, checked when decoding. Every
// failure is an ert_Error; decoders refuse damaged streams without reading
// outside them and without allocating more than the stream can encode.
// The input may be the output array itself.

#include "vision/ebs/ebs_arrays.h"

void vpi_rlEncode(const ebs_ByteArr& inA, ebs_ByteArr& outA);
void vpi_rlDecode(const ebs_ByteArr& inA, ebs_ByteArr& outA);
ebs_ByteArr vpi_rlEncode(const ebs_ByteArr& inA);
ebs_ByteArr vpi_rlDecode(const ebs_ByteArr& inA);

void vpi_huffmanEncode(const ebs_ByteArr& inA, ebs_ByteArr& outA);
void vpi_huffmanDecode(const ebs_ByteArr& inA, ebs_ByteArr& outA);

// The largest length a Huffman stream of one distinct value may declare:
// such a stream has no code bytes that would bound it.
constexpr int64 vpi_huffmanSingleValueLimit = int64{1} << 24;

#endif  // VISION_VPI_VPI_CODERS_H_
