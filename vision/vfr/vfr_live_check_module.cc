/*
 * Scores a face by how differently two analyzers' outputs scatter over the last frames. Each
 * inProcess call warps the face into a square patch, lays a scaled reference graph onto it, takes
 * one unit feature vector there and maps it through both analyzers into two ring buffers. Once the
 * rings are full, the difference of their dispersions becomes a confidence between 0 and 1. The
 * rings and the frame counter carry over between frames; reset, read and assignment restart the
 * count.
 */
#include "vision/vfr/vfr_live_check_module.h"

#include <cmath>

#include "vision/ebs/ebs_collections.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vfr/vfr_face_frame.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"

namespace {

// The module's place in vfr_classIdArr; 22 is 0x16, the low part of its id 0x401016 in the factory
// table.
constexpr int32 moduleIndex = 22;
// Written with each record and compared in read; a new field needs a higher number here and a
// version test there, as the fermi factor has.
constexpr int32 recordVersion = 101;
constexpr uint32 allGroups = 0xFFFFFFFFu;
// The patch is square, so this allows at most 4096 * 4096 = 16777216 pixels.
constexpr int32 maxWorkWidth = 4096;
constexpr const char* inProcessSignature = "void vfr_LiveCheckModule::inProcess() const";
constexpr const char* readSignature =
    "esm_InStream& vfr_LiveCheckModule::read( esm_InStream& inA )";
constexpr const char* assignSignature =
    "vfr_LiveCheckModule& vfr_LiveCheckModule::operator=( const vfr_LiveCheckModule& moduleA )";
constexpr const char* resetCommand = "reset";

// The dispersion needs two vectors, and the ring buffer's slot a divisor.
void checkBufSize(int32 bufSizeA, const char* signatureA) {
  if (bufSizeA < 2) throw ert_Error("%s:\nbuf size %i is below 2", signatureA, bufSizeA);
}

// vA truncated towards zero, far values and NaN pulled into int32 range.
int32 truncated(float vA) {
  // Written as a negation because a comparison with NaN is false, which sends NaN here too. The
  // limits lie inside int32, so the cast below is defined; -3.7 becomes -3.
  if (!(vA > -1.0e9f)) return -1000000000;
  if (vA > 1.0e9f) return 1000000000;
  return static_cast<int32>(vA);
}

// The summed squared distance of the vectors from their mean, divided by
// n - 1; the analyzer must give vectors of one length.
double dispersion(const ets_FloatVecArr& arrA) {
  // Needs at least two vectors, for arrA[0] and for the division by n - 1; checkBufSize ensures
  // it. The one-component vectors 1, 2 and 6 have mean 3 and give (4 + 1 + 9) / 2 = 7.
  const int32 n = arrA.size();
  const int32 dim = arrA[0].size();
  for (int32 i = 1; i < n; ++i) {
    if (arrA[i].size() != dim) {
      throw ert_Error("%s:\nanalyzer vectors of lengths %i and %i", inProcessSignature, dim,
                      arrA[i].size());
    }
  }
  double total = 0;
  for (int32 j = 0; j < dim; ++j) {
    double mean = 0;
    for (int32 i = 0; i < n; ++i) mean += arrA[i][j];
    mean *= 1.0 / n;
    for (int32 i = 0; i < n; ++i) {
      const double d = arrA[i][j] - mean;
      total += d * d;
    }
  }
  return total / (n - 1);
}

}  // namespace

vfr_LiveCheckModule& vfr_LiveCheckModule::operator=(const vfr_LiveCheckModule& moduleA) {
  if (&moduleA == this) return *this;
  // Checked before any member changes, so a refused size leaves the target as it was.
  checkBufSize(moduleA.bufSizeE, assignSignature);
  epi_Module::operator=(static_cast<const epi_Module&>(moduleA));
  refGraphE = moduleA.refGraphE;
  scaleFactorE = moduleA.scaleFactorE;
  workWidthE = moduleA.workWidthE;
  histEqualizationE = moduleA.histEqualizationE;
  gaborParamE = moduleA.gaborParamE;
  analyzerRefE = moduleA.analyzerRefE;
  bufSizeE = moduleA.bufSizeE;
  fermiFactorE = moduleA.fermiFactorE;
  // The rings are not copied. The cleared flag makes the next inProcess size them anew, and the
  // score starts from no frames.
  buffersReadyE = false;
  frameCounterE = 0;
  return *this;
}

