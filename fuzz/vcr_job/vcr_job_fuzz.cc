// Distributed clustering jobs and results as an outside processor hands
// them back: the first byte picks the form (bit 0: binary) and the record
// (bit 1: result, else job). A result is merged into an empty result, made
// symmetric when complete and checked against a base of its row count; a
// job over compact cues and their relator is cut into two parts, run and
// merged. Records must hold their objects inline, so any file reference is
// refused; VXT_PATH points nowhere.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "vision/ebs/ebs_class_id.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vcr/vcr_job.h"
#include "vision/vision_libraries.h"

namespace {

void Quiet(const char*) {}

// Bases beyond this size stand for the clusterer's own check of the rows
// against its base, which comes before any merge.
constexpr int32 maxRows = 4096;
// Jobs are run only while their relator calls stay few.
constexpr int32 maxRunElements = 48;

void MergeResult(vcr_DistributedClustererJobResult& resultA) {
  if (resultA.cache().rows() > maxRows) return;
  vcr_DistributedClustererJobResult target;
  resultA.moveTo(target);
  vcr_ClustererCache& cache = target.cache();
  if (cache.isComplete()) cache.symmetrize();
  cache.checkRows(cache.rows());
}

// Only cues and relators known to compare one another are run: a record
// pairing others is the relator's own concern.
bool Runnable(const vcr_DistributedClustererJob& jobA) {
  const vcr_CueInfoBase* base = jobA.base();
  if (base == nullptr || base->size() > maxRunElements || base->relatorPtrE == nullptr) {
    return false;
  }
  if (base->relatorPtrE->classId().number != ebs_classId("evc_CompactCueRelator").number) {
    return false;
  }
  const uint32 compact = ebs_classId("evc_CompactCue").number;
  for (int32 i = 0; i < base->size(); ++i) {
    const evc_Cue* cue = (*base)[i].cuePtrE;
    if (cue != nullptr && cue->classId().number != compact) return false;
  }
  return true;
}

void RunJob(const vcr_DistributedClustererJob& jobA) {
  if (!Runnable(jobA)) return;
  vcr_DistributedClustererJobResult merged;
  for (int64 part = 0; part < 2; ++part) {
    vcr_DistributedClustererJob partial;
    jobA.createPartialJob(part, 2, partial);
    vcr_DistributedClustererJobResult result;
    partial.run(result);
    result.moveTo(merged);
  }
  merged.cache().checkRows(jobA.base()->size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("VXT_PATH", "/nonexistent", 1);
  vision_initAllLibraries();
  ert_setWarningOutput(Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const esm_IOType form = (data[0] & 1) != 0 ? esm_IO_BINARY : esm_IO_ASCII;
  try {
    esm_InMemStream in(data + 1, static_cast<int64>(size - 1), form);
    if ((data[0] & 2) != 0) {
      vcr_DistributedClustererJobResult result;
      result.read(in);
      MergeResult(result);
    } else {
      vcr_DistributedClustererJob job;
      job.read(in);
      RunJob(job);
    }
  } catch (const ert_Error&) {
  }
  return 0;
}
