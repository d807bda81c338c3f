/*
 * Runs a scan over one image region, scale by scale, and turns the raw hits into detections.
 * prepareScan copies the region into the level image, moves it to the octave of the min scale and
 * builds the work image, its border and its tables; nextScale repeats the building for each larger
 * scale. Within a scale, updateIntImageSection must bring the needed rows into the band before
 * placePatch points a patch at them. The caller fills and clears rawHitsE and bestE, which this
 * code only reads. After the last scale, merge must run before finishDetections, which falls back
 * to bestE when the result list is empty.
 */
#include "vision/vlf/vlf_channel_scan.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <string>

#include "vision/eim/eim_warp.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_alt.h"
#include "vision/vde/vde_pose.h"

namespace {

// Replaces only the first %s; a format without one comes back unchanged.
std::string formatted(const char* formatA, const char* classNameA) {
  std::string out(formatA);
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, classNameA);
  return out;
}

float pow2(double exponentA) { return static_cast<float>(std::pow(2.0, exponentA)); }

// The pixel array keeps its first pixels when its buffer has to change (a
// larger size, or a smaller one under the exact size policy).
void resizeKeepingPixels(eim_ByteImage& imageA, int32 widthA, int32 heightA) {
  const int64 count = static_cast<int64>(widthA) * heightA;
  if (count <= INT32_MAX) {
    // The base array's size is called because it takes the keep flag; the image's own size then
    // sets width and height for the same pixel count.
    static_cast<ert_TmplArr<uint8>&>(imageA).size(static_cast<int32>(count), true);
  }
  // Refuses a size beyond the largest array.
  imageA.size(widthA, heightA);
}

}  // namespace

std::string vlf_ChannelScan::signature(const char* formatA) const {
  return formatted(formatA, paramsE.className);
}

// ---------------------------------------------------------------- pyramid

// Both pyramid steps work in place, so that the level image keeps its buffer
// between scales and calls.

void vlf_ChannelScan::upsample(eim_ByteImage& imageA) {
  const int32 w = imageA.width(), h = imageA.height();
  if (w == 0 || h == 0) return;
  const int32 w2 = 2 * w, h2 = 2 * h;
  resizeKeepingPixels(imageA, w2, h2);
  uint8* pixels = imageA.pixels();
  // Even target rows from the last source row up: target row 2 y starts at or
  // after the end of source row y, and source row 0 is spread from its end.
  for (int32 y = h - 1; y >= 0; --y) {
    const uint8* s = pixels + static_cast<int64>(y) * w;
    uint8* d = pixels + static_cast<int64>(2 * y) * w2;
    // Right to left, because in row 0 source and target share their start: when pixel x is handled
    // only targets from 2 x + 2 on are written, so s[x] and s[x + 1] still hold source values. A
    // row 10, 20 becomes 10, 15, 20, 20, the last pixel being repeated for want of a right
    // neighbour.
    for (int32 x = w - 1; x >= 0; --x) {
      const uint8 here = s[x];
      const uint8 between = x + 1 < w ? static_cast<uint8>((here + s[x + 1] + 1) / 2) : here;
      d[2 * x + 1] = between;
      d[2 * x] = here;
    }
  }
  // The odd rows wait for a second pass because each averages the two even rows around it, which
  // must be final. The source rows have all been spread by now, so overwriting them does no harm.
  // The last row has nothing below it and copies the row above.
  for (int32 y = 0; y < h; ++y) {
    const uint8* above = pixels + static_cast<int64>(2 * y) * w2;
    uint8* d = pixels + static_cast<int64>(2 * y + 1) * w2;
    if (y + 1 < h) {
      const uint8* below = above + 2 * w2;
      for (int32 x = 0; x < w2; ++x) d[x] = static_cast<uint8>((above[x] + below[x] + 1) / 2);
    } else {
      std::copy(above, above + w2, d);
    }
  }
}

