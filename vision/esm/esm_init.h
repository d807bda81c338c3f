#ifndef VISION_ESM_ESM_INIT_H_
#define VISION_ESM_ESM_INIT_H_

// One-shot initialisation of the stream layer: the error module, then the
// standard streams.
void esm_init();

#endif  // VISION_ESM_ESM_INIT_H_
