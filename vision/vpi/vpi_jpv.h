#ifndef VISION_VPI_VPI_JPV_H_
#define VISION_VPI_VPI_JPV_H_

// The Jpv block codec, the library's own lossy coder of grey images and of
// the two channels of chrominance images: an integer 8 x 8 DCT, a quantiser
// whose step grows linearly with frequency (coarser outside a central
// ellipse), DC prediction from the left and upper blocks, a compact byte
// record per block and one Huffman pass over the whole stream.
//
// One implementation serves two pairs of classes that differ only in names
// and class numbers: vpi_JpvParam / vpi_Jpv here and the twins of the
// pre-template library, which derive from vpi_JpvParamBase and instantiate
// vpi_JpvBase with their own parameter class.

#include "vision/ebs/ebs_arrays.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_uv_byte_image.h"

// 8-point and 8 x 8 integer transforms; the 8 x 8 forms take row-major
// pixel blocks and give coefficient 8u + v (u horizontal frequency).
void vpi_fdct8(const int32* inA, int32* outA);
void vpi_idct8(const int32* inA, int32* outA);
void vpi_fdct8x8(const int32* inA, int32* outA);
void vpi_idct8x8(const int32* inA, int32* outA);

// Scan position p holds coefficient vpi_zigZag[p].
extern const int32 vpi_zigZag[64];

// A 32-bit value stored as the four bytes of value + 0x80808080, least
// significant first, strideA bytes apart.
void vpi_storeInt32(int32 valueA, uint8* posA, int32 strideA);
int32 vpi_loadInt32(const uint8* posA, int32 strideA);

// The quantisation parameters with their record; the leaf classes give the
// class identity.
class vpi_JpvParamBase : public ebs_Object {
 public:
  // Copies the fields when objectA is kind of this class.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // A class test, not a comparison of values.
  bool operator==(const ebs_Object& objectA) const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Refuses an out down exp outside 0 .. 15 and a radius outside 0 .. 10000.
  esm_InStream& read(esm_InStream& inA) override;

  // Both resize tableA to 64 entries.
  void stepTable(ebs_IntArr& tableA) const;
  void reciprocalTable(ebs_IntArr& tableA) const;
  // Throws unless radius and out down exp lie in the ranges read accepts.
  void checkRanges(const char* signatureA) const;

  float floorE = 10.0f;
  float factorE = 7.0f;
  float baseE = 40.0f;
  int32 radiusE = 100;
  int32 outDownExpE = 0;

 protected:
  void copyFields(const vpi_JpvParamBase& paramA);
};

class vpi_JpvParam : public vpi_JpvParamBase {
 public:
  vpi_JpvParam() = default;
  vpi_JpvParam(const vpi_JpvParam& paramA) : ert_RefCounter(), vpi_JpvParamBase() {
    copyFields(paramA);
  }
  using vpi_JpvParamBase::operator=;
  vpi_JpvParam& operator=(const vpi_JpvParam& paramA) {
    copyFields(paramA);
    return *this;
  }
  const ebs_ClassId& classId() const override;
};

// The codec's work storage and algorithms, shared by both codec classes.
// One object serves one call at a time.
class vpi_JpvCodec {
 public:
  void encode(const vpi_JpvParamBase& paramA, const eim_ByteImage& imageA, ebs_ByteArr& outA);
  void decode(const vpi_JpvParamBase& paramA, const ebs_ByteArr& inA, eim_ByteImage& imageA);
  void encode(const vpi_JpvParamBase& paramA, const eim_UVByteImage& imageA, ebs_ByteArr& outA);
  void decode(const vpi_JpvParamBase& paramA, const ebs_ByteArr& inA, eim_UVByteImage& imageA);

  // The raw grey stream: W, H and the block records.
  void encodeRaw(const vpi_JpvParamBase& paramA, const eim_ByteImage& imageA, ebs_ByteArr& outA);
  // Decodes lengthA bytes at inA; damaged records throw.
  void decodeRaw(const vpi_JpvParamBase& paramA, const uint8* inA, int64 lengthA,
                 eim_ByteImage& imageA);

