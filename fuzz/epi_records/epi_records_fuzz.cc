// Records of the module pipeline as stored models and carriers hold them:
// common data records, data channels and shared items, loaded through the
// factory from memory (names of files resolve along VXT_PATH only, which is
// left unset here). A carrier that loads is deep-copied, shared, cleared of
// results and written again; a data channel is run in and out; every object
// is written in both forms and read again. The first byte chooses ascii
// (even) or binary (odd) records. The bytes after the first record are read
// into a copy of the object loaded, and a refusal must leave it unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "fuzz/common/bounded_text_stream.h"
#include "fuzz/common/fuzz_fail.h"
#include "fuzz/common/refused_read.h"
#include "vision/ebs/ebs_object.h"
#include "vision/epi/epi_data_channel.h"
#include "vision/epi/epi_library.h"
#include "vision/epi/epi_shared_item.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"

namespace {

void Quiet(const char*) {}

void use(const epi_CommonDCR& carrierA) {
  epi_CommonDCR copy;
  copy.copy(carrierA);
  epi_CommonDCR shared(carrierA);
  shared.copy(carrierA);
  copy.removeResults();
  try {
    carrierA.confidence();
  } catch (const ert_Error&) {
  }
}

void use(const epi_DataChannel& channelA) {
  epi_DataChannel channel(channelA);
  epi_CommonDCR carrier;
  carrier.setApproved(true);
  channel.in(carrier);
  while (!channel.empty()) {
    if (!channel.out().approved()) fuzz_fail("a buffered carrier came out unapproved");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  unsetenv("VXT_PATH");
  epi_init();
  ert_setWarningOutput(Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  if (sizeA == 0) return 0;
  const esm_IOType type = (dataA[0] & 1) != 0 ? esm_IO_BINARY : esm_IO_ASCII;
  esm_InMemStream in(dataA + 1, static_cast<int64>(sizeA - 1), type);
  ebs_ObjectPtr object;
  try {
    object.load(in);
    if (!object) return 0;
    const int64 consumed = in.tellg();
    fuzz_checkRefusedReadKeeps(*object, dataA + 1 + consumed, sizeA - 1 - consumed, type);
    if (const auto* carrier = dynamic_cast<const epi_CommonDCR*>(object.get())) use(*carrier);
    if (const auto* channel = dynamic_cast<const epi_DataChannel*>(object.get())) use(*channel);
    if (const auto* manager = dynamic_cast<const epi_SharedItemManager*>(object.get())) {
      manager->find("a");
    }
  } catch (const ert_Error&) {
    return 0;
  }
  for (esm_IOType form : {esm_IO_ASCII, esm_IO_BINARY}) {
    BoundedTextStream text;
    esm_OutMemStream binary(esm_IO_BINARY);
    esm_OutMemStream& out = form == esm_IO_ASCII ? static_cast<esm_OutMemStream&>(text) : binary;
    try {
      object->write(out);
    } catch (const TextLimitReached&) {
      continue;
    } catch (const ert_Error& error) {
      // A binary record may carry a text with a line break, which a text
      // record refuses to store; any other refusal is a finding.
      if (form == esm_IO_ASCII &&
          strstr(error.text, "which a text record cannot store") != nullptr) {
        continue;
      }
      fuzz_fail("writing a read object failed: %s", error.text);
    }
    esm_InMemStream again(out.data(), out.size(), form);
    try {
      ebs_ObjectPtr back;
      back.load(again);
    } catch (const ert_Error&) {
    }
  }
  return 0;
}