// With averageA each target pixel is the rounded mean of a 2 x 2 block, otherwise its upper-left
// pixel. The second form exactly undoes upsample, which leaves the source pixels at the even
// positions, so the callers use it while levelE is negative. An odd last row or column is dropped:
// 5 x 5 becomes 2 x 2.
void vlf_ChannelScan::downsample(eim_ByteImage& imageA, bool averageA) {
  // Target pixel (x, y) lies before source row 2 y's pixel 2 x + 2, so no
  // source pixel is overwritten before it is read.
  const int32 sw = imageA.width();
  const int32 w = sw / 2, h = imageA.height() / 2;
  uint8* pixels = imageA.pixels();
  for (int32 y = 0; y < h; ++y) {
    const uint8* s0 = pixels + static_cast<int64>(2 * y) * sw;
    const uint8* s1 = s0 + sw;
    uint8* d = pixels + static_cast<int64>(y) * w;
    for (int32 x = 0; x < w; ++x) {
      d[x] =
          averageA
              ? static_cast<uint8>((s0[2 * x] + s0[2 * x + 1] + s1[2 * x] + s1[2 * x + 1] + 2) / 4)
              : s0[2 * x];
    }
  }
  // Shrinks only now that the result lies packed at the front of the buffer; the kept first w x h
  // pixels are the new image.
  resizeKeepingPixels(imageA, w, h);
}

void vlf_ChannelScan::prepareScan(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                                  const vlf_ScanParams& paramsA) {
  paramsE = paramsA;
  const bool whole =
      regionA.vecMax.x - regionA.vecMin.x <= 0 || regionA.vecMax.y - regionA.vecMin.y <= 0;
  if (whole) {
    levelImageE = imageA;
  } else {
    levelImageE.size(regionA.vecMax.x - regionA.vecMin.x, regionA.vecMax.y - regionA.vecMin.y);
    const int32 w = levelImageE.width();
    for (int32 y = 0; y < levelImageE.height(); ++y) {
      const uint8* s = imageA.pixels() + static_cast<int64>(regionA.vecMin.y + y) * imageA.width() +
                       regionA.vecMin.x;
      std::copy(s, s + w, levelImageE.pixels() + static_cast<int64>(y) * w);
    }
  }
  // The negated comparison also refuses NaN, which would pass a plain test for minScale <= 0.
  if (!(paramsE.minScale > 0) || !std::isfinite(paramsE.minScale)) {
    throw ert_Error("%s:\nmin scale %g must be positive",
                    signature("void %s::prepareScan() const").c_str(),
                    static_cast<double>(paramsE.minScale));
  }
  // The border factors trunc( softening x 65536 ) and
  // trunc( (1 - softening) x 128 x 65536 ) are unsigned 16.16 values.
  if (!(paramsE.borderSoftening >= 0 && paramsE.borderSoftening <= 1)) {
    throw ert_Error("%s:\nborder softening %g outside [0, 1]",
                    signature("void %s::prepareScan() const").c_str(),
                    static_cast<double>(paramsE.borderSoftening));
  }
  scaleE = paramsE.minScale;
  const int32 pw = paramsE.patchWidth, ph = paramsE.patchHeight;
  int32 ew = pw + 1, eh = ph + 1;
  // ew and eh are the extent the level image must cover per unit of scale. With the border in use
  // the patch may hang over the image by the border on both sides, but at least half of it must
  // stay inside: width 24 and border 4 give max(17, 12) = 17, border 8 gives max(9, 12) = 12.
  if (paramsE.useBorderInEffMaxScale) {
    ew = std::max(pw - 2 * paramsE.borderWidth + 1, pw / 2);
    eh = std::max(ph - 2 * paramsE.borderHeight + 1, ph / 2);
  }
  ew = std::max(ew, 1);
  eh = std::max(eh, 1);
  // Must be taken before the pyramid loops below resize the level image, since scales are relative
  // to the region's original size. A 250 x 250 region and a 24 x 24 patch without the border
  // allowance give 250 / 25 = 10.
  effMaxScaleE = std::min(static_cast<float>(levelImageE.width()) / static_cast<float>(ew),
                          static_cast<float>(levelImageE.height()) / static_cast<float>(eh));
  // A negative max scale sets no limit of its own.
  if (paramsE.maxScale >= 0) effMaxScaleE = std::min(effMaxScaleE, paramsE.maxScale);
  levelE = 0;
  // Doubles until the level is at or below the scale. The 0.001 keeps a scale that rounding left
  // just under a power of two from costing another doubling: 0.5 is below 2^-0.001, so level -1 is
  // made, but not below 2^-1.001, so the loop ends there.
  while (scaleE < pow2(levelE - 0.001)) {
    // A doubled level image must still be addressable with 32-bit sizes.
    if (4 * static_cast<int64>(levelImageE.width()) * levelImageE.height() > INT32_MAX) {
      throw ert_Error("%s:\nimage too large for min scale %g",
                      signature("void %s::prepareScan() const").c_str(),
                      static_cast<double>(paramsE.minScale));
    }
    upsample(levelImageE);
    --levelE;
  }
  // Halves until the scale is at most twice the level's: scale 3 stops at level 1, leaving a
  // factor of 1.5 to the resampling. The width test ends the loop once halving has emptied the
  // image.
  while (scaleE > pow2(levelE + 1) && levelImageE.width() > 0) {
    downsample(levelImageE, levelE >= 0);
    ++levelE;
  }
  createWorkImage();
  createIntImages();
}

