package pravello.tondrel;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertThrows;

import java.util.Arrays;
import java.util.List;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/** What the bridge logs when a stream cannot be started or fed. */
public class FLACBridgeFailureTest {
  private static final String TAG = "4/PravNative: ";
  private static final String NO_ENCODER = TAG + "Compression NOT OK: no encoder";

  /** Has the handler's name and signature but is not an encoder. */
  static class OtherHandler {
    public void handleCompressedAudio(byte[] data) {}
  }

  /** Refuses the first audio frame. */
  static class RefusingEncoder extends FLACStreamEncoder {
    @Override
    public void handleCompressedAudio(byte[] data) {
      if ((data[0] & 0xff) == 0xff)
        throw new IllegalStateException("refused");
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

  private static List<String> logged(String... texts) {
    String[] lines = new String[texts.length];
    for (int i = 0; i < texts.length; i++) lines[i] = TAG + texts[i];
    return Arrays.asList(lines);
  }

  @Test
  public void aStreamLibFlacRefusesFailsToInitialize() {
    // channels, bits per sample
    int[][] refused = {{0, 16}, {9, 16}, {2, 2}};
    for (int[] r : refused) {
      String name = Arrays.toString(r);
      FLACStreamEncoder encoder = new FLACStreamEncoder();
      encoder.init(44100, r[0], 4104, r[1], 5, FLACStreamEncoder.CLASS_NAME);
      assertEquals(name, logged("Initializing failed"), BridgeLog.lines());
      encoder.compressChunk(new short[4104]); // whole frames for 2 and 9 channels
      assertEquals(name, logged("NOT OK FLAC__STREAM_ENCODER_UNINITIALIZED", "Compression NOT OK "),
          BridgeLog.lines());
      encoder.finishIt();
      assertEquals(name, logged(), BridgeLog.lines());
      assertEquals(name, 0, encoder.getEncodedBytes().length);
    }
  }

  @Test
  public void callsWithoutAnEncoderNeverReachLibFlac() {
    FLACStreamEncoder encoder = new FLACStreamEncoder();
    encoder.compressChunk(new short[4096]);
    encoder.finishIt();
    assertEquals(
        Arrays.asList(NO_ENCODER, TAG + "Finishing NOT OK: no encoder"), BridgeLog.lines());

    encoder.init(8000, 1, 4096, 16, 5, FLACStreamEncoder.CLASS_NAME);
    encoder.finishIt();
    int finished = encoder.getEncodedBytes().length;
    encoder.compressChunk(new short[4096]);
    assertEquals(Arrays.asList(NO_ENCODER), BridgeLog.lines());
    assertEquals(finished, encoder.getEncodedBytes().length);
  }

  @Test
  public void aHandlerThatCannotBeFoundFailsInit() {
    String other = "pravello/tondrel/FLACBridgeFailureTest$OtherHandler";
    String[][] cases = {
        {"no/such/Class", "Cannot find class no/such/Class"},
        {"java/lang/String", "Cannot find handleCompressedAudio([B)V in java/lang/String"},
        {other, "The encoder object is not a " + other},
        {null, "No class name for handleCompressedAudio"},
    };
    for (String[] c : cases) {
      FLACStreamEncoder encoder = new FLACStreamEncoder();
      encoder.init(44100, 2, 4096, 16, 5, c[0]);
      encoder.compressChunk(new short[4096]);
      assertEquals(c[0], Arrays.asList(TAG + c[1], NO_ENCODER), BridgeLog.lines());
      assertEquals(c[0], 0, encoder.getEncodedBytes().length);
    }
  }

  @Test
  public void aHandlerThatThrowsStopsTheStreamAndTheCallerSeesIt() {
    RefusingEncoder encoder = new RefusingEncoder();
    encoder.init(44100, 2, 20000, 16, 5, FLACStreamEncoder.CLASS_NAME);
    int header = encoder.getEncodedBytes().length;
    // Two and a half blocks: the first frame is written while compressing.
    short[] chunk = FlacTools.pcm(10000, 2, 44100, 5);

    IllegalStateException thrown =
        assertThrows(IllegalStateException.class, () -> encoder.compressChunk(chunk));
    assertEquals("refused", thrown.getMessage());
    List<String> failed =
        logged(" NOT OK FLAC__STREAM_ENCODER_CLIENT_ERROR", "Compression NOT OK ");
    assertEquals(failed, BridgeLog.lines());

    encoder.compressChunk(chunk);
    assertEquals(failed, BridgeLog.lines());
    encoder.finishIt();
    assertEquals(logged(), BridgeLog.lines());
    assertEquals(header, encoder.getEncodedBytes().length);
  }

  @Test
  public void aHandlerThatThrowsWhileFinishingFailsTheFinish() {
    RefusingEncoder encoder = new RefusingEncoder();
    encoder.init(44100, 2, 2000, 16, 5, FLACStreamEncoder.CLASS_NAME);
    int header = encoder.getEncodedBytes().length;
    // Less than a block: the only frame is written by finishIt.
    encoder.compressChunk(FlacTools.pcm(1000, 2, 44100, 6));
    assertEquals(logged(), BridgeLog.lines());

    assertThrows(IllegalStateException.class, encoder::finishIt);
    assertEquals(logged("Finishing NOT OK"), BridgeLog.lines());
    assertEquals(header, encoder.getEncodedBytes().length);
    encoder.compressChunk(new short[2000]);
    assertEquals(Arrays.asList(NO_ENCODER), BridgeLog.lines());
  }
}
