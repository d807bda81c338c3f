#ifndef VISION_VCL_VCL_CLASSIFIER_MODULES_H_
#define VISION_VCL_VCL_CLASSIFIER_MODULES_H_

// The modules that run a classifier inside a module chain. Each takes the
// face image and graph that earlier modules left in its carrier
// (vcl_getImageGraph), runs its classifier and publishes the result there:
// vcl_BinClassifierModule the score as the carrier's confidence and, under
// the classifier's tag, in epi_ATTRIBUTES; vcl_MultiClassifierModule the
// winning value (epi_CLASS_VALUE) and class type (epi_CLASS_TYPE) when the
// classifier decides, the value of every class under its class type in
// epi_CLASS_INFO, and the confidence.
//
// Records (after the epi_Module record), short version header 1.00, plain
// key lines: the binary module "classifier = ", "pass color image = "
// (optional when read); the multi-class module "classifier = ",
// "class type assoc = ", "pass color image = " and the optional
// "class value dcr id = " (a number or a quoted carrier-id name). Binary
// the same fields without keys.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string.h"
#include "vision/epi/epi_module.h"

class vcl_BinClassifierModule : public ebs_ObjectFrame<vcl_BinClassifierModule, epi_Module> {
 public:
  vcl_BinClassifierModule() = default;
  vcl_BinClassifierModule(const vcl_BinClassifierModule& moduleA)
      : ert_RefCounter(), ebs_ObjectFrame(moduleA) {
    *this = moduleA;
  }
  ~vcl_BinClassifierModule() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Passed on to the classifier, when there is one.
  void collectivate() override;
  void releaseWork() override;
  void inProcess() const override;
  // "get class tag" (argument null or a pointer to int32 0): the
  // classifier's tag; other commands go to epi_Module.
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  using epi_Module::execute;
  bool canExecute(const ebs_String& commandA) const override;
  // The module part, a deep copy of the classifier and the flag.
  virtual vcl_BinClassifierModule& operator=(const vcl_BinClassifierModule& moduleA);

  // A vcl_BinClassifier.
  ebs_ObjectRef classifierE;
  // Prefer a colour image over the luminance image.
  bool passColorImageE = false;
};

class vcl_MultiClassifierModule : public ebs_ObjectFrame<vcl_MultiClassifierModule, epi_Module> {
 public:
  // Class types of classes the association does not name: 32768 + index.
  static constexpr int32 classTypeBase = 0x8000;

  vcl_MultiClassifierModule() = default;
  vcl_MultiClassifierModule(const vcl_MultiClassifierModule& moduleA)
      : ert_RefCounter(), ebs_ObjectFrame(moduleA) {
    *this = moduleA;
  }
  ~vcl_MultiClassifierModule() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void releaseWork() override;
  void inProcess() const override;
  // "get number of classes" (null without a classifier), "get class tag"
  // and "get class type" (argument: a pointer to the int32 class index;
  // the empty string without a classifier); numbers are answered through
  // the address of resultE.
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  using epi_Module::execute;
  bool canExecute(const ebs_String& commandA) const override;
  // The module part, deep copies of both references, the flag and the id.
  virtual vcl_MultiClassifierModule& operator=(const vcl_MultiClassifierModule& moduleA);

  // The type number of class classIdxA: its tag's number in the class type
  // association, else classTypeBase + classIdxA. The index must name a
  // class of the classifier when there is an association.
  int32 classType(int32 classIdxA) const;

  // A vcl_MultiClassifier.
  ebs_ObjectRef classifierE;
  // An ebs_IntAssoc from class tags to class type numbers.
  ebs_ObjectRef classTypeAssocE;
  bool passColorImageE = false;
  // A further carrier id that receives the winning value; negative: none.
  int32 classValueDcrIdE = -1;
  // The answer execute points at; not stored, not copied.
  mutable int32 resultE = 0;
};

#endif  // VISION_VCL_VCL_CLASSIFIER_MODULES_H_
