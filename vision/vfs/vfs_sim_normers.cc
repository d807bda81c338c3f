/*
 * Computes similarity scores between cues and rescales arrays of them in place. The collection
 * relator fills an array, through a held pairwise relator or through its base class, and then
 * hands it to a held normaliser. Array and window normalisers pass the values on to nested ones,
 * while the simple normalisers reduce the array to one statistic and apply a shift or a factor
 * from it. Nested objects sit in general object references, so their class is checked both when a
 * record is read and when they are used. Records are read in the order they were written: header
 * first, then the fields. Normalising changes no member, whereas the scalar map relator overwrites
 * a work vector on each comparison.
 */
#include "vision/vfs/vfs_sim_normers.h"

#include <math.h>

#include "vision/ets/ets_library.h"
#include "vision/ets/ets_maps.h"
#include "vision/evc/evc_library.h"
#include "vision/vfs/vfs_records.h"

namespace {

// The values 14 to 26 go to vfs_cid, the evc ones index evc_classIdArr and the ets one goes to
// ets_cid. Each number must agree with its library's class table: a wrong one would change what
// classId(), the kind checks and the records say about a class.
constexpr int32 scalarMapRelatorIndex = 14;
constexpr int32 simNormerIndex = 17;
constexpr int32 avgIndex = 18;
constexpr int32 l1Index = 19;
constexpr int32 l2Index = 20;
constexpr int32 dummyIndex = 21;
constexpr int32 maxQIndex = 22;
constexpr int32 stdDevIndex = 23;
constexpr int32 arrIndex = 24;
constexpr int32 windowIndex = 25;
constexpr int32 arrRelatorIndex = 26;
constexpr int32 evcCueIndex = 1;
constexpr int32 evcRelatorIndex = 4;
constexpr int32 etsScalarMapIndex = 45;
constexpr int32 version = 100;

// (s + 1 - centreA) / 2 for every s.
void recentre(ebs_FloatArr& simArrA, float centreA) {
  // A value equal to the centre lands on 0.5 and distances from it are halved: with centre 0.4,
  // 0.6 becomes (0.6 + 1 - 0.4) / 2 = 0.6. Values and a centre within [0, 1] give results within
  // [0, 1].
  for (int32 i = 0; i < simArrA.size(); ++i) simArrA[i] = (simArrA[i] + 1.0f - centreA) * 0.5f;
}

void scale(ebs_FloatArr& simArrA, float factorA) {
  for (int32 i = 0; i < simArrA.size(); ++i) simArrA[i] *= factorA;
}

// The header-only record of the normalisers without fields.
esm_OutStream& writeHeader(const ebs_Object& objectA, esm_OutStream& outA) {
  // The qualified call switches off virtual dispatch. A plain objectA.write(outA) would land in
  // the derived write, which calls this function again, without end.
  objectA.ebs_Object::write(outA);
  ebs_version(outA, objectA.classId(), version, true);
  return outA;
}

esm_InStream& readHeader(ebs_Object& objectA, esm_InStream& inA) {
  // Qualified for the same reason as in writeHeader, and in the same order: class id first, then
  // version.
  objectA.ebs_Object::read(inA);
  ebs_version(inA, objectA.classId(), version, true);
  return inA;
}

}  // namespace

// ---------------------------------------------------------------- vfs_SimNormer

ebs_Object& vfs_SimNormer::operator=(const ebs_Object& objectA) {
  // The converted object is a vfs_SimNormer, so this picks the virtual overload for that type and
  // does not call itself again. The base version of that overload copies nothing.
  return *this = ebs_convertible<vfs_SimNormer>(objectA, classId(), false);
}

bool vfs_SimNormer::operator==(const ebs_Object& objectA) const {
  // Fields take no part: two L2 normalisers with factors 0.25 and 0.75 are equal.
  return objectA.isKindOf(vfs_cid(simNormerIndex));
}

const ebs_ClassId& vfs_SimNormer::classId() const { return vfs_cid(simNormerIndex); }

// ---------------------------------------------------------------- vfs_AvgSimNormer

const ebs_ClassId& vfs_AvgSimNormer::classId() const { return vfs_cid(avgIndex); }

esm_OutStream& vfs_AvgSimNormer::write(esm_OutStream& outA) const {
  return writeHeader(*this, outA);
}

esm_InStream& vfs_AvgSimNormer::read(esm_InStream& inA) { return readHeader(*this, inA); }