bool vlf_ChannelScan::nextScale() {
  const float next = scaleE * paramsE.scaleStep;
  // The comparison is strict, so a step landing exactly on the effective max scale is not scanned.
  // On false nothing has changed, and the work image and tables of the last scale stay valid.
  if (!(next < effMaxScaleE)) return false;
  scaleE = next;
  // The scale only has to be followed upwards here, so halving is enough; a level that began below
  // 0 first returns to the original pixels before any averaging starts.
  while (scaleE > pow2(levelE + 1) && levelImageE.width() > 0) {
    downsample(levelImageE, levelE >= 0);
    ++levelE;
  }
  createWorkImage();
  createIntImages();
  return true;
}

void vlf_ChannelScan::createWorkImage() {
  if (paramsE.borderHeight >= 32) {
    throw ert_Error("%s:\n borderHeightE >= 32",
                    signature("void %s::createWorkImage() const").c_str());
  }
  const int32 w = levelImageE.width(), h = levelImageE.height();
  // The part of the scale the pyramid has not covered, as a step in level pixels per work pixel:
  // scale 3 at level 1 gives 1.5, or 98304 in 16.16.
  const double f = static_cast<double>(scaleE) * std::pow(2.0, -levelE);
  // Past the image size the step no longer matters; keep it representable.
  const uint32 step = static_cast<uint32>(std::min(std::max(f * 65536.0, 1.0), 2147483648.0));
  // Counts the samples whose position lies inside the source, less one when the step divides the
  // size exactly: 100 pixels at step 1.5 give 66, at step 1 they give 99. A step beyond the size
  // gives 0.
  auto outSize = [step](int32 nA) {
    const uint64 scaled = static_cast<uint64>(nA) << 16;
    uint64 n = scaled / step;
    if (n != 0 && scaled % step == 0) --n;
    return static_cast<int32>(n);
  };
  const int32 ow = w > 0 && h > 0 ? outSize(w) : 0;
  const int32 oh = w > 0 && h > 0 ? outSize(h) : 0;
  const int32 bw = paramsE.borderWidth, bh = paramsE.borderHeight;
  const int32 ww = ow + 2 * bw, wh = oh + 2 * bh;
  workImageE.size(ww, wh);
  // The line buffer only grows, so it serves all scales without being allocated again.
  if (lineE.size() < static_cast<size_t>(w)) lineE.resize(w);
  const uint8* src = levelImageE.pixels();
  uint8* dst = workImageE.pixels();
  for (int32 r = 0; r < oh; ++r) {
    const uint32 sy = static_cast<uint32>(r) * step;
    const int32 y0 = static_cast<int32>(sy >> 16);
    const uint32 fy = sy & 0xFFFF;
    // The second sample row is clamped to the last one, so that the last
    // output row never reads past the image.
    const int32 y1 = std::min(y0 + 1, h - 1);
    const uint8* a = src + static_cast<int64>(y0) * w;
    const uint8* b = src + static_cast<int64>(y1) * w;
    for (int32 x = 0; x < w; ++x) {
      // Dropping 10 of the 16 fraction bits leaves the grey value times 64, at most 255 x 64 =
      // 16320, which fits uint16. The horizontal pass multiplies by 65536 again, stays below 2^32,
      // and its shift by 22 removes the remaining 6 + 16 bits.
      lineE[x] = static_cast<uint16>((a[x] * (65536u - fy) + b[x] * fy) >> 10);
    }
    uint8* out = dst + static_cast<int64>(bh + r) * ww + bw;
    for (int32 c = 0; c < ow; ++c) {
      const uint32 sx = static_cast<uint32>(c) * step;
      const int32 x0 = static_cast<int32>(sx >> 16);
      const uint32 fx = sx & 0xFFFF;
      const int32 x1 = std::min(x0 + 1, w - 1);
      out[c] = static_cast<uint8>((lineE[x0] * (65536u - fx) + lineE[x1] * fx) >> 22);
    }
  }
  // The border is derived from the finished image pixels, and the tables are built from both, so
  // the order resample, border, tables must hold.
  createBorder(ow, oh);
}

