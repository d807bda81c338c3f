/*
 * Turns scalars and vectors into scalars or flags by seven small operators: an interpolated key
 * table, a logistic curve, an arithmetic script, a linear form, a chain of two held objects, a
 * threshold and a range test. Their map and flag methods are const; the script is parsed anew on
 * each call by a parser that lives on the stack. Records start with a common header. Readers fill
 * local values first and assign them as their last step, whichever of the text or binary forms
 * they met.
 */
#include "vision/vop/vop_scalar_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_library.h"
#include "vision/vop/vop_library.h"

namespace {

// These index vop_classIdArr and must agree with the low digits of the class numbers in
// vop_factoryTable: scriptIndex 17 is 0x11, as in 0x42C011. A wrong index would put another
// class's id into the record header, which is written from classId.
constexpr int32 linInterpIndex = 5;
constexpr int32 logitIndex = 6;
constexpr int32 scriptIndex = 17;
constexpr int32 linSclMapIndex = 18;
constexpr int32 chnSclMapIndex = 19;
constexpr int32 thrIndex = 20;
constexpr int32 rangeIndex = 21;
constexpr int32 scalarMapIndex = 45;       // of the maths library's table
constexpr int32 scalarOperatorIndex = 49;  // of the maths library's table
constexpr int32 recordVersion = 100;

// The qualified call picks the base class's write. An unqualified one would dispatch to the
// operator's own override, which calls this function again, without end.
void writeHeader(esm_OutStream& outA, const ebs_Object& objectA) {
  objectA.ebs_Object::write(outA);
  ebs_version(outA, objectA.classId(), recordVersion, true);
}

// Mirrors writeHeader step by step, so a reader calls it before taking any field. The call is
// qualified for the same reason.
void readHeader(esm_InStream& inA, ebs_Object& objectA) {
  objectA.ebs_Object::read(inA);
  ebs_version(inA, objectA.classId(), recordVersion, true);
}

bool isAscii(const esm_InStream& inA) { return ebs_isAsciiStream(inA); }

// For plain values that the stream reads itself. The field holds a reference to valueA, so the
// target must outlive the field list; the readers below build and use the list in one statement.
template <class T>
ebs_BracedField valueField(const char* keyA, T& valueA) {
  return {keyA, [&valueA](esm_InStream& inA) { inA.read(valueA); }};
}

// For members with a read method of their own, such as vectors and object holders; the same
// lifetime rule applies.
template <class T>
ebs_BracedField memberField(const char* keyA, T& memberA) {
  return {keyA, [&memberA](esm_InStream& inA) { memberA.read(inA); }};
}

template <class T>
void writeMember(esm_OutStream& outA, const char* labelA, const T& memberA) {
  ebs_writeLabelled(outA, labelA, [&memberA](esm_OutStream& streamA) { memberA.write(streamA); });
}

}  // namespace

// ---------------------------------------------------------------- vop_LinInterpSclOp

vop_LinInterpSclOp& vop_LinInterpSclOp::operator=(const vop_LinInterpSclOp& opA) {
  if (&opA == this) return *this;
  keyArrE = opA.keyArrE;
  valueArrE = opA.valueArrE;
  return *this;
}

const ebs_ClassId& vop_LinInterpSclOp::classId() const { return vop_classIdArr[linInterpIndex]; }

// The layouts differ: binary holds the two arrays one after the other, text holds the count and
// then one "key --> value" line per key.
esm_OutStream& vop_LinInterpSclOp::write(esm_OutStream& outA) const {
  writeHeader(outA, *this);
  if (!ebs_isAsciiStream(outA)) {
    keyArrE.write(outA);
    valueArrE.write(outA);
    return outA;
  }
  outA.write("size = ");
  outA.write(keyArrE.size());
  outA.put('\n');
  for (int32 i = 0; i < keyArrE.size(); ++i) {
    outA.write(keyArrE[i]);
    outA.write(" --> ");
    // A table filled by hand may have fewer values than keys; the missing ones are written as 0
    // rather than read past the end of the array.
    outA.write(i < valueArrE.size() ? valueArrE[i] : 0.0f);
    outA.put('\n');
  }
  return outA;
}

