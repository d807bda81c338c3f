#ifndef VISION_VFV_VFV_GABOR_H_
#define VISION_VFV_VFV_GABOR_H_

// vfv_Gabor, the lookup tables of the fixed-point Gabor response shared by
// the Gabor feature-vector creators: a sine table of one period (256
// entries, scaled by 1024) and a Gaussian table (1024 entries over
// t = -4 .. 4 in steps of 1/128, scaled by 1024), plus two work rows.
//
// The response is evaluated on a disc around a point of a byte image with
// integer sums only; its tables, its rounding and its disc test fix the
// result to the bit, because templates computed here are compared with
// templates stored earlier.
//
// Threads: every response writes the work rows, so one tables object serves
// one thread at a time.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_value_types.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_fixed_vec.h"

class vfv_Gabor : public ebs_Object {
 public:
  vfv_Gabor() = default;
  vfv_Gabor(const vfv_Gabor& gaborA) : ert_RefCounter(), ebs_Object(gaborA) {}
  // Copies nothing: the tables are rebuilt on use.
  vfv_Gabor& operator=(const vfv_Gabor&) { return *this; }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  // Version 100, no fields: the tables are never stored.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Drops the tables; the next init builds them again.
  void free() override;

  // Fills the tables unless they are filled already.
  void init();

  // The complex response at pA (pixel coordinates) of the kernel with wave
  // vector kA (radians per pixel), envelope width sigmaA (in wavelengths)
  // and window logA = ln(precision): s times the sum over the disc where the
  // envelope exceeds 1 / precision of (I - disc mean) exp(-s d^2 / 2)
  // exp(-i k.d), s = |k|^2 / sigma^2, d the offset of a pixel centre from
  // pA. A zero wave vector or sigma, or a disc outside the image, gives 0.
  // Needs init.
  ebs_Complex response(const eim_ByteImage& imageA, const ets_Float2DVec& pA,
                       const ets_Float2DVec& kA, float sigmaA, float logA) const;

  ebs_ShortArr sinTableE;
  ebs_ShortArr gaussTableE;
  // Work rows: the Gaussian weight of each column and row of the window.
  mutable ebs_ShortArr colWeightE;
  mutable ebs_ShortArr rowWeightE;
  bool readyE = false;
};

#endif  // VISION_VFV_VFV_GABOR_H_
