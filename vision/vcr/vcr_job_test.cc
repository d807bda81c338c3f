// Distributed clustering jobs and results: the job id against an
// independent model, the part checks and their messages, nested partial
// jobs, the cost, the skip flags per function, the records as the exchange
// format (a processor that writes the job, runs it in parts and merges the
// parts from their records), the merge checks, damaged or file-referring
// records refused, and the thread records.

#include "vision/vcr/vcr_job.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/evc/evc_compact_cue.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vcv/vcv_library.h"
#include "vision/vcv/vcv_sdk_relators.h"

namespace {

// Builds the full text the tests expect from ebs_errorText: the error class name, a space, then
// the message, so an error of another class with the same message would not compare equal.
std::string thrown(const std::string& textA) { return "ert_Error " + textA; }

// Heads the messages that run throws. The tests append ":\n" and the specific complaint, so the
// spacing inside the parentheses matters for the exact comparisons.
constexpr const char* runSignature =
    "void vcr_DistributedClustererJob::run( int64 partA, int64 partsA, ebs_JobResult& resultA ) "
    "const";
// Expected for failures of moveTo as well: the renamed result further down is moved, not merged,
// and its error still carries this signature.
constexpr const char* mergeSignature =
    "void vcr_DistributedClustererJobResult::mergeTo( ebs_JobResult& resultA ) const";

// Compact cues of random vectors around a few centres, and their relator.
struct Cues {
  // Fills the members in dependency order: cue storage, then the array pointing into it, then the
  // base built from that array. The pointers refer to this object's own members, so a Cues has to
  // stay in place for as long as a job works on its base.
  explicit Cues(int32 nA, uint32 seedA = 3) {
    // A fixed seed repeats the same cues in every run of one build. The values of
    // std::normal_distribution may differ between standard libraries, so the tests compare
    // computed caches with each other instead of with stored numbers.
    std::mt19937 random(seedA);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<std::vector<float>> centres(3, std::vector<float>(16));
    for (auto& c : centres) {
      // Centres spread with a deviation of 0.9 against 0.3 for the noise added per cue, so cues
      // sharing a centre tend to lie closer together than cues of different centres.
      for (float& v : c) v = noise(random) * 3.0f;
    }
    // Sized once, before any address is taken below; growing the vector later would move the cues
    // and leave the cuePtrE pointers dangling.
    cues.resize(static_cast<size_t>(nA));
    for (int32 i = 0; i < nA; ++i) {
      evc_FloatCue f;
      f.vecE.size(16);
      for (int32 k = 0; k < 16; ++k)
        f.vecE[k] = centres[static_cast<size_t>(i % 3)][k] + noise(random);
      cues[static_cast<size_t>(i)].create(f, 16);
    }
    arr.size(nA);
    for (int32 i = 0; i < nA; ++i) {
      arr[i].cuePtrE = &cues[static_cast<size_t>(i)];
      // With 8 elements, 0 and 4 get cluster id 5 and the other six get 0. Pairs with equal and
      // with unequal ids therefore both occur, which gives the skip flags something to act on.
      arr[i].inClusterIdE = i % 4 == 0 ? 5 : 0;
    }
    base.relatorPtrE = &relator;
    base.create(arr, vcr_INCLUDE_ALL);
  }
  // Declared before the array and the base that point at them. Members are destroyed in reverse
  // order, so cues and relator outlive their users.
  std::vector<evc_CompactCue> cues;
  evc_CompactCueRelator relator;
  evc_CueInfoArr arr;
  vcr_CueInfoBase base;
};

// One entry per cache row, each a list of (element index, similarity) pairs. Plain standard
// containers let whole caches be compared with == where no text record lies in between.
typedef std::vector<std::vector<std::pair<int32, float>>> Rows;

// A null row becomes an empty entry, so entry r still stands for row r and the outer size equals
// cacheA.rows(). A null row and a row without pairs look alike here, and the cached offset is not
// captured; a test that cares about it compares it separately.
Rows rowsOf(const vcr_ClustererCache& cacheA) {
  Rows rows;
  for (int32 r = 0; r < cacheA.rows(); ++r) {
    rows.emplace_back();
    const vcr_IdxSimArr* pairs = cacheA.row(r);
    if (pairs == nullptr) continue;
    for (int32 p = 0; p < pairs->size(); ++p)
      rows.back().emplace_back((*pairs)[p].idxE, (*pairs)[p].simE);
  }
  return rows;
}

// The same pairs; similarities that went through ascii records keep the
// six digits those print.
void expectSameRows(const Rows& aA, const Rows& bA) {
  // The size checks are ASSERTs because the loops index both sides with the same counter. A
  // failing ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(aA.size(), bA.size());
  for (size_t r = 0; r < aA.size(); ++r) {
    ASSERT_EQ(aA[r].size(), bA[r].size()) << "row " << r;
    for (size_t p = 0; p < aA[r].size(); ++p) {
      EXPECT_EQ(aA[r][p].first, bA[r][p].first) << "row " << r;
      // Six significant digits of a value below 10 are off by at most 0.000005, which stays inside
      // this tolerance.
      EXPECT_NEAR(aA[r][p].second, bA[r][p].second, 1e-5) << "row " << r;
    }
  }
}

// The rows of the whole job, computed in one part.
Rows wholeRows(const vcr_DistributedClustererJob& jobA) {
  // The job's own jobPartE and jobPartsE still apply in the run below, so the rows are those of
  // the whole job only when the caller passes a job set to part 0 of 1.
  vcr_DistributedClustererJobResult result;
  jobA.run(result);
  return rowsOf(result.cache());
}

template <class T>
ebs_ObjectPtr fromText(const std::string& textA) {
  // The class of the object comes from the record. Callers cast it by reference with dynamic_cast,
  // which throws if the record held something else. The returned pointer keeps the object alive
  // after this local reference is gone.
  ebs_ObjectRef ref;
  esm_InMemStream in(textA.data(), static_cast<int64>(textA.size()), esm_IO_ASCII);
  ref.read(in);
  return ref.objectPtr;
}

class VcrJobTest : public testing::Test {
 protected:
  // Runs once, before the first test of the suite.
  static void SetUpTestSuite() { vcr_init(); }
};

TEST_F(VcrJobTest, JobIdHashesBaseThresholdAndFunctionName) {
  // One step of the hash model. The product stays below 2^53, since 1664525 is below 2^21, so the
  // 64-bit sum cannot overflow before the mask cuts it to 32 bits.
  const auto step = [](uint32 hA, uint32 vA) {
    return static_cast<uint32>((hA * 1664525ull + vA + 1013904223ull) & 0xFFFFFFFFull);
  };
  // A base without elements contributes no step, so the hash starts at 1234 and goes straight on
  // to the threshold.
  const vcr_CueInfoBase empty;
  // 0.5 * 65536 = 32768, then the bytes of the name.
  EXPECT_EQ(vcr_DistributedClustererJob::computeJobId(empty, 0.5f, "ab"),
            static_cast<int64>(step(step(step(1234, 32768), 'a'), 'b')));
  // -1.0 * 65536 = -65536, which is 0xFFFF0000 as an unsigned 32-bit number: a negative threshold
  // wraps around and is not clamped to zero.
  EXPECT_EQ(vcr_DistributedClustererJob::computeJobId(empty, -1.0f, ""),
            static_cast<int64>(step(1234, 0xFFFF0000u)));
  Cues c(6);
  const vcr_DistributedClustererJob job(c.base, "createClusters", nullptr, 0, 0.5f);
  EXPECT_EQ(job.jobId(), vcr_DistributedClustererJob::computeJobId(c.base, 0.5f, "createClusters"));
  // The 32-bit hash is widened without a sign; taken as a signed 32-bit number, values from 2^31
  // up would turn negative.
  EXPECT_GE(job.jobId(), 0);
  EXPECT_NE(job.jobId(), vcr_DistributedClustererJob::computeJobId(c.base, 0.5f, "mergeClusters"));
  // 0.50002 * 65536 is about 32769.3, one whole unit above the 32768 of 0.5. Thresholds closer
  // together than 1/65536 can fall on the same unit and then share an id.
  EXPECT_NE(job.jobId(),
            vcr_DistributedClustererJob::computeJobId(c.base, 0.50002f, "createClusters"));
  // Another seed changes only the vectors; the element count and cluster ids are the same. The
  // differing id shows that the cue data enter the hash.
  Cues other(6, 4);
  EXPECT_NE(job.jobId(),
            vcr_DistributedClustererJob::computeJobId(other.base, 0.5f, "createClusters"));
}

TEST_F(VcrJobTest, RunChecksItsArgumentsAndSetsTheFilters) {
  Cues c(8);
  vcr_DistributedClustererJob job(c.base, "createClusters", nullptr, 0, 0.5f);
  vcr_DistributedClustererJobResult result;
  const std::string run = std::string(runSignature) + ":\n";
  EXPECT_EQ(ebs_errorText([&] { job.run(2, 2, result); }),
            thrown(run + "partA '2' out of range [0, 1]"));
  EXPECT_EQ(ebs_errorText([&] { job.run(-1, 2, result); }),
            thrown(run + "partA '-1' out of range [0, 1]"));
  // The number of parts has to be checked before the part index; otherwise this call would
  // complain about an empty range for partA.
  EXPECT_EQ(ebs_errorText([&] { job.run(0, 0, result); }), thrown(run + "partsA '0' <= 0"));
  vcr_ClustererCache notAResult;
  // A result of a different class, implementing just what it needs to be instantiated, to reach
  // the class check in run.
  struct OtherResult : ebs_JobResult {
    void clear() override {}
    void mergeTo(ebs_JobResult&) const override {}
  } other;
  EXPECT_EQ(ebs_errorText([&] { job.run(0, 1, other); }),
            thrown(run + "resultA (ebs_Object) must be 'vcr_DistributedClustererJobResult'"));
  // Still 0 after the refused calls: those arguments are checked before the result is touched.
  EXPECT_EQ(result.jobId(), 0);

  struct Case {
    const char* function;
    vcr_PairFilters filters;
  };
  // The same result passes through all three cases, so each run must replace the id and filters
  // the previous one left. Unlike mergeTo, run accepts a result that already holds another job.
  for (const Case& k :
       {Case{"createClusters", {false, false, false}}, Case{"assignClusters", {true, false, false}},
        Case{"mergeClusters", {false, false, true}}}) {
    vcr_DistributedClustererJob named(c.base, k.function, nullptr, 0, 0.5f);
    named.run(result);
    EXPECT_EQ(result.cache().filtersE.skipBothClusteredE, k.filters.skipBothClusteredE);
    EXPECT_EQ(result.cache().filtersE.skipEqualClusterIdE, k.filters.skipEqualClusterIdE);
    EXPECT_EQ(result.cache().filtersE.skipUnequalClusterIdE, k.filters.skipUnequalClusterIdE);
    EXPECT_TRUE(result.cache().isComplete());
    EXPECT_EQ(result.jobId(), named.jobId());
  }
  // Function names are case-sensitive. The constructor takes the wrong one without complaint; the
  // error comes only from run.
  vcr_DistributedClustererJob wrong(c.base, "CreateClusters", nullptr, 0, 0.5f);
  EXPECT_EQ(ebs_errorText([&] { wrong.run(result); }),
            thrown(run + "invalid cluster function (CreateClusters)"));
  // The name is found wrong after the result took the job's id and name.
  EXPECT_EQ(result.jobId(), wrong.jobId());
}

TEST_F(VcrJobTest, PartialJobsNestAndCostSplitsTheWork) {
  Cues c(12);
  const vcr_DistributedClustererJob job(c.base, "createClusters", nullptr, 0, 0.5f);
  vcr_DistributedClustererJob half;
  // Part 2 of 4, then part 1 of 3 within it, gives part 2 * 3 + 1 = 7 of 4 * 3 = 12. The id stays
  // that of the whole job, so results of nested parts can be merged with the others.
  job.createPartialJob(2, 4, half);
  vcr_DistributedClustererJob nested;
  half.createPartialJob(1, 3, nested);
  EXPECT_EQ(nested.jobPartE, 7);
  EXPECT_EQ(nested.jobPartsE, 12);
  EXPECT_EQ(nested.jobId(), job.jobId());
  vcr_DistributedClustererJobResult direct;
  job.run(7, 12, direct);
  vcr_DistributedClustererJobResult viaPart;
  nested.run(viaPart);
  EXPECT_EQ(rowsOf(viaPart.cache()), rowsOf(direct.cache()));
  // Compared on its own because rowsOf leaves the offset out: equal rows at a shifted offset would
  // otherwise go unnoticed.
  EXPECT_EQ(viaPart.cache().cachedOffsetE, direct.cache().cachedOffsetE);

  // Overrides only resultClassId and run, so the cost and spare queries asked of it below show the
  // answers of ebs_Job itself.
  struct NotAJob : ebs_Job {
    ebs_ClassId resultClassId() const override { return ebs_ClassId(); }
    void run(int64, int64, ebs_JobResult&) const override {}
  } notAJob;
  EXPECT_EQ(ebs_errorText([&] { job.createPartialJob(0, 2, notAJob); }),
            thrown("void vcr_DistributedClustererJob::createPartialJob( int64 partA, int64 "
                   "partsA, ebs_Job& jobA ) const:\njobA (ebs_Object) must be "
                   "vcr_DistributedClustererJob\n"));

  vcr_CueInfoBase thousand;
  thousand.size(1000);
  vcr_DistributedClustererJob big(thousand, "createClusters", nullptr, 0, 0.5f);
  // 1000 * 1000 / 4 = 250000. The cost needs only the element count, so the elements can stay
  // without cues as long as the job is not run.
  big.jobPartsE = 4;
  EXPECT_EQ(big.cost(), 250000.0);
  EXPECT_EQ(vcr_DistributedClustererJob().cost(), -1.0);
  // The interface's defaults, and this job's answers.
  EXPECT_EQ(notAJob.spareQuery1(), 0);
  EXPECT_EQ(notAJob.spareQuery2(), 0);
  EXPECT_EQ(notAJob.cost(), -1.0);
  EXPECT_EQ(big.spareQuery1(), -1);
  EXPECT_EQ(big.spareQuery2(), -1);
  EXPECT_EQ(vcr_DistributedClustererJobResult().spareQuery(), 0);
  EXPECT_STREQ(big.resultClassId().name, "vcr_DistributedClustererJobResult");
  // Threads are stored and passed on; the rows are the same.
  vcr_ThreadPool pool;
  const vcr_DistributedClustererJob threaded(c.base, "createClusters", &pool, 8, 0.5f);
  EXPECT_EQ(wholeRows(threaded), wholeRows(job));
}

TEST_F(VcrJobTest, JobRecordCarriesTheCuesAndTheRelator) {
  Cues c(5);
  vcr_DistributedClustererJob job(c.base, "assignClusters", nullptr, 2, 0.5f);
  // Values other than the defaults 0 and 1, so that a record dropping the part fields would be
  // noticed.
  job.jobPartE = 1;
  job.jobPartsE = 3;
  const std::string text = ebs_record(esm_IO_ASCII, job);
  const std::vector<std::string> lines = {
      "\tjob id =        " + std::to_string(job.jobId()) + "\n",
      "\tfunction name = \"assignClusters\"\n",
      "\tcue info base = ",
      "\trelator =   ",
      "\tthr =       0.5\n",
      "\tthreads =   2\n",
      "\tjob part =  1\n",
      "\tjob parts = 3\n}\n",
  };
  // Each search starts where the previous line was found, so the test fixes the order of the
  // fields as well as their text.
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in\n" << text;
    at = found;
  }
  // One cue record per element between the base and the relator.
  const std::string between =
      text.substr(text.find("\tcue info base = "),
                  text.find("\trelator =   ") - text.find("\tcue info base = "));
  // The counted stretch has to end before the relator: its class name, evc_CompactCueRelator,
  // contains evc_CompactCue and would be counted as a sixth cue.
  size_t cues = 0;
  for (size_t p = between.find("evc_CompactCue"); p != std::string::npos;
       p = between.find("evc_CompactCue", p + 1))
    ++cues;
  EXPECT_EQ(cues, 5u) << between;

  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytes = ebs_record(type, job);
    ebs_ObjectRef ref;
    esm_InMemStream in(bytes.data(), static_cast<int64>(bytes.size()), type);
    ref.read(in);
    auto& copy = dynamic_cast<vcr_DistributedClustererJob&>(*ref.objectPtr);
    EXPECT_EQ(copy.jobId(), job.jobId());
    ASSERT_NE(copy.base(), nullptr);
    ASSERT_EQ(copy.base()->size(), 5);
    // Ascii numbers are shorter than the template words, so only the binary
    // copy hashes to the same id bit for bit.
    if (type == esm_IO_BINARY) {
      EXPECT_EQ(vcr_DistributedClustererJob::computeJobId(*copy.base(), copy.thrE,
                                                          copy.functionNameE.cStr()),
                job.jobId());
    }
    EXPECT_EQ(copy.threadsE, 2);
    EXPECT_EQ(ebs_record(type, copy), bytes);
    // The copy computes the same cache; a copy of the copy too, after the
    // job it came from is gone.
    copy.jobPartE = 0;
    // Together with jobPartE = 0 this turns copy and job back into the whole job; left at part 1
    // of 3, they would compute only that part.
    copy.jobPartsE = 1;
    job.jobPartE = 0;
    job.jobPartsE = 1;
    vcr_DistributedClustererJob second(copy);
    // Releases the job that copy refers to, so copy must not be used from here on. The second job
    // can still run only because it owns its base and no longer leans on the first.
    ref = ebs_ObjectRef();
    expectSameRows(wholeRows(second), wholeRows(job));
    // Restores the part so that the next pass of the loop writes the same job as this one.
    job.jobPartE = 1;
    job.jobPartsE = 3;
  }
}

