/*
 * Implements the cue graph as a value that can be copied, compared, saved and loaded. Its cluster,
 * cue collection and integrator are held in generic object references; loading checks the kind of
 * each one, and the accessors cast again on each use. Writing and reading must keep the same field
 * order, with the record version deciding which fields older records lack. The graph training
 * parameter base gets its class identity and assignment here as well.
 */
#include "vision/evc/evc_cue_graph.h"

#include "vision/evc/evc_library.h"

namespace {

constexpr int32 cueGraphIndex = 6;
constexpr int32 graphTrainParamIndex = 13;
// The version written to new records. A field added to the record needs a higher number here and a
// matching version test in evc_CueGraph::read.
constexpr int32 recordVersion = 102;

const ebs_ClassId& cid(int32 indexA) { return evc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

template <class T>
void writeField(esm_OutStream& outA, bool asciiA, const char* labelA, const T& valueA) {
  if (asciiA) outA.write(labelA);
  // Arithmetic values go through the stream, others through their own write method. The choice has
  // to be made at compile time, since a type such as int32 has no write member and the other
  // branch would not compile for it.
  if constexpr (std::is_arithmetic<T>::value) {
    outA.write(valueA);
  } else {
    valueA.write(outA);
  }
  if (asciiA) outA.put('\n');
}

// A reference read from a record must hold the kind of object the graph
// uses it as, or nothing.
template <class T>
void checkRef(esm_InStream& inA, const ebs_ObjectRef& refA, const char* whatA) {
  // An empty reference passes, so a graph without a cluster or cues can still be loaded; the
  // accessors report the absence when the object is needed.
  if (refA.isEmpty() || dynamic_cast<const T*>(refA.objectPtr.get()) != nullptr) return;
  inA.parseError("esm_InStream& evc_CueGraph::read( esm_InStream& inA ): %s holds a '%s'", whatA,
                 refA.objectPtr->classId().name);
}

}  // namespace

ebs_Object& evc_CueGraph::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_CueGraph>(objectA, cid(cueGraphIndex), true);
}

evc_Cue& evc_CueGraph::operator=(const evc_Cue& cueA) {
  return *this = ebs_convertible<evc_CueGraph>(cueA, cid(cueGraphIndex), true);
}

// Copies every field, including the tag, integrator and image size that operator== ignores, so two
// graphs can compare equal without being identical. The copy constructor depends on this method
// too, so new members must be added here.
evc_CueGraph& evc_CueGraph::operator=(const evc_CueGraph& graphA) {
  if (&graphA == this) return *this;
  spatialTagE = graphA.spatialTagE;
  clusterRefE = graphA.clusterRefE;
  cueCollectionRefE = graphA.cueCollectionRefE;
  integratorRefE = graphA.integratorRefE;
  idArrE = graphA.idArrE;
  groupBitFieldArrE = graphA.groupBitFieldArrE;
  connectionArrE = graphA.connectionArrE;
  cueImageWidthE = graphA.cueImageWidthE;
  cueImageHeightE = graphA.cueImageHeightE;
  return *this;
}

bool evc_CueGraph::operator==(const ebs_Object& objectA) const {
  // Class numbers must match exactly, so a graph never equals an object of a derived class with
  // its own number. The test also precedes the cast, which would throw for an unrelated class.
  if (objectA.classId().number != classId().number) return false;
  const evc_CueGraph& other = dynamic_cast<const evc_CueGraph&>(objectA);
  return clusterRefE == other.clusterRefE && cueCollectionRefE == other.cueCollectionRefE &&
         idArrE == other.idArrE && groupBitFieldArrE == other.groupBitFieldArrE &&
         connectionArrE == other.connectionArrE;
}

const ebs_ClassId& evc_CueGraph::classId() const { return cid(cueGraphIndex); }

esm_OutStream& evc_CueGraph::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, cid(cueGraphIndex), recordVersion, false);
  const bool ascii = isAscii(outA);
  writeField(outA, ascii, "spatial tag = ", spatialTagE);
  writeField(outA, ascii, "cluster ref = ", clusterRefE);
  writeField(outA, ascii, "cue collection ref = ", cueCollectionRefE);
  writeField(outA, ascii, "integrator ref = ", integratorRefE);
  writeField(outA, ascii, "id arr = ", idArrE);
  // The two spaces after the equals sign are part of the text record; the label that read expects
  // ends at the equals sign.
  writeField(outA, ascii, "group bit field arr =  ", groupBitFieldArrE);
  writeField(outA, ascii, "connection arr = ", connectionArrE);
  writeField(outA, ascii, "cue image width = ", cueImageWidthE);
  writeField(outA, ascii, "cue image height = ", cueImageHeightE);
  return outA;
}

