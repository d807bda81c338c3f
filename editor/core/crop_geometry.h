// Geometry of the crop frame: the picture turned by quarter turns
// (rotateAngle) and straightened by a small angle (straightenAngle), enlarged
// about its centre just enough to show no empty corner, with the crop given
// in normalised coordinates of that view. Angles are radians; everything is
// single precision unless a function says otherwise.
#ifndef EDITOR_CORE_CROP_GEOMETRY_H_
#define EDITOR_CORE_CROP_GEOMETRY_H_

struct CropPoint {
  float x;
  float y;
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

#endif  // EDITOR_CORE_CROP_GEOMETRY_H_
