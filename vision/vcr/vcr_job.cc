/*
 * Computes a similarity cache in independent parts and puts the parts together again. A job
 * describes the input; run fills the cache of a result for one part, and mergeTo or moveTo add
 * that result to a target until the parts are together. Job id and function name travel from the
 * job into its results and are compared on merging. A job built on a caller's base just points at
 * it, while a copied or read job has a base of its own, and a read one also owns its cues and
 * relator.
 */
#include "vision/vcr/vcr_job.h"

#include <cmath>
#include <cstring>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ebs/ebs_file_search.h"
#include "vision/ert/ert_error.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vcr/vcr_records.h"

namespace {

// Indices into vcr_classIdArr. Index 4, used directly further down, is the class of the cue info
// base.
constexpr int32 threadPoolIndex = 2;
constexpr int32 resultIndex = 10;
constexpr int32 jobIndex = 11;
constexpr int32 clustererCacheIndex = 9;
constexpr int32 recordVersion = 100;

constexpr const char* runSignature =
    "void vcr_DistributedClustererJob::run( int64 partA, int64 partsA, ebs_JobResult& resultA ) "
    "const";
constexpr const char* partialJobSignature =
    "void vcr_DistributedClustererJob::createPartialJob( int64 partA, int64 partsA, ebs_Job& "
    "jobA ) const";
constexpr const char* mergeToSignature =
    "void vcr_DistributedClustererJobResult::mergeTo( ebs_JobResult& resultA ) const";

const ebs_ClassId& cid(int32 indexA) { return vcr_classIdArr[indexA]; }

long long ll(int64 valueA) { return static_cast<long long>(valueA); }

// Part partA of partsA of part jobPartA of jobPartsA, wrapping like the
// unsigned arithmetic it is done in; run checks the outcome.
int64 nestedPart(int64 partA, int64 partsA, int64 jobPartA) {
  // Part 1 of 3 of job part 2 of 4 is 1 + 3 * 2 = 7, out of 3 * 4 = 12 parts. The three pieces of
  // job part 2 are thus 6, 7 and 8, next to each other. Unsigned arithmetic is used because signed
  // overflow is undefined.
  return static_cast<int64>(static_cast<uint64>(partA) +
                            static_cast<uint64>(partsA) * static_cast<uint64>(jobPartA));
}

int64 nestedParts(int64 partsA, int64 jobPartsA) {
  return static_cast<int64>(static_cast<uint64>(partsA) * static_cast<uint64>(jobPartsA));
}

}  // namespace

// ---------------------------------------------------------------- the job

vcr_DistributedClustererJob::vcr_DistributedClustererJob() {
  // The constructors all provide a pool, so a job without an external one can still run with
  // threads.
  ownThreadPoolE.objectPtr.create(cid(threadPoolIndex));
}

// Stores the addresses of baseA and poolA, which must outlive the job. cueInfoBaseRefE stays empty
// here, so cueInfoBase() throws for such a job; run, write and cost go through cueInfoBasePtrE
// instead.
vcr_DistributedClustererJob::vcr_DistributedClustererJob(const vcr_CueInfoBase& baseA,
                                                         const char* functionNameA,
                                                         vcr_ThreadPool* poolA, int32 threadsA,
                                                         float thrA)
    : vcr_DistributedClustererJob() {
  // Computed once; a later change to the base does not change the id.
  jobIdE = computeJobId(baseA, thrA, functionNameA);
  functionNameE = functionNameA;
  thrE = thrA;
  threadsE = threadsA;
  externalThreadPoolE = poolA;
  cueInfoBasePtrE = &baseA;
}

vcr_DistributedClustererJob::vcr_DistributedClustererJob(const vcr_DistributedClustererJob& jobA)
    : ert_RefCounter(), ebs_Job(jobA) {
  // The assignment below does not touch the pools, so the copy needs its own first.
  ownThreadPoolE.objectPtr.create(cid(threadPoolIndex));
  *this = jobA;
}