// An outside processor in process: the job and every partial result travel
// as text records.
struct Exchange {
  // Passed through the processor's untyped userDataE: parts goes in, calls comes back.
  int32 parts = 3;
  int32 calls = 0;
};

// The callback works on the job read back from its record, not on jobA, so anything the record
// failed to carry would show up in the rows. The cast relies on userDataE pointing at an Exchange.
bool runInParts(void* userDataA, const ebs_Job& jobA, ebs_JobResult& resultA) {
  auto& exchange = *static_cast<Exchange*>(userDataA);
  ++exchange.calls;
  const ebs_ObjectPtr received =
      fromText<vcr_DistributedClustererJob>(ebs_record(esm_IO_ASCII, jobA));
  const auto& job = dynamic_cast<const vcr_DistributedClustererJob&>(*received);
  // Last part first, for example 4, 3, 2, 1, 0 for five parts, so the merge cannot rely on parts
  // arriving in order.
  for (int32 k = exchange.parts - 1; k >= 0; --k) {
    vcr_DistributedClustererJob part;
    job.createPartialJob(k, exchange.parts, part);
    vcr_DistributedClustererJobResult partResult;
    part.run(partResult);
    const ebs_ObjectPtr back =
        fromText<vcr_DistributedClustererJobResult>(ebs_record(esm_IO_ASCII, partResult));
    // The first part moved in gives the empty resultA its job id and function name; the later ones
    // are checked against these.
    dynamic_cast<vcr_DistributedClustererJobResult&>(*back).moveTo(resultA);
  }
  return true;
}

