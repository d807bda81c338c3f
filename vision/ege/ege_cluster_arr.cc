/*
 * Holds arrays of 2D and 3D clusters and gives both the same copying, comparison and records
 * through four shared templates. The two classes add a class id, the object record before the
 * array record, and the smallest size of one binary cluster, which differs between them. Each
 * element copies, compares, writes and reads itself, so an array record contains complete cluster
 * records.
 */
#include "vision/ege/ege_cluster_arr.h"

#include "vision/ege/ege_library.h"

namespace {

constexpr int32 recordVersion = 100;

// The shared bodies of the two array classes.
template <class Arr>
void assignClusters(Arr& toA, const Arr& fromA) {
  if (&toA == &fromA) return;
  toA.size(fromA.size());
  // The cluster's own operator= copies the points, so both arrays can change independently
  // afterwards.
  for (int32 i = 0; i < fromA.size(); ++i) toA[i] = fromA[i];
}

template <class Arr>
bool equalClusters(const Arr& arrA, const ebs_Object& objectA) {
  // A derived class is accepted here, so the cast to Arr holds. The clusters are then compared
  // with their own ==, which also looks at their class.
  if (!objectA.isKindOf(arrA.classId())) return false;
  const Arr& other = dynamic_cast<const Arr&>(objectA);
  if (other.size() != arrA.size()) return false;
  for (int32 i = 0; i < arrA.size(); ++i) {
    if (!(arrA[i] == other[i])) return false;
  }
  return true;
}

template <class Arr>
void writeClusters(const Arr& arrA, esm_OutStream& outA) {
  const int32 n = arrA.size();
  if (outA.ioTypeE != esm_IO_ASCII) {
    ebs_Version(recordVersion).write(outA);
    outA.writeBlock(&n, 4);
    for (int32 i = 0; i < n; ++i) arrA[i].write(outA);
    return;
  }
  outA.write(arrA.classId().name);
  outA.write(" version = ");
  ebs_Version(recordVersion).write(outA);
  outA.put('\n');
  outA.write("size = ");
  outA.write(n);
  // For an empty array this and the closing " )" meet with nothing between them, giving "size = 0
  // (  )".
  outA.write(" ( ");
  for (int32 i = 0; i < n; ++i) {
    if (i > 0) outA.write(", ");
    arrA[i].write(outA);
  }
  outA.write(" )");
}

// minBytesA: the fewest bytes of one cluster's binary record.
template <class Arr>
void readClusters(Arr& arrA, esm_InStream& inA, int64 minBytesA) {
  const ebs_String signature =
      ebs_format("esm_InStream& %s::read( esm_InStream& inA )", arrA.classId().name);
  const bool ascii = inA.ioTypeE == esm_IO_ASCII;
  if (ascii) {
    // The caller has already read the class-id record, and the text holds the name a second time
    // at the head of the array's part.
    inA.read(arrA.classId().name);
    inA.read("version =");
  }
  ebs_Version stored;
  stored.read(inA);
  ebs_Version(recordVersion).checkNewer(stored, arrA.classId());
  int32 n = 0;
  if (ascii) {
    inA.read("size =");
    inA.read(n);
    ebs_checkCount(inA, n, 1, signature);
  } else {
    if (inA._read(&n, 4) != 4) {
      inA.parseError("%s: the cluster count is incomplete", signature.cStr());
    }
    // Refuses a count that the remaining bytes cannot hold before arrA.size(n) allocates: at 14
    // bytes per cluster, 1000 clusters need at least 14000.
    ebs_checkCount(inA, n, minBytesA, signature);
  }
  arrA.size(n);
  if (ascii) inA.read("(");
  for (int32 i = 0; i < n; ++i) {
    if (ascii && i > 0) inA.read(",");
    arrA[i].read(inA);
  }
  if (ascii) inA.read(")");
}

}  // namespace

// ---------------------------------------------------------------- ege_Cluster2DArr

ege_Cluster2DArr::ege_Cluster2DArr(const ege_Cluster2DArr& arrA)
    : ert_RefCounter(), ClusterArr(), ebs_Object() {
  // The bases are default-constructed, so the copy starts with a reference count of its own.
  assignClusters(*this, arrA);
}

ege_Cluster2DArr& ege_Cluster2DArr::operator=(const ege_Cluster2DArr& arrA) {
  assignClusters(*this, arrA);
  return *this;
}

ebs_Object& ege_Cluster2DArr::operator=(const ebs_Object& objectA) {
  *this = ebs_convertible<ege_Cluster2DArr>(objectA, classId(), false);
  return *this;
}

bool ege_Cluster2DArr::operator==(const ebs_Object& objectA) const {
  return equalClusters(*this, objectA);
}

// The 2D array sits at 13 and the 3D array at 12, against the order of the classes in this file.
const ebs_ClassId& ege_Cluster2DArr::classId() const { return ege_classIdArr[13]; }

esm_OutStream& ege_Cluster2DArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeClusters(*this, outA);
  return outA;
}

esm_InStream& ege_Cluster2DArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ege_Cluster2DArr>(*this, [&]() -> esm_InStream& {
    free();
    ebs_Object::read(inA);
    // Class id, version and count of a cluster.
    readClusters(*this, inA, 14);
    return inA;
  });
}

void ege_Cluster2DArr::free() { ClusterArr::free(); }

// ---------------------------------------------------------------- ege_Cluster3DArr

ege_Cluster3DArr::ege_Cluster3DArr(const ege_Cluster3DArr& arrA)
    : ert_RefCounter(), ClusterArr(), ebs_Object() {
  assignClusters(*this, arrA);
}

ege_Cluster3DArr& ege_Cluster3DArr::operator=(const ege_Cluster3DArr& arrA) {
  assignClusters(*this, arrA);
  return *this;
}

ebs_Object& ege_Cluster3DArr::operator=(const ebs_Object& objectA) {
  *this = ebs_convertible<ege_Cluster3DArr>(objectA, classId(), false);
  return *this;
}

bool ege_Cluster3DArr::operator==(const ebs_Object& objectA) const {
  return equalClusters(*this, objectA);
}

const ebs_ClassId& ege_Cluster3DArr::classId() const { return ege_classIdArr[12]; }

esm_OutStream& ege_Cluster3DArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeClusters(*this, outA);
  return outA;
}

esm_InStream& ege_Cluster3DArr::read(esm_InStream& inA) {
  // The minimum is 4 bytes above the 2D array's 14 because a 3D cluster record also carries the
  // version of its ege_Object3D part.
  return ebs_readKeepingOnFailure<ege_Cluster3DArr>(*this, [&]() -> esm_InStream& {
    free();
    ebs_Object::read(inA);
    // Class id, two versions and count of a cluster.
    readClusters(*this, inA, 18);
    return inA;
  });
}

void ege_Cluster3DArr::free() { ClusterArr::free(); }