int64 vcr_DistributedClustererJob::computeJobId(const vcr_CueInfoBase& baseA, float thrA,
                                                const char* functionNameA) {
  uint32 h = baseA.hash();
  // The threshold enters as a rounded multiple of 1/65536: 0.5 becomes 32768. Thresholds that
  // round to the same multiple give the same id.
  h = vcr_hashStep(h, static_cast<uint32>(std::lrint(static_cast<double>(thrA) * 65536.0)));
  const size_t n = functionNameA != nullptr ? strlen(functionNameA) : 0;
  // A null name adds nothing to the hash. The cast to uint8 keeps the id independent of whether
  // char is signed on the platform.
  for (size_t i = 0; i < n; ++i) h = vcr_hashStep(h, static_cast<uint8>(functionNameA[i]));
  return static_cast<int64>(h);
}

ebs_Object& vcr_DistributedClustererJob::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcr_DistributedClustererJob>(objectA, cid(jobIndex), true);
}

const ebs_ClassId& vcr_DistributedClustererJob::classId() const { return cid(jobIndex); }

// Copies the description of the work, including the part numbers, but neither of the pools: the
// target keeps those it has.
vcr_DistributedClustererJob& vcr_DistributedClustererJob::operator=(
    const vcr_DistributedClustererJob& jobA) {
  if (&jobA == this) return *this;
  jobIdE = jobA.jobIdE;
  functionNameE = jobA.functionNameE;
  cueArrE = jobA.cueArrE;
  relatorRefE = jobA.relatorRefE;
  thrE = jobA.thrE;
  threadsE = jobA.threadsE;
  jobPartE = jobA.jobPartE;
  jobPartsE = jobA.jobPartsE;
  // The target gets a new base and points at it before the contents are copied. The copy therefore
  // owns its base even when jobA merely points at a caller's.
  cueInfoBaseRefE = ebs_ObjectRef();
  cueInfoBaseRefE.objectPtr.create(cid(4));
  cueInfoBasePtrE = &cueInfoBase();
  if (jobA.cueInfoBasePtrE != nullptr) cueInfoBase() = *jobA.cueInfoBasePtrE;
  // A job that owns its cues and relator points its copy at the copies, so
  // that the copy does not depend on the job it was made from.
  attachOwned();
  return *this;
}

// Reaches just the base the job owns; for a job that points at a caller's base it throws.
vcr_CueInfoBase& vcr_DistributedClustererJob::cueInfoBase() {
  if (cueInfoBaseRefE.isEmpty()) {
    throw ert_Error(
        "vcr_CueInfoBase& vcr_DistributedClustererJob::cueInfoBase(): cueInfoBaseRefE not "
        "defined\n");
  }
  return static_cast<vcr_CueInfoBase&>(cueInfoBaseRefE.object(cid(4)));
}

void vcr_DistributedClustererJob::attachOwned() {
  vcr_CueInfoBase& base = cueInfoBase();
  // Equal, non-zero sizes mean that the job holds one cue record per element. Otherwise the
  // elements keep the pointers they have, as in a copy of a job built on a caller's base.
  if (cueArrE.size() == base.size() && cueArrE.size() > 0) {
    for (int32 i = 0; i < base.size(); ++i) {
      base[i].cuePtrE = dynamic_cast<const evc_Cue*>(cueArrE[i].objectPtr.get());
    }
  }
  if (!relatorRefE.isEmpty()) {
    base.relatorPtrE = dynamic_cast<const evc_Relator*>(relatorRefE.objectPtr.get());
  }
}

