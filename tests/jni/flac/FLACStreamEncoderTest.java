package pravello.tondrel;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Set;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/** Streams encoded through the bridge, decoded by the flac tool. */
public class FLACStreamEncoderTest {
  /** Keeps every array the bridge hands over, as it came. */
  static class RecordingEncoder extends FLACStreamEncoder {
    final List<byte[]> arrays = new ArrayList<>();

    @Override
    public void handleCompressedAudio(byte[] data) {
      arrays.add(data);
      super.handleCompressedAudio(data);
    }
  }

  @Before
  public void startLog() {
    BridgeLog.start();
  }

  @After
  public void stopLog() {
    BridgeLog.stop();
  }

  @Test
  public void decodesBitForBitWithTheFlacTool() throws Exception {
    // channels, sample rate, compression level, frames, chunk size
    int[][] streams = {
        {1, 8000, 5, 10000, 4096},
        {2, 44100, 5, 30000, 4096},
        {1, 48000, 0, 20000, 4096},
        {2, 96000, 8, 25000, 4096},
        {2, 22050, 3, 5000, 1000},
        {3, 16000, 5, 9000, 4095},
    };
    for (int[] s : streams) {
      String name = Arrays.toString(s);
      short[] pcm = FlacTools.pcm(s[3], s[0], s[1], s[1]);
      FLACStreamEncoder encoder = new FLACStreamEncoder();
      FlacTools.encode(encoder, pcm, s[0], s[1], s[4], s[2]);
      byte[] stream = encoder.getEncodedBytes();
      assertEquals(name, Arrays.asList(Integer.toString(s[1]), Integer.toString(s[0]), "16"),
          FlacTools.format(stream));
      assertArrayEquals(name, pcm, FlacTools.decode(stream));
    }
    assertEquals(Arrays.asList(), BridgeLog.lines());
  }

  @Test
  public void callbackArraysAreWholeBlocksInStreamOrder() throws Exception {
    RecordingEncoder encoder = new RecordingEncoder();
    FlacTools.encode(encoder, FlacTools.pcm(30000, 2, 44100, 7), 2, 44100, 4096, 5);
    List<byte[]> arrays = encoder.arrays;

    assertArrayEquals("fLaC".getBytes("US-ASCII"), arrays.get(0));
    // Metadata blocks, one per array: a 4-byte header with a 24-bit length, the last one flagged.
    int next = 1;
    boolean last = false;
    for (; !last; next++) {
      byte[] block = arrays.get(next);
      last = (block[0] & 0x80) != 0;
      int length = ((block[1] & 0xff) << 16) | ((block[2] & 0xff) << 8) | (block[3] & 0xff);
      assertEquals("metadata block " + next, 4 + length, block.length);
    }
    assertEquals("STREAMINFO first", 0, arrays.get(1)[0] & 0x7f);
    // Then audio frames, one per array: frame sync, the frame numbers counting up, and a
    // CRC-16 over exactly the array's bytes.
    int frames = 0;
    for (int i = next; i < arrays.size(); i++, frames++) {
      byte[] frame = arrays.get(i);
      assertEquals("sync of array " + i, 0xfff8, ((frame[0] & 0xff) << 8) | (frame[1] & 0xff));
      assertEquals("frame number of array " + i, frames, codedNumber(frame, 4));
      assertEquals("CRC-16 of array " + i, 0, crc16(frame));
    }
    assertEquals("30000 frames in blocks of 4096", 8, frames);

    ByteArrayOutputStream joined = new ByteArrayOutputStream();
    Set<byte[]> distinct = Collections.newSetFromMap(new IdentityHashMap<>());
    for (byte[] array : arrays) {
      assertTrue("a new array each time", distinct.add(array));
      joined.write(array);
    }
    assertArrayEquals(encoder.getEncodedBytes(), joined.toByteArray());
  }

  @Test
  public void onlyWholeFramesOfTheHeldSamplesAreSubmitted() throws Exception {
    short[] pcm = FlacTools.pcm(8000, 2, 44100, 3);
    short[] full = Arrays.copyOfRange(pcm, 0, 4096);
    short[] odd = Arrays.copyOfRange(pcm, 4096, 4096 + 7);
    short[] longer = Arrays.copyOfRange(pcm, 5000, 10000);

    FLACStreamEncoder encoder = new FLACStreamEncoder();
    encoder.init(44100, 2, 4096, 16, 5, FLACStreamEncoder.CLASS_NAME);
    encoder.compressChunk(full);
    encoder.compressChunk(odd);
    encoder.compressChunk(longer);
    encoder.finishIt();

    short[] expected = FlacTools.concat(full, Arrays.copyOf(odd, 6), Arrays.copyOf(longer, 4096));
    assertArrayEquals(expected, FlacTools.decode(encoder.getEncodedBytes()));
    assertEquals(Arrays.asList("4/PravNative: Dropping 1 samples of an incomplete frame"),
        BridgeLog.lines());
  }

  @Test
  public void repeatedInitFinishesThePreviousStream() throws Exception {
    short[] first = FlacTools.pcm(6000, 1, 32000, 11);
    short[] second = FlacTools.pcm(5000, 2, 48000, 12);
    FLACStreamEncoder a = new FLACStreamEncoder();
    FLACStreamEncoder b = new FLACStreamEncoder();

    a.init(32000, 1, first.length, 16, 5, FLACStreamEncoder.CLASS_NAME);
    a.compressChunk(first);
    b.init(48000, 2, second.length, 16, 5, FLACStreamEncoder.CLASS_NAME);
    byte[] firstStream = a.getEncodedBytes();
    b.compressChunk(second);
    b.finishIt();

    assertArrayEquals(first, FlacTools.decode(firstStream));
    assertArrayEquals(second, FlacTools.decode(b.getEncodedBytes()));
    assertArrayEquals("nothing reaches the first object later", firstStream, a.getEncodedBytes());
    assertTrue(BridgeLog.lines().isEmpty());
  }

  /** The UTF-8-style coded number at |offset| of a frame header. */
  private static long codedNumber(byte[] frame, int offset) {
    int first = frame[offset] & 0xff;
    if (first < 0x80)
      return first;
    int extra = Integer.numberOfLeadingZeros(~first << 24) - 1;
    long value = first & (0x3f >> extra);
    for (int i = 1; i <= extra; i++) value = (value << 6) | (frame[offset + i] & 0x3f);
    return value;
  }

  /** CRC-16 of the frame footer (polynomial 0x8005); 0 over a frame that includes its CRC. */
  private static int crc16(byte[] bytes) {
    int crc = 0;
    for (byte b : bytes) {
      crc ^= (b & 0xff) << 8;
      for (int bit = 0; bit < 8; bit++) {
        crc = (crc & 0x8000) != 0 ? ((crc << 1) ^ 0x8005) : (crc << 1);
        crc &= 0xffff;
      }
    }
    return crc;
  }
}
