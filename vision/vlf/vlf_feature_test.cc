// The feature base and its values: opinions and their score, pose specs,
// patch sizes, left/right id pairing and the configuration commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_feature.h"
#include "vision/vlf/vlf_library.h"

namespace {

using testing::HasSubstr;

class VlfFeatureTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// A feature that records what it is told: 20 stages, its own specs.
class RecordingFeature : public vlf_Feature {
 public:
  using vlf_Feature::operator=;
  using vlf_Feature::evaluate;
  int32 stages() const override { return 20; }
  // Reports what the last command left behind, while stages() keeps the fixed total of 20 that
  // clipping counts from.
  int32 activeStages() const override { return active; }
  void activeStages(int32 stagesA) override { active = stagesA; }
  void resetActiveStages() override { active = 20; }
  const vlf_Specs& specs() const override { return ownSpecs; }
  void specs(const vlf_Specs& specsA) override { ownSpecs = specsA; }
  float activity(const vlf_Patch&) const override { return 0; }
  int32 evaluate(const vlf_Patch&, vlf_Opinion& opinionA) const override {
    // Adds instead of assigning, so a test can tell whether its own opinion arrived here and how
    // often: one call leaves 7 more.
    opinionA.stageE += 7;
    return 0;
  }
  void roll(float angleA) override { calls.push_back("roll " + std::to_string(angleA)); }
  void mirror(float angleA) override { calls.push_back("mirror " + std::to_string(angleA)); }