esm_OutStream& vcr_DistributedClustererJob::write(esm_OutStream& outA) const {
  // A job without base is written with an empty one, so its record has the same layout as any
  // other.
  static const vcr_CueInfoBase noBase;
  const vcr_CueInfoBase& base = cueInfoBasePtrE != nullptr ? *cueInfoBasePtrE : noBase;
  ebs_Job::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  vcr_writeValue(outA, "job id =        ", jobIdE);
  vcr_writeKey(outA, "function name = ");
  functionNameE.write(outA);
  vcr_endLine(outA);
  vcr_writeKey(outA, "cue info base = ");
  base.write(outA);
  vcr_endLine(outA);
  // The cue records follow the base without a key of their own; readBase therefore reads them as
  // part of the "cue info base" field.
  for (int32 i = 0; i < base.size(); ++i) {
    base[i].cueRef().write(outA);
    vcr_endLine(outA);
  }
  vcr_writeKey(outA, "relator =   ");
  base.relatorRef().write(outA);
  vcr_endLine(outA);
  ebs_writeLabelled(outA, "thr =       ", thrE);
  ebs_writeLabelled(outA, "threads =   ", threadsE);
  vcr_writeValue(outA, "job part =  ", jobPartE);
  vcr_writeValue(outA, "job parts = ", jobPartsE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vcr_DistributedClustererJob::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcr_DistributedClustererJob>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vcr_DistributedClustererJob::read( esm_InStream& inA )";
    const ebs_InlineRecordGuard inlineOnly;
    ebs_Job::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    // Reading starts from a new base and empty references, so no cue or relator of the former
    // contents can mix with the record's.
    cueInfoBaseRefE = ebs_ObjectRef();
    cueInfoBaseRefE.objectPtr.create(cid(4));
    cueInfoBasePtrE = &cueInfoBase();
    cueArrE.free();
    relatorRefE = ebs_ObjectRef();
    // Shared by the text and the binary branch, so both apply the same checks.
    const auto readBase = [&](esm_InStream& streamA) {
      vcr_CueInfoBase& base = cueInfoBase();
      base.read(streamA);
      // One cue record per element; each takes at least "NULL".
      ebs_checkCount(streamA, base.size(), 4, signature);
      // Sized only after the count was checked against the stream: 40 elements need at least 160
      // bytes of cue records.
      cueArrE.size(base.size());
      for (int32 i = 0; i < base.size(); ++i) {
        cueArrE[i] = ebs_ObjectRef();
        cueArrE[i].read(streamA);
        // An empty reference is accepted here. An object of another class has to be reported now,
        // because the cast in attachOwned would silently turn it into a null pointer.
        if (!cueArrE[i].isEmpty() &&
            dynamic_cast<const evc_Cue*>(cueArrE[i].objectPtr.get()) == nullptr) {
          streamA.parseError("%s:\ncue %i is a '%s', not a cue", signature, i,
                             cueArrE[i].objectPtr->classId().name);
        }
      }
    };
    const auto readRelator = [&](esm_InStream& streamA) {
      relatorRefE.read(streamA);
      if (!relatorRefE.isEmpty() &&
          dynamic_cast<const evc_Relator*>(relatorRefE.objectPtr.get()) == nullptr) {
        streamA.parseError("%s:\nthe relator is a '%s', not a relator", signature,
                           relatorRefE.objectPtr->classId().name);
      }
    };
    // The binary branch must follow the order of write, with the cue records directly after the
    // base.
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(
          inA, {vcr_valueField("job id", jobIdE),
                {"function name", [this](esm_InStream& streamA) { functionNameE.read(streamA); }},
                {"cue info base", readBase},
                {"relator", readRelator},
                vcr_valueField("thr", thrE),
                vcr_valueField("threads", threadsE),
                vcr_valueField("job part", jobPartE),
                vcr_valueField("job parts", jobPartsE)});
    } else {
      inA.read(jobIdE);
      functionNameE.read(inA);
      readBase(inA);
      readRelator(inA);
      inA.read(thrE);
      inA.read(threadsE);
      inA.read(jobPartE);
      inA.read(jobPartsE);
    }
    vcr_CueInfoBase& base = cueInfoBase();
    // Elements whose cue record is missing keep no pointer; running such a
    // job fails in the base's consistency check.
    if (cueArrE.size() != base.size()) cueArrE.size(0);
    // attachOwned sets cue pointers only when the sizes match, so they are all cleared beforehand.
    for (int32 i = 0; i < base.size(); ++i) base[i].cuePtrE = nullptr;
    attachOwned();
    // attachOwned skips an empty relator reference; this line also covers that case and sets the
    // pointer to null.
    base.relatorPtrE = dynamic_cast<const evc_Relator*>(relatorRefE.objectPtr.get());
    return inA;
  });
}

