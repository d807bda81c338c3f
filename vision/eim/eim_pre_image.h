#ifndef VISION_EIM_EIM_PRE_IMAGE_H_
#define VISION_EIM_EIM_PRE_IMAGE_H_

// eim_PreImage, the abstract compact stored form of a picture that restores
// itself on request as a grey, chrominance, segmented or RGB image, and
// eim_PreImageCreator, the abstract factory that turns images into
// pre-images. Neither has fields or a record part of its own.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/eim/eim_uv_byte_image.h"

class eim_PreImage : public ebs_Object {
 public:
  eim_PreImage() = default;
  eim_PreImage(const eim_PreImage&) : ert_RefCounter(), ebs_Object() {}
  ~eim_PreImage() override = default;

  // Any pre-image, through the typed assignment.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for every pre-image.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  // The base assigns nothing.
  virtual eim_PreImage& operator=(const eim_PreImage& preImageA);
  virtual int32 width() const = 0;
  virtual int32 height() const = 0;
  virtual bool hasByteImage() const { return false; }
  // The base versions throw "Function is not available".
  virtual void getByteImage(eim_ByteImage& imageA) const;
  virtual bool hasUVByteImage() const { return false; }
  virtual void getUVByteImage(eim_UVByteImage& imageA) const;
  // Restore through getByteImage and getUVByteImage.
  virtual void getSegmLCByteImage(eim_SegmLCByteImage& imageA) const;
  virtual void getRGBByteImage(eim_RGBByteImage& imageA) const;
  // By the class of imageA: byte, segmented, chrominance or RGB.
  virtual void getImage(eim_Image& imageA) const;
};

class eim_PreImageCreator : public ebs_Object {
 public:
  eim_PreImageCreator() = default;
  eim_PreImageCreator(const eim_PreImageCreator&) : ert_RefCounter(), ebs_Object() {}
  ~eim_PreImageCreator() override = default;

  // Any creator, through the typed assignment.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual eim_PreImageCreator& operator=(const eim_PreImageCreator& creatorA);
  // The class of the pre-images this creator makes.
  virtual const ebs_ClassId& preImageClassId() const = 0;
  virtual void createPreImage(const eim_Image& imageA, eim_PreImage& preImageA) const = 0;
  // A new pre-image of preImageClassId, filled from imageA.
  virtual ebs_ObjectRef createPreImage(const eim_Image& imageA) const;
  // fileNameA is a name the program passes, not one read from a record.
  virtual void createPreImage(const char* fileNameA, eim_PreImage& preImageA) const = 0;
  virtual ebs_ObjectRef createPreImage(const char* fileNameA) const;
};

#endif  // VISION_EIM_EIM_PRE_IMAGE_H_
