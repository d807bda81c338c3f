#ifndef VISION_EPI_EPI_SHARED_ITEM_H_
#define VISION_EPI_EPI_SHARED_ITEM_H_

// Named objects a module list offers its members: a member asks its parent
// for an object by name, and the list answers from its shared-item manager.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_object_ref.h"

class epi_SharedItem : public ebs_Object {
 public:
  epi_SharedItem() = default;
  epi_SharedItem(const epi_SharedItem& itemA) : ert_RefCounter(), ebs_Object(itemA) {
    *this = itemA;
  }

  // The names and a deep copy of the shared object.
  epi_SharedItem& operator=(const epi_SharedItem& itemA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Every shared item equals every other; the content is not compared.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;
  void collectivate() override;

  ebs_String nameE;
  ebs_String maintenanceNameE;
  ebs_ObjectRef sharedRefE;
};

class epi_SharedItemManager : public ebs_Object {
 public:
  epi_SharedItemManager() = default;
  epi_SharedItemManager(const epi_SharedItemManager& managerA)
      : ert_RefCounter(), ebs_Object(managerA) {
    *this = managerA;
  }

  epi_SharedItemManager& operator=(const epi_SharedItemManager& managerA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { itemListE.free(); }
  void collectivate() override { itemListE.collectivate(); }

  // The index of the first item named nameA, else -1.
  int32 find(const ebs_String& nameA) const;
  int32 size() const { return itemListE.size(); }
  const ebs_Object& item(int32 indexA) const { return itemListE.elementObject(indexA); }

  ebs_ObjectList itemListE;
};

#endif  // VISION_EPI_EPI_SHARED_ITEM_H_
