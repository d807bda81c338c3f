/*
 * Plays the parent on both plug-in sides. Each face received appends one body to a fixed queue,
 * and each cue request takes the oldest from the front, so templates come back in the order the
 * faces arrived. Similarity calls do not touch the queue.
 */
#include "vision/vcv/testing/vcv_test_parent.h"

#include <string.h>

void vcv_initTestParent(vcv_TestParent* parentA, int32_t bodySizeA, int32_t templateIdA,
                        float scoreA) {
  /* Zeroing also leaves capable false until a test sets it. */
  memset(parentA, 0, sizeof(*parentA));
  parentA->bodySize = bodySizeA < VCV_TEST_PARENT_BODY ? bodySizeA : VCV_TEST_PARENT_BODY;
  parentA->templateId = templateIdA;
  parentA->score = scoreA;
}

void vcv_testParentInput(void* parentA, epi_CommonDCR* carrierA) {
  vcv_TestParent* parent = (vcv_TestParent*)parentA;
  int32_t width = 0;
  int32_t height = 0;
  const uint8_t* pixels = vcv_carrierByteImage(carrierA, &width, &height);
  parent->received += 1;
  parent->lastWidth = width;
  parent->lastHeight = height;
  parent->lastNodes = vcv_carrierGraphNode(carrierA, 0, parent->lastNode0);
  /* A full queue drops the body, but the face has already been counted and its size noted. */
  if (parent->queued == VCV_TEST_PARENT_FACES) return;
  uint8_t* body = parent->bodies[parent->queued++];
  for (int32_t i = 0; i < parent->bodySize; ++i) {
    /* A 4 x 4 image with bodySize 20 gives 16 pixels and four zeros. */
    body[i] = pixels != NULL && i < width * height ? pixels[i] : 0;
  }
}

float vcv_testParentCue(void* parentA, int32_t* idA, ebs_ByteArr* dataA) {
  vcv_TestParent* parent = (vcv_TestParent*)parentA;
  *idA = parent->templateId;
  if (parent->queued == 0) {
    vcv_setBytes(dataA, NULL, 0);
    return 0.0f;
  }
  vcv_setBytes(dataA, parent->bodies[0], parent->bodySize);
  parent->queued -= 1;
  /* The ranges overlap, hence memmove; queued is already lowered, so with three bodies two are
     moved. */
  memmove(parent->bodies[0], parent->bodies[1], (size_t)parent->queued * VCV_TEST_PARENT_BODY);
  parent->collected += 1;
  return parent->score;
}

float vcv_testParentSim(void* parentA, uint32_t idA, const void* body1A, int32_t size1A,
                        const void* body2A, int32_t size2A) {
  vcv_TestParent* parent = (vcv_TestParent*)parentA;
  const uint8_t* a = (const uint8_t*)body1A;
  const uint8_t* b = (const uint8_t*)body2A;
  const int32_t common = size1A < size2A ? size1A : size2A;
  const int32_t longer = size1A < size2A ? size2A : size1A;
  int32_t equal = 0;
  for (int32_t i = 0; i < common; ++i) equal += a[i] == b[i];
  parent->simCalls += 1;
  parent->lastId = idA;
  parent->lastSize1 = size1A;
  parent->lastSize2 = size2A;
  /* Four equal bytes in sizes 4 and 8 score 0.5; two empty bodies score 0. */
  return longer > 0 ? (float)equal / (float)longer : 0.0f;
}

bool vcv_testParentCapability(void* parentA) { return ((vcv_TestParent*)parentA)->capable; }
