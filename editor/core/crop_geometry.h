// Geometry of the crop frame: the picture turned by quarter turns
// (rotateAngle) and straightened by a small angle (straightenAngle), enlarged
// about its centre just enough to show no empty corner, with the crop given
// in normalised coordinates of that view. Angles are radians; everything is
// single precision unless a function says otherwise.
#ifndef EDITOR_CORE_CROP_GEOMETRY_H_
#define EDITOR_CORE_CROP_GEOMETRY_H_

#include <array>
#include <optional>
#include <vector>

struct CropPoint {
  float x;
  float y;
};

// A crop rectangle: left, top, right, bottom.
struct CropRect {
  float left;
  float top;
  float right;
  float bottom;
};

// True when the angle is an odd number of quarter turns: trunc(angle / (pi/2)
// + 0.5) in double precision, with bit 1 cleared, equals 1. Negative angles
// never count as swapping.
bool RotationSwapsSides(float angle);

// The point turned by |angle| about (cx, cy).
CropPoint RotatePoint(float x, float y, float angle, float cx, float cy);

// The factor by which a width x height picture turned by |angle| must be
// enlarged so that its frame shows no empty corner; 1 at angle 0, symmetric
// in width and height.
float ComputeRotationZoomFactor(float width, float height, float angle);

// Maps a crop in normalised view coordinates to normalised coordinates of the
// stored (unturned) picture of image_width x image_height: the bounding box
// of the first and third corner after undoing the zoom and the quarter turns.
void ConvertViewCropToImageCrop(float* left, float* top, float* right, float* bottom,
                                float view_left, float view_top, float view_right,
                                float view_bottom, float straighten_angle, float rotation_angle,
                                float image_width, float image_height);

// The inverse mapping: a crop of the stored picture to view coordinates.
void ConvertImageCropToViewCrop(float* left, float* top, float* right, float* bottom,
                                float image_left, float image_top, float image_right,
                                float image_bottom, float straighten_angle, float rotation_angle,
                                float image_width, float image_height);

// p0 + (p1 - p0) * s.
CropPoint LerpPoint(CropPoint p0, CropPoint p1, float s);

// (left, top), (right, top), (right, bottom), (left, bottom): clockwise on
// the screen with y pointing down.
std::array<CropPoint, 4> RectCorners(float left, float top, float right, float bottom);

// The intersection of the line through p1 and p2 with the line through p3
// and p4; none when they are parallel.
std::optional<CropPoint> LineIntersection(CropPoint p1, CropPoint p2, CropPoint p3, CropPoint p4);

// Whether a and b both lie strictly within a relative |tolerance| of their
// mean (ApproximatelyEqual for a tolerance of about 0).
bool WithinRelativeTolerance(float a, float b, float tolerance);

// |rect| resized about its centre to the aspect width * k / height =
// target_ratio, keeping width * height * k.
CropRect ResizeRectToAspectRatio(const CropRect& rect, float k, float target_ratio);

// Limits the move of the points |from| to |to| so that all travel the same
// fraction of their way and stop at the first edge of |polygon| (corners in
// RectCorners order) that any of them would cross; when a point still ends
// outside, |to| becomes |fallback|. from, fallback and to have one size.
void ConstrainMoveToPolygon(const std::vector<CropPoint>& polygon,
                            const std::vector<CropPoint>& from,
                            const std::vector<CropPoint>& fallback, std::vector<CropPoint>* to);

// The four targets pulled toward |centre| by one common fraction until they
// fit inside the four-corner |polygon|.
std::array<CropPoint, 4> ShrinkTowardCentre(CropPoint centre,
                                            const std::array<CropPoint, 4>& targets,
                                            const std::array<CropPoint, 4>& polygon);

// The view crop as a crop of the quarter-turned picture, without the
// straighten zoom.
CropRect GetUserFriendlyCropCoordinates(const CropRect& view_crop, float straighten_angle,
                                        float rotation_angle, float image_width,
                                        float image_height);

// Carries a view crop along when the straighten angle changes from
// |old_angle| to |new_angle|: its centre travels with the picture's content
// around the view centre, its size scales with the cover zoom, its sides
// stay axis-aligned.
void FollowCrop(float image_width, float image_height, CropRect* view_crop, float rotation_angle,
                float old_angle, float new_angle);

// Carries |crop| along with a straighten change and shrinks it, keeping its
// aspect ratio, until it lies inside the turned picture.
CropRect FitAndRotateRect(const CropRect& crop, float width, float height, float old_angle,
                          float new_angle);

// |crop| changed to the aspect |ratio| (or its inverse, chosen by |flag| and
// the picture's orientation); unchanged for a non-positive aspect or ratio.
CropRect ChangeToDesiredCropRect(bool flag, const CropRect& crop, float image_aspect,
                                 float rotation_angle, float straighten_angle, float ratio);

// Applies the drag of one edge from |previous| to |requested| with the
// aspect |ratio| kept, fitted into the straightened picture; |previous| when
// nothing or more than one edge moved or |previous| lacks the ratio.
CropRect ResizeCropRectWithForcedAspectRatio(float image_width, float image_height,
                                             const CropRect& previous, const CropRect& requested,
                                             float ratio, float rotation_angle,
                                             float straighten_angle);

#endif  // EDITOR_CORE_CROP_GEOMETRY_H_
