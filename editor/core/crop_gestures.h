// The crop tool's touch gestures: dragging an edge or a corner of the crop
// frame, moving the whole frame, pinching it and turning the straighten dial.
// Each gesture proposes a view crop (see crop_geometry.h); these functions
// make the proposal valid: at least 32 pixels of the displayed picture on
// each side, with the forced aspect ratio when there is one, optionally
// snapped to a square, and inside the straightened picture. A proposal that
// cannot be made valid gives back the previous crop.
//
// The work happens in a frame where the view crop's y is multiplied by the
// displayed height over the displayed width, so that distances are the same
// along both axes and one unit is the displayed width. Stateless; any thread.
#ifndef EDITOR_CORE_CROP_GESTURES_H_
#define EDITOR_CORE_CROP_GESTURES_H_

#include <array>

#include "editor/core/crop_geometry.h"

// Edge mask bits of a drag; all four together move the whole frame.
constexpr int kCropEdgeLeft = 1 << 0;
constexpr int kCropEdgeTop = 1 << 1;
constexpr int kCropEdgeRight = 1 << 2;
constexpr int kCropEdgeBottom = 1 << 3;
constexpr int kCropMoveWholeFrame = kCropEdgeLeft | kCropEdgeTop | kCropEdgeRight | kCropEdgeBottom;

// Fits the four crop |points| (RectCorners order) of a drag to |ratio|
// (width over height). |fixed_corners| has bit i set when corner i stays put
// and |fixed_corner_count| is the number of those bits. A corner drag keeps
// its fixed corner and no side below |min_side| where the ratio allows it.
// Any other drag is squared when |ratio| is 1 and |aspect_ratio_support| is
// off, keeping its fixed edge; with another ratio it is logged as forbidden
// and left alone. With |aspect_ratio_support| on only corner drags change.
void ApplyDragAspect(int fixed_corners, int fixed_corner_count, bool aspect_ratio_support,
                     std::array<CropPoint, 4>* points, float ratio, float min_side);

// Makes the proposed view |crop| of an edge, corner or whole-frame drag
// valid. |edge_mask| holds the dragged edges; |snap| snaps a nearly square
// drag to a square (within 7 % when |previous| is square, else 4 %, divided
// by |zoom_scale|); |forced_ratio| is width over height of the stored
// picture, 0 for none. The picture's outline is scaled by |bounds_scale|.
// A whole-frame move keeps the crop's size and only shifts it back inside.
// Without a picture (a side of 0) the result is |previous|.
void MagicMove(float image_width, float image_height, int edge_mask, bool snap,
               bool aspect_ratio_support, CropRect* crop, float rotation_angle,
               float straighten_angle, float zoom_scale, float bounds_scale, float forced_ratio,
               const CropRect& previous);

// Makes the proposed view |crop| of a pinch valid: grown to the minimum size
// about its centre with its aspect kept, shifted into the outline scaled by
// |bounds_scale|, and reached from |previous| as far as the outline allows.
// A flat or half inside-out proposal, or no picture, gives back |previous|.
void MagicPinch(float image_width, float image_height, CropRect* crop, float rotation_angle,
                float straighten_angle, float bounds_scale, const CropRect& previous);

// Refits the view |crop| when the straighten angle changes from |old_angle|
// to |new_angle|: it keeps its size and travels with the picture's content,
// then is pulled into the newly turned picture, never below the minimum
// size (with |forced_ratio|, 0 for none). Left unchanged, with an error
// logged, for a picture too small to straighten or when the minimum crop of
// the forced ratio does not fit; a crop without area is left unchanged too.
void MagicStraighten(float image_width, float image_height, CropRect* crop, float rotation_angle,
                     float old_angle, float new_angle, float forced_ratio);

#endif  // EDITOR_CORE_CROP_GESTURES_H_
