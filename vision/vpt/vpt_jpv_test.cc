// The codec twins of the face-crop library: the same streams and records as
// the picture library's codec, under this library's names.

#include "vision/vpt/vpt_jpv.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vpi/vpi_coders.h"
#include "vision/vpt/vpt_library.h"

namespace {

// Sets up the library's classes once for the suite; the last test makes objects from
// vpt_classIdArr.
class VptJpv : public testing::Test {
 protected:
  static void SetUpTestSuite() { vpt_init(); }
};

eim_ByteImage texture(int32 wA, int32 hA) {
  eim_ByteImage image;
  image.size(wA, hA);
  for (int32 y = 0; y < hA; ++y) {
    for (int32 x = 0; x < wA; ++x)
      image.pixel(x, y) = static_cast<uint8>((x * 37 + y * y * 11) % 256);
  }
  return image;
}

TEST_F(VptJpv, StreamsAndRecordsEqualThePictureLibrarysCodec) {
  vpi_JpvParam vpiParam;
  vpt_JpvParam vptParam;
  // The common base lets one loop give both parameter sets the same values; any difference between
  // them would make the streams incomparable.
  for (vpi_JpvParamBase* p :
       {static_cast<vpi_JpvParamBase*>(&vpiParam), static_cast<vpi_JpvParamBase*>(&vptParam)}) {
    p->floorE = 4.0f;
    p->factorE = 5.5f;
    p->radiusE = 30;
    p->outDownExpE = 1;
  }
  vpi_Jpv vpiCodec(vpiParam);
  vpt_Jpv vptCodec(vptParam);
  // Both sides are odd, so the codecs must also agree on a size that does not halve evenly.
  const eim_ByteImage grey = texture(37, 21);
  ebs_ByteArr a, b;
  vpiCodec.encode(grey, a);
  vptCodec.encode(grey, b);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::string(a.arrPtrE, a.arrPtrE + a.size()),
            std::string(b.arrPtrE, b.arrPtrE + b.size()));
  eim_ByteImage back, vpiBack;
  vptCodec.decode(b, back);
  vpiCodec.decode(a, vpiBack);
  ASSERT_EQ(back.width(), vpiBack.width());
  ASSERT_EQ(back.height(), vpiBack.height());
  EXPECT_EQ(std::string(back.pixels(), back.pixels() + back.size()),
            std::string(vpiBack.pixels(), vpiBack.pixels() + vpiBack.size()));
  // The records differ in the class names alone.
  for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    std::string vpiText = ebs_record(io, vpiCodec);
    const std::string vptText = ebs_record(io, vptCodec);
    for (const char* name : {"vpi_JpvParam", "vpi_Jpv"}) {
      // The names have equal length, so replacing three characters leaves the later positions
      // valid. The search goes on from at + 1 and ends because a replaced name no longer matches.
      for (size_t at = vpiText.find(name); at != std::string::npos; at = vpiText.find(name, at + 1))
        vpiText.replace(at, 3, "vpt");
    }
    // Binary records hold the class numbers, text records the names.
    if (io == esm_IO_ASCII) {
      EXPECT_EQ(vptText, vpiText);
    }
    // Both record forms are read back, which covers the binary one that the text comparison leaves
    // out.
    vpt_Jpv read;
    ebs_readRecord(io, vptText, read);
    EXPECT_EQ(read.param.radiusE, 30);
    EXPECT_EQ(read.param.outDownExpE, 1);
  }
}

TEST_F(VptJpv, MessagesNameTheTwinsAndTheFactoryMakesThem) {
  vpt_Jpv codec;
  eim_ByteImage image;
  ebs_ByteArr damaged;
  // A properly coded Huffman stream of just three bytes: the fault lies in what it holds, not in
  // its coding.
  vpi_huffmanEncode(
      [] {
        ebs_ByteArr raw;
        raw.size(3);
        return raw;
      }(),
      damaged);
  EXPECT_EQ(ebs_errorText([&] { codec.decode(damaged, image); }),
            "ert_Error void vpt_Jpv::decode( const ebs_ByteArr& inA, eim_ByteImage& imageA ):\n"
            "decoding error (input maybe corrupt)");
  std::string binary = ebs_record(esm_IO_BINARY, vpt_JpvParam());
  // The out down exponent is the record's last 4 bytes, so swapping the tail sets it to 16, one
  // above the highest allowed value.
  binary = binary.substr(0, binary.size() - 4) + le32(16);
  vpt_JpvParam param;
  EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, binary, param); }),
            "ert_Error esm_InStream& vpt_JpvParam::read( esm_InStream& inA ):\n"
            "out down exp = 16 is outside [ 0, 15 ]");
  // Equal streams do not make the classes interchangeable: the picture library's codec is refused.
  EXPECT_EQ(ebs_errorText([&] { codec = static_cast<const ebs_Object&>(vpi_Jpv()); }),
            "ert_Error ebs_Object& vpt_Jpv::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'vpi_Jpv&' into 'vpt_Jpv&'");
  // The low 12 bits of a class number are its position in vpt_classIdArr: 0x42B003 gives 3.
  for (const uint32 number : {0x42B003u, 0x42B004u}) {
    ebs_ObjectPtr made;
    made.create(vpt_classIdArr[number & 0xFFF]);
    EXPECT_EQ(made->classId().number, number);
  }
}

}  // namespace
