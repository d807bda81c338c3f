#ifndef VISION_VBF_TESTING_VBF_TILE_REFERENCES_H_
#define VISION_VBF_TESTING_VBF_TILE_REFERENCES_H_

// Plain references of the tiled, reduced and compacted lookup members and
// of the voting template and probe features, written from their
// descriptions one pixel at a time (no word or lane tricks), and random
// filling of the tiled members for tests and benchmarks.

#include <random>

#include "vision/vbf/vbf_template_feature.h"
#include "vision/vbf/vbf_tiled_feature.h"

// Activity of a tiled, reduced or compacted member counted pixel by pixel.
float vbf_naiveTileActivity(const vbf_TileFeature& featureA, const uint32* bitPatchA);

// Activity of a cover, full or loose feature counted pixel by pixel.
float vbf_naiveTemplateActivity(const vbf_Feature& featureA, const uint32* bitPatchA);

// Fills the member's data for a patch of widthA x heightA with random
// words, tile thresholds 0 .. 7 and random offsets; the factor becomes
// factorA.
void vbf_randomTile(vbf_TileFeature& featureA, int32 widthA, int32 heightA, float factorA,
                    std::mt19937& rngA);

#endif  // VISION_VBF_TESTING_VBF_TILE_REFERENCES_H_
