package pravello.tondrel.tools;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import pravello.tondrel.FLACStreamEncoder;

/** Encodes three seconds of a generated stereo tone to a .flac file through the bridge. */
public final class FlacToneDemo {
  private static final int RATE = 44100;
  private static final int CHANNELS = 2;
  private static final int CHUNK = 4096;

  private FlacToneDemo() {}

  public static void main(String[] args) throws Exception {
    if (args.length != 1) {
      System.err.println("usage: flac_tone_demo <out.flac>");
      System.exit(2);
    }
    Path out = Paths.get(args[0]);
    int frames = 3 * RATE;
    short[] pcm = new short[frames * CHANNELS];
    for (int i = 0; i < frames; i++) {
      double t = (double) i / RATE;
      double fade = Math.min(1.0, Math.min(t, 3.0 - t) * 10);
      // A4 on the left, the fifth above on the right.
      pcm[2 * i] = (short) Math.round(12000 * fade * Math.sin(2 * Math.PI * 440 * t));
      pcm[2 * i + 1] = (short) Math.round(12000 * fade * Math.sin(2 * Math.PI * 660 * t));
    }

    FLACStreamEncoder encoder = new FLACStreamEncoder();
    encoder.init(RATE, CHANNELS, CHUNK, 16, 5, FLACStreamEncoder.CLASS_NAME);
    short[] chunk = new short[CHUNK];
    for (int start = 0; start < pcm.length; start += CHUNK) {
      int n = Math.min(CHUNK, pcm.length - start);
      short[] part = n == CHUNK ? chunk : new short[n];
      System.arraycopy(pcm, start, part, 0, n);
      encoder.compressChunk(part);
    }
    encoder.finishIt();

    byte[] stream = encoder.getEncodedBytes();
    Path dir = out.toAbsolutePath().getParent();
    if (dir != null)
      Files.createDirectories(dir);
    Files.write(out, stream);
    System.out.printf(
        "flac demo: encoded 3 s of a %d Hz stereo tone (%d PCM bytes) to %s (%d bytes)%n", RATE,
        pcm.length * 2, out, stream.length);
  }
}
