#include "vision/vfh/vfh_bit_image_relators.h"

#include <algorithm>
#include <functional>

#include "vision/egp/egp_graph_fit.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vfh/vfh_library.h"
#include "vision/vfh/vfh_template_frame.h"
#include "vision/vfr/vfr_records.h"

namespace {

constexpr int32 relatorIndex = 0x18;
constexpr int32 rigidIndex = 0x19;
constexpr int32 relatorVersion = 100;
constexpr int32 rigidVersion = 101;
constexpr const char* relatorSimSignature =
    "float vfh_BitImgRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
constexpr const char* rigidCueSimSignature =
    "float vfh_BitImgRigid32Relator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
constexpr const char* rigidSimSignature =
    "float vfh_BitImgRigid32Relator::sim( const vfh_BitImgCue& cue1A, const vfh_BitImgCue& "
    "cue2A ) const";

const vfh_BitImgCue& bitImgCue(const evc_Cue& cueA, const char* signatureA) {
  const auto* cue = dynamic_cast<const vfh_BitImgCue*>(&cueA);
  if (cue == nullptr) throw ert_Error("%s: cues must be vfh_BitImgCue", signatureA);
  return *cue;
}

}  // namespace

float vfh_consistencyScore(const std::vector<int32>& dxA, const std::vector<int32>& dyA,
                           int32 rowsA, int32 colsA, int32 maxDevA, std::vector<int32>& labelsA) {
  if (rowsA <= 0 || colsA <= 0) return 0.0f;
  const int64 n = static_cast<int64>(rowsA) * colsA;
  labelsA.assign(static_cast<size_t>(n), 0);
  const int64 limit = static_cast<int64>(maxDevA) * maxDevA;
  int32 next = 0;
  auto join = [&](int64 aA, int64 bA) {
    const int64 ddx = static_cast<int64>(dxA[aA]) - dxA[bA];
    const int64 ddy = static_cast<int64>(dyA[aA]) - dyA[bA];
    if (ddx * ddx + ddy * ddy >= limit) return;
    int32& a = labelsA[aA];
    int32& b = labelsA[bA];
    if (a == 0 && b == 0) {
      a = b = ++next;
    } else if (a == 0) {
      a = b;
    } else if (b == 0) {
      b = a;
    } else if (a != b) {
      const int32 from = b;
      const int32 to = a;
      std::replace(labelsA.begin(), labelsA.end(), from, to);
    }
  };
  for (int64 r = 0; r < rowsA; ++r) {
    for (int64 c = 0; c + 1 < colsA; ++c) join(r * colsA + c, r * colsA + c + 1);
  }
  for (int64 r = 0; r + 1 < rowsA; ++r) {
    for (int64 c = 0; c < colsA; ++c) join(r * colsA + c, (r + 1) * colsA + c);
  }
  std::sort(labelsA.begin(), labelsA.end(), std::greater<int32>());
  int64 sum = 0;
  for (size_t i = 0; i < labelsA.size() && labelsA[i] != 0;) {
    size_t j = i;
    while (j < labelsA.size() && labelsA[j] == labelsA[i]) ++j;
    const int64 s = static_cast<int64>(j - i);
    if (s > 2) sum += s - 2;
    i = j;
  }
  return std::min(1.0f, static_cast<float>(static_cast<double>(sum) / static_cast<double>(n)));
}

// ---------------------------------------------------------------- vfh_BitImgRelator

vfh_BitImgRelator& vfh_BitImgRelator::operator=(const vfh_BitImgRelator& relatorA) {
  if (&relatorA == this) return *this;
  patchWidthE = relatorA.patchWidthE;
  searchWidthE = relatorA.searchWidthE;
  maxDevE = relatorA.maxDevE;
  refGraphE = relatorA.refGraphE;
  patchBitE = relatorA.patchBitE;
  colsE = relatorA.colsE;
  return *this;
}

const ebs_ClassId& vfh_BitImgRelator::classId() const { return vfh_classIdArr[relatorIndex]; }

esm_OutStream& vfh_BitImgRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), relatorVersion, true);
  vfr_writeLine(outA, "patch width =  ", patchWidthE);
  vfr_writeLine(outA, "search width = ", searchWidthE);
  vfr_writeLine(outA, "max dev =      ", maxDevE);
  vfr_writeLine(outA, "ref graph =    ", refGraphE);
  vfr_writeLine(outA, "patch bit =    ", patchBitE);
  vfr_writeLine(outA, "cols =         ", colsE);
  return outA;
}