  // Differs from the total of 20 and from 0, so a command that leaves the stages alone can be told
  // from one that resets or zeroes them.
  int32 active = 5;
  vlf_Specs ownSpecs;
  std::vector<std::string> calls;
};

// A feature that implements only the abstract operations.
class BareFeature : public vlf_Feature {
 public:
  float activity(const vlf_Patch&) const override { return 0; }
  int32 evaluate(const vlf_Patch&, vlf_Opinion&) const override { return 0; }
  void roll(float) override {}
  void mirror(float) override {}
};

TEST_F(VlfFeatureTest, BaseOperationsAreNotAvailable) {
  BareFeature f;
  vlf_Patch patch;
  const std::string lower = ":\nfunction is not available in vlf_Feature";
  const std::string upper = ":\nFunction is not available in vlf_Feature";
  struct Case {
    std::function<void()> call;
    std::string text;
  };
  // The lambdas hold f by reference and run while it is alive. scanStep is expected to report
  // specs(), because it asks for the specs and fails there, whereas patchWidth and patchHeight
  // name themselves.
  const std::vector<Case> cases = {
      {[&] { f.atoms(); }, "int32 vlf_Feature::atoms() const" + lower},
      {[&] { f.stages(); }, "int32 vlf_Feature::stages() const" + lower},
      {[&] { f.activeStages(); }, "int32 vlf_Feature::activeStages() const" + lower},
      {[&] { f.fpr(3); }, "float vlf_Feature::fpr( int32 stagesA ) const" + lower},
      {[&] { f.specs(); }, "const vlf_Specs& vlf_Feature::specs() const" + lower},
      {[&] { f.scanStep(); }, "const vlf_Specs& vlf_Feature::specs() const" + lower},
      {[&] { f.patchWidth(); }, "virtual int32 vlf_Feature::patchWidth() const" + upper},
      {[&] { f.patchHeight(); }, "virtual int32 vlf_Feature::patchHeight() const" + upper},
      {[&] { f.specs(vlf_Specs()); },
       "void vlf_Feature::specs( const vlf_Specs& specsA ) const:\ncannot set specs in "
       "vlf_Feature"},
      {[&] { f.activeStages(2); }, "void vlf_Feature::activeStages( int32 stagesA )" + upper},
      {[&] { f.resetActiveStages(); }, "void vlf_Feature::resetActiveStages()" + upper},
      {[&] { f.checkIntegrity(); }, "void vlf_Feature::checkIntegrity() const" + upper},
  };
  // ebs_errorText puts the error's type name before its message; for a call that does not throw it
  // gives an empty string, which would fail here.
  for (const Case& c : cases) EXPECT_EQ(ebs_errorText(c.call), "ert_Error " + c.text);
}

TEST_F(VlfFeatureTest, DefaultEvaluationFormsUseAFreshOpinion) {
  RecordingFeature f;
  vlf_Patch patch;
  vlf_Opinion opinion;
  opinion.stageE = 1;
  EXPECT_EQ(f.evaluate(patch), 0);
  EXPECT_EQ(f.evaluate(patch, 0.5f), 0);
  EXPECT_EQ(f.evaluate(patch, opinion, 0.5f), 0);
  // 1 + 7 = 8: the override ran on this object once, through the three-argument form; the two
  // forms above take no opinion from the caller.
  EXPECT_EQ(opinion.stageE, 8u);
  vlf_Specs specs;
  // The step is derived from specs(), which this class supplies, so scanStep works here although
  // it throws for BareFeature. A deviation of 2.75 must give the whole number 5.
  specs.transDevE = 2.75f;
  f.specs(specs);
  EXPECT_EQ(f.scanStep(), 5);
}

TEST_F(VlfFeatureTest, OpinionScoreFollowsTanh) {
  vlf_Opinion fresh;
  EXPECT_EQ(fresh.score(), 0.5);
  // The last member is the whole part expected of the score: stages when the status is 1, stage
  // when it is 0 or -1.
  struct Case {
    uint32 stage, stages;
    int32 status;
    float confidence;
    double n;
  };
  // Confidence 1000 gives 0.5 + 0.5 * tanh(0.5), about 0.731, so the first two rows score 3.731
  // and 9.731. At plus or minus 2e6 the tanh saturates, and the last two rows reach the ends of
  // the fraction: 4 + 1 = 5 and 2 + 0 = 2.
  for (const Case& c : {Case{3, 9, -1, 1000, 3}, Case{3, 9, 1, 1000, 9}, Case{3, 9, 0, -250, 3},
                        Case{0, 4, 1, 2e6f, 4}, Case{2, 4, -1, -2e6f, 2}}) {
    vlf_Opinion o;
    o.stageE = c.stage;
    o.stagesE = c.stages;
    o.statusE = c.status;
    o.confidenceE = c.confidence;
    EXPECT_NEAR(o.score(), c.n + 0.5 + 0.5 * std::tanh(0.0005 * c.confidence), 1e-12)
        << c.confidence;
  }
}

TEST_F(VlfFeatureTest, SpecsPoseArithmetic) {
  vlf_Specs s;
  s.roll(270);
  EXPECT_EQ(s.rollE, -90);
  struct Mirror {
    float roll, angle, roll2;
  };
  // The rows follow 2 * angle - roll, brought back within half a turn: -30 mirrored at 90 gives
  // 210, stored as -150. The pan changes sign for both axes.
  for (const Mirror& m : {Mirror{30, 90, 150}, Mirror{-30, 90, -150}, Mirror{30, 0, -30}}) {
    vlf_Specs specs;
    specs.rollE = m.roll;
    specs.panE = 12;
    specs.mirror(m.angle);
    EXPECT_EQ(specs.rollE, m.roll2);
    EXPECT_EQ(specs.panE, -12);
  }
  EXPECT_EQ(
      ebs_errorText([&] { s.mirror(45); }),
      "ert_Error void vlf_Specs::mirror( float angleA ):\nonly angle values 0, 90 are allowed");
  // The overlap is that of the intervals roll +- deviation. 30 +- 20 runs from 10 to 50, inside
  // -90 to 90, which gives 40; 170 +- 20 begins at 150, 60 beyond the upper end of 90, and the gap
  // comes back as a negative number.
  vlf_Specs o;
  o.rollE = 30;
  o.rollDevE = 20;
  EXPECT_EQ(o.rollOverlap(0, 90), 40);
  o.rollE = 170;
  EXPECT_EQ(o.rollOverlap(0, 90), -60);
  o.tiltDevE = 5;
  // The two calls bracket the limit: with a tilt deviation of 5 and a last argument of 1, a first
  // argument of 6 is still covered and 7 is not.
  EXPECT_TRUE(o.covers(6, 1, 175, 1));
  EXPECT_FALSE(o.covers(7, 1, 175, 1));
}

TEST_F(VlfFeatureTest, SpecsRecordsRoundTripAndReadTheOlderVersion) {
  vlf_Specs s;
  s.tiltE = 1.5f;
  s.rollDevE = 20;
  s.transDevE = 2;
  s.refDistanceE.set(3, 4, 60);
  const std::string ascii = ebs_record(esm_IO_ASCII, s);
  EXPECT_THAT(ascii, HasSubstr("1.01\ntilt =      1.5\npan =       0\nroll =      0\n"
                               "tilt dev =  0\npan dev =   0\nroll dev =  20\n"
                               "trans dev = 2\nscale dev = -1\nref distance = "));
  // Comparing the bytes written before and after reading covers the written fields without an
  // equality operator. The check of id2E also catches a distance left out by writer and reader
  // alike.
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_Specs back;
    const std::string bytes = ebs_record(io, s);
    ebs_readRecord(io, bytes, back);
    EXPECT_EQ(ebs_record(io, back), bytes);
    EXPECT_EQ(back.refDistanceE.id2E, 4);
  }
  // Version 1.00 ends after the scale deviation and keeps the distance.
  std::string old = ascii.substr(0, ascii.find("ref distance"));
  old.replace(old.find("1.01"), 4, "1.00");
  vlf_Specs back;
  // These ids differ from the 3 and 4 of the written specs, so finding 7 afterwards shows that
  // reading left the distance alone.
  back.refDistanceE.set(7, 8, 1);
  ebs_readRecord(esm_IO_ASCII, old, back);
  EXPECT_EQ(back.tiltE, 1.5f);
  EXPECT_EQ(back.refDistanceE.id1E, 7);
  std::string newer = ascii;
  // The text form 1.02 stands for the integer 102; the message prints the supported version the
  // same way, as 101.
  newer.replace(newer.find("1.01"), 4, "1.02");
  EXPECT_THAT(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, newer, back); }),
              HasSubstr("newer than version number '101'"));
}

