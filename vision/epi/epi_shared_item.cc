#include "vision/epi/epi_shared_item.h"

#include <cstring>

#include "vision/epi/epi_library.h"

namespace {

constexpr int32 itemIndex = 0x22;
constexpr int32 managerIndex = 0x23;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return epi_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

}  // namespace

// ---------------------------------------------------------------- epi_SharedItem

epi_SharedItem& epi_SharedItem::operator=(const epi_SharedItem& itemA) {
  nameE = itemA.nameE;
  sharedRefE = itemA.sharedRefE;
  maintenanceNameE = itemA.maintenanceNameE;
  return *this;
}

ebs_Object& epi_SharedItem::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<epi_SharedItem>(objectA, cid(itemIndex), true);
}

bool epi_SharedItem::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(itemIndex));
}

const ebs_ClassId& epi_SharedItem::classId() const { return cid(itemIndex); }

void epi_SharedItem::free() {
  nameE = "";
  maintenanceNameE = "";
  sharedRefE.objectPtr.release();
}

void epi_SharedItem::collectivate() {
  if (sharedRefE.objectPtr) sharedRefE.objectPtr->collectivate();
}

esm_OutStream& epi_SharedItem::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  if (!isAscii(outA)) {
    nameE.write(outA);
    maintenanceNameE.write(outA);
    return sharedRefE.write(outA);
  }
  outA.write("name = ");
  nameE.write(outA);
  outA.put('\n');
  outA.write("maintenance name = ");
  maintenanceNameE.write(outA);
  outA.put('\n');
  outA.write("shared ref = ");
  sharedRefE.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& epi_SharedItem::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_SharedItem>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    if (isAscii(inA)) inA.read("name =");
    nameE.read(inA);
    if (isAscii(inA)) inA.read("maintenance name =");
    maintenanceNameE.read(inA);
    if (isAscii(inA)) inA.read("shared ref =");
    sharedRefE.read(inA);
    return inA;
  });
}

// ---------------------------------------------------------------- epi_SharedItemManager

epi_SharedItemManager& epi_SharedItemManager::operator=(const epi_SharedItemManager& managerA) {
  itemListE = static_cast<const ebs_Object&>(managerA.itemListE);
  return *this;
}

ebs_Object& epi_SharedItemManager::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<epi_SharedItemManager>(objectA, cid(managerIndex), true);
}

bool epi_SharedItemManager::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(managerIndex));
}

const ebs_ClassId& epi_SharedItemManager::classId() const { return cid(managerIndex); }

int32 epi_SharedItemManager::find(const ebs_String& nameA) const {
  for (int32 i = 0; i < itemListE.size(); ++i) {
    const ebs_Object& object = itemListE.elementObject(i);
    if (!object.isKindOf(cid(itemIndex))) continue;
    const epi_SharedItem& item = dynamic_cast<const epi_SharedItem&>(object);
    if (strcmp(item.nameE.cStr(), nameA.cStr()) == 0) return i;
  }
  return -1;
}

esm_OutStream& epi_SharedItemManager::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  if (!isAscii(outA)) return itemListE.write(outA);
  outA.write("shared item list = ");
  itemListE.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& epi_SharedItemManager::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_SharedItemManager>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    if (isAscii(inA)) inA.read("shared item list =");
    return itemListE.read(inA);
  });
}
