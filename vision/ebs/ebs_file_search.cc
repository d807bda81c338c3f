/*
 * Turns file names into paths. ebs_findFile tries a name in the directories of an environment
 * variable and falls back to the name itself. ebs_resolveRecordFile builds on it for names found
 * in records: it refuses absolute names and names that climb out by '..', then tries the search
 * path and the directory of the referring file. Two guards count per thread for as long as they
 * live: one limits how deeply files load one another, the other makes the resolution of record
 * names throw.
 */
#include "vision/ebs/ebs_file_search.h"

#include <cstdlib>
#include <cstring>

#include "vision/ert/ert_error.h"
#include "vision/esm/esm_error.h"
#include "vision/esm/esm_file.h"

namespace {

// Record files loading one another on this thread.
thread_local int32 nestingDepth = 0;

// The directories of the environment variable envNameA, in order; false
// when it is not set.
bool pathDirectories(const char* envNameA, ert_TmplArr<ebs_String>& dirsA) {
  const char* value = getenv(envNameA);
  if (value == nullptr) return false;
  ebs_String text(value);
  text.convertSlashes();
  int32 count = 0;
  // Runs of separators give no empty entries: 'm1  ;; m2' yields two directories. As a blank
  // separates too, a directory name cannot contain one.
  for (int32 i = 0; i < text.length();) {
    while (i < text.length() && (text[i] == ';' || text[i] == ' ')) ++i;
    const int32 start = i;
    while (i < text.length() && text[i] != ';' && text[i] != ' ') ++i;
    if (i > start) {
      dirsA.size(count + 1, true);
      dirsA[count++] = text.subString(start, i - start);
    }
  }
  return true;
}

ebs_String joined(const ebs_String& dirA, const ebs_String& nameA) {
  ebs_String path(dirA);
  // The slash is added only when missing, so 'm2' and 'm2/' give the same path.
  if (path.length() == 0 || path[path.length() - 1] != '/') path += '/';
  path += nameA;
  return path;
}

// True when a '..' of the relative name nameA climbs above its start.
bool leavesStart(const ebs_String& nameA) {
  // The number of directories entered so far. It is tested at each '..' and not just at the end:
  // a/../../b goes 1, 0, -1 and is caught before b could raise it again.
  int32 depth = 0;
  for (int32 i = 0; i < nameA.length();) {
    int32 end = i;
    while (end < nameA.length() && nameA[end] != '/') ++end;
    const ebs_String part = nameA.subString(i, end - i);
    // Empty parts, as in a//b, and '.' leave the depth alone; counting them would hide a later
    // '..' that climbs too far.
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (part.length() > 0 && !(part == ".")) {
      ++depth;
    }
    i = end + 1;
  }
  return false;
}

}  // namespace

