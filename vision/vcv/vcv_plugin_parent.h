#ifndef VISION_VCV_VCV_PLUGIN_PARENT_H_
#define VISION_VCV_VCV_PLUGIN_PARENT_H_

/* The C interface between the plug-ins and the outside implementation that
 * embeds them (their parent). The converter plug-in hands each face to the
 * parent and collects the template bodies it makes; the relator plug-in
 * hands it pairs of template bodies to compare. Every callback receives the
 * parent's own context pointer first. The carrier and the byte array stay
 * opaque to C; the accessors below read a face and fill a body. */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
class epi_CommonDCR;
class ebs_ByteArr;
extern "C" {
#else
typedef struct epi_CommonDCR epi_CommonDCR;
typedef struct ebs_ByteArr ebs_ByteArr;
#endif

/* Receives one face: the carrier holds the face image (epi_MAIN_BYTE_IMAGE)
 * and its landmark graph; it is valid during the call only. */
typedef void (*vcv_InputCallback)(void* parentA, epi_CommonDCR* carrierA);
/* Delivers the template of the oldest face not yet collected: its id into
 * *idA, its body into dataA; returns the template's score. */
typedef float (*vcv_CueCallback)(void* parentA, int32_t* idA, ebs_ByteArr* dataA);
/* The similarity of two template bodies of template id idA. */
typedef float (*vcv_SimCallback)(void* parentA, uint32_t idA, const void* body1A, int32_t size1A,
                                 const void* body2A, int32_t size2A);
/* The answer to the relator's capability query. */
typedef bool (*vcv_CapabilityCallback)(void* parentA);

/* The pixels of the carrier's face image (one byte a pixel, row-major),
 * its width and height; null and 0 x 0 when the carrier holds none. */
const uint8_t* vcv_carrierByteImage(const epi_CommonDCR* carrierA, int32_t* widthA,
                                    int32_t* heightA);
/* The number of nodes of the carrier's landmark graph, 0 without one; the
 * x, y and z of node indexA into xyzA when it exists. */
int32_t vcv_carrierGraphNode(const epi_CommonDCR* carrierA, int32_t indexA, float xyzA[3]);
/* Replaces the bytes of dataA by sizeA bytes from bytesA. */
void vcv_setBytes(ebs_ByteArr* dataA, const void* bytesA, int32_t sizeA);

#ifdef __cplusplus
}
#endif

#endif /* VISION_VCV_VCV_PLUGIN_PARENT_H_ */