void vfs_AvgSimNormer::normalize(ebs_FloatArr& simArrA) const {
  // An empty array has no mean to centre on.
  if (simArrA.size() == 0) return;
  // The mean is passed by value, so it stays fixed while the elements are overwritten. The new
  // mean is 0.5, whatever the old one was.
  recentre(simArrA, simArrA.mean());
}

// ---------------------------------------------------------------- vfs_L1SimNormer

vfs_L1SimNormer& vfs_L1SimNormer::operator=(const vfs_L1SimNormer& normerA) {
  // The copy constructor goes through this assignment too, so a new field has to be added here as
  // well as to write and read.
  factorE = normerA.factorE;
  return *this;
}

const ebs_ClassId& vfs_L1SimNormer::classId() const { return vfs_cid(l1Index); }

esm_OutStream& vfs_L1SimNormer::write(esm_OutStream& outA) const {
  writeHeader(*this, outA);
  est_writeField(outA, "factor = ", factorE);
  return outA;
}

esm_InStream& vfs_L1SimNormer::read(esm_InStream& inA) {
  // The lambda reads straight into the member, so keeping the old factor after a failure rests on
  // the wrapper. The array and window normalisers read into a local object instead.
  return ebs_readKeepingOnFailure<vfs_L1SimNormer>(*this, [&]() -> esm_InStream& {
    readHeader(*this, inA);
    est_readField(inA, "factor =", factorE);
    return inA;
  });
}

void vfs_L1SimNormer::normalize(ebs_FloatArr& simArrA) const {
  const int32 n = simArrA.size();
  float a = 0;
  for (int32 i = 0; i < n; ++i) a += fabsf(simArrA[i]);
  // For {1, -3} and factor 0.25, a is 4 and the multiplier 2 x 0.25 / 4 = 0.125, giving {0.125,
  // -0.375}: signs survive. The test is false for an empty array, for zeros and for a NaN sum,
  // which all leave the values as they are.
  if (a > 0) scale(simArrA, static_cast<float>(n) * factorE / a);
}

// ---------------------------------------------------------------- vfs_L2SimNormer

vfs_L2SimNormer& vfs_L2SimNormer::operator=(const vfs_L2SimNormer& normerA) {
  factorE = normerA.factorE;
  return *this;
}

const ebs_ClassId& vfs_L2SimNormer::classId() const { return vfs_cid(l2Index); }

esm_OutStream& vfs_L2SimNormer::write(esm_OutStream& outA) const {
  writeHeader(*this, outA);
  est_writeField(outA, "factor = ", factorE);
  return outA;
}

esm_InStream& vfs_L2SimNormer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfs_L2SimNormer>(*this, [&]() -> esm_InStream& {
    readHeader(*this, inA);
    est_readField(inA, "factor =", factorE);
    return inA;
  });
}

void vfs_L2SimNormer::normalize(ebs_FloatArr& simArrA) const {
  const int32 n = simArrA.size();
  float q = 0;
  for (int32 i = 0; i < n; ++i) q += simArrA[i] * simArrA[i];
  // Written as a negation so that a NaN sum returns here too, along with zero and the empty array.
  if (!(q > 0)) return;
  const float ratio = static_cast<float>(n) / q;
  // For {3, 4} and factor 0.25, q is 25, the ratio 0.08 and the multiplier about 0.0707, giving
  // about {0.212, 0.283} with root mean square 0.25. The root is taken in double and narrowed
  // once.
  scale(simArrA, static_cast<float>(factorE * sqrt(static_cast<double>(ratio))));
}

// ---------------------------------------------------------------- vfs_DummySimNormer

const ebs_ClassId& vfs_DummySimNormer::classId() const { return vfs_cid(dummyIndex); }

esm_OutStream& vfs_DummySimNormer::write(esm_OutStream& outA) const {
  return writeHeader(*this, outA);
}

esm_InStream& vfs_DummySimNormer::read(esm_InStream& inA) { return readHeader(*this, inA); }

// ---------------------------------------------------------------- vfs_MaxQSimNormer

const ebs_ClassId& vfs_MaxQSimNormer::classId() const { return vfs_cid(maxQIndex); }

esm_OutStream& vfs_MaxQSimNormer::write(esm_OutStream& outA) const {
  return writeHeader(*this, outA);
}

esm_InStream& vfs_MaxQSimNormer::read(esm_InStream& inA) { return readHeader(*this, inA); }