const ebs_ClassId& vfr_LiveCheckModule::classId() const { return vfr_classIdArr[moduleIndex]; }

esm_OutStream& vfr_LiveCheckModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  // read expects these lines in the same order and with the same labels, so both methods must
  // change together.
  vfr_writeLine(outA, "ref graph =         ", refGraphE);
  vfr_writeLine(outA, "scale factor =      ", scaleFactorE);
  vfr_writeLine(outA, "work width =        ", workWidthE);
  vfr_writeLine(outA, "hist equalization = ", histEqualizationE);
  vfr_writeLine(outA, "gabor param =       ", gaborParamE);
  vfr_writeLine(outA, "analyzer ref = ", analyzerRefE);
  vfr_writeLine(outA, "buf size = ", bufSizeE);
  vfr_writeLine(outA, "fermi factor = ", fermiFactorE);
  return outA;
}

esm_InStream& vfr_LiveCheckModule::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_LiveCheckModule>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    vfr_readLine(inA, "ref graph =", refGraphE);
    vfr_readLine(inA, "scale factor =", scaleFactorE);
    vfr_readLine(inA, "work width =", workWidthE);
    vfr_readLine(inA, "hist equalization =", histEqualizationE);
    vfr_readLine(inA, "gabor param =", gaborParamE);
    vfr_readLine(inA, "analyzer ref =", analyzerRefE);
    // Read into a local first, so that bufSizeE never takes a size below 2 from a record.
    int32 bufSize = 0;
    vfr_readLine(inA, "buf size =", bufSize);
    checkBufSize(bufSize, readSignature);
    bufSizeE = bufSize;
    // Records before version 101 end with the buf size.
    if (version >= 101) vfr_readLine(inA, "fermi factor =", fermiFactorE);
    reset();
    buffersReadyE = false;
    return inA;
  });
}

void vfr_LiveCheckModule::collectivate() {
  // An empty reference has no object to pass the call to, so it is skipped.
  if (!refGraphE.isEmpty()) refGraphE.objectPtr->collectivate();
  if (!analyzerRefE.isEmpty()) analyzerRefE.objectPtr->collectivate();
}

// The old vectors stay in the rings, but with the counter at 0 no score is formed until n new
// frames have overwritten every slot.
void vfr_LiveCheckModule::reset() { frameCounterE = 0; }

ebs_ObjectPtr vfr_LiveCheckModule::execute(const ebs_String& commandA,
                                           const ebs_ObjectList& argListA) {
  if (commandA == resetCommand) {
    reset();
    return ebs_ObjectPtr();
  }
  return epi_Module::execute(commandA, argListA);
}

const void* vfr_LiveCheckModule::execute(const ebs_String& commandA, const void* argPtrA) {
  if (commandA == resetCommand) {
    reset();
    return nullptr;
  }
  return epi_Module::execute(commandA, argPtrA);
}

bool vfr_LiveCheckModule::canExecute(const ebs_String& commandA) const {
  return commandA == resetCommand;
}

