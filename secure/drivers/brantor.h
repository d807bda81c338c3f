// The ultrasonic sensor chip on one SPI device: the link that turns register
// accesses into the chip's frames and batches writes, the configuration
// record applications set, the command system call, the chip operations,
// and the OTP and image-capture layers above them.
#ifndef SECURE_DRIVERS_BRANTOR_H_
#define SECURE_DRIVERS_BRANTOR_H_

#include <stddef.h>
#include <stdint.h>

// Results written to the caller's result word.
constexpr uint32_t BRANTOR_OK = 0;
constexpr uint32_t BRANTOR_FAIL = 1;              // command, buffer, range, OTP or plan
constexpr uint32_t BRANTOR_NO_BUFFER = 2;         // a buffer missing inside the driver
constexpr uint32_t BRANTOR_OPEN_FAIL = 9;         // the link could not be opened
constexpr uint32_t BRANTOR_SPI_FAIL = 12;         // an SPI transfer failed
constexpr uint32_t BRANTOR_LOCKED_UP_RESET = 13;  // a locked-up chip was found and reset

// Chip frames. Every frame starts with an 8-byte header: access width,
// opcode, count, 0, then the register address as bits 23..16, 31..24, 7..0,
// 15..8.
constexpr uint8_t BRANTOR_WIDTH_32 = 0, BRANTOR_WIDTH_BLOCK = 1, BRANTOR_WIDTH_8 = 2;
constexpr uint8_t BRANTOR_OP_READ = 0x83, BRANTOR_OP_WRITE = 0x84, BRANTOR_OP_BLOCK_READ = 0x86;
constexpr uint8_t BRANTOR_COUNT_BURST = 0xfe;
constexpr uint32_t BRANTOR_HEADER_LEN = 8;
constexpr uint32_t BRANTOR_WRITE8_LEN = 10;
constexpr uint32_t BRANTOR_WRITE32_LEN = 12;
constexpr uint32_t BRANTOR_READ8_LEN = 14;
constexpr uint32_t BRANTOR_READ8_VALUE = 12;  // where the register value comes back
constexpr uint32_t BRANTOR_BURST_LEN = 270;
constexpr uint32_t BRANTOR_BURST_REG = 0x300;
constexpr uint32_t BRANTOR_BLOCK_HEADER_LEN = 12;  // the data bytes follow
constexpr uint32_t BRANTOR_BLOCK_REG = 0x400;
constexpr uint32_t BRANTOR_BATCH_SIZE = 256;

// The 756-byte configuration record, u32 words at fixed offsets that
// applications rely on.
struct BrantorConfig {
  uint32_t unused0[7];
  uint32_t bandgap_settle_us;  // 0x1C
  uint32_t ldo_voltage1;       // 0x20, LDO n's voltage and current as pairs
  uint32_t ldo_current1;
  uint32_t ldo_voltage2;
  uint32_t ldo_current2;
  uint32_t ldo_voltage3;
  uint32_t ldo_current3;
  uint32_t ldo_voltage4;
  uint32_t ldo_current4;
  uint32_t ldo_voltage5;
  uint32_t ldo_current5;
  uint32_t bias[8];   // 0x48
  uint32_t freq_hz;   // 0x68
  uint32_t unused6c;  // 0x6C
  uint32_t level1;    // 0x70
  uint32_t level2;    // 0x74
  uint32_t unused78;  // 0x78
  uint32_t level3;    // 0x7C
  uint32_t unused80[3];
  uint32_t delay1;       // 0x8C, range-gate delay D1
  uint32_t delay2;       // 0x90, range-gate delay D2
  uint32_t pulse_count;  // 0x94
  uint32_t unused98[151];
};
static_assert(sizeof(BrantorConfig) == 756, "the configuration record is 756 bytes");
static_assert(offsetof(BrantorConfig, bandgap_settle_us) == 0x1c, "bandgap settle time");
static_assert(offsetof(BrantorConfig, bias) == 0x48, "bias values");
static_assert(offsetof(BrantorConfig, freq_hz) == 0x68, "transmit frequency");
static_assert(offsetof(BrantorConfig, level3) == 0x7c, "level value 3");
static_assert(offsetof(BrantorConfig, pulse_count) == 0x94, "pulse count");

// One transmit phase as the chip's pair registers take it.
struct BrantorTxPair {
  uint8_t state;
  uint8_t count;
};
constexpr uint32_t BRANTOR_TX_PAIRS = 16;

// Image geometry: frames, temperature groups per frame, image dimensions and
// the value for register 0x206.
struct BrantorGeometry {
  uint32_t frames;
  uint32_t temp_groups;
  uint32_t n, p, q;
  uint32_t reg206;
};

