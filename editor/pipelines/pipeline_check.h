// Fatal precondition checks of the hand-written pipeline code. A failed check
// writes one fatal record in the editor's log format ("<file base name>:<line>
// Check failed: <condition> ", tag "native") and aborts the process.
#ifndef EDITOR_PIPELINES_PIPELINE_CHECK_H_
#define EDITOR_PIPELINES_PIPELINE_CHECK_H_

namespace editor {
namespace pipelines {

[[noreturn]] void FailCheck(const char* file, int line, const char* condition);

}  // namespace pipelines
}  // namespace editor

#define PIPELINE_CHECK(condition) \
  ((condition) ? (void)0 : ::editor::pipelines::FailCheck(__FILE__, __LINE__, #condition))

#endif  // EDITOR_PIPELINES_PIPELINE_CHECK_H_