// Accepts the binary arrays, a braced list of pairs without a count, and the counted form that
// write gives. Pairs go into a local table, so a throw on a bad pair or a failed check leaves the
// present keys and values as they were.
esm_InStream& vop_LinInterpSclOp::read(esm_InStream& inA) {
  static constexpr const char* signature =
      "esm_InStream& vop_LinInterpSclOp::read( esm_InStream& inA )";
  // The shortest ascii pair, "0-->0".
  static constexpr int64 minPairBytes = 5;
  readHeader(inA, *this);
  vop_LinInterpSclOp table;
  if (!isAscii(inA)) {
    table.keyArrE.read(inA);
    table.valueArrE.read(inA);
  } else if (inA.test("{")) {
    // Every pair consumes input, so the list ends with the data at the latest.
    while (!inA.test("}")) {
      float key = 0.0f;
      float value = 0.0f;
      inA.read(key);
      inA.read("-->");
      inA.read(value);
      table.keyArrE.append(key);
      table.valueArrE.append(value);
    }
  } else {
    inA.read("size =");
    const int32 count = ebs_readCount(inA, minPairBytes, signature);
    table.keyArrE.size(count);
    table.valueArrE.size(count);
    for (int32 i = 0; i < count; ++i) {
      inA.read(table.keyArrE[i]);
      inA.read("-->");
      inA.read(table.valueArrE[i]);
    }
  }
  // Needed for the binary form, whose two arrays are read independently and may differ in length,
  // and for the order of the keys in every form.
  table.checkConsistency();
  *this = table;
  return inA;
}

// Equal neighbours pass, which lets a table hold a jump: with keys 0, 1, 1, 2 an x just below 1
// runs towards the value at index 1, while x = 1 yields the value at index 2.
void vop_LinInterpSclOp::checkConsistency() const {
  static constexpr const char* signature = "void vop_LinInterpSclOp::checkConsistency() const";
  if (keyArrE.size() != valueArrE.size()) {
    throw ert_Error("%s:\nsize mismatch (%i vs. %i)", signature, keyArrE.size(), valueArrE.size());
  }
  for (int32 i = 1; i < keyArrE.size(); ++i) {
    if (keyArrE[i] < keyArrE[i - 1]) {
      throw ert_Error("%s:\nkeys must be sorted in ascending manner", signature);
    }
  }
}

// Piecewise linear between the keys and constant outside them: below the first key the first value
// holds, above the last key the last one. An empty table maps everything to 0. The order of the
// keys is not checked here, so whoever sets the arrays directly must keep them ascending.
float vop_LinInterpSclOp::map(float valA) const {
  const int32 k = keyArrE.size();
  // Tables set field by field are not checked on the way in; a value array
  // shorter than the keys would be read past its end.
  if (valueArrE.size() != k) checkConsistency();
  if (k == 0) return 0.0f;
  if (k == 1) return valueArrE[0];

  // The largest i with key[i] <= x, 0 when x is below every key.
  const int32 last = k - 1;
  // Becomes the smallest power of two above last, and at least 2. It is 64-bit because doubling
  // can pass the int32 range when last is near its limit.
  int64 p = 2;
  while (p <= last) p *= 2;
  int32 i = 0;
  // Builds i bit by bit from the highest down, keeping a bit while the key there is still <= x;
  // the clamp to last keeps the probe inside the array. With five keys the steps are 4, 2, 1: for
  // x between keys 2 and 3 the probes at 4, 2 and 3 say no, yes, no, so i = 2.
  for (int64 step = p / 2; step > 0; step /= 2) {
    const int32 j = static_cast<int32>(std::min<int64>(i | step, last));
    if (valA >= keyArrE[j]) i = j;
  }

  // Must come before the lines below, which read element i + 1. The second test catches an x below
  // the first key as well as an exact hit.
  if (i == last || valA <= keyArrE[i]) return valueArrE[i];
  const float d = keyArrE[i + 1] - keyArrE[i];
  // With ascending keys and an ordinary x, d is positive here, since key i < x < key i + 1.
  // Otherwise t = 0 avoids dividing by a d that is zero or negative.
  const float t = d > 0 ? (valA - keyArrE[i]) / d : 0.0f;
  // Keys 0 and 10 with values 1 and 3 at x = 2.5 give t = 0.25, tail = 0.75 and 1 * 0.75 + 0.75 =
  // 1.5.
  const float tail = t * valueArrE[i + 1];
  return static_cast<float>(static_cast<double>(valueArrE[i]) * (1.0 - t) + tail);
}