TEST_F(VcrJobTest, ProcessorRunsTheJobInPartsFromItsRecords) {
  // 23 elements divide evenly by neither 2 nor 5, so the split also has to work out when the
  // elements do not share out equally.
  for (int32 parts : {1, 2, 5}) {
    Cues c(23);
    const vcr_DistributedClustererJob job(c.base, "createClusters", nullptr, 0, 0.5f);
    Exchange exchange;
    exchange.parts = parts;
    ebs_CallbackProcessor processor;
    processor.callbackE = &runInParts;
    processor.userDataE = &exchange;
    vcr_ClustererCache cache;
    vcr_DistributedClustererJobResult result(cache);
    EXPECT_TRUE(processor.process(job, result));
    EXPECT_EQ(exchange.calls, 1);
    EXPECT_EQ(result.jobId(), job.jobId());
    EXPECT_STREQ(result.functionNameE.cStr(), "createClusters");
    // The result wrote into the caller's cache.
    EXPECT_TRUE(cache.isComplete()) << parts;
    EXPECT_NO_THROW(cache.checkRows(c.base.size()));
    // Compared with a tolerance because these similarities went through text records, while
    // wholeRows computes them directly.
    expectSameRows(rowsOf(cache), wholeRows(job));
  }
}

TEST_F(VcrJobTest, MergeToChecksTheJobAndKeepsOrHandsOver) {
  Cues c(9);
  const vcr_DistributedClustererJob job(c.base, "createClusters", nullptr, 0, 0.5f);
  vcr_DistributedClustererJobResult part0;
  vcr_DistributedClustererJobResult part1;
  job.run(0, 2, part0);
  job.run(1, 2, part1);
  vcr_DistributedClustererJobResult merged;
  // Merging copies: part0 keeps its id and rows, as checked below, and can be merged again later.
  // moveTo instead leaves its source empty with job id 0.
  part0.mergeTo(merged);
  EXPECT_EQ(merged.jobId(), job.jobId());
  EXPECT_EQ(part0.jobId(), job.jobId());
  EXPECT_GT(part0.cache().rows(), 0);
  part1.moveTo(merged);
  EXPECT_EQ(part1.jobId(), 0);
  EXPECT_EQ(part1.cache().rows(), 0);
  EXPECT_TRUE(merged.cache().isComplete());
  // Merging a part twice counts nothing twice.
  part0.mergeTo(merged);
  EXPECT_EQ(merged.cache().cachedRowsE, 9);

  const std::string merge = std::string(mergeSignature) + ":\n";
  // Same base and function, only the threshold differs, which is enough for another job id.
  const vcr_DistributedClustererJob otherJob(c.base, "createClusters", nullptr, 0, 0.6f);
  vcr_DistributedClustererJobResult foreign;
  otherJob.run(foreign);
  EXPECT_EQ(ebs_errorText([&] { foreign.mergeTo(merged); }),
            thrown(merge + "job ids differ (" + std::to_string(otherJob.jobId()) + " vs. " +
                   std::to_string(job.jobId()) + ")\n"));
  vcr_DistributedClustererJobResult renamed;
  job.run(renamed);
  // Changing the name after the run leaves the job id matching, so only the separate comparison of
  // names can refuse this result.
  renamed.functionNameE = "mergeClusters";
  EXPECT_EQ(ebs_errorText([&] { renamed.moveTo(merged); }),
            thrown(merge + "function names differ (mergeClusters vs. createClusters)\n"));
  // A refused move must not empty its source; clearing comes only after the merge has succeeded.
  EXPECT_GT(renamed.cache().rows(), 0);
  struct OtherResult : ebs_JobResult {
    void clear() override {}
    void mergeTo(ebs_JobResult&) const override {}
  } other;
  EXPECT_EQ(ebs_errorText([&] { part0.mergeTo(other); }),
            thrown(merge + "resultA (ebs_Object) must be vcr_DistributedClustererJobResult.\n"));
}

