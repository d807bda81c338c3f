/* The loader marker every trusted image carries in its text. */
__attribute__((section(".text.loader_marker"), used, aligned(4)))
const char trusted_image_marker[] = "phone trusted image";