esm_InStream& evc_CueGraph::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<evc_CueGraph>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, cid(cueGraphIndex), recordVersion, false);
    const bool ascii = isAscii(inA);
    // Older records lack these two fields, so they are cleared first and cannot keep values from
    // before the load. Version 100 leaves both empty, 101 fills only the tag, and 102 fills both.
    spatialTagE = "";
    integratorRefE.objectPtr.release();
    if (version > 100) {
      if (ascii) inA.read("spatial tag =");
      spatialTagE.read(inA);
    }
    if (ascii) inA.read("cluster ref =");
    clusterRefE.read(inA);
    // Checked directly after the reference is read, so a wrong object is reported before any later
    // field is consumed.
    checkRef<ege_Cluster2D>(inA, clusterRefE, "cluster ref");
    if (ascii) inA.read("cue collection ref =");
    cueCollectionRefE.read(inA);
    checkRef<evc_CueCollection>(inA, cueCollectionRefE, "cue collection ref");
    if (version > 101) {
      if (ascii) inA.read("integrator ref =");
      integratorRefE.read(inA);
      checkRef<evc_Integrator>(inA, integratorRefE, "integrator ref");
    }
    if (ascii) inA.read("id arr =");
    idArrE.read(inA);
    if (ascii) inA.read("group bit field arr =");
    groupBitFieldArrE.read(inA);
    if (ascii) inA.read("connection arr =");
    connectionArrE.read(inA);
    if (ascii) inA.read("cue image width =");
    inA.read(cueImageWidthE);
    if (ascii) inA.read("cue image height =");
    inA.read(cueImageHeightE);
    return inA;
  });
}

void evc_CueGraph::collectivate() {
  // The references may be empty, and calling through an empty one would dereference null. The
  // integrator is not passed on to.
  if (!cueCollectionRefE.isEmpty()) cueCollectionRefE.objectPtr->collectivate();
  if (!clusterRefE.isEmpty()) clusterRefE.objectPtr->collectivate();
}

// Afterwards cluster() and cueCollection() throw until new objects are set, while integrator()
// still answers. The image size also stays.
void evc_CueGraph::free() {
  clusterRefE.objectPtr.release();
  cueCollectionRefE.objectPtr.release();
  idArrE.free();
  groupBitFieldArrE.free();
  connectionArrE.free();
}

// Throws when the graph has no cue collection. A collection using the default createTrafo passes
// the request to its first cue and returns null if it is empty.
ebs_ObjectPtr evc_CueGraph::createTrafo(int32) const { return cueCollection().createTrafo(0); }

const ege_Cluster2D& evc_CueGraph::cluster() const {
  // The cast gives null both for an empty reference and for an object of another kind, so one test
  // covers both. The members are public and can be set without the check made by read. The
  // returned reference is valid only while the graph keeps this object.
  const ege_Cluster2D* cluster = dynamic_cast<const ege_Cluster2D*>(clusterRefE.objectPtr.get());
  if (cluster == nullptr) {
    throw ert_Error(
        "const ege_Cluster2D& evc_CueGraph::cluster() const:\nthe graph has no cluster");
  }
  return *cluster;
}

const evc_CueCollection& evc_CueGraph::cueCollection() const {
  const evc_CueCollection* cues =
      dynamic_cast<const evc_CueCollection*>(cueCollectionRefE.objectPtr.get());
  if (cues == nullptr) {
    throw ert_Error(
        "const evc_CueCollection& evc_CueGraph::cueCollection() const:\nthe graph has no cue "
        "collection");
  }
  return *cues;
}

const evc_Integrator* evc_CueGraph::integrator() const {
  // Null also stands for a reference that holds something other than an integrator; callers must
  // test the result before using it.
  return dynamic_cast<const evc_Integrator*>(integratorRefE.objectPtr.get());
}

// ---------------------------------------------------------------- evc_CueGraphPtr

evc_CueGraphPtr::evc_CueGraphPtr(evc_CueGraph* cueGraphA) : ert_TmplPtr<evc_CueGraph>(cueGraphA) {}

evc_CueGraphPtr::~evc_CueGraphPtr() = default;

// ---------------------------------------------------------------- evc_GraphTrainParam

ebs_Object& evc_GraphTrainParam::operator=(const ebs_Object& objectA) {
  // The base has no fields, so its own assignment copies nothing; a derived parameter set has to
  // override it to carry its values over.
  return *this = ebs_convertible<evc_GraphTrainParam>(objectA, cid(graphTrainParamIndex), true);
}

const ebs_ClassId& evc_GraphTrainParam::classId() const { return cid(graphTrainParamIndex); }