void vlf_ChannelScan::createBorder(int32 outWidthA, int32 outHeightA) {
  const int32 bw = paramsE.borderWidth, bh = paramsE.borderHeight;
  const int32 ww = workImageE.width(), wh = workImageE.height();
  uint8* p = workImageE.pixels();
  auto at = [&](int32 xA, int32 yA) -> uint8& { return p[static_cast<int64>(yA) * ww + xA]; };
  const float soft = paramsE.borderSoftening;
  // Plain grey also serves images under two pixels in either direction; an empty one has no edge
  // row or column from which a softened border could start.
  if (soft == 0 || outWidthA < 2 || outHeightA < 2) {
    for (int32 y = 0; y < wh; ++y) {
      const bool borderRow = y < bh || y >= bh + outHeightA;
      for (int32 x = 0; x < ww; ++x) {
        if (borderRow || x < bw || x >= bw + outWidthA) at(x, y) = 128;
      }
    }
    return;
  }
  // Each border pixel is softening x neighbour + (1 - softening) x 128, so the border fades to
  // grey outwards. With softening 0.5 an edge pixel of 200 gives 164 in the first ring and, along
  // an end column, 146 in the second.
  const uint32 a = static_cast<uint32>(soft * 65536.0f);
  const uint32 b = static_cast<uint32>((1.0f - soft) * 128.0f * 65536.0f);
  auto edge = [&](uint32 vA) { return static_cast<uint8>((b + vA * a) >> 16); };
  // Takes the mean of two neighbours; b is doubled and the shift is one larger so that the halving
  // is done in the same step.
  auto inner = [&](uint32 lA, uint32 rA) {
    return static_cast<uint8>((2 * b + (lA + rA) * a) >> 17);
  };
  const int32 x0 = bw, x1 = bw + outWidthA - 1;
  // Rows above and below, from the innermost outwards, over the image columns.
  for (int32 k = 0; k < bh; ++k) {
    const int32 top = bh - 1 - k, bottom = bh + outHeightA + k;
    for (const int32 pair : {0, 1}) {
      const int32 y = pair == 0 ? top : bottom;
      const int32 from = pair == 0 ? y + 1 : y - 1;
      for (int32 x = x0; x <= x1; ++x) {
        at(x, y) = x == x0 || x == x1 ? edge(at(x, from)) : inner(at(x - 1, from), at(x + 1, from));
      }
    }
  }
  // Columns left and right, over the whole height.
  for (int32 k = 0; k < bw; ++k) {
    const int32 left = bw - 1 - k, right = bw + outWidthA + k;
    for (const int32 pair : {0, 1}) {
      const int32 x = pair == 0 ? left : right;
      const int32 from = pair == 0 ? x + 1 : x - 1;
      // Includes the border rows made above, which is how the corners get filled; the columns
      // therefore have to come second.
      for (int32 y = 0; y < wh; ++y) {
        at(x, y) =
            y == 0 || y == wh - 1 ? edge(at(from, y)) : inner(at(from, y - 1), at(from, y + 1));
      }
    }
  }
}