void vfr_LiveCheckModule::inProcess() const {
  const int32 n = bufSizeE;
  // The settings are checked before the rings or the counter are touched, so a bad one does not
  // disturb the frames collected so far.
  checkBufSize(n, inProcessSignature);
  const int32 w = workWidthE;
  if (w < 1 || w > maxWorkWidth) {
    throw ert_Error("%s:\nwork width %i outside 1 .. %i", inProcessSignature, w, maxWorkWidth);
  }
  if (refGraphE.isEmpty()) throw ert_Error("%s:\nno reference graph", inProcessSignature);
  // A buffer size changed between frames also lands here; the slots of the old size would no
  // longer match the counter, so collecting starts over.
  if (!buffersReadyE || ringBufferE[0].size() != n) {
    for (ets_FloatVecArr& ring : ringBufferE) ring.size(n);
    frameCounterE = 0;
    buffersReadyE = true;
  }

  epi_CommonDCR& carrier = dcr();
  const eim_Image& image = carrier.image(epi_MAIN_BYTE_IMAGE);
  vfr_checkByteImage(image, inProcessSignature);
  faceGraphE = static_cast<const epi_CommonDCR&>(carrier).spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // Taken afresh for each frame, because the scaling and mapping below change the work graph in
  // place and would otherwise add up from frame to frame.
  refWorkGraphE = dynamic_cast<const egp_SpatialGraph&>(refGraphE.object(vfr_spatialGraphCid()));
  // Scaling about the graph's own centre changes how large the face lies in the patch without
  // moving it.
  refWorkGraphE.scale(refWorkGraphE.center(allGroups), allGroups, scaleFactorE);

  // The face in the work patch, and the reference laid onto its landmarks.
  const ets_Float2DAlt alt = egp_alt2D(faceGraphE, refWorkGraphE, ets_RIGID_MIRROR);
  workPatchE.warp(image, alt, w, w);
  // The landmarks go through the same transform as the pixels, so they fit the patch. This must
  // come before the map below, which takes them as its targets.
  faceGraphE.mapXY(alt, allGroups);
  egp_rbfMap2D(refWorkGraphE, faceGraphE, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR);
  refWorkGraphE.mapXY(rbfMapE, allGroups);

  if (histEqualizationE) {
    // The box is taken after the reference was mapped, so it lies in patch coordinates around the
    // face.
    const ets_FloatRect box = refWorkGraphE.boundingBox(allGroups);
    const ets_IntRect rect(truncated(box.vecMin.x), truncated(box.vecMin.y),
                           truncated(box.vecMax.x), truncated(box.vecMax.y));
    // The patch is both source and target, and the cues below are taken from the equalized pixels.
    histEqE.equalize(workPatchE, rect, workPatchE);
  }

  // Jet magnitudes at the reference nodes, as one unit vector.
  cueImageE.init(workPatchE, gaborParamE);
  cueImageE.extractCues(refWorkGraphE.cluster2D(allGroups), cueArrE);
  // One value for each coefficient of each node; 10 nodes with 40 coefficients would give 400.
  // Only the magnitudes are used, the phases are dropped.
  const int32 values = cueArrE.size() * cueArrE.cueSize();
  featureVecE.size(values);
  for (int32 i = 0; i < values; ++i) featureVecE[i] = cueArrE.dataE[i].absE;
  featureVecE.normalize();

  // Stays 0 without analyzers and while the rings are still filling.
  double liveness = 0;
  if (!analyzerRefE.isEmpty()) {
    // The reference's check that it holds a set; then the set as the reference
    // holds it, so that a missing analyzer fails with the error of the set's
    // mutable entry lookup.
    analyzerRefE.object(ebs_ObjectSet().classId());
    auto& analyzers = dynamic_cast<ebs_ObjectSet&>(*analyzerRefE.objectPtr);
    // Both analyzers write to the same slot. With n = 5, frames 0 .. 4 fill slots 0 .. 4 and frame
    // 5 replaces the oldest vector in slot 0.
    const int32 slot = frameCounterE % n;
    for (int32 a = 0; a < 2; ++a) {
      const ebs_ObjectRef& ref = analyzers.objectRef(a);
      const auto& analyzer = dynamic_cast<const ets_VectorMap&>(ref.object(vfr_vectorMapCid()));
      analyzer.map(featureVecE, ringBufferE[a][slot]);
    }
    // The counter is raised only at the end, so with n = 5 the fifth frame arrives with 4 and has
    // just filled the last slot.
    if (frameCounterE >= n - 1) {
      const double d0 = dispersion(ringBufferE[0]);
      const double d1 = dispersion(ringBufferE[1]);
      // Equal dispersions give 0.5. With a difference of 0.2 and a factor of 10 the result is 1 /
      // (1 + e^-2), about 0.88.
      liveness = 1.0 / (1.0 + std::exp(-(d0 - d1) * static_cast<double>(fermiFactorE)));
    }
  }
  carrier.setConfidence(static_cast<float>(liveness));
  // Past N frames only the slot matters, so the counter stays bounded.
  ++frameCounterE;
  // With n = 5 the counter goes from 10 back to 5: the slot is still 0 and the score stays on.
  // Subtracting avoids forming 2 n, which could overflow. A throw further up skips the count, so
  // the next frame writes the same slot again.
  if (frameCounterE - n >= n) frameCounterE -= n;
}