// Grows with the number of possible pairs: 40 cues in 4 job parts cost 1600 / 4 = 400. Without a
// base the answer is -1.
double vcr_DistributedClustererJob::cost() const {
  if (cueInfoBasePtrE == nullptr) return -1.0;
  const double n = static_cast<double>(cueInfoBasePtrE->size());
  return n * n / static_cast<double>(jobPartsE);
}

ebs_ClassId vcr_DistributedClustererJob::resultClassId() const { return cid(resultIndex); }

// Looks just at the relator the job owns. A non-zero zeroQuery means that it still needs a parent,
// which setPlugin supplies; null means that nothing is waiting.
evc_Relator* vcr_DistributedClustererJob::waitingRelator() const {
  auto* relator = dynamic_cast<evc_Relator*>(relatorRefE.objectPtr.get());
  return relator != nullptr && relator->zeroQuery() != 0 ? relator : nullptr;
}

void vcr_DistributedClustererJob::setPlugin(const ebs_Object* objectPtrA) {
  if (evc_Relator* relator = waitingRelator()) relator->setParent(objectPtrA);
}

// Fills an existing job of this class instead of creating one. The part numbers are not checked
// here, and splitting a partial job again nests the numbers.
void vcr_DistributedClustererJob::createPartialJob(int64 partA, int64 partsA, ebs_Job& jobA) const {
  auto* job =
      jobA.isKindOf(cid(jobIndex)) ? dynamic_cast<vcr_DistributedClustererJob*>(&jobA) : nullptr;
  if (job == nullptr) {
    throw ert_Error("%s:\njobA (%s) must be %s\n", partialJobSignature, jobA.classId().name,
                    cid(jobIndex).name);
  }
  *job = *this;
  job->jobPartE = nestedPart(partA, partsA, jobPartE);
  job->jobPartsE = nestedParts(partsA, jobPartsE);
}