void vlf_ChannelScan::createIntImages() {
  const int32 ww = workImageE.width(), wh = workImageE.height();
  sectionOffsetE = 0;
  if (paramsE.sectionHeight == 0) {
    tableRowsE = wh;
  } else {
    // A band lower than the patch could never hold all rows of one patch position.
    if (paramsE.sectionHeight < paramsE.patchHeight) {
      throw ert_Error("%s:\nsectionHeightE (%i) too low",
                      signature("void %s::createSectionIntImages() const").c_str(),
                      paramsE.sectionHeight);
    }
    tableRowsE = std::min(paramsE.sectionHeight, wh);
  }
  const size_t entries = static_cast<size_t>(ww + 1) * static_cast<size_t>(tableRowsE + 1);
  // One row and one column more than the pixels, so that box sums at the top and left edge need no
  // special case. The zeroed row 0 is also what integrateRows adds the first pixel row to.
  sumE.assign(entries, 0);
  sqSumE.assign(entries, 0);
  integrateRows(0, tableRowsE);
}

void vlf_ChannelScan::integrateRows(int32 firstA, int32 countA) {
  // Table row j of the band is work-image table row offset + j: the sum over
  // work rows 0 .. offset + j - 1, so that the values stay cumulative from
  // the top of the work image.
  const int32 ww = workImageE.width();
  const int32 iw = ww + 1;
  const uint8* p = workImageE.pixels();
  for (int32 r = firstA; r < firstA + countA; ++r) {
    // Table row j - 1 must already be filled, since each entry is the one above it plus the
    // running sum of the current row. On large images the unsigned sums may wrap; differences
    // taken modulo 2^32 remain exact as long as the box's own sum fits.
    const int32 j = r - sectionOffsetE + 1;
    uint32* s = &sumE[static_cast<size_t>(j) * iw];
    uint32* q = &sqSumE[static_cast<size_t>(j) * iw];
    const uint32* sPrev = s - iw;
    const uint32* qPrev = q - iw;
    const uint8* row = p + static_cast<int64>(r) * ww;
    uint32 rs = 0, rq = 0;
    s[0] = 0;
    q[0] = 0;
    for (int32 x = 0; x < ww; ++x) {
      rs += row[x];
      rq += static_cast<uint32>(row[x]) * row[x];
      s[x + 1] = sPrev[x + 1] + rs;
      q[x + 1] = qPrev[x + 1] + rq;
    }
  }
}

void vlf_ChannelScan::updateIntImageSection(int32 y0A, int32 rowsA) {
  static constexpr const char* name = "blf_ChannelDetector_updateIntImageSection";
  const int32 sh = paramsE.sectionHeight;
  if (sh == 0) return;
  if (sh < rowsA) throw ert_Error("%s:\nsectionHeightE (%i) too low", name, sh);
  // Tests the lower end only. The band slides down and never back up, so within a scale y0A must
  // not lie above sectionOffsetE.
  if (y0A - sectionOffsetE + rowsA <= tableRowsE) return;
  const int32 wh = workImageE.height();
  int32 shift = y0A - sectionOffsetE;
  // The band would start at y0A but may not run past the last work row. With 100 rows, a band of
  // 40 at offset 50 and a request for 24 rows from 70, the shift of 20 is cut to 10; the band then
  // covers 60 to 99 and still holds rows 70 to 93.
  if (sectionOffsetE + sh + shift > wh) shift = wh - sectionOffsetE - sh;
  if (shift <= 0) throw ert_Error("%s:\nsection shift (%i) zero or negative", name, shift);
  // A shift longer than the band moves in band-sized steps, so that every
  // row is integrated and the values stay cumulative.
  const size_t iw = static_cast<size_t>(workImageE.width() + 1);
  // A band of 40 moves by 100 as 40, 40 and 20.
  for (int32 left = shift; left > 0;) {
    const int32 part = std::min(left, tableRowsE);
    const size_t from = static_cast<size_t>(part) * iw;
    // Always at least one row: the last table row survives even a full-band move, because the new
    // rows accumulate on top of it.
    const size_t keep = static_cast<size_t>(tableRowsE + 1 - part) * iw;
    std::copy(sumE.begin() + static_cast<int64>(from),
              sumE.begin() + static_cast<int64>(from + keep), sumE.begin());
    std::copy(sqSumE.begin() + static_cast<int64>(from),
              sqSumE.begin() + static_cast<int64>(from + keep), sqSumE.begin());
    // Taken before the offset moves, whereas integrateRows needs the new offset to find the table
    // rows.
    const int32 firstNew = sectionOffsetE + tableRowsE;
    sectionOffsetE += part;
    integrateRows(firstNew, part);
    left -= part;
  }
  // Reached when the request runs past the bottom of the work image, where the shift was cut
  // short.
  if (y0A - sectionOffsetE + rowsA > tableRowsE) {
    throw ert_Error("%s:\ninsufficient section shift (%i)", name, shift);
  }
}