// ---------------------------------------------------------------- vop_LogitSclOp

vop_LogitSclOp& vop_LogitSclOp::operator=(const vop_LogitSclOp& opA) {
  factorE = opA.factorE;
  offsetE = opA.offsetE;
  minOutE = opA.minOutE;
  maxOutE = opA.maxOutE;
  return *this;
}

const ebs_ClassId& vop_LogitSclOp::classId() const { return vop_classIdArr[logitIndex]; }

esm_OutStream& vop_LogitSclOp::write(esm_OutStream& outA) const {
  writeHeader(outA, *this);
  ebs_writeLabelled(outA, "factor =  ", factorE);
  ebs_writeLabelled(outA, "offset =  ", offsetE);
  ebs_writeLabelled(outA, "min out = ", minOutE);
  ebs_writeLabelled(outA, "max out = ", maxOutE);
  return outA;
}

esm_InStream& vop_LogitSclOp::read(esm_InStream& inA) {
  readHeader(inA, *this);
  // Starts from the present fields, not from defaults: in text each line is optional, and a
  // missing one keeps the value the operator already had. The lines that are present must come in
  // this order. Binary records carry all four values.
  vop_LogitSclOp op(*this);
  const bool ascii = isAscii(inA);
  if (!ascii || inA.test("factor =")) inA.read(op.factorE);
  if (!ascii || inA.test("offset =")) inA.read(op.offsetE);
  if (!ascii || inA.test("min out =")) inA.read(op.minOutE);
  if (!ascii || inA.test("max out =")) inA.read(op.maxOutE);
  *this = op;
  return inA;
}

// A logistic curve: with z = x * factor + offset the result is min + (max - min) / (1 + exp(-z)).
// For factor 1, offset 0, min 0 and max 1, x = 0 gives z = 0, e = 1, h = 0 and so 0.5.
float vop_LogitSclOp::map(float valA) const {
  const float z = ert_fma(valA, factorE, offsetE);
  // h = tanh(z / 2), with the exponential of -|z| only.
  double h = 0.0;
  // Neither branch raises e to a positive power, so it cannot overflow. For z = 1000, exp(z) would
  // be infinite and the quotient of two infinities NaN; here e is 0 and h is 1, the upper end of
  // the curve.
  if (z > 0) {
    const double e = std::exp(-static_cast<double>(z));
    h = (1.0 - e) / (e + 1.0);
  } else {
    const double e = std::exp(static_cast<double>(z));
    h = (e - 1.0) / (e + 1.0);
  }
  const double range = static_cast<double>(maxOutE) - minOutE;
  // Moves h from the interval -1..1 to 0..1 and then to the output range. The range is taken in
  // double so that the difference is not rounded to float first.
  return static_cast<float>((h + 1.0) * 0.5 * range + minOutE);
}

// ---------------------------------------------------------------- vop_ScriptSclOp