TEST_F(VlfFeatureTest, OpinionAndPatchSizeRecords) {
  vlf_Opinion o;
  o.activityE = 2.5f;
  o.stageE = 3;
  o.stagesE = 4;
  o.statusE = -1;
  o.confidenceE = 0.25f;
  o.hitE = 0;
  const std::string ascii = ebs_record(esm_IO_ASCII, o);
  EXPECT_THAT(ascii, HasSubstr("1.00\nactivity =   2.5\nstage =      3\nstages =     4\n"
                               "status =     -1\nconfidence = 0.25\nhit = 0\n"));
  const std::string binary = ebs_record(esm_IO_BINARY, o);
  // After the class id come the version as an integer (1.00 is 100) and six four-byte fields in
  // the order of the text form: 2.5 as float bits, 3, 4, -1 as all ones, 0.25 as float bits, and
  // the hit.
  EXPECT_EQ(binary, binaryClassId(0x425003) + le32(100) + le32(0x40200000) + le32(3) + le32(4) +
                        le32(0xFFFFFFFF) + le32(0x3E800000) + le32(0));
  vlf_Opinion back;
  ebs_readRecord(esm_IO_BINARY, binary, back);
  EXPECT_EQ(back.hitE, 0);
  EXPECT_EQ(back.confidenceE, 0.25f);

  vlf_PatchSize size(24, 20);
  EXPECT_THAT(ebs_record(esm_IO_ASCII, size),
              HasSubstr("1.00\nwidth =           24\nheight =          20\n"));
  vlf_PatchSize shortForm;
  // A bare pair in parentheses is accepted too, with neither class name nor version; the width
  // comes first.
  ebs_readRecord(esm_IO_ASCII, "( 16, 12 )", shortForm);
  EXPECT_EQ(shortForm.widthE, 16);
  EXPECT_EQ(shortForm.heightE, 12);
}

