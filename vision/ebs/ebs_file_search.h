#ifndef VISION_EBS_EBS_FILE_SEARCH_H_
#define VISION_EBS_EBS_FILE_SEARCH_H_

// Resolving the names of object files: absolute names, the search along the
// directories of an environment variable (VXT_PATH), the class that stands
// for a file by its extension, and the confined resolution of names that
// records name.

#include "vision/ebs/ebs_string.h"

// '/' first, or a letter, ':' and '/'.
bool ebs_isAbsolutePath(const ebs_String& pathA);
// "./" or ".\" first.
bool ebs_explicitLocalPath(const char* pathA);
// The text after the last '.', or empty.
ert_String ebs_extension(const ert_String& fileA);
void ebs_toLower(ebs_String& textA);
// "eim_RGBByteImage", "eim_ByteImage", "ebs_ObjectFList" or "ebs_NoClass".
const char* ebs_classIdOfExtension(const char* extA);

// fileA found along the directories (separated by ';' or blanks) of the
// environment variable envNameA with access modeA, else fileA with '/' for
// backslashes; an absolute name or an unset variable gives fileA unchanged.
// The path directories are searched before the current directory is used.
ebs_String ebs_findFile(const char* fileA, const char* envNameA, int32 modeA, bool* foundInPathA);

// The path of a file that a record names: only inside referringDirA (the
// directory of the file holding the record; null or empty for a record read
// from memory) and the directories of VXT_PATH. A "./" name is taken in
// referringDirA (along VXT_PATH for a record read from memory); other
// names along VXT_PATH, then in referringDirA. Absolute
// names and ".." parts that leave those directories throw ert_Error; a name
// found nowhere throws esm_NotFoundError.
ebs_String ebs_resolveRecordFile(const ebs_String& nameA, const char* referringDirA);

// Bounds how deeply files named by records load one another, so that a file
// referring to itself fails instead of recursing without end. The guard
// counts one level while it lives and throws beyond the limit.
class ebs_FileNestingGuard {
 public:
  static constexpr int32 maxDepth = 32;
  explicit ebs_FileNestingGuard(const char* fileA);
  ~ebs_FileNestingGuard();
  ebs_FileNestingGuard(const ebs_FileNestingGuard&) = delete;
  ebs_FileNestingGuard& operator=(const ebs_FileNestingGuard&) = delete;
};

// While a guard lives, records read on this thread may not name files:
// ebs_resolveRecordFile and file names taken from records throw. Readers of
// records that come from outside the program (exchanged jobs and results)
// hold one, so that such a record holds its objects inline and cannot make
// the reader open files.
class ebs_InlineRecordGuard {
 public:
  ebs_InlineRecordGuard();
  ~ebs_InlineRecordGuard();
  ebs_InlineRecordGuard(const ebs_InlineRecordGuard&) = delete;
  ebs_InlineRecordGuard& operator=(const ebs_InlineRecordGuard&) = delete;
  // Throws when a guard lives on this thread; nameA is the file named.
  static void refuseFileName(const char* nameA);
};

#endif  // VISION_EBS_EBS_FILE_SEARCH_H_
