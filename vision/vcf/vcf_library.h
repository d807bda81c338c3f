#ifndef VISION_VCF_VCF_LIBRARY_H_
#define VISION_VCF_VCF_LIBRARY_H_

// Library 1063, "v_ChromeFeature", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

// The records, coordinate helpers, rectangle inside test and pose
// operations other libraries call directly.
#include "vision/vcf/vcf_records.h"
#include "vision/vcf/vcf_rect_feature.h"

constexpr ebs_LibType vcf_libType = 1063;
constexpr int32 vcf_classCount = 18;
extern ebs_ClassId vcf_classIdArr[vcf_classCount];

// The classes vcf_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vcf_factoryTable[];

ebs_Object* vcf_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vcf_register();

// Initialises the libraries vcf builds on, then registers vcf; later calls
// return at once.
void vcf_init();

#endif  // VISION_VCF_VCF_LIBRARY_H_