// The checks up to the one for the base come before the first write to the result, so when one of
// them throws the result is unchanged.
void vcr_DistributedClustererJob::run(int64 partA, int64 partsA, ebs_JobResult& resultA) const {
  auto* result = resultA.isKindOf(cid(resultIndex))
                     ? dynamic_cast<vcr_DistributedClustererJobResult*>(&resultA)
                     : nullptr;
  if (result == nullptr) {
    throw ert_Error("%s:\nresultA (%s) must be '%s'", runSignature, resultA.classId().name,
                    cid(resultIndex).name);
  }
  if (partsA <= 0) throw ert_Error("%s:\npartsA '%lli' <= 0", runSignature, ll(partsA));
  if (partA < 0 || partA >= partsA) {
    throw ert_Error("%s:\npartA '%lli' out of range [0, %lli]", runSignature, ll(partA),
                    ll(partsA - 1));
  }
  if (waitingRelator() != nullptr) {
    throw ert_Error(
        "%s:\nThis job needs re-registration of a plugin to compute the result. Use function "
        "'setPlugin'.",
        runSignature);
  }
  // The job's own part as read from a record: nested indices that do not
  // fit are refused instead of wrapping.
  int64 index = 0;
  int64 count = 0;
  // The builtins return true on overflow. Otherwise index and count equal what nestedPart and
  // nestedParts give, so running part 1 of 3 of a job that is part 2 of 4 computes part 7 of 12,
  // just as the corresponding partial job would.
  if (jobPartsE <= 0 || jobPartE < 0 || __builtin_mul_overflow(partsA, jobPartsE, &count) ||
      __builtin_mul_overflow(partsA, jobPartE, &index) ||
      __builtin_add_overflow(index, partA, &index)) {
    throw ert_Error("%s:\njob part (%lli) of %lli parts out of range", runSignature, ll(jobPartE),
                    ll(jobPartsE));
  }
  if (cueInfoBasePtrE == nullptr) throw ert_Error("%s:\nno cue info base", runSignature);
  // Whoever receives the result compares these two values with its own job or with the parts
  // merged so far.
  result->jobIdE = jobIdE;
  result->functionNameE = functionNameE;
  vcr_ClustererCache& cache = result->cache();
  vcr_PairFilters filters;
  // Creating clusters keeps the default filters; the other two functions switch on one filter
  // each.
  if (strcmp(functionNameE.cStr(), "createClusters") == 0) {
  } else if (strcmp(functionNameE.cStr(), "assignClusters") == 0) {
    // Assigning gives clusters to entries without one, so a pair whose entries both have a cluster
    // has no use.
    filters.skipBothClusteredE = true;
  } else if (strcmp(functionNameE.cStr(), "mergeClusters") == 0) {
    // At this stage merging needs similarities inside the clusters; those between representatives
    // come from a second job that runs as "createClusters".
    filters.skipUnequalClusterIdE = true;
  } else {
    throw ert_Error("%s:\ninvalid cluster function (%s)", runSignature, functionNameE.cStr());
  }
  cache.filtersE = filters;
  // run replaces what the cache held. Parts run one after another into the same result would not
  // add up; each needs its own result, merged afterwards.
  cache.clear();
  // Zero threads selects the overload without a pool.
  if (threadsE != 0) {
    // An external pool takes precedence. Assignment does not hand it on, so a copied job can fall
    // back on its own pool.
    vcr_ThreadPool* pool = externalThreadPoolE != nullptr
                               ? externalThreadPoolE
                               : dynamic_cast<vcr_ThreadPool*>(ownThreadPoolE.objectPtr.get());
    cache.createPartialCache(pool, threadsE, thrE, *cueInfoBasePtrE, index, count);
  } else {
    cache.createPartialCache(thrE, *cueInfoBasePtrE, index, count);
  }
}

// ---------------------------------------------------------------- the result

vcr_DistributedClustererJobResult::vcr_DistributedClustererJobResult() {
  cacheRefE.objectPtr.create(cid(clustererCacheIndex));
}

vcr_DistributedClustererJobResult::vcr_DistributedClustererJobResult(vcr_ClustererCache& cacheA) {
  cacheRefE.objectPtr.create(cid(clustererCacheIndex));
  // Has to run while the reference still points at the newly created cache: it sets job id and
  // name to their initial values without emptying cacheA.
  clear();
  cacheRefE.objectPtr = &cacheA;
}

vcr_DistributedClustererJobResult::vcr_DistributedClustererJobResult(
    const vcr_DistributedClustererJobResult& resultA)
    : ert_RefCounter(), ebs_JobResult(resultA) {
  // The assignment writes through cache(), so there must be a cache object before it.
  cacheRefE.objectPtr.create(cid(clustererCacheIndex));
  *this = resultA;
}

ebs_Object& vcr_DistributedClustererJobResult::operator=(const ebs_Object& objectA) {
  return *this =
             ebs_convertible<vcr_DistributedClustererJobResult>(objectA, cid(resultIndex), true);
}

const ebs_ClassId& vcr_DistributedClustererJobResult::classId() const { return cid(resultIndex); }

vcr_DistributedClustererJobResult& vcr_DistributedClustererJobResult::operator=(
    const vcr_DistributedClustererJobResult& resultA) {
  if (&resultA == this) return *this;
  jobIdE = resultA.jobIdE;
  functionNameE = resultA.functionNameE;
  // Copies into the cache already referenced. A result built around a caller's cache therefore
  // goes on filling that one.
  cache() = resultA.cache();
  return *this;
}

vcr_ClustererCache& vcr_DistributedClustererJobResult::cache() {
  return static_cast<vcr_ClustererCache&>(cacheRefE.object(cid(clustererCacheIndex)));
}