void vfs_MaxQSimNormer::normalize(ebs_FloatArr& simArrA) const {
  // Integer division: up to three values give k = 0 and stay unchanged, four to seven are centred
  // on their single largest value.
  const int32 k = simArrA.size() / 4;
  if (k <= 0) return;
  ebs_FloatArr work;
  // Only indices are ordered, largest value first, because the similarities must keep their
  // positions, which tie them to the templates.
  const ebs_IntArr order = work.sortIndexArr(simArrA, 1);
  ebs_FloatArr top;
  top.size(k);
  for (int32 i = 0; i < k; ++i) top[i] = simArrA[order[i]];
  // For {0.2, 0.8, 0.4, 0.6}, k is 1 and the centre 0.8, so the result is {0.2, 0.5, 0.3, 0.4}.
  recentre(simArrA, top.mean());
}

// ---------------------------------------------------------------- vfs_StdDevSimNormer

vfs_StdDevSimNormer& vfs_StdDevSimNormer::operator=(const vfs_StdDevSimNormer& normerA) {
  factorE = normerA.factorE;
  return *this;
}

const ebs_ClassId& vfs_StdDevSimNormer::classId() const { return vfs_cid(stdDevIndex); }

esm_OutStream& vfs_StdDevSimNormer::write(esm_OutStream& outA) const {
  writeHeader(*this, outA);
  est_writeField(outA, "factor = ", factorE);
  return outA;
}

esm_InStream& vfs_StdDevSimNormer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfs_StdDevSimNormer>(*this, [&]() -> esm_InStream& {
    readHeader(*this, inA);
    est_readField(inA, "factor =", factorE);
    return inA;
  });
}

void vfs_StdDevSimNormer::normalize(ebs_FloatArr& simArrA) const {
  const int32 n = simArrA.size();
  // Keeps the divisions by count below from dividing by zero.
  if (n < 1) return;
  float sum = 0;
  float squares = 0;
  for (int32 i = 0; i < n; ++i) {
    sum += simArrA[i];
    // The fused form rounds once per step instead of after both the product and the sum.
    squares = fmaf(simArrA[i], simArrA[i], squares);
  }
  const float count = static_cast<float>(n);
  const float mu = sum / count;
  // Rounding may leave a tiny negative variance: its root is NaN, which is
  // no spread.
  const float sigma = sqrtf(fmaf(-mu, mu, squares / count));
  // The comparison is false for zero and for NaN, so neither reaches the division and the
  // multiplier 1 keeps the values. For {0, 2}, mu is 1, the variance 4 / 2 - 1 = 1, and a factor
  // of 0.1 gives {0, 0.2}.
  scale(simArrA, sigma > 0 ? factorE / sigma : 1.0f);
}

// ---------------------------------------------------------------- vfs_SimNormerArr

vfs_SimNormerArr& vfs_SimNormerArr::operator=(const vfs_SimNormerArr& normerA) {
  if (&normerA != this) arrE = normerA.arrE;
  return *this;
}

const ebs_ClassId& vfs_SimNormerArr::classId() const { return vfs_cid(arrIndex); }

esm_OutStream& vfs_SimNormerArr::write(esm_OutStream& outA) const {
  writeHeader(*this, outA);
  est_writeMember(outA, "arr = ", arrE);
  return outA;
}

esm_InStream& vfs_SimNormerArr::read(esm_InStream& inA) {
  readHeader(*this, inA);
  // Reading goes into a local object that is assigned only after the elements have been checked,
  // so a throw on the way leaves arrE as it was.
  vfs_SimNormerArr m;
  est_readMember(inA, "arr =", m.arrE);
  // A record naming another kind of object is refused while it is read.
  for (int32 i = 0; i < m.arrE.size(); ++i) {
    vfs_element<vfs_SimNormer>(m.arrE, i, vfs_cid(simNormerIndex),
                               "esm_InStream& vfs_SimNormerArr::read( esm_InStream& inA )", "arrE");
  }
  *this = m;
  return inA;
}

void vfs_SimNormerArr::normalize(ebs_FloatArr& simArrA) const {
  // Each normaliser works on the result of the one before, so order matters. For {0.2, 0.4, 0.6},
  // Avg and then L1 with factor 0.25 gives {0.2, 0.25, 0.3}; L1 first gives {0.4375, 0.5, 0.5625}.
  for (int32 i = 0; i < arrE.size(); ++i) {
    // arrE is public and can be filled without read, so the class is checked here again.
    const vfs_SimNormer* normer = vfs_element<vfs_SimNormer>(
        arrE, i, vfs_cid(simNormerIndex),
        "void vfs_SimNormerArr::normalize( ebs_FloatArr& simArrA ) const", "arrE");
    if (normer != nullptr) normer->normalize(simArrA);
  }
}

