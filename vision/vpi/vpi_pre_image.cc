/*
 * Compresses pictures into Jpv streams, restores them and stores them as records. The creator
 * picks the planes from the image type, adapts the luminance settings to the picture's contrast,
 * shrinks the chrominance if asked, and fills the pre-image's public fields. The pre-image keeps
 * the settings that were really used, because decoding depends on them. Its binary record wraps
 * the fields in a payload with length and byte sum, while a text record holds them plainly. The
 * self test sends pictures through whatever creator it is given.
 */
#include "vision/vpi/vpi_pre_image.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "vision/eim/eim_library.h"
#include "vision/eim/eim_warp.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vpi/vpi_library.h"

namespace {

constexpr int32 recordVersion = 100;
constexpr float warpScaleThreshold = 3.0f;

// These slots line up with vpi_factoryTable, where the same three classes have the ids 0x42D005,
// 0x42D006 and 0x42D007. Moving a class in the table means changing its index here.
const ebs_ClassId& preImageCid() { return vpi_classIdArr[5]; }
const ebs_ClassId& creatorCid() { return vpi_classIdArr[6]; }
const ebs_ClassId& testCid() { return vpi_classIdArr[7]; }
const ebs_ClassId& eimCreatorCid() { return eim_classIdArr[32]; }

// Wraps modulo 2^32 and gives 0 for no bytes. Writer and reader share it, so changing it makes
// stored binary pre-images unreadable.
uint32 byteSum(const uint8* bytesA, int64 countA) {
  uint32 sum = 0;
  for (int64 i = 0; i < countA; ++i) sum += bytesA[i];
  return sum;
}

ets_Float2DAlt uniformScale(float scaleA) {
  ets_Float2DAlt alt;
  alt.setScale(ets_Float2DVec(0, 0), scaleA);
  return alt;
}

// Has to run right after the base class part is read and before the fields, because that is where
// the write methods put the version.
void readVersion(esm_InStream& inA, const ebs_ClassId& cidA) {
  ebs_Version stored;
  stored.read(inA);
  ebs_Version(recordVersion).checkNewer(stored, cidA);
}

}  // namespace

// Works in doubled coordinates, 2x - w and 2y - h, so the centre needs no fractions. With half the
// counted pixels at 100 and half at 200 the mean is 150, the mean square 25000 and the variance
// 2500; a reference of 25 then gives 50 / 25 = 2.
float vpi_contrastFactor(const eim_ByteImage& imageA, int32 radiusA, float refContrastA) {
  // Written as a negation so that NaN also ends here.
  if (!(refContrastA > 0)) return 1.0f;
  const int64 w = imageA.width(), h = imageA.height();
  // Width over height with 8 fractional bits: 640 x 480 gives 163840 / 480 = 341. An image without
  // rows skips the division.
  const int64 aspect = h > 0 ? (w << 8) / h : 0;
  // The squared half axis, (radius * width / 100)^2. Radius 50 and width 100 give 2500, so the
  // centre row counts x from 26 to 74. A radius of 10000 with a very wide image passes 64 bits,
  // hence the 128-bit type.
  const __int128 limit0 = ((static_cast<__int128>(radiusA) * radiusA * w) / 10000) * w;
  int64 n = 0, sum = 0, squares = 0;
  for (int64 y = 0; y < h; ++y) {
    // Stretches the vertical distance to the width's scale, which turns the ellipse into a circle;
    // adding 128 rounds the shift. For 640 x 480 the top row gives -639, close to the horizontal
    // -640.
    const __int128 dy = (static_cast<__int128>(2 * y - h) * aspect + 128) >> 8;
    const __int128 limit = limit0 - dy * dy;
    const uint8* row = imageA.pixels() + y * w;
    for (int64 x = 0; x < w; ++x) {
      const __int128 dx = 2 * x - w;
      // In rows beyond the ellipse the limit is zero or negative, so this skips every pixel.
      if (dx * dx >= limit) continue;
      ++n;
      sum += row[x];
      squares += static_cast<int64>(row[x]) * row[x];
    }
  }
  float mean = 0, meanSquare = 0;
  // With no pixel inside the ellipse both means stay 0 and so does the result.
  if (n > 0) {
    mean = static_cast<float>(sum) / static_cast<float>(n);
    meanSquare = static_cast<float>(squares) / static_cast<float>(n);
  }
  // The mean square minus the squared mean, rounded once. Rounding can still push a flat picture
  // slightly below zero, which the square root would turn into NaN.
  const float variance = std::max(fmaf(-mean, mean, meanSquare), 0.0f);
  return static_cast<float>(std::sqrt(static_cast<double>(variance)) / refContrastA);
}

