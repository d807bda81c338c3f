#include "editor/collage/jpeg_mem.h"

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

// The library's header needs the declarations of stdio.h first.
#include <jpeglib.h>
// After jpeglib.h, whose types it uses.
#include <jerror.h>

#include <algorithm>
#include <vector>

#include "editor/base/logging.h"

namespace jpeg_mem {

namespace {

// The signature that the XMP storage rules fix for an APP1 segment that holds
// an XMP packet; a NUL follows it.
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";
constexpr size_t kXmpSignatureLength = sizeof(kXmpSignature) - 1;
static_assert(kXmpSignatureLength == 28, "the APP1 signature has 28 bytes");

// Where the library takes four-byte pixels (bytes R, G, B, unused, or unused,
// B, G, R), rows are handed over as they are; otherwise each row is first
// copied to three-byte RGB.
#ifdef JCS_EXTENSIONS
constexpr bool kCopiesFourBytePixels = false;
constexpr J_COLOR_SPACE kFourBytes = JCS_EXT_RGBX;
constexpr J_COLOR_SPACE kFourBytesReversed = JCS_EXT_XBGR;
#else
constexpr bool kCopiesFourBytePixels = true;
constexpr J_COLOR_SPACE kFourBytes = JCS_RGB;
constexpr J_COLOR_SPACE kFourBytesReversed = JCS_RGB;
#endif

// The largest payload of one marker segment (its length field counts itself).
constexpr size_t kMaxMarkerPayload = 65533;

// The output grows by at most this many bytes at a time.
constexpr int64_t kMaxDestinationSize = 1 << 20;

// libjpeg's destination, appending to a string.
struct MemDestination {
  jpeg_destination_mgr pub;
  JOCTET* buffer;
  int32_t buffer_size;
  // Bytes appended by the last flush.
  int32_t last_flush;
  std::string* output;
};

MemDestination* DestinationOf(j_compress_ptr cinfo) {
  return reinterpret_cast<MemDestination*>(cinfo->dest);
}

void InitDestination(j_compress_ptr cinfo) {
  MemDestination* dest = DestinationOf(cinfo);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = dest->buffer_size;
  dest->last_flush = 0;
  dest->output->clear();
  // Room for four flushes up front: a large photo's stream (about 3 MB for
  // 12 megapixels at quality 90) is then not copied again as the string grows.
  dest->output->reserve(4 * static_cast<size_t>(dest->buffer_size));
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  MemDestination* dest = DestinationOf(cinfo);
  dest->output->append(reinterpret_cast<const char*>(dest->buffer), dest->buffer_size);
  dest->last_flush = dest->buffer_size;
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = dest->buffer_size;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  MemDestination* dest = DestinationOf(cinfo);
  const int32_t used = dest->buffer_size - static_cast<int32_t>(dest->pub.free_in_buffer);
  dest->output->append(reinterpret_cast<const char*>(dest->buffer), used);
  dest->last_flush = used;
}

// The standard error manager with an exit that jumps back into RunCompress.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void OutputMessage(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  LOG(ERROR) << "libjpeg: " << message;
}

void ErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  ErrorManager* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  jpeg_destroy(cinfo);
  longjmp(manager->jump, 1);
}

// Everything one compression uses, owned by Compress's frame. The library's
// error exit jumps out of WriteJpeg, so the state that outlives the jump is
// reached through a pointer only and is never an automatic object of the
// frames that the jump leaves or returns to.
struct CompressJob {
  const CompressParams* params;
  int32_t components;
  std::vector<JOCTET> destination_buffer;
  std::vector<JSAMPLE> row_buffer;
  std::vector<JOCTET> app1;
  jpeg_compress_struct cinfo;
  ErrorManager error;
  MemDestination dest;
};

