// The byte coders, the Jpv image streams and the binary pre-image records of
// the pre-image library decoded from memory; the first byte picks the
// decoder. Arrays and images that decode are encoded and decoded again and
// must come back unchanged; pre-images are restored into every image class.
#include <stddef.h>
#include <stdint.h>

#include <cstring>

#include "fuzz/common/fuzz_fail.h"
#include "vision/ert/ert_error.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vpi/vpi_coders.h"
#include "vision/vpi/vpi_jpv.h"
#include "vision/vpi/vpi_library.h"
#include "vision/vpi/vpi_pre_image.h"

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

// A pre-image record (binary) restored into every image class it serves.
void PreImage(const uint8_t* dataA, size_t sizeA) {
  vpi_JpvPreImage preImage;
  try {
    esm_InMemStream in(dataA, static_cast<int64>(sizeA), esm_IO_BINARY);
    preImage.read(in);
  } catch (const ert_Error&) {
    return;
  }
  eim_ByteImage grey;
  eim_UVByteImage uv;
  eim_SegmLCByteImage segm;
  eim_RGBByteImage rgb;
  for (eim_Image* image : {static_cast<eim_Image*>(&grey), static_cast<eim_Image*>(&uv),
                           static_cast<eim_Image*>(&segm), static_cast<eim_Image*>(&rgb)}) {
    try {
      preImage.getImage(*image);
    } catch (const ert_Error&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vpi_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ebs_ByteArr in;
  in.size(static_cast<int32>(size - 1));
  if (size > 1) memcpy(in.arrPtrE, data + 1, size - 1);
  switch (data[0] % 5) {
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
    case 4:
      PreImage(data + 1, size - 1);
      break;
  }
  return 0;
}