// ---------------------------------------------------------------- vfs_WindowSimNormer

vfs_WindowSimNormer& vfs_WindowSimNormer::operator=(const vfs_WindowSimNormer& normerA) {
  if (&normerA == this) return *this;
  minSimE = normerA.minSimE;
  maxSimE = normerA.maxSimE;
  simNormerE = normerA.simNormerE;
  return *this;
}

const ebs_ClassId& vfs_WindowSimNormer::classId() const { return vfs_cid(windowIndex); }

esm_OutStream& vfs_WindowSimNormer::write(esm_OutStream& outA) const {
  writeHeader(*this, outA);
  est_writeField(outA, "min sim = ", minSimE);
  est_writeField(outA, "max sim = ", maxSimE);
  est_writeMember(outA, "sim normer = ", simNormerE);
  return outA;
}

esm_InStream& vfs_WindowSimNormer::read(esm_InStream& inA) {
  readHeader(*this, inA);
  vfs_WindowSimNormer m;
  // Binary records hold no labels, so swapping these two reads would exchange the bounds
  // unnoticed. The order must stay that of write.
  est_readField(inA, "min sim =", m.minSimE);
  est_readField(inA, "max sim =", m.maxSimE);
  est_readMember(inA, "sim normer =", m.simNormerE);
  // Called for its check alone, before the assignment below can replace the current members.
  vfs_held<vfs_SimNormer>(m.simNormerE, vfs_cid(simNormerIndex),
                          "esm_InStream& vfs_WindowSimNormer::read( esm_InStream& inA )",
                          "simNormerE");
  *this = m;
  return inA;
}

void vfs_WindowSimNormer::normalize(ebs_FloatArr& simArrA) const {
  const vfs_SimNormer* nested = vfs_held<vfs_SimNormer>(
      simNormerE, vfs_cid(simNormerIndex),
      "void vfs_WindowSimNormer::normalize( ebs_FloatArr& simArrA ) const", "simNormerE");
  if (nested == nullptr) return;
  const float w = maxSimE - minSimE;
  // With equal or reversed bounds no value passes the test in the loop, so an infinite or negative
  // inverse is never applied.
  const float inverse = 1.0f / w;
  ebs_FloatArr window;
  ebs_IntArr positions;
  for (int32 i = 0; i < simArrA.size(); ++i) {
    const float s = simArrA[i];
    // The upper bound is excluded, and a NaN fails the comparison and stays where it is.
    if (s >= minSimE && s < maxSimE) {
      window.append((s - minSimE) * inverse);
      // Grows in step with window: entry i of both belongs to the same similarity, which is how
      // the results find their way back.
      positions.append(i);
    }
  }
  if (window.size() == 0) return;
  nested->normalize(window);
  // A nested normaliser that resized its array gives back only what it kept.
  const int32 n = window.size() < positions.size() ? window.size() : positions.size();
  // With bounds 0.2 and 0.6, a lone 0.3 enters as 0.25, Avg makes it 0.5 and it returns as 0.2 +
  // 0.4 x 0.5 = 0.4. Nothing is clamped: a nested result above 1 comes back above maxSimE.
  for (int32 i = 0; i < n; ++i) simArrA[positions[i]] = minSimE + w * window[i];
}

// ---------------------------------------------------------------- vfs_RelatorSimNormerArrRelator

vfs_RelatorSimNormerArrRelator& vfs_RelatorSimNormerArrRelator::operator=(
    const vfs_RelatorSimNormerArrRelator& relatorA) {
  if (&relatorA == this) return *this;
  relatorE = relatorA.relatorE;
  simNormerE = relatorA.simNormerE;
  return *this;
}

const ebs_ClassId& vfs_RelatorSimNormerArrRelator::classId() const {
  return vfs_cid(arrRelatorIndex);
}

esm_OutStream& vfs_RelatorSimNormerArrRelator::write(esm_OutStream& outA) const {
  // The base class writes its own part first, where the other classes here write the plain header;
  // read has to begin the same way.
  evc_ArrRelator::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeMember(outA, "relator =    ", relatorE);
  est_writeMember(outA, "sim normer = ", simNormerE);
  return outA;
}

