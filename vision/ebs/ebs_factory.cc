/*
 * Creates an object by a linear search of a library's table: the first entry that matches the
 * class number, or its index alone, supplies it. Without a match the index decides which error is
 * thrown.
 */
#include "vision/ebs/ebs_factory.h"

#include "vision/ert/ert_error.h"

ebs_Object* ebs_createFromTable(uint32 classIdA, const ebs_FactoryEntry* tableA,
                                const ebs_ClassId* classIdArrA, int32 classCountA,
                                const ebs_FactoryMessages& messagesA) {
  for (const ebs_FactoryEntry* entry = tableA; entry->newFPtr != nullptr; ++entry) {
    const bool match = messagesA.byIndex
                           ? ebs_classIndexOf(entry->classId) == ebs_classIndexOf(classIdA)
                           : entry->classId == classIdA;
    if (match) return entry->newFPtr();
  }
  int32 index = ebs_classIndexOf(classIdA);
  // Checked first, because the other message reads the class record at this index.
  if (index >= classCountA) {
    if (messagesA.signedNumber)
      throw ert_Error(messagesA.notRegistered, static_cast<int32>(classIdA));
    throw ert_Error(messagesA.notRegistered, classIdA);
  }
  throw ert_Error(messagesA.notCreatable, classIdArrA[index].name);
}