void vlf_ChannelScan::placePatch(vlf_Patch& patchA, int32 xA, int32 yA) const {
  const int32 ww = workImageE.width();
  patchA.widthE = paramsE.patchWidth;
  patchA.heightE = paramsE.patchHeight;
  patchA.imgWidthE = ww;
  patchA.imgHeightE = workImageE.height();
  patchA.intWidthE = ww + 1;
  patchA.xE = xA;
  patchA.yE = yA;
  patchA.strideE = 1;
  patchA.imagePtrE = workImageE.pixels() + static_cast<int64>(yA) * ww + xA;
  // The table entry at the patch's upper-left corner, counted from the band's first row. The
  // pointers hold only until the band slides or the next scale is built.
  const size_t entry = static_cast<size_t>(yA - sectionOffsetE) * (ww + 1) + xA;
  patchA.sumPtrE = sumE.data() + entry;
  patchA.sqSumPtrE = sqSumE.data() + entry;
}

// ---------------------------------------------------------------- merge

vde_DetInfo vlf_ChannelScan::weightedAverage(const ebs_IntArr& indexArrA, int32 offsetA,
                                             int32 sizeA) const {
  if (offsetA < 0 || sizeA < 1 || static_cast<int64>(offsetA) + sizeA > indexArrA.size()) {
    throw ert_Error("%s:\noffset + size out of range",
                    signature("vdt_DetInfo %s::weightedAverage( .... ) const").c_str());
  }
  const float pw = static_cast<float>(paramsE.patchWidth);
  const float ph = static_cast<float>(paramsE.patchHeight);
  // The hit with the highest activity becomes the reference against which outliers are judged; on
  // a tie the earlier one stays.
  int32 ref = indexArrA[offsetA];
  int32 maxGdx = 0;
  for (int32 i = offsetA; i < offsetA + sizeA; ++i) {
    const vde_DetInfo& m = rawHitsE[indexArrA[i]];
    if (m.act > rawHitsE[ref].act) ref = indexArrA[i];
    maxGdx = std::max(maxGdx, m.gdx);
  }
  const vde_DetInfo& r = rawHitsE[ref];
  const float cx0 = r.uls.x + pw * r.uls.z / 2, cy0 = r.uls.y + ph * r.uls.z / 2;
  const float ls0 = std::log(r.uls.z);
  voteArrE.size(maxGdx + 1);
  voteArrE.fill(0);
  float wSum = 0, rollSum = 0, tiltSum = 0, panSum = 0, cxSum = 0, cySum = 0, lsSum = 0;
  int32 hitSum = 0;
  for (int32 i = offsetA; i < offsetA + sizeA; ++i) {
    const vde_DetInfo& m = rawHitsE[indexArrA[i]];
    // Rolls are averaged as differences from the reference, brought into -180 to 180. For 170 and
    // -170 with equal weight the difference is 20, so the mean is 180 and not 0.
    float droll = m.roll - r.roll;
    while (droll > 180) droll -= 360;
    while (droll < -180) droll += 360;
    const float dls = std::log(m.uls.z) - ls0;
    const float cx = m.uls.x + pw * m.uls.z / 2, cy = m.uls.y + ph * m.uls.z / 2;
    const float dist = std::sqrt((cx - cx0) * (cx - cx0) + (cy - cy0) * (cy - cy0));
    // The centre distance is measured in patch widths at the hit's own scale, so the tolerance
    // grows with the size of the object.
    if (std::fabs(droll) > paramsE.outlierRollDev || std::fabs(dls) > paramsE.outlierLogScaleDev ||
        dist > paramsE.outlierCenterDev * pw * m.uls.z) {
      continue;
    }
    const float w = m.act;
    wSum += w;
    rollSum += droll * w;
    tiltSum += m.tilt * w;
    panSum += m.pan * w;
    cxSum += cx * w;
    cySum += cy * w;
    lsSum += std::log(m.uls.z) * w;
    hitSum += m.hit;
    if (m.gdx >= 0) voteArrE[m.gdx] += 1;
  }
  // Leaves the averages at 0 instead of dividing by zero when no positive weight was gathered.
  const float k = wSum > 0 ? 1 / wSum : 0;
  vde_DetInfo out;
  out.act = wSum;
  float roll = r.roll + k * rollSum;
  while (roll > 180) roll -= 360;
  while (roll < -180) roll += 360;
  out.roll = roll;
  out.tilt = k * tiltSum;
  out.pan = k * panSum;
  // Averaging the logarithms gives a geometric mean: scales 1 and 4 with equal weight give 2. The
  // corner is then computed back from the averaged centre with this new scale.
  const float s = std::exp(k * lsSum);
  out.uls = ets_Float3DVec(k * cxSum - s * (pw / 2), k * cySum - s * (ph / 2), s);
  out.hit = hitSum;
  // The channel with the most votes wins, the lower index on a tie. Hits with a negative gdx do
  // not vote, so a group without any votes gets 0.
  int32 best = 0;
  for (int32 g = 1; g < voteArrE.size(); ++g) {
    if (voteArrE[g] > voteArrE[best]) best = g;
  }
  out.gdx = best;
  return out;
}