// The size test repeats the creator's rounding exactly: width 5 at scale 0.5 is 2.5, which lrintf
// takes to 2 in the default rounding mode. Changing the formula in one place would reject valid
// records. A NaN scale fails the first comparison and throws as well.
void vpi_expandUV(const eim_UVByteImage& storedA, float uvScaleA, int32 widthA, int32 heightA,
                  const char* signatureA, eim_UVByteImage& imageA, bool enlargedA) {
  // The creator scaled the chrominance to these sizes; anything else (or a
  // scale outside the creator's range) is a damaged record whose width and
  // height would otherwise size the restored plane freely.
  if (!(uvScaleA > 0.0f && (uvScaleA < 1.0f || (enlargedA && std::isfinite(uvScaleA)))) ||
      storedA.width() != lrintf(static_cast<float>(widthA) * uvScaleA) ||
      storedA.height() != lrintf(static_cast<float>(heightA) * uvScaleA)) {
    throw ert_Error("%s:\nchrominance size does not match the pre image size", signatureA);
  }
  // The target size is passed separately because the inverse scale can't recover it: a stored
  // width of 2 at scale 0.5 would give 4, not 5.
  eim_filterWarp(imageA, storedA, uniformScale(1.0f / uvScaleA), widthA, heightA, true,
                 warpScaleThreshold);
}

// The length goes out as int32, so the payload must stay below 2^31 bytes.
void vpi_writeSummedPayload(esm_OutStream& outA, esm_OutMemStream& payloadA) {
  outA.write(static_cast<int32>(payloadA.size()));
  outA._write(payloadA.data(), payloadA.size());
  outA.write(byteSum(payloadA.data(), payloadA.size()));
}

std::vector<uint8> vpi_readSummedPayload(esm_InStream& inA, const char* signatureA) {
  const int32 length = ebs_readCount(inA, 1, signatureA);
  std::vector<uint8> payload(static_cast<size_t>(length));
  // A short read is reported before the sum, which could not be read from its proper place anyway.
  if (inA.readBlock(payload.data(), length) != length) {
    inA.parseError("%s:\ncould not read binary value", signatureA);
  }
  uint32 checksum = 0;
  inA.read(checksum);
  if (checksum != byteSum(payload.data(), length)) {
    throw ert_Error("%s:\nchecksum test failed", signatureA);
  }
  return payload;
}

// ---------------------------------------------------------------- vpi_JpvPreImage

vpi_JpvPreImage::vpi_JpvPreImage(const vpi_JpvPreImage& preImageA)
    : ert_RefCounter(), eim_PreImage(preImageA) {
  *this = preImageA;
}

const ebs_ClassId& vpi_JpvPreImage::classId() const { return preImageCid(); }

ebs_Object& vpi_JpvPreImage::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpi_JpvPreImage>(objectA, preImageCid(), true);
}

// The cast picks the overload that checks the class. Without it the assignment would select this
// same operator and recurse without end.
eim_PreImage& vpi_JpvPreImage::operator=(const eim_PreImage& preImageA) {
  *this = static_cast<const ebs_Object&>(preImageA);
  return *this;
}

vpi_JpvPreImage& vpi_JpvPreImage::operator=(const vpi_JpvPreImage& preImageA) {
  if (&preImageA == this) return *this;
  widthE = preImageA.widthE;
  heightE = preImageA.heightE;
  binarySizeE = preImageA.binarySizeE;
  yDataE = preImageA.yDataE;
  uvDataE = preImageA.uvDataE;
  uvScaleE = preImageA.uvScaleE;
  yParamE = preImageA.yParamE;
  uvParamE = preImageA.uvParamE;
  return *this;
}

// yParamE already includes the contrast factor, so the decoder works with the same settings as the
// encoder did.
void vpi_JpvPreImage::getByteImage(eim_ByteImage& imageA) const {
  vpi_Jpv jpv(yParamE);
  jpv.decode(yDataE, imageA);
}

void vpi_JpvPreImage::getUVByteImage(eim_UVByteImage& imageA) const {
  vpi_Jpv jpv(uvParamE);
  // The exact comparison works because the creator stores 1.0f for full-size chrominance. Any
  // other value goes through the size check in vpi_expandUV.
  if (uvScaleE == 1.0f) return jpv.decode(uvDataE, imageA);
  eim_UVByteImage stored;
  jpv.decode(uvDataE, stored);
  vpi_expandUV(stored, uvScaleE, widthE, heightE,
               "void vpi_JpvPreImage::getUVByteImage( eim_UVByteImage& imageA ) const", imageA);
}

