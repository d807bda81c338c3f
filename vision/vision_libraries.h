#ifndef VISION_VISION_LIBRARIES_H_
#define VISION_VISION_LIBRARIES_H_

// The initialisation entry of the whole vision library. Users run it once,
// on one thread, before they use vision classes. Registration happens here
// and not in static initialisers, so every library it names is linked in and
// registered, however the libraries are linked.
void vision_initAllLibraries();

#endif  // VISION_VISION_LIBRARIES_H_
