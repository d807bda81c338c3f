#include "vision/vpt/vpt_jpv_pre_cue.h"

#include <vector>

#include "vision/esm/esm_mem_stream.h"
#include "vision/vpi/vpi_pre_image.h"
#include "vision/vpt/vpt_graph_coding.h"
#include "vision/vpt/vpt_library.h"

namespace {

constexpr int32 recordVersion = 100;

const ebs_ClassId& preCueCid() { return vpt_classIdArr[5]; }

}  // namespace

vpt_JpvPreCue::vpt_JpvPreCue(const vpt_JpvPreCue& preCueA) : ert_RefCounter(), evc_PreCue(preCueA) {
  *this = preCueA;
}

const ebs_ClassId& vpt_JpvPreCue::classId() const { return preCueCid(); }

ebs_Object& vpt_JpvPreCue::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpt_JpvPreCue>(objectA, preCueCid(), true);
}

vpt_JpvPreCue& vpt_JpvPreCue::operator=(const vpt_JpvPreCue& preCueA) {
  if (&preCueA == this) return *this;
  idE = preCueA.idE;
  widthE = preCueA.widthE;
  heightE = preCueA.heightE;
  binarySizeE = preCueA.binarySizeE;
  yDataE = preCueA.yDataE;
  uvDataE = preCueA.uvDataE;
  graphDataE = preCueA.graphDataE;
  uvScaleE = preCueA.uvScaleE;
  yParamE = preCueA.yParamE;
  uvParamE = preCueA.uvParamE;
  return *this;
}

void vpt_JpvPreCue::getByteImage(eim_ByteImage& imageA) const {
  vpt_Jpv jpv(yParamE);
  jpv.decode(yDataE, imageA);
}

void vpt_JpvPreCue::getUVByteImage(eim_UVByteImage& imageA) const {
  vpt_Jpv jpv(uvParamE);
  if (uvScaleE == 1.0f) return jpv.decode(uvDataE, imageA);
  eim_UVByteImage stored;
  jpv.decode(uvDataE, stored);
  vpi_expandUV(stored, uvScaleE, widthE, heightE,
               "void vpt_JpvPreCue::getUVByteImage( eim_UVByteImage& imageA ) const", imageA, true);
}

void vpt_JpvPreCue::getGraph(egp_SpatialGraph& graphA) const {
  graphA = vpt_graphDecode(graphDataE);
}

void vpt_JpvPreCue::writeFields(esm_OutStream& outA) const {
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("id =          ");
  outA.write(idE);
  if (ascii) outA.write("\nwidth =       ");
  outA.write(widthE);
  if (ascii) outA.write("\nheight =      ");
  outA.write(heightE);
  if (ascii) outA.write("\nbinary size = ");
  outA.write(binarySizeE);
  if (ascii) outA.write("\ny data =      ");
  yDataE.write(outA);
  if (ascii) outA.write("\nuv data =     ");
  uvDataE.write(outA);
  if (ascii) outA.write("\ngraph data =  ");
  graphDataE.write(outA);
  if (ascii) outA.write("\nuv scale =    ");
  outA.write(uvScaleE);
  if (ascii) outA.write("\ny param =     ");
  yParamE.write(outA);
  if (ascii) outA.write("\nuv param =    ");
  uvParamE.write(outA);
  if (ascii) outA.put('\n');
}

void vpt_JpvPreCue::readFields(esm_InStream& inA) {
  const bool ascii = inA.ioTypeE == esm_IO_ASCII;
  if (ascii) inA.read("id =");
  inA.read(idE);
  if (ascii) inA.read("width =");
  inA.read(widthE);
  if (ascii) inA.read("height =");
  inA.read(heightE);
  if (ascii) inA.read("binary size =");
  inA.read(binarySizeE);
  if (ascii) inA.read("y data =");
  yDataE.read(inA);
  if (ascii) inA.read("uv data =");
  uvDataE.read(inA);
  if (ascii) inA.read("graph data =");
  graphDataE.read(inA);
  if (ascii) inA.read("uv scale =");
  inA.read(uvScaleE);
  if (ascii) inA.read("y param =");
  yParamE.read(inA);
  if (ascii) inA.read("uv param =");
  uvParamE.read(inA);
}

esm_OutStream& vpt_JpvPreCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(recordVersion).write(outA);
  vpi_writeSummedFields(outA, [this](esm_OutStream& fieldsA) { writeFields(fieldsA); });
  return outA;
}

esm_InStream& vpt_JpvPreCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpt_JpvPreCue>(*this, [&]() -> esm_InStream& {
    const char* const signature = "esm_InStream& vpt_JpvPreCue::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_Version stored;
    stored.read(inA);
    ebs_Version(recordVersion).checkNewer(stored, classId());
    vpi_readSummedFields(inA, signature, [this](esm_InStream& fieldsA) { readFields(fieldsA); });
    return inA;
  });
}

void vpt_JpvPreCue::updateBinarySize() {
  binarySizeE = 0;
  esm_OutMemStream out(esm_IO_BINARY);
  write(out);
  binarySizeE = static_cast<int32>(out.size());
}