esm_InStream& vfh_BitImgRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfh_BitImgRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), relatorVersion, true);
    vfr_readLine(inA, "patch width =", patchWidthE);
    vfr_readLine(inA, "search width =", searchWidthE);
    vfr_readLine(inA, "max dev =", maxDevE);
    vfr_readLine(inA, "ref graph =", refGraphE);
    vfr_readLine(inA, "patch bit =", patchBitE);
    vfr_readLine(inA, "cols =", colsE);
    return inA;
  });
}

float vfh_BitImgRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const vfh_BitImgCue& cue1 = bitImgCue(cue1A, relatorSimSignature);
  const vfh_BitImgCue& cue2 = bitImgCue(cue2A, relatorSimSignature);
  if (patchWidthE != 16 && patchWidthE != 32) {
    throw ert_Error("%s:\npatch width %i is not supported", relatorSimSignature, patchWidthE);
  }
  const auto* refGraph = dynamic_cast<const egp_SpatialGraph*>(refGraphE.objectPtr.get());
  const auto* cueGraph = dynamic_cast<const egp_SpatialGraph*>(cue1.refGraphE.objectPtr.get());
  if (refGraph == nullptr) throw ert_Error("%s:\nref graph is missing", relatorSimSignature);
  if (cueGraph == nullptr) throw ert_Error("%s:\ncue1A carries no graph", relatorSimSignature);
  if (searchWidthE < 0) {
    throw ert_Error("%s:\nsearch width %i is negative", relatorSimSignature, searchWidthE);
  }

  // Every node is a landmark, a node in no group included (the patch bit
  // -1 takes all nodes).
  workGraphE = *refGraph;
  egp_selectEveryNode(workGraphE);
  egp_rbfMap2D(workGraphE, *cueGraph, rbfMapE, ets_RIGID_MIRROR, ege_RBF_THIN_PLATE_SPLINE,
               egp_EVERY_NODE);
  workGraphE.mapXY(rbfMapE, ebs_BitField(0xFFFFFFFFu));

  const ebs_BitField mask = vfh_TemplateFrame::patchMask(patchBitE);
  std::vector<int32> xs;
  std::vector<int32> ys;
  for (int32 i = 0; i < workGraphE.nodeCount(); ++i) {
    const egp_SpatialNode& node = workGraphE.node(i);
    if (!node.inGroup(mask)) continue;
    xs.push_back(ert_truncSat<int32>(node.pos.x));
    ys.push_back(ert_truncSat<int32>(node.pos.y));
  }
  const int32 count = static_cast<int32>(xs.size());
  const int32 rows = colsE == 0 ? 0 : count / colsE;
  if (static_cast<int64>(rows) * colsE != count) {
    throw ert_Error("%s:\ncols, rows mismatch", relatorSimSignature);
  }

  const int32 p = patchWidthE;
  const int32 s = searchWidthE / 2;
  const int32 m = static_cast<int32>((static_cast<int64>(p) + searchWidthE) / 2);
  dxE.assign(count, 0);
  dyE.assign(count, 0);
  uint32 block[32];
  for (int32 i = 0; i < count; ++i) {
    const int32 x = std::max<int64>(std::min<int64>(xs[i], int64{cue1.widthE} - m - 1), m + 1);
    const int32 y = std::max<int64>(std::min<int64>(ys[i], int64{cue1.rows()} - m - 1), m + 1);
    const int32 bx = x - p / 2;
    const int32 by = y - p / 2;
    int32 bestX = bx;
    int32 bestY = by;
    if (p == 32) {
      cue1.getPatch32(bx, by, block);
      cue2.bestMatch32(bx - s, by - s, searchWidthE, searchWidthE, block, bestX, bestY);
    } else {
      cue1.getPatch16(bx, by, block);
      cue2.bestMatch16(bx - s, by - s, searchWidthE, searchWidthE, block, bestX, bestY);
    }
    dxE[i] = bestX - bx;
    dyE[i] = bestY - by;
  }
  return vfh_consistencyScore(dxE, dyE, rows, colsE, maxDevE, labelsE);
}

// ---------------------------------------------------------------- vfh_BitImgRigid32Relator

vfh_BitImgRigid32Relator& vfh_BitImgRigid32Relator::operator=(
    const vfh_BitImgRigid32Relator& relatorA) {
  if (&relatorA == this) return *this;
  xbE = relatorA.xbE;
  ybE = relatorA.ybE;
  colsE = relatorA.colsE;
  rowsE = relatorA.rowsE;
  maxDevE = relatorA.maxDevE;
  symmetricE = relatorA.symmetricE;
  return *this;
}

const ebs_ClassId& vfh_BitImgRigid32Relator::classId() const { return vfh_classIdArr[rigidIndex]; }