// Results as they might arrive from outside, each damaged in one way: every
// one is refused when it is read or merged, or by the check against the
// base before use.
TEST_F(VcrJobTest, DamagedResultRecordsAreRefused) {
  Cues c(7);
  const vcr_DistributedClustererJob job(c.base, "createClusters", nullptr, 0, 0.5f);
  vcr_DistributedClustererJobResult part;
  // The second half of seven elements, with cached offset 4, so row 6 read below belongs to this
  // part.
  job.run(1, 2, part);
  const std::string good = ebs_record(esm_IO_ASCII, part);
  vcr_DistributedClustererJobResult whole;
  job.run(whole);
  const std::string complete = ebs_record(esm_IO_ASCII, whole);
  // Replaces the first occurrence only. If the text is not found, the EXPECT reports it; otherwise
  // a change in the record format would quietly leave a case undamaged.
  const auto replaced = [](std::string textA, const std::string& fromA, const std::string& toA) {
    const size_t at = textA.find(fromA);
    EXPECT_NE(at, std::string::npos) << fromA;
    if (at != std::string::npos) textA.replace(at, fromA.size(), toA);
    return textA;
  };
  // The opening of the first pair in row 6 as the record prints it. The same text may occur in an
  // earlier row and be replaced there; index 70 is beyond the seven rows either way.
  const std::string pairText = [&] {
    const vcr_IdxSimArr* row = part.cache().row(6);
    return "( " + std::to_string((*row)[0].idxE) + ", ";
  }();
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  };
  // Each error is a fragment of the expected message. Setting rows to 4 leaves 0 to 3 as valid
  // indices while the part starts at 4. The last case edits the complete record to claim 8 rows,
  // which only the comparison with the base's 7 elements can expose.
  const std::vector<Case> cases = {
      {"index beyond the rows", replaced(good, pairText, "( 70, "), "index 70 in row"},
      {"rows beyond the data",
       replaced(good, "rows =                    7", "rows =                    4"),
       "out of range [0, 3]"},
      {"cached offset moved",
       replaced(good, "cached offset =           4", "cached offset =           -9"),
       "Row index (-9) out of range"},
      {"row as a file", replaced(good, "ebs_ObjectRef to vcr_IdxSimArr", "\"rows.txt\""),
       "the file reference 'rows.txt' is refused"},
      {"huge row count", replaced(good, "size = ", "size = 1999999999 "), "read"},
      {"rows of another base",
       replaced(complete, "rows =                    7", "rows =                    8"),
       "rows (8) differ from the base's elements (7)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Runs the whole path of a received result: read, merge, check against the base. Whichever
    // step throws first supplies the message.
    const std::string error = ebs_errorText([&] {
      vcr_DistributedClustererJobResult received;
      ebs_readRecord(esm_IO_ASCII, k.text, received);
      vcr_DistributedClustererJobResult target;
      received.moveTo(target);
      target.cache().checkRows(c.base.size());
    });
    EXPECT_NE(error.find(k.error), std::string::npos) << error;
  }
}

