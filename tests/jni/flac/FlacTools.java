package pravello.tondrel;

import static org.junit.Assert.assertEquals;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Random;
import java.util.stream.Stream;

/** Test PCM and the flac command-line tools as the independent decoder. */
final class FlacTools {
  private FlacTools() {}

  /**
   * Interleaved 16-bit PCM: a different tone per channel with some noise, and both extremes of
   * the sample range near the start of every channel.
   */
  static short[] pcm(int frames, int channels, int sampleRate, long seed) {
    Random random = new Random(seed);
    short[] samples = new short[frames * channels];
    for (int i = 0; i < frames; i++) {
      for (int c = 0; c < channels; c++) {
        double tone = Math.sin(2 * Math.PI * (220.0 * (c + 1)) * i / sampleRate);
        int value = (int) Math.round(20000 * tone) + random.nextInt(512) - 256;
        samples[i * channels + c] = (short) value;
      }
    }
    for (int c = 0; c < channels && 3 < frames; c++) {
      samples[channels + c] = Short.MIN_VALUE;
      samples[2 * channels + c] = Short.MAX_VALUE;
    }
    return samples;
  }

  /** Starts a stream on |encoder| and feeds |samples| in arrays of |chunk| samples. */
  static void encode(
      FLACStreamEncoder encoder, short[] samples, int channels, int rate, int chunk, int level) {
    encoder.init(rate, channels, chunk, 16, level, FLACStreamEncoder.CLASS_NAME);
    for (int start = 0; start < samples.length; start += chunk) {
      encoder.compressChunk(
          Arrays.copyOfRange(samples, start, Math.min(samples.length, start + chunk)));
    }
    encoder.finishIt();
  }

  /** A stream decoded by flac to signed 16-bit samples (checked with flac -t first). */
  static short[] decode(byte[] stream) throws IOException, InterruptedException {
    Path dir = Files.createTempDirectory("flacbridge");
    try {
      Path flac = dir.resolve("in.flac");
      Path raw = dir.resolve("out.raw");
      Files.write(flac, stream);
      run("flac", "-t", "-s", flac.toString());
      run("flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o",
          raw.toString(), flac.toString());
      ByteBuffer bytes = ByteBuffer.wrap(Files.readAllBytes(raw)).order(ByteOrder.LITTLE_ENDIAN);
      short[] samples = new short[bytes.remaining() / 2];
      bytes.asShortBuffer().get(samples);
      return samples;
    } finally {
      deleteTree(dir);
    }
  }

  /** metaflac's sample rate, channels and bits per sample of a stream, one per line. */
  static List<String> format(byte[] stream) throws IOException, InterruptedException {
    Path dir = Files.createTempDirectory("flacbridge");
    try {
      Path flac = dir.resolve("in.flac");
      Files.write(flac, stream);
      String out =
          run("metaflac", "--show-sample-rate", "--show-channels", "--show-bps", flac.toString());
      return Arrays.asList(out.trim().split("\n"));
    } finally {
      deleteTree(dir);
    }
  }

  static short[] concat(short[]... parts) {
    List<Short> all = new ArrayList<>();
    for (short[] part : parts) {
      for (short s : part) all.add(s);
    }
    short[] result = new short[all.size()];
    for (int i = 0; i < result.length; i++) result[i] = all.get(i);
    return result;
  }

  private static String run(String... command) throws IOException, InterruptedException {
    Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
    String out = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertEquals(String.join(" ", command) + ": " + out, 0, process.waitFor());
    return out;
  }

  private static void deleteTree(Path dir) throws IOException {
    try (Stream<Path> paths = Files.walk(dir)) {
      for (Path p : (Iterable<Path>) paths.sorted(Comparator.reverseOrder())::iterator) {
        Files.delete(p);
      }
    }
  }
}