TEST_F(VlfFeatureTest, MirrorIdsAndLeftRightPairs) {
  ebs_IntAssoc assoc;
  assoc.add("LeftEye", 1);
  assoc.add("RightEye", 2);
  assoc.add("Nose", 3);
  assoc.add("LeftEar", 4);
  assoc.add("MouthLeftCorner", 5);
  assoc.add("MouthRightCorner", 6);
  // The mirrored id is found through the name: swapping Left and Right gives the twin's name,
  // whose id is returned. An id without a twin, or one that is not registered, like 99, comes back
  // unchanged.
  EXPECT_EQ(vlf_mirrorId(assoc, 1), 2);
  EXPECT_EQ(vlf_mirrorId(assoc, 2), 1);
  EXPECT_EQ(vlf_mirrorId(assoc, 6), 5);
  EXPECT_EQ(vlf_mirrorId(assoc, 3), 3);  // neither word
  EXPECT_EQ(vlf_mirrorId(assoc, 4), 4);  // twin not registered
  EXPECT_EQ(vlf_mirrorId(assoc, 99), 99);
  // The result is flat, left id then right id, so two pairs make four elements. A pair appears
  // once, under its left name.
  const ebs_IntArr pairs = vlf_leftRightIdMap(assoc);
  std::vector<int32> flat(pairs.arrPtrE, pairs.arrPtrE + pairs.size());
  // Registry order is name order: LeftEar (no twin), LeftEye, MouthLeftCorner.
  EXPECT_EQ(flat, (std::vector<int32>{1, 2, 5, 6}));

  ebs_IntAssoc bad;
  bad.add("Left####", 1);
  bad.add("Right####", 2);
  EXPECT_THAT(ebs_errorText([&] { vlf_mirrorId(bad, 1); }),
              HasSubstr(":\npartial string '####' is used as identifier in node registry"));
  EXPECT_THAT(ebs_errorText([&] { vlf_leftRightIdMap(bad); }),
              HasSubstr(":\npartial string '####' is used as indentifier in node registry"));
}