TEST_F(VcrJobTest, JobRecordsNamingFilesAreRefused) {
  Cues c(3);
  const vcr_DistributedClustererJob job(c.base, "createClusters", nullptr, 0, 0.5f);
  std::string text = ebs_record(esm_IO_ASCII, job);
  const size_t relator = text.find("\trelator =   ");
  // Searching from the relator finds the end of its nested record. The threads line starts with
  // the same characters, but thr is written before it.
  const size_t end = text.find("\n\tthr", relator);
  text.replace(relator, end - relator, "\trelator = \"relator.txt\"");
  vcr_DistributedClustererJob copy;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, text, copy);
            }).find("the file reference 'relator.txt' is refused"),
            std::string::npos);
  // A job whose cue records are missing refuses to run instead of comparing
  // null cues.
  std::string noCues = ebs_record(esm_IO_ASCII, job);
  vcr_DistributedClustererJob loaded;
  ebs_readRecord(esm_IO_ASCII, noCues, loaded);
  loaded.cueArrE.free();
  // Only element 1 loses its cue, so the check has to look past the first element.
  loaded.cueInfoBase()[1].cuePtrE = nullptr;
  vcr_DistributedClustererJobResult result;
  EXPECT_NE(ebs_errorText([&] { loaded.run(result); }).find("cue pointer is NULL"),
            std::string::npos);
}