namespace {

constexpr const char* parseLowSignature =
    "double vop_ScriptSclOp::parseLow( const char** sA, double xA )";
constexpr const char* parseBlockSignature =
    "double vop_ScriptSclOp::parseBlock( const char** sA, double xA )";
constexpr const char* parseVecSignature =
    "ets_DoubleVec vop_ScriptSclOp::parseVec( const char** sA, double xA )";
constexpr const char* parseHighSignature =
    "double vop_ScriptSclOp::parseHigh( const char** sA, double xA )";
constexpr const char* mapSignature = "float vop_ScriptSclOp::map( float valA ) const";

bool isBlank(char cA) { return cA == ' ' || cA == '\t' || cA == '\n' || cA == '\r'; }
bool isDigit(char cA) { return cA >= '0' && cA <= '9'; }

enum class Function { abs, asin, acos, atan, sin, sqrt, max, min, cos, tan, log, exp, pow, pi };

// Names in the order they are tried; each matches by its leading letters,
// so "sinh" is "sin" followed by "h".
constexpr struct {
  const char* name;
  Function function;
} names[] = {{"abs", Function::abs},   {"asin", Function::asin}, {"acos", Function::acos},
             {"atan", Function::atan}, {"sin", Function::sin},   {"sqrt", Function::sqrt},
             {"max", Function::max},   {"min", Function::min},   {"cos", Function::cos},
             {"tan", Function::tan},   {"log", Function::log},   {"exp", Function::exp},
             {"pow", Function::pow},   {"PI", Function::pi}};

// Fraction digits beyond these change no double; further ones are read and
// dropped so that a long fraction cannot turn into infinity times zero.
constexpr int32 maxFractionDigits = 30;
// Exponents beyond this give zero or infinity anyway.
constexpr int32 maxExponent = 100000;

// One evaluation of a script: recursive descent over the text, with the
// nesting depth bounded. All state lives here, so evaluations may run on
// several threads at once.
class ScriptParser {
 public:
  ScriptParser(const char* textA, double xA) : sE(textA), xE(xA) {}

  // An expression: terms joined by + and -, left to right; it must end at
  // the end of the text, at ")" or at ",".
  double parseHigh() {
    skipBlanks();
    double value = parseTerm();
    for (;;) {
      skipBlanks();
      if (*sE == '+') {
        ++sE;
        value += parseTerm();
      } else if (*sE == '-') {
        ++sE;
        value -= parseTerm();
      } else {
        break;
      }
    }
    // A ")" or "," is left unread for the caller. parseBlock and parseVec know whether it fits; at
    // the outermost level map refuses it.
    if (*sE != '\0' && *sE != ')' && *sE != ',') {
      throw ert_Error("%s:\ninvalid termination at position '%s'", parseHighSignature, sE);
    }
    return value;
  }

  const char* rest() const { return sE; }

 private:
  // Operands joined by * and /, grouping to the right. The chain is
  // collected first and folded from its end, so a long chain does not
  // recurse.
  double parseTerm() {
    // operators[i] stands between operands[i] and operands[i + 1], so there is one operand more
    // than operators and back() below has an element.
    std::vector<double> operands;
    std::vector<char> operators;
    for (;;) {
      operands.push_back(parseLow());
      skipBlanks();
      if (*sE != '*' && *sE != '/') break;
      operators.push_back(*sE++);
    }
    double value = operands.back();
    // Folding from the end makes 8 / 4 / 2 equal 8 / (4 / 2) = 4, and 8 / 4 * 2 equal 8 / (4 * 2)
    // = 1. Scripts depend on this grouping, so a left-to-right loop would change their results.
    for (size_t i = operators.size(); i > 0; --i) {
      value = operators[i - 1] == '*' ? operands[i - 1] * value : operands[i - 1] / value;
    }
    return value;
  }

  // One operand, chosen by its first character.
  double parseLow() {
    skipBlanks();
    const char c = *sE;
    // A sign covers the whole product after it, not one operand: -2 * 3 is -(2 * 3), and in 2 * -3
    // * 4 the sign takes 3 * 4, giving 2 * -12 = -24. Signs may follow one another, hence the
    // depth count.
    if (c == '+' || c == '-') {
      ++sE;
      enter();
      const double value = parseTerm();
      leave();
      return c == '-' ? -value : value;
    }
    // A number has to begin with a digit, so ".5" is refused and "0.5" accepted.
    if (isDigit(c)) return parseNumber();
    if (c == 'x') {
      ++sE;
      return xE;
    }
    if (c == '(') return parseBlock();
    for (const auto& entry : names) {
      const size_t length = strlen(entry.name);
      if (strncmp(sE, entry.name, length) != 0) continue;
      sE += length;
      return apply(entry.function);
    }
    throw ert_Error("%s:\nparse error at position '%s'", parseLowSignature, sE);
  }

