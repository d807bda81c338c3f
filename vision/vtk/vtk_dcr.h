#ifndef VISION_VTK_VTK_DCR_H_
#define VISION_VTK_VTK_DCR_H_

// vtk_DCR, the data carrier of the public interface: it takes a packed grey
// or RGB buffer and hands out the results of the modules it passed through
// as plain numbers and byte buffers. It owns one epi_CommonDCR; copies and
// assignments share that carrier's object set.

#include "vision/ert/ert_types.h"

class epi_CommonDCR;
class vtk_Module;

enum vtk_ImageType : int32 {
  vtk_GRAY_BYTE = 1,  // one byte per pixel
  vtk_RGB_BYTE = 2,   // three bytes per pixel: R, G, B
};

class vtk_DCR {
 public:
  vtk_DCR();
  // Shares the object set of dcrA.
  explicit vtk_DCR(const epi_CommonDCR& dcrA);
  vtk_DCR(const vtk_DCR& dcrA);
  virtual ~vtk_DCR();

  virtual vtk_DCR& operator=(const vtk_DCR& dcrA);
  virtual vtk_DCR& operator=(const epi_CommonDCR& dcrA);

  // Removes the previous results, then stores the picture: the grey plane,
  // and for RGB input the full-resolution chroma plane too; approves the
  // carrier. The buffer is copied (rows without padding).
  void putImage(const void* bufferPtrA, uint32 widthA, uint32 heightA, vtk_ImageType typeA);

  bool approved() const;
  void approved(bool approvedA);
  float confidence() const;
  int32 trackID() const;
  float age() const;
  // The recognition template's size in bytes.
  uint32 templateSize() const;
  // Writes the template; returns the 32-bit words written.
  uint32 getTemplate(void* bufferPtrA, uint32 bufferSizeA) const;
  // The position of the toolkit graph's node nodeIdA; false when there is
  // no such node. Null pointers are skipped.
  bool getNodePosition(int32 nodeIdA, float* xPtrA, float* yPtrA, float* zPtrA) const;
  void boundingBox(float& xMinA, float& yMinA, float& xMaxA, float& yMaxA) const;
  // Tilt, pan and roll in degrees (Euler convention 1).
  bool getPoseAngles(float* tiltPtrA, float* panPtrA, float* rollPtrA) const;
  void acquisitionTime(double timeA);

  epi_CommonDCR& dcr() const { return *dcrPtrE; }

 private:
  epi_CommonDCR* dcrPtrE;
};

// Runs in() of moduleA with dcrA.
const vtk_Module& operator>>(const vtk_DCR& dcrA, const vtk_Module& moduleA);

#endif  // VISION_VTK_VTK_DCR_H_