bool ebs_isAbsolutePath(const ebs_String& pathA) {
  if (pathA.length() == 0) return false;
  if (pathA[0] == '/') return true;
  const char c = pathA[0];
  return pathA.length() >= 3 && pathA[1] == ':' && pathA[2] == '/' &&
         ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

bool ebs_explicitLocalPath(const char* pathA) {
  return pathA != nullptr && pathA[0] == '.' && (pathA[1] == '/' || pathA[1] == '\\');
}

ert_String ebs_extension(const ert_String& fileA) {
  const char* dot = strrchr(fileA.cStr(), '.');
  return ert_String(dot != nullptr ? dot + 1 : "");
}

// Changes only the ASCII letters A to Z; other bytes pass through, whatever the locale.
void ebs_toLower(ebs_String& textA) {
  ebs_String lower;
  for (int32 i = 0; i < textA.length(); ++i) {
    const char c = textA[i];
    lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  textA = lower;
}

const char* ebs_classIdOfExtension(const char* extA) {
  static const struct {
    const char* extension;
    const char* className;
  } table[] = {
      {"bmp", "eim_RGBByteImage"},  {"dcx", "eim_RGBByteImage"},  {"dib", "eim_RGBByteImage"},
      {"eps", "eim_RGBByteImage"},  {"gif", "eim_RGBByteImage"},  {"ico", "eim_RGBByteImage"},
      {"iff", "eim_RGBByteImage"},  {"jpeg", "eim_RGBByteImage"}, {"jpg", "eim_RGBByteImage"},
      {"pbm", "eim_RGBByteImage"},  {"pcx", "eim_RGBByteImage"},  {"pct", "eim_RGBByteImage"},
      {"pict", "eim_RGBByteImage"}, {"png", "eim_RGBByteImage"},  {"pnm", "eim_RGBByteImage"},
      {"ppm", "eim_RGBByteImage"},  {"tga", "eim_RGBByteImage"},  {"tif", "eim_RGBByteImage"},
      {"tiff", "eim_RGBByteImage"}, {"wmf", "eim_RGBByteImage"},  {"xbm", "eim_RGBByteImage"},
      {"xpm", "eim_RGBByteImage"},  {"pgm", "eim_ByteImage"},     {"lst", "ebs_ObjectFList"},
  };
  // The table is in lower case, so PNG and png find the same entry.
  ebs_String ext(extA != nullptr ? extA : "");
  ebs_toLower(ext);
  for (const auto& entry : table) {
    if (ext == entry.extension) return entry.className;
  }
  return "ebs_NoClass";
}

ebs_String ebs_findFile(const char* fileA, const char* envNameA, int32 modeA, bool* foundInPathA) {
  if (foundInPathA != nullptr) *foundInPathA = false;
  ebs_String name(fileA != nullptr ? fileA : "");
  if (ebs_isAbsolutePath(name)) return name;
  ert_TmplArr<ebs_String> dirs;
  if (!pathDirectories(envNameA, dirs)) return name;
  name.convertSlashes();
  for (int32 i = 0; i < dirs.size(); ++i) {
    const ebs_String path = joined(dirs[i], name);
    // The first directory with a match wins, so the order in the variable sets the priority.
    if (esm_exists(path, modeA)) {
      if (foundInPathA != nullptr) *foundInPathA = true;
      return path;
    }
  }
  return name;
}

ebs_String ebs_resolveRecordFile(const ebs_String& nameA, const char* referringDirA) {
  // Comes first, so that under a guard the call throws before it looks at any file.
  ebs_InlineRecordGuard::refuseFileName(nameA.cStr());
  ebs_String name(nameA);
  // Needed before the checks, which know only '/': C:\x.bin must become C:/x.bin to be recognized
  // as absolute.
  name.convertSlashes();
  const bool hasDir = referringDirA != nullptr && referringDirA[0] != '\0';
  if (ebs_isAbsolutePath(name)) {
    throw ert_Error(
        "ebs_String ebs_resolveRecordFile( const ebs_String& nameA, const char* referringDirA ): "
        "absolute file name '%s' in a record is refused",
        name.cStr());
  }
  const bool local = ebs_explicitLocalPath(name);
  // Without its './' the name can be joined directly, and './../a.bin' is checked as '../a.bin'.
  const ebs_String relative = local ? name.subString(2, name.length()) : name;
  if (leavesStart(relative)) {
    throw ert_Error(
        "ebs_String ebs_resolveRecordFile( const ebs_String& nameA, const char* referringDirA ): "
        "file name '%s' in a record leaves its directory",
        name.cStr());
  }
  // The joined path is returned without testing that the file exists; the same holds for the
  // fallback to referringDirA below.
  if (local && hasDir) return joined(referringDirA, relative);
  bool found = false;
  const ebs_String path = ebs_findFile(relative, "VXT_PATH", 4, &found);
  if (found) return path;
  if (hasDir) return joined(referringDirA, relative);
  throw esm_NotFoundError(
      "ebs_String ebs_resolveRecordFile( const ebs_String& nameA, const char* referringDirA ): "
      "(File '%s') File not found along VXT_PATH",
      name.cStr());
}

ebs_FileNestingGuard::ebs_FileNestingGuard(const char* fileA) {
  // Throws before counting: a constructor that throws runs no destructor, so a level counted
  // earlier would never be taken back.
  if (nestingDepth >= maxDepth) {
    throw ert_Error(
        "ebs_FileNestingGuard::ebs_FileNestingGuard( const char* fileA ): loading '%s' nests "
        "files deeper than %i levels (does a file refer to itself?)",
        fileA != nullptr ? fileA : "", maxDepth);
  }
  ++nestingDepth;
}

ebs_FileNestingGuard::~ebs_FileNestingGuard() { --nestingDepth; }

namespace {

thread_local int32 inlineRecordDepth = 0;

}  // namespace

// A counter and not a flag, so the end of an inner guard does not lift the refusal of an outer
// one.
ebs_InlineRecordGuard::ebs_InlineRecordGuard() { ++inlineRecordDepth; }

ebs_InlineRecordGuard::~ebs_InlineRecordGuard() { --inlineRecordDepth; }

void ebs_InlineRecordGuard::refuseFileName(const char* nameA) {
  if (inlineRecordDepth == 0) return;
  throw ert_Error(
      "void ebs_InlineRecordGuard::refuseFileName( const char* nameA ): this record must hold "
      "its objects inline; the file reference '%s' is refused",
      nameA != nullptr ? nameA : "");
}