  // Called with sE just past the name. PI takes no parentheses, pow exactly two arguments, max and
  // min one or more, and the rest a single one.
  double apply(Function functionA) {
    switch (functionA) {
      case Function::pi:
        return M_PI;
      case Function::pow: {
        const std::vector<double> args = parseVec();
        if (args.size() != 2) {
          throw ert_Error("%s:\nparse error at position '%s'\npow requires two arguments\n",
                          parseLowSignature, sE);
        }
        return std::pow(args[0], args[1]);
      }
      case Function::max:
      case Function::min: {
        const std::vector<double> args = parseVec();
        // parseVec pushes a value before it looks for a comma, or throws, so args has at least one
        // element.
        double value = args[0];
        for (size_t i = 1; i < args.size(); ++i) {
          if (functionA == Function::max ? args[i] > value : args[i] < value) value = args[i];
        }
        return value;
      }
      default:
        break;
    }
    const double v = parseBlock();
    switch (functionA) {
      case Function::abs:
        return v > 0 ? v : -v;
      case Function::asin:
        return std::asin(v);
      case Function::acos:
        return std::acos(v);
      case Function::atan:
        return std::atan(v);
      case Function::sin:
        return std::sin(v);
      case Function::sqrt:
        return std::sqrt(v);
      case Function::cos:
        return std::cos(v);
      case Function::tan:
        return std::tan(v);
      case Function::log:
        return std::log(v);
      // Only exp arrives here: the other one-argument functions have their cases above, and pi,
      // pow, max and min returned from the first switch.
      default:
        return std::exp(v);
    }
  }

  // "(" expression ")", blanks allowed before the "(".
  double parseBlock() {
    skipBlanks();
    if (*sE != '(') {
      throw ert_Error("%s:\nparse error at position '%s'\n'(' expected\n", parseBlockSignature, sE);
    }
    ++sE;
    enter();
    const double value = parseHigh();
    leave();
    // parseHigh also stops at a comma, so this is where a second argument to a one-argument
    // function, as in sin(1, 2), is refused.
    if (*sE != ')') {
      throw ert_Error("%s:\nparse error at position '%s'\n')' expected\n", parseBlockSignature, sE);
    }
    ++sE;
    return value;
  }

  // "(" expression { "," expression } ")".
  std::vector<double> parseVec() {
    skipBlanks();
    if (*sE != '(') {
      throw ert_Error("%s:\nparse error at position '%s'\n'(' expected\n", parseVecSignature, sE);
    }
    ++sE;
    enter();
    std::vector<double> values;
    for (;;) {
      values.push_back(parseHigh());
      if (*sE != ',') break;
      ++sE;
    }
    leave();
    if (*sE != ')') {
      throw ert_Error("%s:\nparse error at position '%s'\n')' expected\n", parseVecSignature, sE);
    }
    ++sE;
    return values;
  }

  // Digits, optionally "." and digits, optionally "E" or "e", a sign and
  // digits.
  double parseNumber() {
    // For "2.5e-1" the integer part is 2, the fraction 5 with count 1 adds 0.5, and the exponent
    // scales 2.5 by 0.1 to 0.25.
    double value = 0.0;
    for (; isDigit(*sE); ++sE) value = value * 10.0 + (*sE - '0');
    if (*sE == '.') {
      ++sE;
      double fraction = 0.0;
      int32 count = 0;
      for (; isDigit(*sE); ++sE) {
        if (count == maxFractionDigits) continue;
        fraction = fraction * 10.0 + (*sE - '0');
        ++count;
      }
      value += fraction * std::pow(10.0, -count);
    }
    // An "e" right after the digits is taken as an exponent, not as the start of a name. Without
    // digits behind it the exponent is 0, so "2e" is 2.
    if (*sE == 'E' || *sE == 'e') {
      ++sE;
      int32 sign = 1;
      if (*sE == '+' || *sE == '-') sign = *sE++ == '-' ? -1 : 1;
      int32 exponent = 0;
      // Capping at every digit also keeps the int32 from overflowing, however many digits follow:
      // the largest intermediate is 100000 * 10 + 9.
      for (; isDigit(*sE); ++sE) exponent = std::min(exponent * 10 + (*sE - '0'), maxExponent);
      value *= std::pow(10.0, sign * exponent);
    }
    return value;
  }

