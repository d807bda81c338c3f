#ifndef VISION_ESM_ESM_INIT_H_
#define VISION_ESM_ESM_INIT_H_

// One-shot initialisation of the stream layer: the error module first, then
// the layer's own process-wide set-up.
void esm_init();

#endif  // VISION_ESM_ESM_INIT_H_
