// The byte coders and the Jpv image streams of the pre-image library decoded
// from memory; the first byte picks the decoder. What decodes is encoded and
// decoded again, and must come back unchanged.
#include <stddef.h>
#include <stdint.h>

#include <cstring>

#include "fuzz/common/fuzz_fail.h"
#include "vision/ert/ert_error.h"
#include "vision/vpi/vpi_coders.h"
#include "vision/vpi/vpi_jpv.h"

namespace {

bool Same(const ebs_ByteArr& aA, const ebs_ByteArr& bA) {
  return aA.size() == bA.size() &&
         (aA.size() == 0 || memcmp(aA.arrPtrE, bA.arrPtrE, static_cast<size_t>(aA.size())) == 0);
}

void Coder(bool runLengthA, const ebs_ByteArr& inA) {
  ebs_ByteArr data;
  try {
    if (runLengthA) {
      vpi_rlDecode(inA, data);
    } else {
      vpi_huffmanDecode(inA, data);
    }
  } catch (const ert_Error&) {
    return;
  }
  ebs_ByteArr coded, again;
  try {
    if (runLengthA) {
      vpi_rlEncode(data, coded);
      vpi_rlDecode(coded, again);
    } else {
      vpi_huffmanEncode(data, coded);
      vpi_huffmanDecode(coded, again);
    }
  } catch (const ert_Error& error) {
    fuzz_fail("a decoded array does not code again: %s", error.text);
  }
  if (!Same(data, again)) fuzz_fail("a decoded array does not come back the same");
}

// A decoded image codes again and keeps its size.
template <class Image>
void Jpv(const ebs_ByteArr& inA) {
  vpi_Jpv jpv;
  Image image;
  try {
    jpv.decode(inA, image);
  } catch (const ert_Error&) {
    return;
  }
  ebs_ByteArr coded;
  Image again;
  try {
    jpv.encode(image, coded);
    jpv.decode(coded, again);
  } catch (const ert_Error& error) {
    fuzz_fail("a decoded image does not code again: %s", error.text);
  }
  if (again.width() != image.width() || again.height() != image.height()) {
    fuzz_fail("a decoded image changes its size");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ebs_ByteArr in;
  in.size(static_cast<int32>(size - 1));
  if (size > 1) memcpy(in.arrPtrE, data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      Coder(true, in);
      break;
    case 1:
      Coder(false, in);
      break;
    case 2:
      Jpv<eim_ByteImage>(in);
      break;
    case 3:
      Jpv<eim_UVByteImage>(in);
      break;
  }
  return 0;
}
