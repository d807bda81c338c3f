#ifndef VISION_VPI_VPI_PRE_IMAGE_H_
#define VISION_VPI_VPI_PRE_IMAGE_H_

// The Jpv pre-images: a picture kept as a Jpv luminance stream and, for
// colour pictures, a chrominance stream (optionally shrunk), restored on
// request; their creator, and the self test of a pre-image creator. The
// binary record of a pre-image carries its payload's byte sum, checked
// before any field is parsed.

#include <vector>

#include "vision/ebs/ebs_carriers.h"
#include "vision/eim/eim_pre_image.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vpi/vpi_jpv.h"

// The contrast factor of the central ellipse of radiusA percent of the half
// image size: the pixels' standard deviation over refContrastA; 1 when
// refContrastA is not positive.
float vpi_contrastFactor(const eim_ByteImage& imageA, int32 radiusA, float refContrastA);

// A chrominance plane stored at uvScaleA of widthA x heightA, warped back to
// that size; the scale lies in (0, 1), or is any other positive finite
// value when enlargedA (the pre-templates keep scales above 1). A stored size
// that does not fit the scale throws, naming signatureA.
void vpi_expandUV(const eim_UVByteImage& storedA, float uvScaleA, int32 widthA, int32 heightA,
                  const char* signatureA, eim_UVByteImage& imageA, bool enlargedA = false);

// The binary records of stored pictures: int32 payload length, the payload,
// uint32 byte sum of the payload. Reading tests the sum before the payload is
// parsed and throws "checksum test failed" naming signatureA.
void vpi_writeSummedPayload(esm_OutStream& outA, esm_OutMemStream& payloadA);
std::vector<uint8> vpi_readSummedPayload(esm_InStream& inA, const char* signatureA);

// A stored picture's fields as writeFieldsA writes them: as they stand in a
// text record, as a summed payload in a binary one.
template <class WriteFn>
void vpi_writeSummedFields(esm_OutStream& outA, WriteFn writeFieldsA) {
  if (outA.ioTypeE == esm_IO_ASCII) {
    writeFieldsA(outA);
    return;
  }
  esm_OutMemStream payload(esm_IO_BINARY);
  writeFieldsA(payload);
  vpi_writeSummedPayload(outA, payload);
}

// Reads what vpi_writeSummedFields wrote with readFieldsA; a binary payload
// whose sum fails throws naming signatureA before any field is parsed.
template <class ReadFn>
void vpi_readSummedFields(esm_InStream& inA, const char* signatureA, ReadFn readFieldsA) {
  if (inA.ioTypeE == esm_IO_ASCII) {
    readFieldsA(inA);
    return;
  }
  const std::vector<uint8> payload = vpi_readSummedPayload(inA, signatureA);
  esm_InMemStream in(payload.data(), static_cast<int64>(payload.size()), esm_IO_BINARY);
  readFieldsA(in);
}

class vpi_JpvPreImage : public eim_PreImage {
 public:
  vpi_JpvPreImage() = default;
  vpi_JpvPreImage(const vpi_JpvPreImage& preImageA);
  ~vpi_JpvPreImage() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  eim_PreImage& operator=(const eim_PreImage& preImageA) override;
  virtual vpi_JpvPreImage& operator=(const vpi_JpvPreImage& preImageA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }
  bool hasByteImage() const override { return true; }
  void getByteImage(eim_ByteImage& imageA) const override;
  bool hasUVByteImage() const override { return uvDataE.size() > 0; }
  // A shrunk chrominance must have the size the creator gave it.
  void getUVByteImage(eim_UVByteImage& imageA) const override;
  virtual bool hasBinarySize() const { return true; }
  virtual int32 binarySize() const { return binarySizeE; }

  // binarySize becomes the length of the binary record written with 0 there.
  void updateBinarySize();

  int32 widthE = 0;
  int32 heightE = 0;
  int32 binarySizeE = 0;
  ebs_ByteArr yDataE;
  ebs_ByteArr uvDataE;
  float uvScaleE = 1.0f;
  vpi_JpvParam yParamE;
  vpi_JpvParam uvParamE;

 private:
  void writeFields(esm_OutStream& outA) const;
  void readFields(esm_InStream& inA);
};

class vpi_JpvPreImageCreator : public eim_PreImageCreator {
 public:
  vpi_JpvPreImageCreator() = default;
  vpi_JpvPreImageCreator(const vpi_JpvPreImageCreator& creatorA);
  ~vpi_JpvPreImageCreator() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  eim_PreImageCreator& operator=(const eim_PreImageCreator& creatorA) override;
  // Copies the settings, not the work image.
  virtual vpi_JpvPreImageCreator& operator=(const vpi_JpvPreImageCreator& creatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  const ebs_ClassId& preImageClassId() const override;
  using eim_PreImageCreator::createPreImage;
  // Grey, segmented and RGB images; one call at a time per creator.
  void createPreImage(const eim_Image& imageA, eim_PreImage& preImageA) const override;
  void createPreImage(const char* fileNameA, eim_PreImage& preImageA) const override;

  bool allowColorE = true;
  float uvScaleE = 1.0f;
  vpi_JpvParam yParamE;
  vpi_JpvParam uvParamE;
  float yRefContrastE = -1.0f;

 private:
  mutable eim_UVByteImage uvWorkE;
};

class vpi_PreImageTest : public ebs_Test {
 public:
  vpi_PreImageTest() = default;
  vpi_PreImageTest(const vpi_PreImageTest& testA);
  ~vpi_PreImageTest() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ebs_Test::operator=;
  virtual vpi_PreImageTest& operator=(const vpi_PreImageTest& testA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Compresses and restores a colour test picture and the sizes 0 .. 3 x
  // 0 .. 3; throws when the creator is missing, the picture deviates or a
  // size is lost.
  void run() const override;

  ebs_ObjectRef preImageCreatorE;
};

#endif  // VISION_VPI_VPI_PRE_IMAGE_H_
