#ifndef VISION_EBS_EBS_FACTORY_H_
#define VISION_EBS_EBS_FACTORY_H_

// Library factories are tables: each creatable class of a library has one
// entry with its full class number and a function making a new default
// object (reference count 1). A table ends with the entry {0, nullptr}.

#include "vision/ebs/ebs_class_id.h"

struct ebs_FactoryEntry {
  uint32 classId;
  ebs_Object* (*newFPtr)();
};

// The factory function of entries for class T.
template <class T>
ebs_Object* ebs_newObject() {
  return new T;
}

// The two failure texts of a library's factory, whether they print the
// class number as signed ("%i") or unsigned ("%u"), and whether the factory
// selects its class by the index alone (the low 12 bits) rather than by the
// whole number.
struct ebs_FactoryMessages {
  const char* notRegistered;
  const char* notCreatable;
  bool signedNumber;
  bool byIndex = false;
};

// The body of every <pfx>_create: a new object of classIdA when tableA lists
// it; otherwise throws the not-registered message when the class index lies
// beyond the library's table, else the not-creatable message naming the
// library's class record at that index.
ebs_Object* ebs_createFromTable(uint32 classIdA, const ebs_FactoryEntry* tableA,
                                const ebs_ClassId* classIdArrA, int32 classCountA,
                                const ebs_FactoryMessages& messagesA);

#endif  // VISION_EBS_EBS_FACTORY_H_