  // The codec class whose operations the messages name.
  const char* classNameE = "vpi_Jpv";

 private:
  ebs_String signature(const char* operationA) const;
  int32 encodeBlock(int32 predictionA, int32 shiftA, const uint8* pixelsA, int32 bxA, int32 byA,
                    int32 widthA, int32 heightA, ebs_ByteArr& recordA);
  int32 decodeBlock(int32 predictionA, int32 shiftA, const uint8* recordA, uint8* pixelsA,
                    int32 bxA, int32 byA, int32 widthA, int32 heightA);

  ebs_IntArr stepE, reciprocalE;
  int32 valuesE[64] = {};
  int32 coeffsE[64] = {};
  ebs_ByteArr workE;
  ert_TmplArr<ebs_ByteArr> blocksE;
};

// The codec object: the parameters (its only persistent state) and the
// work storage.
template <class Param>
class vpi_JpvBase : public ebs_Object {
 public:
  vpi_JpvBase() = default;
  explicit vpi_JpvBase(const Param& paramA) { param = paramA; }
  vpi_JpvBase(const vpi_JpvBase& jpvA) : ert_RefCounter(), ebs_Object() { param = jpvA.param; }

  ebs_Object& operator=(const ebs_Object& objectA) override {
    param = ebs_convertible<vpi_JpvBase>(objectA, classId(), true).param;
    return *this;
  }
  bool operator==(const ebs_Object& objectA) const override { return objectA.isKindOf(classId()); }
  esm_OutStream& write(esm_OutStream& outA) const override {
    ebs_Object::write(outA);
    ebs_Version(100).write(outA);
    const bool ascii = outA.ioTypeE == esm_IO_ASCII;
    if (ascii) outA.write("param = ");
    param.write(outA);
    if (ascii) outA.put('\n');
    return outA;
  }
  esm_InStream& read(esm_InStream& inA) override {
    ebs_Object::read(inA);
    ebs_Version stored;
    stored.read(inA);
    ebs_Version(100).checkNewer(stored, classId());
    if (inA.ioTypeE == esm_IO_ASCII) inA.read("param =");
    param.read(inA);
    return inA;
  }

  void encode(const eim_ByteImage& imageA, ebs_ByteArr& outA) {
    codecE.classNameE = classId().name;
    codecE.encode(param, imageA, outA);
  }
  void decode(const ebs_ByteArr& inA, eim_ByteImage& imageA) {
    codecE.classNameE = classId().name;
    codecE.decode(param, inA, imageA);
  }
  void encode(const eim_UVByteImage& imageA, ebs_ByteArr& outA) {
    codecE.classNameE = classId().name;
    codecE.encode(param, imageA, outA);
  }
  void decode(const ebs_ByteArr& inA, eim_UVByteImage& imageA) {
    codecE.classNameE = classId().name;
    codecE.decode(param, inA, imageA);
  }

  Param param;

 protected:
  void copyParam(const vpi_JpvBase& jpvA) { param = jpvA.param; }

 private:
  vpi_JpvCodec codecE;
};

class vpi_Jpv : public vpi_JpvBase<vpi_JpvParam> {
 public:
  vpi_Jpv() = default;
  explicit vpi_Jpv(const vpi_JpvParam& paramA) : vpi_JpvBase(paramA) {}
  vpi_Jpv(const vpi_Jpv& jpvA) : ert_RefCounter(), vpi_JpvBase(jpvA) {}
  using vpi_JpvBase::operator=;
  vpi_Jpv& operator=(const vpi_Jpv& jpvA) {
    copyParam(jpvA);
    return *this;
  }
  const ebs_ClassId& classId() const override;
};

#endif  // VISION_VPI_VPI_JPV_H_
