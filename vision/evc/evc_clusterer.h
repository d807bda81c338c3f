#ifndef VISION_EVC_EVC_CLUSTERER_H_
#define VISION_EVC_EVC_CLUSTERER_H_

// The interfaces of clustering and gallery search, which the recognition
// classes implement: evc_Clusterer groups cues of one person, evc_ClusterRelator
// compares clusters, evc_Searcher finds the best gallery matches of a probe.
// The bases carry the calling protocol, the defaults and the texts for what a
// derived class does not support.
//
// evc_CueInfo is what a clusterer knows of one cue. Its cluster ids are the
// public id arrays' ids plus one, so "no cluster" (-1) is stored as 0. The
// cue pointer is borrowed from the caller's collection, which must outlive
// the info; it is never stored in records.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_carriers.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ert/ert_tmpl_arr.h"
#include "vision/evc/evc_cue.h"

class evc_CueInfo : public ebs_Object {
 public:
  evc_CueInfo() = default;
  evc_CueInfo(const evc_CueInfo& infoA) : ert_RefCounter(), ebs_Object(infoA) { *this = infoA; }

  // All six fields, the cue pointer included.
  virtual evc_CueInfo& operator=(const evc_CueInfo& infoA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  // Text: a braced block of labelled lines; binary: the four ids, then the
  // confidence.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Text: the labels in any order, each optional; fields not named keep
  // their values.
  esm_InStream& read(esm_InStream& inA) override;

  const evc_Cue* cuePtrE = nullptr;
  int64 inClusterIdE = 0;
  int64 inRepelIdE = 0;
  int64 inAttractIdE = 0;
  int64 outClusterIdE = 0;
  float outConfidenceE = 0.0f;
};

class evc_CueInfoArr : public ebs_Object, public ert_TmplArr<evc_CueInfo> {
 public:
  evc_CueInfoArr() = default;
  evc_CueInfoArr(const evc_CueInfoArr& arrA)
      : ert_RefCounter(), ebs_Object(arrA), ert_TmplArr<evc_CueInfo>() {
    *this = arrA;
  }
  // One entry per cue, with its pointer and the shifted id of idArrA.
  evc_CueInfoArr(const ebs_ObjectCollection& cueArrA, const ebs_IntArr& idArrA);

  virtual evc_CueInfoArr& operator=(const evc_CueInfoArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Drops the old contents.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<evc_CueInfo>::free(); }

  using ert_TmplArr<evc_CueInfo>::size;

  // Entry i's cue pointer becomes element i of cueArrA; the sizes must agree.
  void convertCuePtrFrom(const ebs_ObjectCollection& cueArrA);
  // Entry i's in cluster id becomes idArrA[i] + 1; the sizes must agree.
  void convertInClusterIdFrom(const ebs_IntArr& idArrA);
  // idArrA[i] := out cluster id of entry i - 1; idArrA holds as many
  // entries already.
  void convertOutClusterIdTo(ebs_IntArr& idArrA) const;
  // Entries that came without a cluster and got one.
  int32 newlyClusteredCount() const;
};

class evc_Clusterer : public ebs_Object {
 public:
  evc_Clusterer() = default;
  evc_Clusterer(const evc_Clusterer& clustererA) : ert_RefCounter(), ebs_Object(clustererA) {}

  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override;

  virtual evc_Clusterer& operator=(const evc_Clusterer&) { return *this; }
  virtual bool supportsThreads() const { return false; }
  virtual int32 threads() const { return 1; }
  // -1: no limit.
  virtual int64 memoryLimit() const { return -1; }
  // Bytes the clusterer's working structures take; -1 when it keeps none.
  virtual int64 memoryUsage() const { return -1; }
  virtual float minEfficiency() const { return 0.0f; }
  // The efficiency the last run reached; -1 when not measured.
  virtual float efficiency() const { return -1.0f; }
  // Asks a running clusterer to stop early; the base has nothing to stop.
  virtual void cancel() {}
  // Below 2 accepted without effect; more threads throw.
  virtual void setThreads(int32 threadsA);
  // Only -1 (no limit) is accepted.
  virtual void setMemoryLimit(int64 bytesA);
  virtual void setMinEfficiency(float efficiencyA);
  virtual ebs_Processor* processor() const { return nullptr; }
  virtual void setProcessor(ebs_Processor* processorPtrA);

  // The id arrays hold a cluster id per cue, -1 for none: on entry the
  // known clusters, on return the assigned ones. A threshold of -1 asks for
  // the clusterer's own. Both run the info-array forms below.
  virtual int32 createClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                               ebs_IntArr& idArrA, float thrA = -1,
                               int32 maxClusterSizeA = -1) const;
  virtual int32 assignClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                               ebs_IntArr& idArrA, float thrA) const;
  // Clusters the entries of cueInfoArrA selected by subSetA.
  virtual int32 createClusterSubSet(const evc_Relator& relatorA, float thrA,
                                    const ebs_IntArr& subSetA,
                                    evc_CueInfoArr& cueInfoArrA) const = 0;
  virtual int32 createClusters(const evc_Relator& relatorA, float thrA,
                               evc_CueInfoArr& cueInfoArrA) const;
  virtual int32 assignClusters(const evc_Relator& relatorA, float thrA,
                               evc_CueInfoArr& cueInfoArrA) const;
  virtual int32 mergeClusters(const evc_Relator& relatorA, float thrA,
                              evc_CueInfoArr& cueInfoArrA) const;
};

class evc_ClusterRelator : public ebs_Object {
 public:
  evc_ClusterRelator() = default;
  evc_ClusterRelator(const evc_ClusterRelator& relatorA) : ert_RefCounter(), ebs_Object(relatorA) {}

  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override;

  virtual evc_ClusterRelator& operator=(const evc_ClusterRelator&) { return *this; }
  // The similarity of two clusters of cues, from the pairwise similarities
  // that relatorA gives.
  virtual float compareClusters(const evc_Relator& relatorA, const ebs_ObjectCollection& cluster1A,
                                const ebs_ObjectCollection& cluster2A) const = 0;
  // The similarity of one cue to a cluster.
  virtual float compareToCluster(const evc_Relator& relatorA, const evc_Cue& cueA,
                                 const ebs_ObjectCollection& clusterA) const = 0;
};

// Created, then assign, then clusterStep until it returns 0 (or
// loadClusterData), then any number of searches.
class evc_Searcher : public ebs_Object {
 public:
  evc_Searcher() = default;
  evc_Searcher(const evc_Searcher& searcherA) : ert_RefCounter(), ebs_Object(searcherA) {}

  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override;

  virtual evc_Searcher& operator=(const evc_Searcher&) { return *this; }
  // Hands over the gallery and the relator.
  virtual void assign(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA);
  // One step of preparing the gallery; the number of steps still to do.
  virtual int32 clusterStep(float* progressPtrA);
  virtual void saveClusterData(esm_OutStream&) const {}
  virtual void loadClusterData(esm_InStream&) {}
  // The best sizeA matches of probeA: gallery indices and similarities.
  virtual int32 search(const evc_Cue& probeA, int32 sizeA, ebs_IntArr& idxArrA,
                       ebs_FloatArr& simArrA) const;
};

#endif  // VISION_EVC_EVC_CLUSTERER_H_