// A capture plan.
struct BrantorImagePlan {
  uint32_t total_bytes;
  uint32_t part_size;
  uint32_t header_bytes;
  uint16_t start_value;
  uint16_t after_start_bursts;
  uint16_t per_part_bursts;
  uint16_t lead_in_bursts;
};

// A caller's buffer as the capture and OTP commands record it.
struct BrantorBuffer {
  uint64_t address;
  uint32_t length;
};

// The decoded calibration record; the short read and write use the first
// 20 bytes.
struct BrantorOtpInfo {
  uint8_t slot;  // user slot 0..3, 0xFF when there is none
  uint8_t pad[3];
  uint32_t v1;
  uint32_t a;
  uint32_t freq_hz;
  uint16_t b;
  uint16_t pad2;
  uint32_t v2;
  uint32_t v3;
  uint8_t k;
  uint8_t pad3[3];
};
static_assert(sizeof(BrantorOtpInfo) == 32, "the full OTP record is 32 bytes");
constexpr uint32_t BRANTOR_OTP_SHORT_LEN = 20;

constexpr uint32_t BRANTOR_TEMP_LEN = 36;
constexpr uint32_t BRANTOR_SEQUENCE_WORDS = 412;
constexpr uint32_t BRANTOR_SEQUENCE_ADDR = 0x4000;

