/* The loader marker every trusted image ends its text with: its 15
   characters and the zero are the last 16 bytes of the first executable
   segment. The default marker places the image in the protected pool;
   TRUSTED_IMAGE_GENERAL_POOL selects the general part of the region. */
#ifdef TRUSTED_IMAGE_GENERAL_POOL
#define TRUSTED_IMAGE_MARKER "vx7 wide image!"
#else
#define TRUSTED_IMAGE_MARKER "vx7 pool image!"
#endif
__attribute__((section(".loader_marker"), used, aligned(16)))
const char trusted_image_marker[16] = TRUSTED_IMAGE_MARKER;