// The whole compression; the library may leave it by longjmp at any call, so
// nothing here has a destructor.
void WriteJpeg(CompressJob* job) {
  const CompressParams* params = job->params;
  const int32_t components = job->components;
  jpeg_compress_struct& cinfo = job->cinfo;
  jpeg_create_compress(&cinfo);
  MemDestination* dest = &job->dest;
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyOutputBuffer;
  dest->pub.term_destination = TermDestination;
  dest->buffer = job->destination_buffer.data();
  dest->buffer_size = static_cast<int32_t>(job->destination_buffer.size());
  dest->last_flush = 0;
  cinfo.dest = &dest->pub;

  cinfo.image_width = params->width;
  cinfo.image_height = params->height;
  if (components == 1) {
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
  } else if (components == 3 || (kCopiesFourBytePixels && components == 4)) {
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
  } else if (components == 4) {
    // The library reads the colour bytes of four-byte pixels itself and
    // converts them exactly as it converts three-byte RGB.
    cinfo.input_components = 4;
    cinfo.in_color_space = (params->format & 0x100) != 0 ? kFourBytesReversed : kFourBytes;
  } else {
    LOG(FATAL) << " Invalid components value " << components << "\n";
  }

  jpeg_set_defaults(&cinfo);
  if (params->optimize_coding) cinfo.optimize_coding = TRUE;
  cinfo.density_unit = static_cast<UINT8>(params->density_unit);
  cinfo.X_density = static_cast<UINT16>(params->x_density);
  cinfo.Y_density = static_cast<UINT16>(params->y_density);
  jpeg_set_quality(&cinfo, params->quality, TRUE);
  if (params->progressive) jpeg_simple_progression(&cinfo);
  if (!params->chroma_downsampling) {
    for (int i = 0; i < cinfo.num_components; ++i) {
      cinfo.comp_info[i].h_samp_factor = 1;
      cinfo.comp_info[i].v_samp_factor = 1;
    }
  }

  jpeg_start_compress(&cinfo, TRUE);

  if (params->xmp_length != 0) {
    // Signature, NUL, packet; the library refuses a payload above 65533 bytes.
    // A packet too long for any segment is refused the same way before its
    // payload size is computed, which could wrap.
    if (params->xmp_length > kMaxMarkerPayload - (kXmpSignatureLength + 1)) {
      cinfo.err->msg_code = JERR_BAD_LENGTH;
      (*cinfo.err->error_exit)(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    std::vector<JOCTET>& app1 = job->app1;
    app1.resize(kXmpSignatureLength + 1 + params->xmp_length);
    memcpy(app1.data(), kXmpSignature, kXmpSignatureLength);
    app1[kXmpSignatureLength] = 0;
    memcpy(app1.data() + kXmpSignatureLength + 1, params->xmp_data, params->xmp_length);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned int>(app1.size()));
  }

  const bool reversed = components == 4 && (params->format & 0x100) != 0;
  JSAMPROW row_pointer[1];
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* row = params->srcdata + int64_t{cinfo.next_scanline} * params->stride;
    if (kCopiesFourBytePixels && components == 4) {
      JSAMPLE* out = job->row_buffer.data();
      for (int32_t x = 0; x < params->width; ++x, row += 4, out += 3) {
        if (reversed) {
          out[0] = row[3];
          out[1] = row[2];
          out[2] = row[1];
        } else {
          out[0] = row[0];
          out[1] = row[1];
          out[2] = row[2];
        }
      }
      row_pointer[0] = job->row_buffer.data();
    } else {
      row_pointer[0] = const_cast<JSAMPLE*>(row);
    }
    CHECK(jpeg_write_scanlines(&cinfo, row_pointer, 1) == 1);
  }

  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
}

// The jump target of the library's error exit, which has already destroyed
// the compressor when it jumps; only |job| lives in this frame.
bool RunCompress(CompressJob* job) {
  if (setjmp(job->error.jump)) return false;
  WriteJpeg(job);
  return true;
}

}  // namespace

bool Compress(const CompressParams* params, std::string* output) {
  const int32_t components = params->format & 0xff;
  const int64_t row_bytes = int64_t{components} * params->width;
  if (row_bytes > params->stride) {
    LOG(FATAL) << "Incompatible input stride " << params->stride << " vs " << row_bytes;
  }
  CHECK(params->srcdata != nullptr);
  CHECK(output != nullptr);

  CompressJob job;
  job.params = params;
  job.components = components;
  job.destination_buffer.resize(static_cast<size_t>(std::max<int64_t>(
      1, std::min(int64_t{params->width} * params->height * components, kMaxDestinationSize))));
  if (kCopiesFourBytePixels && components == 4) {
    job.row_buffer.resize(static_cast<size_t>(std::max<int64_t>(row_bytes, 1)));
  }
  job.dest.output = output;
  job.cinfo.err = jpeg_std_error(&job.error.pub);
  job.error.pub.error_exit = ErrorExit;
  job.error.pub.output_message = OutputMessage;
  return RunCompress(&job);
}

std::string Compress(const void* srcdata, int32_t width, int32_t height, int32_t format,
                     int32_t quality, bool progressive, const void* xmp_data, size_t xmp_length) {
  const int64_t stride = int64_t{width} * (format & 0xff);
  if (stride > INT32_MAX) {
    LOG(ERROR) << "JPEG rows of " << stride << " bytes are too long.";
    return std::string();
  }
  CompressParams params;
  params.srcdata = static_cast<const uint8_t*>(srcdata);
  params.width = width;
  params.height = height;
  params.stride = static_cast<int32_t>(stride);
  params.format = format;
  params.quality = quality;
  params.density_unit = 1;
  params.x_density = 300;
  params.y_density = 300;
  params.optimize_coding = false;
  params.progressive = progressive;
  params.chroma_downsampling = true;
  params.xmp_data = static_cast<const uint8_t*>(xmp_data);
  params.xmp_length = xmp_length;
  std::string output;
  // A stream cut short by an error is no JPEG.
  if (!Compress(&params, &output)) output.clear();
  return output;
}

}  // namespace jpeg_mem
