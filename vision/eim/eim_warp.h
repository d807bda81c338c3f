#ifndef VISION_EIM_EIM_WARP_H_
#define VISION_EIM_EIM_WARP_H_

// Affine warps of byte images for patches cut out of camera images. altA
// maps source (input) coordinates to destination coordinates; pixel (x, y)
// sits at the point (x, y). The fixed-point warps sample the source at the
// inverse transform in 16.16 arithmetic, after averaging the reachable
// source area down by 2^k so that the shorter source step per destination
// pixel does not exceed scaleThresholdA (0 turns that off). Positions are
// accumulated in 64 bits and every sample outside the source repeats its
// edge, so no warp reads outside its source, however far the transform
// sends it. bufA is scratch space that callers who warp repeatedly keep.

#include "vision/ebs/ebs_arrays.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_uv_byte_image.h"

// Bilinear. Sources and destinations are at most 32768 pixels in each
// direction; a singular transform or an empty source gives zeros.
void eim_filterWarpInterpolation(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                                 const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                                 ebs_ByteArr& bufA, float scaleThresholdA);
// The nearest pixel, rounding half up.
void eim_filterWarpPixelReplication(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                                    ebs_ByteArr& bufA, float scaleThresholdA);
// Interpolation when interpolateA, else pixel replication.
void eim_filterWarp(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA, ebs_ByteArr& bufA,
                    bool interpolateA, float scaleThresholdA);
void eim_filterWarp(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA, bool interpolateA,
                    float scaleThresholdA);

// The bilinear warp of chrominance planes, u and v each sampled as a byte
// plane is; an empty source or a singular transform gives (0, 0). Pixel
// replication is not provided for them.
void eim_filterWarpInterpolation(eim_UVByteImage& dstImageA, const eim_UVByteImage& srcImageA,
                                 const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                                 ebs_ByteArr& bufA, float scaleThresholdA);
void eim_filterWarp(eim_UVByteImage& dstImageA, const eim_UVByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA, ebs_ByteArr& bufA,
                    bool interpolateA, float scaleThresholdA);
void eim_filterWarp(eim_UVByteImage& dstImageA, const eim_UVByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA, bool interpolateA,
                    float scaleThresholdA);

#endif  // VISION_EIM_EIM_WARP_H_
