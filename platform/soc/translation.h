// The stage-1 translation that address-translation instructions (AT S1E1R)
// see on the host. By default every address translates to itself; a test
// maps single virtual pages elsewhere or makes them fault.
#ifndef PLATFORM_SOC_TRANSLATION_H_
#define PLATFORM_SOC_TRANSLATION_H_

#include <stdint.h>

namespace soc {

// Maps the 4 KiB page holding va to the page holding pa.
void MapPage(uint64_t va, uint64_t pa);
// Makes the page holding va fault.
void UnmapPage(uint64_t va);
// Back to the identity translation.
void ResetTranslation();
// The PAR_EL1 value a read translation of va leaves (bit 0 set: fault).
uint64_t TranslateRead(uint64_t va);
// The bytes from the start of va's page over which TranslateRead stays
// linear (at least one page): a page mapped or unmapped on its own is one
// page; otherwise up to the next such page or the end of the arena, alias
// slot or identity stretch that holds va.
uint64_t TranslateExtent(uint64_t va);

}  // namespace soc

#endif  // PLATFORM_SOC_TRANSLATION_H_