extern "C" {

// ---- SPI link ----

// Opens the link once: device configuration "/dev/brt", clocks, SPI open.
// 0 or 9.
uint32_t BrantorOpen(void);
// One full-duplex transfer of the buffer in place. 0, 2 or 12.
uint32_t BrantorSpiWrite(void* buffer, uint32_t length);
// The same for a frame list whose answer is read back.
uint32_t BrantorSpiReadBlock(void* buffer, uint32_t length);
// Queue (or, with batching off, send) one register write.
uint32_t BrantorWrite8(uint32_t reg, uint8_t value);
uint32_t BrantorWrite32(uint32_t reg, uint32_t value);
// Flushes, sends a read frame and stores the value. 0 or 2.
uint32_t BrantorRead8(uint32_t reg, uint8_t* out);
uint32_t BrantorFlush(void);
void BrantorBatchOn(void);
void BrantorBatchOff(void);

// Frame builders; each returns the frame's length.
uint32_t BrantorFrameWrite8(uint8_t* out, uint32_t reg, uint8_t value);
uint32_t BrantorFrameWrite32(uint8_t* out, uint32_t reg, uint32_t value);
uint32_t BrantorFrameRead8(uint8_t* out, uint32_t reg);
uint32_t BrantorFrameBurstRead(uint8_t* out);
// The block-read header; the data bytes that come back follow it.
uint32_t BrantorFrameBlockRead(uint8_t* out);

// Sends one of the four-byte raw frames.
uint32_t BrantorSendRaw(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);

// Forgets the link: closed, clocks off, batching off, no batch buffer (host
// tests, which start every case on a fresh heap).
void BrantorLinkReset(void);
// Bytes waiting in the batch.
uint32_t BrantorPending(void);

// ---- Driver ----

// The command system call's service: the command number, its buffer and the
// result word, each an address in the caller's memory.
void Brantor_Driver_Ioctl(uint64_t command_addr, uint64_t buffer_addr, uint64_t result_addr);

void BrantorSetDefaults(void);
uint32_t BrantorInit(void);
uint32_t BrantorApplyConfig(void);
void BrantorWake(void);
// Wake, register 0x206 from the geometry, OTP load: what command 10 does.
uint32_t BrantorWakeAndLoad(void);
// Registers 0x53..0x56 as a little-endian word.
uint32_t BrantorReadChipId(void);
// Computes the pair list from the configuration; 0, or 1 when the values are
// out of range (nothing changes then).
uint32_t BrantorTxSM(void);
uint32_t BrantorWriteTxPairs(void);
uint32_t BrantorSetFreqRegs(void);
// Loads words at a chip address; a null data address with a count of 0 loads
// the built-in sequence.
uint32_t BrantorLoadSequence(const uint32_t* words, uint32_t count, uint32_t chip_addr);

// Register encodings.
uint8_t BrantorVoltageCode(uint32_t value, uint8_t invalid_default);
uint8_t BrantorLdo1VoltageCode(uint32_t value);
uint8_t BrantorCurrentCode(uint32_t value);
uint8_t BrantorLevel1Code(uint32_t value);
uint8_t BrantorLevel2Code(uint32_t value);
uint8_t BrantorLevel3Code(uint32_t value);

// Driver state (kernel globals).
extern BrantorConfig g_brantor_config;
extern BrantorGeometry g_brantor_geometry;
extern uint32_t g_brantor_chip_variant;
extern uint8_t g_brantor_temp[BRANTOR_TEMP_LEN];
extern uint32_t g_brantor_temp_len;
extern bool g_brantor_temp_valid;
extern BrantorTxPair g_brantor_tx_pairs[BRANTOR_TX_PAIRS];
extern uint32_t g_brantor_tx_pair_count;
// The capture's plan and buffers, set by the capture commands.
extern BrantorImagePlan g_brantor_plan;
extern BrantorBuffer g_brantor_image_buf;
extern BrantorBuffer g_brantor_scratch_buf;
// The built-in sequence the initialisation loads. The chip's own program is
// not available to this tree: the table holds placeholder words of the right
// size, to be replaced by the words that come with the chip.
struct BrantorSequence {
  uint32_t words[BRANTOR_SEQUENCE_WORDS];
};
extern const BrantorSequence g_brantor_placeholder_sequence;

// Back to the state of a fresh boot (host tests): defaults unset, flags
// clear, the built-in pair list, the link reset.
void BrantorDriverReset(void);

// ---- OTP records ----

// Fills the shadow (from the chip or the external buffer) and finds the
// latest user record. 0 or 1.
uint32_t BrantorOtpLoad(void);
// Fills a decoded record of 32 bytes (full) or 20; 1 when nothing is loaded.
uint32_t BrantorOtpRead(BrantorOtpInfo* info, uint32_t full);
// Appends a record from the decoded form. 0 or 1.
uint32_t BrantorOtpWrite(const BrantorOtpInfo* info, uint32_t full);
// Sets or drops the external OTP buffer; 0 or the load result.
uint32_t BrantorOtpSetBuffer(BrantorBuffer buffer);
// Programs shadow bytes 0..count - 1 into the chip (or the external
// buffer). 0, or 1 for a count outside 1..127 or a failed program status.
uint32_t BrantorOtpProgram(uint32_t count);
// The latest user record decoded: slot gets its record number 4..7, or
// 0xFF when there is none or it carries no data (type 0). 1 when nothing is
// loaded.
uint32_t BrantorOtpLatest(uint8_t* slot, BrantorOtpInfo* record);
// The record codes: the low 8 bits of (mV - 1500) / 250 and Hz / 250,000.
uint8_t BrantorOtpVoltageCode(uint32_t millivolts);
uint8_t BrantorOtpFreqCode(uint32_t hz);

// The kernel's copy of the chip's 128-byte OTP: 8 records of 16 bytes, of
// which 4..7 are the user records.
constexpr uint32_t BRANTOR_OTP_LEN = 128;
constexpr uint32_t BRANTOR_OTP_RECORD_LEN = 16;
struct BrantorOtpShadow {
  uint8_t bytes[BRANTOR_OTP_LEN];
  bool loaded;
  uint32_t latest_slot;  // 0 before a load; 3 = no user record, else 4..7
  uint64_t external;     // the external OTP buffer in caller memory, 0 when none
};
extern BrantorOtpShadow g_brantor_otp;

// ---- Image capture ----

// Capture with the fixed plan from the geometry, or with the caller's plan
// fields already in g_brantor_plan. 0, 1, 13.
uint32_t BrantorImageFixedPlan(void);
uint32_t BrantorImageCallerPlan(void);
// Captures with g_brantor_plan into the recorded buffers: 0; 1 when the
// plan needs more than four parts or its frame list does not fit the
// scratch buffer; or the lock-up check's result.
uint32_t BrantorImage(void);
// Looks for a locked-up chip (chip id, trim registers and, given at least
// 30,112 bytes of readout, the bandgap words) and resets it when found: 0,
// or the reset's result.
uint32_t checkBrantorHWCrash(const uint8_t* data, uint32_t length);
// Resets and reconfigures the chip, at most five times: 13 once the chip id
// reads valid again, 1 when it never does.
uint32_t BrantorReset(void);
bool BrantorChipIdValid(uint32_t id);

// Where each part of the readout lands in the scratch buffer, in list order.
constexpr uint32_t BRANTOR_IMAGE_PARTS = 4;
struct BrantorImagePart {
  uint32_t position;  // of the part's data bytes in the scratch buffer
  uint32_t length;
};
extern BrantorImagePart g_brantor_parts[BRANTOR_IMAGE_PARTS];
extern uint32_t g_brantor_part_count;

// The OTP shadow and the parts table as at boot (part of BrantorDriverReset).
void BrantorOtpReset(void);
void BrantorImageReset(void);

}  // extern "C"

#endif  // SECURE_DRIVERS_BRANTOR_H_