  void skipBlanks() {
    while (isBlank(*sE)) ++sE;
  }

  // One level deeper into parentheses, a call or a unary sign; past the
  // bound the operand here is refused before anything recurses.
  void enter() {
    if (++depthE > vop_ScriptSclOp::maxNestingDepth) {
      throw ert_Error("%s:\nparse error at position '%s'", parseLowSignature, sE);
    }
  }
  void leave() { --depthE; }

  // The next unread character. It points into the caller's zero-terminated text, which must stay
  // alive and unchanged while the parser is in use.
  const char* sE;
  double xE;
  // enter and leave must pair up on every normal return. A throw skips leave, which does no harm
  // because map drops the parser with the exception.
  int32 depthE = 0;
};

}  // namespace

vop_ScriptSclOp& vop_ScriptSclOp::operator=(const vop_ScriptSclOp& opA) {
  if (&opA != this) scriptE = opA.scriptE;
  return *this;
}

// A string object is taken as the script text itself. It is not parsed here, so a faulty
// expression shows up at the first map.
ebs_Object& vop_ScriptSclOp::operator=(const ebs_Object& objectA) {
  if (const auto* text = dynamic_cast<const ebs_StringObj*>(&objectA)) {
    scriptE = text->valueE;
    return *this;
  }
  return ebs_ObjectFrame::operator=(objectA);
}

const ebs_ClassId& vop_ScriptSclOp::classId() const { return vop_classIdArr[scriptIndex]; }

