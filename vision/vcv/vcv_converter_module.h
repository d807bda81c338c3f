#ifndef VISION_VCV_VCV_CONVERTER_MODULE_H_
#define VISION_VCV_VCV_CONVERTER_MODULE_H_

// The modules that turn a found and landmarked face into a recognition
// template inside a module chain.
//
// vcv_ConverterModule reads the face image and its landmark graph from the
// carrier, optionally refines them with a landmarker module and scores them
// with a scorer module (or an attribute of the carrier), and leaves the cue
// creator's template under epi_MAIN_VISUAL_CUE with its confidence under
// epi_CONFIDENCE. Its pretemplate modes store or use compressed faces
// (pre-templates, under epi_PRE_CUE): "out" writes a pre-template instead of
// a template, "in" rebuilds the face from one and makes the template,
// "restore" only restores the face's image and graph.
//
// vcv_ConverterPluginModule hands each face to an outside implementation
// (its parent, connected through connectParent with C callbacks, see
// vcv_plugin_parent.h), optionally normalised by an image transform first,
// and wraps the template bodies that come back, one per out(), into SDK cues.
//
// Records (after the epi_Module record; version as a number only):
// converter 1.01, plain key lines read in order ("preset score", "scorer
// ref" and "score tag" from 1.01); plug-in 1.00, a braced block with
// "image trafo ref" and "compact header".

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string.h"
#include "vision/epi/epi_module.h"
#include "vision/vcv/vcv_plugin_parent.h"
#include "vision/vcv/vcv_sdk_cue.h"

// Values of vcv_ConverterModule::processModeE.
enum vcv_ProcessMode : int32 {
  vcv_PM_OFF = 0,
  vcv_PM_OUT = 1,
  vcv_PM_IN = 2,
  vcv_PM_RESTORE = 3,
};

class vcv_ConverterModule : public ebs_ObjectFrame<vcv_ConverterModule, epi_Module> {
 public:
  vcv_ConverterModule() = default;
  vcv_ConverterModule(const vcv_ConverterModule& moduleA)
      : ert_RefCounter(), ebs_ObjectFrame(moduleA) {
    *this = moduleA;
  }
  ~vcv_ConverterModule() override = default;

  using ebs_ObjectFrame::operator=;
  // The module part and the fields, the owned objects cloned; not the
  // template id.
  virtual vcv_ConverterModule& operator=(const vcv_ConverterModule& moduleA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}

  // Makes the template (or pre-template) of the face in the carrier, as
  // the process mode says. A failure leaves the carrier as far as it was
  // changed.
  void inProcess() const override;
  using epi_Module::execute;
  // "get template id" (a pointer to the cue creator's format id) and "set
  // pretemplate mode" (a text: "off", "out", "in" or "restore", of which
  // the first seven characters count, in any case); others go to the base.
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;

  // Confidence when nothing else supplies one.
  float presetScoreE = 0.7f;
  // Optional landmarker module run on the face first.
  ebs_ObjectRef lmRefE;
  // Optional scorer module whose output confidence becomes the score.
  ebs_ObjectRef scorerRefE;
  // Key of an epi_ATTRIBUTES entry that supplies the score.
  ebs_String scoreTagE;
  // A vcv_CueCreator.
  ebs_ObjectRef cueCreatorE;
  // An evc_PreCueCreator.
  ebs_ObjectRef preCueCreatorE;
  int32 processModeE = vcv_PM_OFF;
  // The cue creator's format id as last asked; neither stored nor copied.
  mutable int32 templateIdE = -1;
};

class vcv_ConverterPluginModule : public ebs_ObjectFrame<vcv_ConverterPluginModule, epi_Module> {
 public:
  vcv_ConverterPluginModule() = default;
  vcv_ConverterPluginModule(const vcv_ConverterPluginModule& moduleA)
      : ert_RefCounter(), ebs_ObjectFrame(moduleA) {
    *this = moduleA;
  }
  ~vcv_ConverterPluginModule() override = default;

  using ebs_ObjectFrame::operator=;
  // The module part, the fields and the parent connection; not the
  // pending count or the output carrier.
  virtual vcv_ConverterPluginModule& operator=(const vcv_ConverterPluginModule& moduleA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}

  // Connects the parent: its context and the callbacks that receive faces
  // and deliver templates.
  void connectParent(void* parentA, vcv_InputCallback inputA, vcv_CueCallback cueA);
  bool connected() const { return parentE != nullptr; }

  // The carrier out() returns: the latest collected template.
  epi_CommonDCR& dcr() const override { return outputDcrE; }
  // Hands the face (transformed when an image transform is set) to the
  // parent and counts it as pending.
  void inProcess() const override;
  // Collects the oldest pending template into the output carrier, with its
  // confidence, approved; with nothing pending the output is empty and
  // unapproved.
  void outProcess() const override;

  // The SDK cue of a template body of id idA, with the header form that
  // compactHeaderE selects.
  vcv_SdkCue createCue(int32 idA, const ebs_ByteArr& dataA) const;

  // Number of faces handed over whose template has not been collected.
  int32 pending() const { return pendingE; }

  // Optional vde_ImageTrafo applied to image and graph before the hand-off.
  ebs_ObjectRef imageTrafoRefE;
  bool compactHeaderE = false;

 private:
  mutable int32 pendingE = 0;
  mutable epi_CommonDCR outputDcrE;
  void* parentE = nullptr;
  vcv_InputCallback inputCallbackE = nullptr;
  vcv_CueCallback cueCallbackE = nullptr;
};

#endif  // VISION_VCV_VCV_CONVERTER_MODULE_H_