TEST_F(VcrJobTest, JobWithAnUnconnectedPluginRelatorWaitsForSetPlugin) {
  // The plug-in relator comes from the vcv library, and the suite's setup calls only vcr_init().
  vcv_init();
  Cues c(3);
  vcv_RelatorPluginRelator unconnected;
  c.base.relatorPtrE = &unconnected;
  const vcr_DistributedClustererJob job(c.base, "createClusters", nullptr, 0, 0.5f);
  vcr_DistributedClustererJob loaded;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, job), loaded);
  vcr_DistributedClustererJobResult result;
  const std::string waiting =
      "This job needs re-registration of a plugin to compute the result. Use function "
      "'setPlugin'.";
  EXPECT_EQ(ebs_errorText([&] { loaded.run(result); }),
            thrown(std::string(runSignature) + ":\n" + waiting));
  // The waiting relator is noticed before the result takes the job's id and name.
  EXPECT_EQ(result.jobId(), 0);
  int parent = 0;
  vcv_RelatorPluginRelator connected;
  connected.connectParent(&parent, nullptr, nullptr);
  loaded.setPlugin(&connected);
  // Only the waiting message has to be gone. The relator is connected with null for its other two
  // arguments, so this check leaves open whether the run succeeds.
  EXPECT_EQ(ebs_errorText([&] { loaded.run(result); }).find(waiting), std::string::npos);
}