esm_OutStream& vop_ScriptSclOp::write(esm_OutStream& outA) const {
  writeHeader(outA, *this);
  ebs_openBraces(outA);
  writeMember(outA, "string = ", scriptE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vop_ScriptSclOp::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_ScriptSclOp>(*this, [&]() -> esm_InStream& {
    readHeader(inA, *this);
    ebs_String script;
    if (!isAscii(inA)) {
      script.read(inA);
    } else {
      inA.read("{");
      // Tells the keyed form, "string = ..." in braces, from the raw form, where the expression
      // stands directly between the braces. The opening brace is already read by now, hence
      // ebs_readBracedFields below and not ebs_readBraced.
      const bool key = ebs_testKey(inA, "string");
      if (key && inA.test("=")) {
        script.read(inA);
        ebs_readBracedFields(inA, {memberField("string", script)});
      } else {
        // The raw form; the word the key test consumed belongs to it.
        std::string raw = key ? "string" : "";
        // Collects the expression up to "}", dropping blanks and everything from "#" to the end of
        // its line: "{ 2 * x # twice", a new line and "}" give "2*x". A "}" inside such a comment
        // does not end the script.
        for (;;) {
          if (inA.eof()) inA.parseError("'}' expected");
          const char c = static_cast<char>(inA.get());
          if (c == '}') break;
          if (c == '#') {
            // Consumes the newline too. If the data ends inside the comment, the next turn of the
            // outer loop reports the missing brace.
            while (!inA.eof() && inA.get() != '\n') {
            }
          } else if (!isBlank(c)) {
            raw += c;
          }
        }
        script = raw.c_str();
      }
    }
    scriptE = script;
    return inA;
  });
}

void vop_ScriptSclOp::free() { scriptE = ""; }

// Evaluates the script from its text with x = valA, in double, and rounds to float at the end.
// Syntax errors therefore surface here and not in read or assignment, and a script without any
// operand throws.
float vop_ScriptSclOp::map(float valA) const {
  const char* text = scriptE.cStr();
  // Checked before parsing to bound the work of one call. The script is longer than the limit
  // here, so the position put into the message lies within the text.
  if (scriptE.length() > maxScriptLength) {
    throw ert_Error("%s:\nparse error at position '%s'", parseLowSignature, text + maxScriptLength);
  }
  ScriptParser parser(text, valA);
  const double value = parser.parseHigh();
  // parseHigh also returns at a stray ")" or ",": for "x)" it gives x and leaves ")" unread, which
  // is refused here.
  if (*parser.rest() != '\0') {
    throw ert_Error(
        "%s:\nPremature completion of expression '%s' at '%s'.\nPossibly a closing bracket is "
        "missing.",
        mapSignature, text, parser.rest());
  }
  return static_cast<float>(value);
}

// ---------------------------------------------------------------- vop_LinSclMap

vop_LinSclMap& vop_LinSclMap::operator=(const vop_LinSclMap& mapA) {
  if (&mapA == this) return *this;
  vecE = mapA.vecE;
  offsE = mapA.offsE;
  return *this;
}

const ebs_ClassId& vop_LinSclMap::classId() const { return vop_classIdArr[linSclMapIndex]; }

esm_OutStream& vop_LinSclMap::write(esm_OutStream& outA) const {
  writeHeader(outA, *this);
  ebs_openBraces(outA);
  writeMember(outA, "vec =  ", vecE);
  ebs_writeLabelled(outA, "offs = ", offsE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vop_LinSclMap::read(esm_InStream& inA) {
  readHeader(inA, *this);
  // Filled from a fresh object, so nothing of the present vector or offset carries over, and a
  // throw while the fields are read leaves both unchanged.
  vop_LinSclMap map;
  if (isAscii(inA)) {
    ebs_readBraced(inA, {memberField("vec", map.vecE), valueField("offs", map.offsE)});
  } else {
    map.vecE.read(inA);
    inA.read(map.offsE);
  }
  *this = map;
  return inA;
}

// The dot product of vecE and the input plus offsE: vecE = (2, -1), offsE = 0.5 and input (3, 4)
// give 6 - 4 + 0.5 = 2.5. The sizes must match exactly, because the loop runs over vecE and
// indexes the input alongside.
float vop_LinSclMap::map(const ets_FloatVec& vecA) const {
  if (vecA.size() != vecE.size()) {
    throw ert_Error("%s:\ninput vector size (%i) deviates from expected size (%i)\n",
                    "float vop_LinSclMap::map( const ets_FloatVec& vecA ) const", vecA.size(),
                    vecE.size());
  }
  float sum = 0.0f;
  // Summed in float in index order; another order or a wider type could change the last bits of
  // the result.
  for (int32 i = 0; i < vecE.size(); ++i) sum += vecE[i] * vecA[i];
  return sum + offsE;
}

// ---------------------------------------------------------------- vop_SclMapSclOpChnSclMap

vop_SclMapSclOpChnSclMap& vop_SclMapSclOpChnSclMap::operator=(
    const vop_SclMapSclOpChnSclMap& mapA) {
  if (&mapA == this) return *this;
  sclMapE = mapA.sclMapE;
  sclOpE = mapA.sclOpE;
  return *this;
}

const ebs_ClassId& vop_SclMapSclOpChnSclMap::classId() const {
  return vop_classIdArr[chnSclMapIndex];
}

esm_OutStream& vop_SclMapSclOpChnSclMap::write(esm_OutStream& outA) const {
  writeHeader(outA, *this);
  ebs_openBraces(outA);
  writeMember(outA, "scl map = ", sclMapE);
  writeMember(outA, "scl op =  ", sclOpE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vop_SclMapSclOpChnSclMap::read(esm_InStream& inA) {
  readHeader(inA, *this);
  vop_SclMapSclOpChnSclMap map;
  if (isAscii(inA)) {
    ebs_readBraced(inA, {memberField("scl map", map.sclMapE), memberField("scl op", map.sclOpE)});
  } else {
    map.sclMapE.read(inA);
    map.sclOpE.read(inA);
  }
  *this = map;
  return inA;
}

// Reduces the vector to a scalar with the held map, then passes that through the held operator if
// there is one. The class ids handed to the holders name the scalar map and scalar operator bases,
// and the casts to references throw std::bad_cast for an object of another kind.
float vop_SclMapSclOpChnSclMap::map(const ets_FloatVec& vecA) const {
  const auto& sclMap = dynamic_cast<const ets_ScalarMap&>(sclMapE.object(ets_cid(scalarMapIndex)));
  const float s = sclMap.map(vecA);
  // The operator is optional: an empty holder means the map's result is returned unchanged.
  if (sclOpE.isEmpty()) return s;
  return dynamic_cast<const ets_ScalarOperator&>(sclOpE.object(ets_cid(scalarOperatorIndex)))
      .map(s);
}

// ---------------------------------------------------------------- vop_ThrFlagOp

vop_ThrFlagOp& vop_ThrFlagOp::operator=(const vop_ThrFlagOp& opA) {
  thrE = opA.thrE;
  aboveE = opA.aboveE;
  return *this;
}

const ebs_ClassId& vop_ThrFlagOp::classId() const { return vop_classIdArr[thrIndex]; }

esm_OutStream& vop_ThrFlagOp::write(esm_OutStream& outA) const {
  writeHeader(outA, *this);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "thr =   ", thrE);
  ebs_writeLabelled(outA, "above = ", aboveE);
  ebs_closeBraces(outA);
  return outA;
}

// Text comes in three forms: "above" or "below" followed by the threshold, or the braced fields
// that write gives. Binary holds the threshold and then the flag.
esm_InStream& vop_ThrFlagOp::read(esm_InStream& inA) {
  readHeader(inA, *this);
  vop_ThrFlagOp op;
  if (!isAscii(inA)) {
    inA.read(op.thrE);
    inA.read(op.aboveE);
  } else if (ebs_testKey(inA, "above")) {
    // aboveE is left as a fresh operator has it; only the "below" form sets it explicitly.
    inA.read(op.thrE);
  } else if (ebs_testKey(inA, "below")) {
    op.aboveE = false;
    inA.read(op.thrE);
  } else {
    ebs_readBraced(inA, {valueField("thr", op.thrE), valueField("above", op.aboveE)});
  }
  *this = op;
  return inA;
}

// The threshold itself counts as not above. With thrE = 2, an "above" operator gives false for 2
// and true for 2.5, and a "below" one the reverse. NaN fails the comparison and is treated like a
// value below.
bool vop_ThrFlagOp::flag(float valA) const { return valA > thrE ? aboveE : !aboveE; }

// ---------------------------------------------------------------- vop_RangeFlagOp

vop_RangeFlagOp& vop_RangeFlagOp::operator=(const vop_RangeFlagOp& opA) {
  minE = opA.minE;
  maxE = opA.maxE;
  insideE = opA.insideE;
  return *this;
}

const ebs_ClassId& vop_RangeFlagOp::classId() const { return vop_classIdArr[rangeIndex]; }

esm_OutStream& vop_RangeFlagOp::write(esm_OutStream& outA) const {
  writeHeader(outA, *this);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "min =    ", minE);
  ebs_writeLabelled(outA, "max =    ", maxE);
  ebs_writeLabelled(outA, "inside = ", insideE);
  ebs_closeBraces(outA);
  return outA;
}

namespace {

// The keyword form's "min - max".
void readRange(esm_InStream& inA, vop_RangeFlagOp& opA) {
  inA.read(opA.minE);
  inA.read("-");
  inA.read(opA.maxE);
}

}  // namespace

// Takes the same three kinds of text as the threshold operator, here "inside" or "outside"
// followed by the range, or braces. Binary order is minimum, maximum, flag.
esm_InStream& vop_RangeFlagOp::read(esm_InStream& inA) {
  readHeader(inA, *this);
  vop_RangeFlagOp op;
  if (!isAscii(inA)) {
    inA.read(op.minE);
    inA.read(op.maxE);
    inA.read(op.insideE);
  } else if (ebs_testKey(inA, "inside")) {
    readRange(inA, op);
  } else if (ebs_testKey(inA, "outside")) {
    op.insideE = false;
    readRange(inA, op);
  } else {
    ebs_readBraced(inA, {valueField("min", op.minE), valueField("max", op.maxE),
                         valueField("inside", op.insideE)});
  }
  *this = op;
  return inA;
}

// The range includes minE and excludes maxE, so adjoining ranges share no value: for 1 to 3 with
// insideE true, 1 gives true and 3 gives false. If minE is not below maxE, no value is inside and
// the result is !insideE throughout, as it is for NaN.
bool vop_RangeFlagOp::flag(float valA) const {
  return minE <= valA && valA < maxE ? insideE : !insideE;
}