// A binary record has no tags, so the order of the writes alone tells the fields apart; readFields
// must follow it step by step.
void vpi_JpvPreImage::writeFields(esm_OutStream& outA) const {
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("width =       ");
  outA.write(widthE);
  if (ascii) outA.write("\nheight =      ");
  outA.write(heightE);
  if (ascii) outA.write("\nbinary size = ");
  outA.write(binarySizeE);
  if (ascii) outA.write("\ny data =      ");
  yDataE.write(outA);
  if (ascii) outA.write("\nuv data =     ");
  uvDataE.write(outA);
  if (ascii) outA.write("\nuv scale =    ");
  outA.write(uvScaleE);
  if (ascii) outA.write("\ny param =     ");
  yParamE.write(outA);
  if (ascii) outA.write("\nuv param =    ");
  uvParamE.write(outA);
  if (ascii) outA.put('\n');
}

void vpi_JpvPreImage::readFields(esm_InStream& inA) {
  const bool ascii = inA.ioTypeE == esm_IO_ASCII;
  if (ascii) inA.read("width =");
  inA.read(widthE);
  if (ascii) inA.read("height =");
  inA.read(heightE);
  if (ascii) inA.read("binary size =");
  inA.read(binarySizeE);
  if (ascii) inA.read("y data =");
  yDataE.read(inA);
  if (ascii) inA.read("uv data =");
  uvDataE.read(inA);
  if (ascii) inA.read("uv scale =");
  inA.read(uvScaleE);
  if (ascii) inA.read("y param =");
  yParamE.read(inA);
  if (ascii) inA.read("uv param =");
  uvParamE.read(inA);
}

esm_OutStream& vpi_JpvPreImage::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(recordVersion).write(outA);
  // The version stands in front of the payload, so a reader can judge it before touching the
  // length, the fields or the sum.
  vpi_writeSummedFields(outA, [this](esm_OutStream& fieldsA) { writeFields(fieldsA); });
  return outA;
}

esm_InStream& vpi_JpvPreImage::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpi_JpvPreImage>(*this, [&]() -> esm_InStream& {
    const char* const signature = "esm_InStream& vpi_JpvPreImage::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    readVersion(inA, classId());
    vpi_readSummedFields(inA, signature, [this](esm_InStream& fieldsA) { readFields(fieldsA); });
    return inA;
  });
}

// Measures a trial record that includes the version, payload length and sum. An int32 takes four
// bytes in binary whatever its value, so filling in the size afterwards keeps the measured length
// right. Call it after the other fields are set.
void vpi_JpvPreImage::updateBinarySize() {
  binarySizeE = 0;
  esm_OutMemStream out(esm_IO_BINARY);
  write(out);
  binarySizeE = static_cast<int32>(out.size());
}

// ---------------------------------------------------------------- vpi_JpvPreImageCreator

vpi_JpvPreImageCreator::vpi_JpvPreImageCreator(const vpi_JpvPreImageCreator& creatorA)
    : ert_RefCounter(), eim_PreImageCreator(creatorA) {
  *this = creatorA;
}

const ebs_ClassId& vpi_JpvPreImageCreator::classId() const { return creatorCid(); }
const ebs_ClassId& vpi_JpvPreImageCreator::preImageClassId() const { return preImageCid(); }

ebs_Object& vpi_JpvPreImageCreator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpi_JpvPreImageCreator>(objectA, creatorCid(), true);
}

eim_PreImageCreator& vpi_JpvPreImageCreator::operator=(const eim_PreImageCreator& creatorA) {
  *this = static_cast<const ebs_Object&>(creatorA);
  return *this;
}

vpi_JpvPreImageCreator& vpi_JpvPreImageCreator::operator=(const vpi_JpvPreImageCreator& creatorA) {
  allowColorE = creatorA.allowColorE;
  uvScaleE = creatorA.uvScaleE;
  yParamE = creatorA.yParamE;
  uvParamE = creatorA.uvParamE;
  yRefContrastE = creatorA.yRefContrastE;
  return *this;
}