TEST_F(VlfFeatureTest, ConfigureCommands) {
  const std::string parseError =
      "ert_Error void vlf_configure( vlf_Feature& featureA, const ebs_String& commandA ):\nCould "
      "not "
      "parse \"%s\"\nValid commads are:\nmirror [hor|vert]\nroll <angle(deg)>\nactive stages = "
      "[all|<number>]\nclip stages = <number>\nspecs [pan|tilt|roll] = <angle(deg)>\n";
  // The quoted command is expected as the parser holds it, with its blanks removed: "scale 2" is
  // reported as "scale2".
  auto parse = [&](const std::string& subA) {
    std::string text = parseError;
    return text.replace(text.find("%s"), 2, subA);
  };
  const std::string termination =
      "ert_Error void vlf_configure( vlf_Feature& featureA, const ebs_String& commandA ):\ncommand "
      "'%s' "
      "must terminate with ';'";
  auto unterminated = [&](const std::string& commandA) {
    std::string text = termination;
    return text.replace(text.find("%s"), 2, commandA);
  };
  // Holds the state expected after the whole string, including what was done before an error:
  // commands take effect one by one and are not rolled back.
  struct Case {
    const char* command;
    std::vector<std::string> calls;
    int32 active;
    float pan, tilt, roll;
    std::string error;
  };
  // Clipping counts from the total, not from the active stages: 20 - 2 = 18, where 5 - 2 would be
  // 3. Spec angles are read as integers, so 12.5 sets 12, while roll accepts fractions. An empty
  // string is valid, but blanks alone lack the semicolon, and an empty command before a semicolon
  // does not parse.
  const std::vector<Case> cases = {
      {"", {}, 5, 0, 0, 0, ""},
      {"mirror hor ; roll 90;", {"mirror 0.000000", "roll 90.000000"}, 5, 0, 0, 0, ""},
      {"mirror ver;", {"mirror 90.000000"}, 5, 0, 0, 0, ""},
      {"mirror vert;", {}, 5, 0, 0, 0, parse("mirrorvert")},
      {"roll -12.5;", {"roll -12.500000"}, 5, 0, 0, 0, ""},
      // Only a decimal number is converted; it ends where the number does.
      {"roll 0x5A;", {"roll 0.000000"}, 5, 0, 0, 0, ""},
      {"roll inf;", {"roll 0.000000"}, 5, 0, 0, 0, ""},
      {"roll -nan;", {"roll 0.000000"}, 5, 0, 0, 0, ""},
      {"roll 1.5e1x;", {"roll 15.000000"}, 5, 0, 0, 0, ""},
      {"roll +.5e;", {"roll 0.500000"}, 5, 0, 0, 0, ""},
      {"roll 45deg;", {"roll 45.000000"}, 5, 0, 0, 0, ""},
      {"activestages = all;", {}, 20, 0, 0, 0, ""},
      {"active stages = 7;", {}, 7, 0, 0, 0, ""},
      {"clipstages=2;", {}, 18, 0, 0, 0, ""},
      // An integer value must start right at its position: other white
      // space left after the blank removal starts no number.
      {"activestages=\n7;", {}, 0, 0, 0, 0, ""},
      {"specspan=\v12;", {}, 5, 0, 0, 0, ""},
      {"specsroll=15;", {}, 5, 0, 0, 15, ""},
      {"specspan=12.5;", {}, 5, 12, 0, 0, ""},
      {"specs tilt = -8;", {}, 5, 0, -8, 0, ""},
      {"mirror hor", {}, 5, 0, 0, 0, unterminated("mirrorhor")},
      {"   \t ", {}, 5, 0, 0, 0, unterminated("")},
      {";;", {}, 5, 0, 0, 0, parse("")},
      {"roll 90;;", {"roll 90.000000"}, 5, 0, 0, 0, parse("")},
      {"activestages=3; scale 2;", {}, 3, 0, 0, 0, parse("scale2")},
  };
  for (const Case& c : cases) {
    // A new feature per row, since the commands change it and the expectations start from 5 active
    // stages and zero specs.
    RecordingFeature f;
    EXPECT_EQ(ebs_errorText([&] { vlf_configure(f, c.command); }), c.error) << c.command;
    EXPECT_EQ(f.calls, c.calls) << c.command;
    EXPECT_EQ(f.active, c.active) << c.command;
    EXPECT_EQ(f.ownSpecs.panE, c.pan) << c.command;
    EXPECT_EQ(f.ownSpecs.tiltE, c.tilt) << c.command;
    EXPECT_EQ(f.ownSpecs.rollE, c.roll) << c.command;
  }
}

TEST_F(VlfFeatureTest, FactoryCreatesTheValueClassesOnly) {
  for (uint32 number : {0x425002u, 0x425003u, 0x425005u, 0x42500Cu, 0x42500Eu}) {
    ebs_Object* object = vlf_create(number);
    EXPECT_EQ(object->classId().number, number);
    delete object;
  }
  // vlf_Feature has abstract operations, so there is no object the factory could construct for
  // this number.
  EXPECT_THAT(ebs_errorText([] { vlf_create(0x425001); }),
              HasSubstr("creation of class 'vlf_Feature' is disabled or not implemented"));
}

}  // namespace