const vcr_ClustererCache& vcr_DistributedClustererJobResult::cache() const {
  return static_cast<const vcr_ClustererCache&>(cacheRefE.object(cid(clustererCacheIndex)));
}

esm_OutStream& vcr_DistributedClustererJobResult::write(esm_OutStream& outA) const {
  ebs_JobResult::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  vcr_writeValue(outA, "job id = ", jobIdE);
  vcr_writeKey(outA, "function name = ");
  functionNameE.write(outA);
  vcr_endLine(outA);
  vcr_writeKey(outA, "cache = ");
  cache().write(outA);
  vcr_endLine(outA);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vcr_DistributedClustererJobResult::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcr_DistributedClustererJobResult>(*this, [&]() -> esm_InStream& {
    const ebs_InlineRecordGuard inlineOnly;
    ebs_JobResult::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(
          inA, {vcr_valueField("job id", jobIdE),
                {"function name", [this](esm_InStream& streamA) { functionNameE.read(streamA); }},
                {"cache", [this](esm_InStream& streamA) { cache().read(streamA); }}});
    } else {
      // Same order as in write; the values have no keys in a binary record.
      inA.read(jobIdE);
      functionNameE.read(inA);
      cache().read(inA);
    }
    return inA;
  });
}

// Empties the referenced cache, which may be the caller's. Job id 0 marks a result that belongs to
// no job yet.
void vcr_DistributedClustererJobResult::clear() {
  cache().clear();
  jobIdE = 0;
  functionNameE = "";
}

vcr_DistributedClustererJobResult& vcr_DistributedClustererJobResult::matchingTarget(
    ebs_JobResult& resultA) const {
  auto* target = resultA.isKindOf(cid(resultIndex))
                     ? dynamic_cast<vcr_DistributedClustererJobResult*>(&resultA)
                     : nullptr;
  if (target == nullptr) {
    throw ert_Error("%s:\nresultA (%s) must be %s.\n", mergeToSignature, resultA.classId().name,
                    cid(resultIndex).name);
  }
  // A target with id 0 accepts any job. After the first merge it has an id, and later results must
  // agree with it in both id and function name.
  if (target->jobIdE != 0) {
    if (target->jobIdE != jobIdE) {
      throw ert_Error("%s:\njob ids differ (%lli vs. %lli)\n", mergeToSignature, ll(jobIdE),
                      ll(target->jobIdE));
    }
    if (strcmp(target->functionNameE.cStr(), functionNameE.cStr()) != 0) {
      throw ert_Error("%s:\nfunction names differ (%s vs. %s)\n", mergeToSignature,
                      functionNameE.cStr(), target->functionNameE.cStr());
    }
  }
  return *target;
}

void vcr_DistributedClustererJobResult::mergeTo(ebs_JobResult& resultA) const {
  vcr_DistributedClustererJobResult& target = matchingTarget(resultA);
  // mergeFrom works on a copy, so this result keeps its contents. moveTo saves the copy but gives
  // the contents up.
  vcr_ClustererCache copy(cache());
  target.cache().mergeFrom(copy);
  // The first part merged gives the target its identity: of three parts, the second and third are
  // compared with the first. It is set after mergeFrom, so a merge that throws leaves the id at 0.
  if (target.jobIdE == 0) {
    target.jobIdE = jobIdE;
    target.functionNameE = functionNameE;
  }
}

void vcr_DistributedClustererJobResult::moveTo(ebs_JobResult& resultA) {
  vcr_DistributedClustererJobResult& target = matchingTarget(resultA);
  // Without this return, moving a result onto itself would end in clear() and lose its contents.
  if (&target == this) return;
  target.cache().mergeFrom(cache());
  if (target.jobIdE == 0) {
    target.jobIdE = jobIdE;
    target.functionNameE = functionNameE;
  }
  // Leaves this result empty and with job id 0, so it can serve as a fresh target again.
  clear();
}