void vlf_ChannelScan::refineRoll(vde_DetInfo& infoA, const vlf_Feature& channelA,
                                 const eim_ByteImage& imageA, int32 offsetXA,
                                 int32 offsetYA) const {
  const int32 pw = paramsE.patchWidth, ph = paramsE.patchHeight;
  // With a rollDevE of 10 the trials are -8, -4, 0, 4 and 8 degrees.
  const float step = 0.4f * channelA.specs().rollDevE;
  // infoA is still relative to the scan region while imageA is the whole image, so merge must add
  // the region's offset to the detection only after this call.
  const float x = infoA.uls.x + static_cast<float>(offsetXA);
  const float y = infoA.uls.y + static_cast<float>(offsetYA);
  const float s = infoA.uls.z;
  const ets_Float2DVec centre(x + s * static_cast<float>(pw) / 2,
                              y + s * static_cast<float>(ph) / 2);
  double bestScore = -FLT_MAX;
  float bestAngle = 0;
  for (int32 k = -2; k <= 2; ++k) {
    const float angle = static_cast<float>(k) * step;
    ets_Float2DAlt turn;
    turn.setRotation(centre, angle * static_cast<float>(M_PI / 180.0));
    // Patch pixel p goes to turn(s p + (x, y)).
    const ets_Float2DAlt alt(turn.mat * ets_Float2DMat(s, 0, 0, s), turn.map(ets_Float2DVec(x, y)));
    // The warp takes the map from image to patch.
    eim_filterWarpInterpolation(patchImageE, imageA, alt.inverted(), pw, ph, warpBufE, 2.0f);
    vlf_Patch patch;
    patch.init(patchImageE, patchSumE, patchSqSumE);
    vlf_Opinion opinion;
    channelA.evaluate(patch, opinion);
    const double score = opinion.score();
    // The strict comparison keeps the lower angle when scores are equal.
    if (score > bestScore) {
      bestScore = score;
      bestAngle = angle;
    }
  }
  infoA.roll += bestAngle;
}