esm_OutStream& vfh_BitImgRigid32Relator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), rigidVersion, true);
  vfr_writeLine(outA, "xb =    ", xbE);
  vfr_writeLine(outA, "yb =    ", ybE);
  vfr_writeLine(outA, "cols = ", colsE);
  vfr_writeLine(outA, "rows = ", rowsE);
  vfr_writeLine(outA, "max dev = ", maxDevE);
  vfr_writeLine(outA, "symmetric = ", symmetricE);
  return outA;
}

esm_InStream& vfh_BitImgRigid32Relator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfh_BitImgRigid32Relator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 v = ebs_version(inA, classId(), rigidVersion, true);
    vfr_readLine(inA, "xb =", xbE);
    vfr_readLine(inA, "yb =", ybE);
    vfr_readLine(inA, "cols =", colsE);
    vfr_readLine(inA, "rows =", rowsE);
    vfr_readLine(inA, "max dev =", maxDevE);
    symmetricE = false;
    if (v >= 101) vfr_readLine(inA, "symmetric =", symmetricE);
    return inA;
  });
}

float vfh_BitImgRigid32Relator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const vfh_BitImgCue& cue1 = bitImgCue(cue1A, rigidCueSimSignature);
  const vfh_BitImgCue& cue2 = bitImgCue(cue2A, rigidCueSimSignature);
  if (!symmetricE) return sim(cue1, cue2);
  return (sim(cue1, cue2) + sim(cue2, cue1)) * 0.5f;
}

float vfh_BitImgRigid32Relator::sim(const vfh_BitImgCue& cue1A, const vfh_BitImgCue& cue2A) const {
  // The search reads the second cue at the first cue's grid: both need the
  // same layout, not only the same number of words.
  const int32 words = cue1A.wordsPerRow();
  const int32 rows = cue1A.rows();
  if (words != cue2A.wordsPerRow() || rows != cue2A.rows()) {
    throw ert_Error("%s: cues have different size", rigidSimSignature);
  }
  if (xbE < 1 || int64{xbE} + 1 + colsE > words) {
    throw ert_Error("%s: grid does not fit into image: xb = %i, cols = %i, width = %i",
                    rigidSimSignature, xbE, colsE, words);
  }
  if (ybE < 1 || (int64{ybE} + 1 + rowsE) * 32 > rows) {
    throw ert_Error("%s: grid does not fit into image: yb = %i, rows = %i, height = %i",
                    rigidSimSignature, ybE, rowsE, rows);
  }
  const int32 gridRows = std::max(rowsE, 0);
  const int32 gridCols = std::max(colsE, 0);
  dxE.assign(static_cast<size_t>(gridRows) * gridCols, 0);
  dyE.assign(dxE.size(), 0);

  // The search window: word columns bx - 1, bx, bx + 1 of rows
  // 32 by - 32 .. 32 by + 63 of the second cue, and one shifted column.
  uint32 left[96];
  uint32 middle[96];
  uint32 right[96];
  uint32 shifted[96];
  for (int32 r = 0; r < gridRows; ++r) {
    for (int32 c = 0; c < gridCols; ++c) {
      const int32 bx = xbE + c;
      const int32 top = 32 * (ybE + r);
      uint32 block[32];
      for (int32 k = 0; k < 32; ++k) block[k] = cue1A.row(top + k)[bx];
      for (int32 k = 0; k < 96; ++k) {
        const uint32* line = cue2A.row(top - 32 + k);
        left[k] = line[bx - 1];
        middle[k] = line[bx];
        right[k] = line[bx + 1];
      }
      uint32 best = 0xFFFFFFFFu;
      int32 bestDx = 0;
      int32 bestDy = 0;
      for (int32 dx = -32; dx <= 32; ++dx) {
        // Pixel 32 bx + dx starts the shifted word: two neighbouring words
        // joined and shifted right.
        const uint32* low = dx < 0 ? left : middle;
        const uint32* high = dx < 0 ? middle : right;
        const int32 shift = dx < 0 ? dx + 32 : dx;
        for (int32 k = 0; k < 96; ++k) {
          const uint64 joined = (static_cast<uint64>(high[k]) << 32) | low[k];
          shifted[k] = static_cast<uint32>(joined >> shift);
        }
        for (int32 dy = -32; dy <= 32; ++dy) {
          const uint32* window = shifted + 32 + dy;
          uint32 err = 0;
          for (int32 k = 0; k < 32; ++k) {
            err += static_cast<uint32>(__builtin_popcount(window[k] ^ block[k]));
          }
          if (err < best) {
            best = err;
            bestDx = dx;
            bestDy = dy;
          }
        }
      }
      dxE[static_cast<size_t>(r) * gridCols + c] = bestDx;
      dyE[static_cast<size_t>(r) * gridCols + c] = bestDy;
    }
  }
  return vfh_consistencyScore(dxE, dyE, gridRows, gridCols, maxDevE, labelsE);
}
