package pravello.tondrel.tools;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Random;
import pravello.tondrel.FLACStreamEncoder;

/**
 * Times encoding stereo 44.1 kHz PCM (10 minutes by default) through the Java class and the
 * bridge, in chunks of 4096 samples, against the flac tool encoding the same samples from a raw
 * file at the same level. Prints the best of three runs of each and their ratio.
 */
public final class FlacBridgeBench {
  private static final int RATE = 44100;
  private static final int CHANNELS = 2;
  private static final int CHUNK = 4096;
  private static final int RUNS = 3;

  private FlacBridgeBench() {}

  public static void main(String[] args) throws Exception {
    String[] levels = (args.length > 0 ? args[0] : "0,5,8").split(",");
    double minutes = args.length > 1 ? Double.parseDouble(args[1]) : 10;
    short[] pcm = music((int) Math.round(minutes * 60 * RATE));
    double seconds = (double) pcm.length / CHANNELS / RATE;

    Path dir = Files.createTempDirectory("flacbench");
    Path raw = dir.resolve("in.raw");
    Path flac = dir.resolve("out.flac");
    try {
      ByteBuffer bytes = ByteBuffer.allocate(pcm.length * 2).order(ByteOrder.LITTLE_ENDIAN);
      bytes.asShortBuffer().put(pcm);
      Files.write(raw, bytes.array());
      bridge(pcm, 0); // warms up the JIT and the library

      System.out.printf("%.1f s of stereo %d Hz PCM, chunks of %d samples, best of %d%n", seconds,
          RATE, CHUNK, RUNS);
      System.out.printf("%5s %10s %10s %8s %10s %12s %12s%n", "level", "bridge s", "flac s",
          "ratio", "bridge RTF", "bridge bytes", "flac bytes");
      for (String text : levels) {
        int level = Integer.parseInt(text.trim());
        double bridgeBest = Double.MAX_VALUE;
        double flacBest = Double.MAX_VALUE;
        int bridgeBytes = 0;
        for (int run = 0; run < RUNS; run++) {
          long start = System.nanoTime();
          bridgeBytes = bridge(pcm, level);
          bridgeBest = Math.min(bridgeBest, (System.nanoTime() - start) / 1e9);
          start = System.nanoTime();
          flacTool(raw, flac, level);
          flacBest = Math.min(flacBest, (System.nanoTime() - start) / 1e9);
        }
        System.out.printf("%5d %10.3f %10.3f %8.3f %10.1f %12d %12d%n", level, bridgeBest, flacBest,
            bridgeBest / flacBest, seconds / bridgeBest, bridgeBytes, Files.size(flac));
      }
      System.out.println("ratio = bridge time / flac time; RTF = audio seconds per second");
    } finally {
      Files.deleteIfExists(raw);
      Files.deleteIfExists(flac);
      Files.delete(dir);
    }
  }

  /** Encodes |pcm| through the bridge; returns the stream's size. */
  private static int bridge(short[] pcm, int level) {
    FLACStreamEncoder encoder = new FLACStreamEncoder();
    encoder.init(RATE, CHANNELS, CHUNK, 16, level, FLACStreamEncoder.CLASS_NAME);
    short[] chunk = new short[CHUNK];
    for (int start = 0; start < pcm.length; start += CHUNK) {
      int n = Math.min(CHUNK, pcm.length - start);
      short[] part = n == CHUNK ? chunk : new short[n];
      System.arraycopy(pcm, start, part, 0, n);
      encoder.compressChunk(part);
    }
    encoder.finishIt();
    return encoder.getEncodedBytes().length;
  }

  private static void flacTool(Path raw, Path out, int level)
      throws IOException, InterruptedException {
    Process process = new ProcessBuilder("flac", "-s", "-f", "-" + level, "--force-raw-format",
        "--endian=little", "--sign=signed", "--channels=" + CHANNELS, "--bps=16",
        "--sample-rate=" + RATE, "-o", out.toString(), raw.toString())
                          .inheritIO()
                          .start();
    if (process.waitFor() != 0)
      throw new IOException("flac failed");
  }

  /** Something like music: a few drifting partials per channel, an envelope and some noise. */
  private static short[] music(int frames) {
    Random random = new Random(1);
    short[] pcm = new short[frames * CHANNELS];
    double[] partials = {1, 2.01, 3.02, 5.1};
    for (int i = 0; i < frames; i++) {
      double t = (double) i / RATE;
      double note = 110 * Math.pow(2, ((int) (t * 2) % 24) / 12.0);
      double envelope = Math.exp(-3 * ((t * 2) % 1));
      for (int c = 0; c < CHANNELS; c++) {
        double v = 0;
        for (int p = 0; p < partials.length; p++) {
          v += Math.sin(2 * Math.PI * note * partials[p] * (1 + 0.002 * c) * t) / (p + 1);
        }
        pcm[i * CHANNELS + c] =
            (short) Math.round(9000 * envelope * v + random.nextGaussian() * 60);
      }
    }
    return pcm;
  }
}