void vpi_JpvPreImageCreator::createPreImage(const eim_Image& imageA,
                                            eim_PreImage& preImageA) const {
  const char* const signature =
      "void vpi_JpvPreImageCreator::createPreImage( const eim_Image& imageA, eim_PreImage& "
      "preImageA ) const";
  auto* target = dynamic_cast<vpi_JpvPreImage*>(&preImageA);
  if (target == nullptr || !preImageA.isKindOf(preImageCid())) {
    throw ert_Error("%s:\nincorrect preImageA (%s)", signature, preImageA.classId().name);
  }
  // uv stays null for grey pictures and when colour is switched off; further down, null means that
  // no chrominance is stored.
  const eim_ByteImage* y = nullptr;
  const eim_UVByteImage* uv = nullptr;
  if (const auto* grey = dynamic_cast<const eim_ByteImage*>(&imageA)) {
    y = grey;
  } else if (const auto* segm = dynamic_cast<const eim_SegmLCByteImage*>(&imageA)) {
    y = &segm->yImage();
    if (allowColorE) {
      uv = &segm->uvImage();
      // The pre-image has one width and height for both planes and no field for an offset, so
      // planes that don't coincide can't be represented.
      if (uv->width() != y->width() || uv->height() != y->height()) {
        throw ert_Error("%s:\nLuminance and crominance images differ in size.", signature);
      }
      if (segm->uvOffsetX() != 0 || segm->uvOffsetY() != 0) {
        throw ert_Error("%s:\nOffset between luminance and crominance image.", signature);
      }
    }
  } else if (dynamic_cast<const eim_RGBByteImage*>(&imageA) != nullptr) {
    // The converted picture re-enters this method and takes the segmented branch, so the recursion
    // is one level deep.
    const eim_SegmLCByteImage segm(imageA);
    return createPreImage(segm, preImageA);
  } else {
    throw ert_Error("%s:\nunsupported imageA (%s)", signature, imageA.classId().name);
  }

  // Only the factor and the base follow the contrast; the floor stays as set. A result of 2
  // doubles both, and a reference contrast that isn't positive leaves them unchanged.
  const float g = vpi_contrastFactor(*y, yParamE.radiusE, yRefContrastE);
  vpi_JpvParam effective = yParamE;
  effective.factorE *= g;
  effective.baseE *= g;
  vpi_Jpv(effective).encode(*y, target->yDataE);
  if (uv != nullptr) {
    if (uvScaleE < 1.0f) {
      // Shrinks into the creator's shared work image, so two calls running on one creator would
      // overwrite each other's chrominance. The rounded sizes are the ones vpi_expandUV demands on
      // the way back.
      eim_filterWarp(uvWorkE, *uv, uniformScale(uvScaleE),
                     static_cast<int32>(lrintf(static_cast<float>(uv->width()) * uvScaleE)),
                     static_cast<int32>(lrintf(static_cast<float>(uv->height()) * uvScaleE)), true,
                     warpScaleThreshold);
      uv = &uvWorkE;
    }
    vpi_Jpv(uvParamE).encode(*uv, target->uvDataE);
  } else {
    // Clears what an earlier use of the target may have left; hasUVByteImage goes by this size.
    target->uvDataE.size(0);
  }
  target->widthE = y->width();
  target->heightE = y->height();
  // A scale above 1 did not enlarge the plane, so 1 is recorded: 1.5 becomes 1.0 and decoding
  // skips the warp.
  target->uvScaleE = uvScaleE > 1.0f ? 1.0f : uvScaleE;
  target->yParamE = effective;
  target->uvParamE = uvParamE;
  // Comes last because it measures the record with all the other fields in place.
  target->updateBinarySize();
}

void vpi_JpvPreImageCreator::createPreImage(const char* fileNameA, eim_PreImage& preImageA) const {
  eim_SegmLCByteImage image;
  image.readFile(fileNameA);
  createPreImage(image, preImageA);
}

// The settings are written directly in both formats, without the summed payload of the pre-image.
// read must keep the same order.
esm_OutStream& vpi_JpvPreImageCreator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(recordVersion).write(outA);
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("allow color =  ");
  outA.write(allowColorE);
  if (ascii) outA.write("\nuv scale = ");
  outA.write(uvScaleE);
  if (ascii) outA.write("\ny param =  ");
  yParamE.write(outA);
  if (ascii) outA.write("\nuv param = ");
  uvParamE.write(outA);
  if (ascii) outA.write("\ny ref contrast = ");
  outA.write(yRefContrastE);
  if (ascii) outA.put('\n');
  return outA;
}

esm_InStream& vpi_JpvPreImageCreator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpi_JpvPreImageCreator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readVersion(inA, classId());
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("allow color =");
    inA.read(allowColorE);
    if (ascii) inA.read("uv scale =");
    inA.read(uvScaleE);
    if (ascii) inA.read("y param =");
    yParamE.read(inA);
    if (ascii) inA.read("uv param =");
    uvParamE.read(inA);
    if (ascii) inA.read("y ref contrast =");
    inA.read(yRefContrastE);
    return inA;
  });
}

// ---------------------------------------------------------------- vpi_PreImageTest

