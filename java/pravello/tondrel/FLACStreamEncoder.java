package pravello.tondrel;

import java.io.ByteArrayOutputStream;

/**
 * Encodes 16-bit PCM to a FLAC stream through the native library flacbridge.
 *
 * <p>{@link #init} starts a stream, {@link #compressChunk} encodes one chunk of interleaved
 * samples (all channels together) and {@link #finishIt} ends the stream. The native side hands
 * every block of encoded bytes to {@link #handleCompressedAudio}, which collects them; {@link
 * #getEncodedBytes} returns the stream so far.
 *
 * <p>The native library keeps one encoder for the whole process: a new {@code init} ends the
 * stream that was running, and calls on one stream must not run concurrently.
 */
public class FLACStreamEncoder {
  /** The name init needs to find {@link #handleCompressedAudio} on this class. */
  public static final String CLASS_NAME = "pravello/tondrel/FLACStreamEncoder";

  static {
    System.loadLibrary("flacbridge");
  }

  private final ByteArrayOutputStream stream = new ByteArrayOutputStream();

  /**
   * Starts a stream. {@code chunkSize} is the number of samples, all channels together, that
   * each {@link #compressChunk} encodes; {@code className} names, in JNI form, the class whose
   * {@code handleCompressedAudio} receives the encoded bytes (normally {@link #CLASS_NAME}).
   */
  public native void init(int sampleRate, int channels, int chunkSize, int bitsPerSample,
      int compressionLevel, String className);

  /** Encodes up to one chunk of interleaved samples; only whole frames are taken. */
  public native void compressChunk(short[] samples);

  /** Ends the stream: the last encoded bytes arrive before this returns. */
  public native void finishIt();

  /** Receives one block of encoded bytes, in stream order. */
  public void handleCompressedAudio(byte[] data) {
    stream.write(data, 0, data.length);
  }

  /** The encoded bytes received so far. */
  public byte[] getEncodedBytes() {
    return stream.toByteArray();
  }
}
