#ifndef VISION_VCV_TESTING_VCV_TEST_PARENT_H_
#define VISION_VCV_TESTING_VCV_TEST_PARENT_H_

/* An outside implementation for the plug-in tests, written in C as an
 * embedding application would write one. As the converter plug-in's parent
 * it keeps a queue of the faces it received; the template body of a face is
 * its first pixels (row-major, 0 past the image), handed out oldest first
 * with the parent's template id and score. As the relator plug-in's parent
 * it scores two bodies by the share of equal bytes over the longer body and
 * notes what each call received. */

#include <stdbool.h>
#include <stdint.h>

#include "vision/vcv/vcv_plugin_parent.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VCV_TEST_PARENT_FACES 8
#define VCV_TEST_PARENT_BODY 64

typedef struct vcv_TestParent {
  int32_t bodySize; /* bytes of each body, at most VCV_TEST_PARENT_BODY */
  int32_t templateId;
  float score;
  bool capable; /* the capability query's answer */

  /* Converter side: faces received and collected, the latest face's size,
   * node count and first node, and the bodies not yet collected. */
  int32_t received;
  int32_t collected;
  int32_t lastWidth;
  int32_t lastHeight;
  int32_t lastNodes;
  float lastNode0[3];
  int32_t queued;
  uint8_t bodies[VCV_TEST_PARENT_FACES][VCV_TEST_PARENT_BODY];

  /* Relator side: the calls and what the latest one received. */
  int32_t simCalls;
  uint32_t lastId;
  int32_t lastSize1;
  int32_t lastSize2;
} vcv_TestParent;

void vcv_initTestParent(vcv_TestParent* parentA, int32_t bodySizeA, int32_t templateIdA,
                        float scoreA);
void vcv_testParentInput(void* parentA, epi_CommonDCR* carrierA);
float vcv_testParentCue(void* parentA, int32_t* idA, ebs_ByteArr* dataA);
float vcv_testParentSim(void* parentA, uint32_t idA, const void* body1A, int32_t size1A,
                        const void* body2A, int32_t size2A);
bool vcv_testParentCapability(void* parentA);

#ifdef __cplusplus
}
#endif

#endif /* VISION_VCV_TESTING_VCV_TEST_PARENT_H_ */