TEST_F(VcrJobTest, ThreadRecords) {
  vcr_Thread thread;
  thread.idE = 3;
  thread.poolSizeE = 8;
  const std::string text = ebs_record(esm_IO_ASCII, thread);
  EXPECT_NE(text.find("1.00\n{\n\tid =        3\n\tpool size = 8\n}\n"), std::string::npos) << text;
  ebs_expectRecordRoundTrip(thread);
  vcr_Thread copy;
  // The cast selects the assignment from ebs_Object, which finds out the class at run time;
  // without it the class's own assignment could be chosen.
  copy = static_cast<const ebs_Object&>(thread);
  EXPECT_EQ(copy.poolSizeE, 8);
  vcr_ThreadPool pool;
  EXPECT_NE(ebs_record(esm_IO_ASCII, pool).find("1.00\n{\n}\n"), std::string::npos);
  ebs_expectRecordRoundTrip(pool);
  // The same generic assignment with an object of the wrong class must throw, naming both classes,
  // and not convert.
  EXPECT_NE(ebs_errorText([&] { pool = static_cast<const ebs_Object&>(thread); })
                .find("ebs_Object& vcr_ThreadPool::operator=( const ebs_Object& objectA ) : "
                      "cannot convert class 'vcr_Thread&' into 'vcr_ThreadPool&'"),
            std::string::npos);
}

}  // namespace
