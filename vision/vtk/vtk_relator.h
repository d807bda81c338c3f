#ifndef VISION_VTK_VTK_RELATOR_H_
#define VISION_VTK_VTK_RELATOR_H_

// vtk_Relator reads one template relator (an evc_Relator) from a model held
// in memory. Relators of two retired model classes are refused after
// loading, with an ert_Error that tells which relator replaces them.

#include "vision/ert/ert_types.h"

class evc_Relator;

class vtk_Relator {
 public:
  vtk_Relator();
  vtk_Relator(const vtk_Relator& relatorA);
  virtual ~vtk_Relator();

  void read(void* bufferPtrA, uint32 bufferSizeA);
  // A deep copy of relatorA's relator.
  vtk_Relator& operator=(const vtk_Relator& relatorA);

  // The loaded relator, or null.
  const evc_Relator* relator() const;

 private:
  struct Record;
  Record* recordPtrE;
};

#endif  // VISION_VTK_VTK_RELATOR_H_