void vlf_ChannelScan::merge(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                            const std::function<const vlf_Feature&(int32)>& channelA,
                            vde_DetInfoArr& infoArrA) const {
  const bool whole =
      regionA.vecMax.x - regionA.vecMin.x <= 0 || regionA.vecMax.y - regionA.vecMin.y <= 0;
  const int32 ox = whole ? 0 : regionA.vecMin.x, oy = whole ? 0 : regionA.vecMin.y;
  if (rawHitsE.size() > 0) {
    const int32 groups = rawHitsE.mergeOverlaps(paramsE.patchWidth, paramsE.patchHeight, indexArrE,
                                                sizeArrE, paramsE.overlapThr);
    int32 offset = 0;
    // The groups lie one after another in indexArrE, so the offset has to advance past rejected
    // groups too.
    for (int32 g = 0; g < groups; ++g) {
      const int32 size = sizeArrE[g];
      if (size >= paramsE.hitLimit) {
        vde_DetInfo info = weightedAverage(indexArrE, offset, size);
        if (paramsE.rollRefinement) refineRoll(info, channelA(info.gdx), imageA, ox, oy);
        // Both forms equal tanh(x / 2); the sign picks the one whose exponential cannot overflow.
        // A summed activity of 10000 gives x = 1 and about 0.46.
        const double x = 0.0001 * static_cast<double>(info.act);
        info.act = static_cast<float>(x > 0 ? (1 - std::exp(-x)) / (1 + std::exp(-x))
                                            : (std::exp(x) - 1) / (std::exp(x) + 1));
        info.uls.x += static_cast<float>(ox);
        info.uls.y += static_cast<float>(oy);
        infoArrA.append(info);
      }
      offset += size;
    }
  }
}

ets_IntRect vlf_clipScanRegion(const eim_ByteImage& imageA, const ets_IntRect& regionA) {
  // Returned unclipped, because prepareScan and merge read a region without extent as the whole
  // image.
  if (regionA.vecMax.x - regionA.vecMin.x == 0 || regionA.vecMax.y - regionA.vecMin.y == 0) {
    return regionA;
  }
  auto clip = [](int32 vA, int32 maxA) { return std::min(std::max(vA, 0), maxA); };
  return ets_IntRect(
      clip(regionA.vecMin.x, imageA.width()), clip(regionA.vecMin.y, imageA.height()),
      clip(regionA.vecMax.x, imageA.width()), clip(regionA.vecMax.y, imageA.height()));
}

void vlf_placeGraph(const egp_SpatialGraph& refA, const vde_DetInfo& infoA, int32 patchWidthA,
                    int32 patchHeightA, egp_SpatialGraph& graphA) {
  const ets_Float3DMat mat =
      vde_poseMat({infoA.tilt, infoA.pan, infoA.roll}, vde_EULER_CONVENTION_0);
  const ets_Float3DVec centre(static_cast<float>(patchWidthA) * 0.5f,
                              static_cast<float>(patchHeightA) * 0.5f, 0);
  graphA = refA;
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    ets_Float3DVec& pos = graphA.node(i).pos;
    // Turning about the patch centre has to precede scaling and moving, as the centre is given in
    // patch pixels. In a 24 x 24 patch a node at (12, 12, 0) stays put under any pose; with scale
    // 2 and corner (100, 50) it lands at (124, 74, 0).
    pos = mat.map(pos - centre) + centre;
    pos *= infoA.uls.z;
    pos += ets_Float3DVec(infoA.uls.x, infoA.uls.y, 0);
  }
  graphA.principalMat = mat;
}

int32 vlf_ChannelScan::finishDetections(const ebs_ObjectRef& panMapA, const ebs_ObjectRef& tiltMapA,
                                        vde_DetInfoArr& infoArrA) const {
  // The casts are unchecked: a reference that is not empty must hold a vlf_AngleMap.
  for (int32 i = 0; i < infoArrA.size(); ++i) {
    vde_DetInfo& info = infoArrA[i];
    if (!panMapA.isEmpty())
      info.pan = static_cast<const vlf_AngleMap&>(*panMapA.objectPtr).map(info.pan);
    if (!tiltMapA.isEmpty())
      info.tilt = static_cast<const vlf_AngleMap&>(*tiltMapA.objectPtr).map(info.tilt);
  }
  // Added after the loop, so the fallback's angles do not pass through the maps. The returned
  // count is therefore at least 1, and a caller has to recognise the fallback by its activity of
  // -1.
  if (infoArrA.size() == 0) {
    vde_DetInfo best = bestE;
    best.act = -1.0f;
    infoArrA.append(best);
  }
  return infoArrA.size();
}
