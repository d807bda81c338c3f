#ifndef VISION_VCL_VCL_ATTRIBUTES_H_
#define VISION_VCL_VCL_ATTRIBUTES_H_

// How the classifier and scorer modules read their input from the carrier
// that earlier modules of a chain filled: the face image with its landmark
// graph, and the scalar face attributes (head pose, eye distance, light,
// age and the scores earlier attribute modules published under
// epi_ATTRIBUTES), collected into one set keyed by attribute name whose
// values are ebs_FloatObj objects.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_string.h"
#include "vision/epi/epi_common_dcr.h"
#include "vision/ets/ets_vec.h"
#include "vision/vde/vde_pose.h"

// The image and graph of the face: the carrier's epi_MAIN_BYTE_IMAGE and
// epi_MAIN_SPATIAL_GRAPH themselves (shared, not copied) when it holds
// both, else restored from its epi_PRE_CUE. With colorImagePreferredA a
// colour image is handed out where the carrier has one: a segmented image
// sharing the byte image and epi_MAIN_UV_IMAGE, or the pre-cue's colour
// image. Throws when the carrier holds neither.
void vcl_getImageGraph(epi_CommonDCR& dcrA, ebs_ObjectPtr& imagePtrA, ebs_ObjectPtr& graphPtrA,
                       bool colorImagePreferredA);

// Empties outSetA and fills it with every attribute the carrier holds, in
// this order, a later entry replacing an earlier one of the same name:
// "tilt", "pan", "roll" from the face graph's principal matrix under
// conventionA, "eye-dist" (nodes 0 and 1 of the graph), "light-x",
// "light-y", "light-z", "light-a" from epi_LIGHT_INFO (a vector of at least
// four elements), "age" from epi_AGE, then deep copies of every entry of
// epi_ATTRIBUTES.
void vcl_getAllAttributes(const epi_CommonDCR& dcrA, ebs_ObjectSSet& outSetA,
                          vde_EulerConvention conventionA);

// One float per element of selectionA, in its order. An element is an
// ebs_ObjectSSet naming the attribute under "type"; a present attribute is
// passed through its optional "map" (an ets_ScalarOperator, or an
// ebs_StringObj holding a scalar-operator script); an absent one takes the
// element's "default" unmapped, and without a default is an error.
ets_FloatVec vcl_attrVec(const ebs_ObjectSSet& attrSetA, const ebs_ObjectCollection& selectionA);

// Makes the entry nameA of setA an ebs_FloatObj holding valueA.
void vcl_setAttribute(ebs_ObjectSSet& setA, const ebs_String& nameA, float valueA);

// Publishes valueA under nameA in the carrier's epi_ATTRIBUTES set, which
// is created when missing.
void vcl_setAttribute(epi_CommonDCR& dcrA, const ebs_String& nameA, float valueA);

#endif  // VISION_VCL_VCL_ATTRIBUTES_H_