esm_InStream& vfs_RelatorSimNormerArrRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfs_RelatorSimNormerArrRelator>(*this, [&]() -> esm_InStream& {
    static const char* const signature =
        "esm_InStream& vfs_RelatorSimNormerArrRelator::read( esm_InStream& inA )";
    evc_ArrRelator::read(inA);
    ebs_version(inA, classId(), version, true);
    vfs_RelatorSimNormerArrRelator m;
    est_readMember(inA, "relator =", m.relatorE);
    est_readMember(inA, "sim normer =", m.simNormerE);
    // Both members are checked before the assignment below, so an object of the wrong class does
    // not get into relatorE or simNormerE from a record.
    vfs_held<evc_Relator>(m.relatorE, evc_classIdArr[evcRelatorIndex], signature, "relatorE");
    vfs_held<vfs_SimNormer>(m.simNormerE, vfs_cid(simNormerIndex), signature, "simNormerE");
    *this = m;
    return inA;
  });
}

void vfs_RelatorSimNormerArrRelator::sim(const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA,
                                         ebs_FloatArr& simArrA) const {
  static const char* const signature =
      "void vfs_RelatorSimNormerArrRelator::sim( const evc_Cue& cueA, const "
      "ebs_ObjectCollection& cueArrA, ebs_FloatArr& simArrA ) const";
  const evc_Relator* relator =
      vfs_held<evc_Relator>(relatorE, evc_classIdArr[evcRelatorIndex], signature, "relatorE");
  if (relator == nullptr) {
    // The base class fills simArrA here; normalisation at the end applies to both branches.
    evc_ArrRelator::sim(cueA, cueArrA, simArrA);
  } else {
    // Sized once so that result i belongs to element i. If a later element is refused, the array
    // keeps this size and the scores computed so far.
    simArrA.size(cueArrA.size());
    for (int32 i = 0; i < cueArrA.size(); ++i) {
      const ebs_Object& element = cueArrA.elementObject(i);
      // Checked first so that a foreign element is reported by its class name; the reference cast
      // below would otherwise throw std::bad_cast.
      if (!element.isKindOf(evc_classIdArr[evcCueIndex])) {
        throw ert_Error("%s:\n'%s' is not a cue", signature, element.classId().name);
      }
      simArrA[i] = relator->sim(cueA, dynamic_cast<const evc_Cue&>(element));
    }
  }
  const vfs_SimNormer* normer =
      vfs_held<vfs_SimNormer>(simNormerE, vfs_cid(simNormerIndex), signature, "simNormerE");
  // Runs only once the array is complete, since a normaliser may need statistics over the whole
  // collection.
  if (normer != nullptr) normer->normalize(simArrA);
}

// ---------------------------------------------------------------- vfs_ScalarMapRelator

vfs_ScalarMapRelator& vfs_ScalarMapRelator::operator=(const vfs_ScalarMapRelator& relatorA) {
  // workE is left out on purpose: it is scratch space that sim fills before reading.
  if (&relatorA != this) scalarMapE = relatorA.scalarMapE;
  return *this;
}

bool vfs_ScalarMapRelator::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(vfs_cid(scalarMapRelatorIndex));
}

const ebs_ClassId& vfs_ScalarMapRelator::classId() const { return vfs_cid(scalarMapRelatorIndex); }

esm_OutStream& vfs_ScalarMapRelator::write(esm_OutStream& outA) const {
  writeHeader(*this, outA);
  est_writeMember(outA, "scalar map = ", scalarMapE);
  return outA;
}

esm_InStream& vfs_ScalarMapRelator::read(esm_InStream& inA) {
  readHeader(*this, inA);
  vfs_ScalarMapRelator m;
  est_readMember(inA, "scalar map =", m.scalarMapE);
  vfs_held<ets_ScalarMap>(m.scalarMapE, ets_cid(etsScalarMapIndex),
                          "esm_InStream& vfs_ScalarMapRelator::read( esm_InStream& inA )",
                          "scalarMapE");
  *this = m;
  return inA;
}

float vfs_ScalarMapRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const ets_ScalarMap* map = vfs_held<ets_ScalarMap>(
      scalarMapE, ets_cid(etsScalarMapIndex),
      "float vfs_ScalarMapRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const",
      "scalarMapE");
  cue1A.vec(cue2A, workE);
  if (map != nullptr) {
    // Takes a map value from [-1, 1] to [0, 1]: -1 gives 0, 0 gives 0.5. Values outside that range
    // are not clamped.
    return static_cast<float>((static_cast<double>(map->map(workE)) + 1.0) * 0.5);
  }
  // Without a map the plain sum is returned, with neither shift nor halving, so its range depends
  // on the cues; an empty vector gives 0.
  float sum = 0;
  for (int32 i = 0; i < workE.size(); ++i) sum += workE[i];
  return sum;
}