namespace {

// The sine plus 1 lies in 0 .. 2, so the result lies in 0 .. 240 and fits a byte; nA = 0 gives
// 120.
uint8 testValue(int64 nA) {
  const double d = static_cast<double>(static_cast<float>(nA)) * 0.001;
  return static_cast<uint8>(static_cast<float>(std::sin(d) + 1.0) * 120.0f);
}

}  // namespace

vpi_PreImageTest::vpi_PreImageTest(const vpi_PreImageTest& testA)
    : ert_RefCounter(), ebs_Test(testA), preImageCreatorE(testA.preImageCreatorE) {}

const ebs_ClassId& vpi_PreImageTest::classId() const { return testCid(); }

ebs_Object& vpi_PreImageTest::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpi_PreImageTest>(objectA, testCid(), true);
}

vpi_PreImageTest& vpi_PreImageTest::operator=(const vpi_PreImageTest& testA) {
  preImageCreatorE = testA.preImageCreatorE;
  return *this;
}

esm_OutStream& vpi_PreImageTest::write(esm_OutStream& outA) const {
  ebs_Test::write(outA);
  ebs_Version(recordVersion).write(outA);
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("pre image creator = ");
  preImageCreatorE.write(outA);
  if (ascii) outA.put('\n');
  return outA;
}

esm_InStream& vpi_PreImageTest::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpi_PreImageTest>(*this, [&]() -> esm_InStream& {
    ebs_Test::read(inA);
    readVersion(inA, classId());
    if (inA.ioTypeE == esm_IO_ASCII) inA.read("pre image creator =");
    preImageCreatorE.read(inA);
    return inA;
  });
}

namespace {

// Whether an image of w x h pixels comes back from its pre-image at that
// size. Kept opaque to interprocedural analysis: given the loop's small
// constant sizes, gcc warns about the pixel array's construction for sizes
// it cannot have.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((noipa))
#else
__attribute__((noinline))
#endif
bool keepsSize(const eim_PreImageCreator& creatorA, int32 wA,
                                         int32 hA) {
  eim_RGBByteImage image;
  image.size(wA, hA);
  eim_RGBByteImage restored;
  restored = creatorA.createPreImage(image).object(eim_classIdArr[31]);
  return restored.width() == wA && restored.height() == hA;
}

}  // namespace

void vpi_PreImageTest::run() const {
  const char* const signature = "void vpi_PreImageTest::run() const";
  eim_RGBByteImage image;
  image.size(300, 256);
  for (int32 y = 0; y < 256; ++y) {
    for (int32 x = 0; x < 300; ++x) {
      // Each channel follows a different product, so mixed-up channels show as a deviation. The
      // width of 300 is no multiple of 8 and leaves partial blocks at the right edge.
      image.pixel(x, y) =
          ebs_RGBByte(testValue(int64{x} * y), testValue(int64{y} * y), testValue(int64{x} * x));
    }
  }
  // The empty test comes first because the second condition dereferences the pointer.
  if (preImageCreatorE.isEmpty() || !preImageCreatorE.objectPtr->isKindOf(eimCreatorCid())) {
    throw ert_Error("%s:\nmissing or incorrect pre image creator", signature);
  }
  const auto& creator =
      dynamic_cast<const eim_PreImageCreator&>(preImageCreatorE.object(eimCreatorCid()));
  eim_RGBByteImage restored;
  restored = creator.createPreImage(image).object(eim_classIdArr[31]);
  double sum = 0;
  for (int32 i = 0; i < image.size(); ++i) {
    const ebs_RGBByte a = image.pixels()[i];
    // A restored picture with too few pixels is compared against default pixels instead of being
    // read past its end; the size test after the loop then rejects it.
    const ebs_RGBByte b = i < restored.size() ? restored.pixels()[i] : ebs_RGBByte();
    const float dr = float(a.rE) - float(b.rE), dg = float(a.gE) - float(b.gE),
                db = float(a.bE) - float(b.bE);
    sum += dr * dr + dg * dg + db * db;
  }
  // The root mean square error over all three channels may reach 20 grey levels; only more than
  // that fails.
  if (restored.width() != image.width() || restored.height() != image.height() ||
      std::sqrt(sum / (3.0 * image.size())) > 20.0) {
    throw ert_Error("%s:\nimages deviate significantly", signature);
  }
  for (int32 k = 0; k < 16; ++k) {
    // The low two bits of k give the width and the next two the height: k = 6 is 2 x 1. k = 1 is 1
    // x 0, so a width must survive even without pixels.
    if (!keepsSize(creator, k & 3, (k >> 2) & 3)) throw ert_Error("%s:\nsize mismatch", signature);
  }
}
