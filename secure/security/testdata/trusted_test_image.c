/* A small trusted test image: its entry adds values reached through
   pointers in data, so that the link leaves relative relocations. */
static int counter = 5;
static int *const counter_at = &counter;
static const char *const names[] = {"first", "second"};

__attribute__((section(".text.image_entry"))) int image_entry(int a, int b) {
  *counter_at += a;
  return *counter_at + names[b & 1][0];
}
