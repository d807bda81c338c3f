// Speed of the software cryptography against OpenSSL and Mbed TLS on the
// same machine: RSA-2048/4096 verify and sign, P-256 sign, verify and ECDH,
// SHA-256 and SHA-512 throughput. Each operation runs as three benchmarks; a
// summary at the end prints how many times slower ours is than each
// reference (time ratio ours / reference).
#include <benchmark/benchmark.h>
#include <mbedtls/ecdh.h>
#include <mbedtls/ecdsa.h>
#include <mbedtls/rsa.h>
#include <mbedtls/sha256.h>
#include <mbedtls/sha512.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/soc/soc.h"
#include "secure/crypto/ce_rsa_padding.h"
#include "secure/crypto/ecc_p256.h"
#include "secure/crypto/sw_hash.h"
#include "secure/kernel/log.h"
#include "secure/kernel/target_layout.h"

namespace {

using Bytes = std::vector<uint8_t>;

// EVP_PKEY_get_bn_param allocates the BIGNUM because bn starts out null, so it has to be freed
// here. The bytes are big-endian and as few as the value needs: a value with a zero top byte comes
// out one byte shorter, so callers pass size() along instead of assuming a fixed width.
Bytes BnParam(EVP_PKEY *pkey, const char *name) {
  BIGNUM *bn = nullptr;
  EVP_PKEY_get_bn_param(pkey, name, &bn);
  Bytes out(BN_num_bytes(bn));
  BN_bn2bin(bn, out.data());
  BN_free(bn);
  return out;
}

// Takes the big-endian bytes that BnParam returns. The number is allocated on the kernel heap, so
// the arenas must be mapped before the first call, and it belongs to the caller.
ce_bignum *Number(const Bytes &b) {
  ce_bignum *bn = nullptr;
  ce_bn_alloc(&bn);
  ce_bn_from_bytes(bn, b.data(), b.size());
  return bn;
}

// Random bytes for Mbed TLS's blinding and nonces: a fast generator is
// enough for a benchmark.
int BenchRandom(void *, unsigned char *out, size_t length) {
  // The state persists between calls, so successive calls continue one sequence instead of
  // repeating it. It must start nonzero, because the shifts and xors below turn zero into zero
  // again.
  static uint64_t state = 0x9e3779b97f4a7c15ull;
  for (size_t i = 0; i < length; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    out[i] = static_cast<unsigned char>(state);
  }
  // Zero tells Mbed TLS that the random callback succeeded.
  return 0;
}

// One RSA key in all three worlds.
struct RsaPair {
  EVP_PKEY *pkey = nullptr;
  // pub serves the verify benchmark and crt the sign benchmark. Both hold pointers to numbers, not
  // the numbers themselves.
  ce_rsa_key pub{}, crt{};
  mbedtls_rsa_context mbed;
  // Modulus length in bytes, which is also the length of a signature: 256 for 2048 bits, 512 for
  // 4096.
  size_t bytes = 0;
};

// Makes the key for a size on first request and returns the same one afterwards, so the benchmarks
// of one size all work on equal numbers. Benchmarks call it before their timed loop, which keeps
// key generation out of the results.
RsaPair &Rsa(int bits) {
  static std::map<int, RsaPair> keys;
  auto it = keys.find(bits);
  if (it != keys.end()) return it->second;
  // The entry is filled in place and never moves: a std::map keeps references valid when other
  // sizes are added, so references handed out earlier stay good.
  RsaPair &k = keys[bits];
  k.pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
  Bytes n = BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_N);
  k.bytes = n.size();
  k.pub.type = kCeRsaPublic;
  k.pub.n = Number(n);
  k.pub.e = Number(BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_E));
  // A shallow copy: crt and pub now point to the same n and e. Releasing those numbers through one
  // key would leave the other with dangling pointers.
  k.crt = k.pub;
  k.crt.type = kCeRsaPrivateCrt;
  k.crt.p = Number(BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_FACTOR1));
  k.crt.q = Number(BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_FACTOR2));
  k.crt.dP = Number(BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_EXPONENT1));
  k.crt.dQ = Number(BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_EXPONENT2));
  k.crt.qInv = Number(BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_COEFFICIENT1));
  Bytes p = BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_FACTOR1);
  Bytes q = BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_FACTOR2);
  Bytes d = BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_D);
  Bytes e = BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_E);
  mbedtls_rsa_init(&k.mbed, MBEDTLS_RSA_PKCS_V15, 0);
  mbedtls_rsa_import_raw(&k.mbed, n.data(), n.size(), p.data(), p.size(), q.data(), q.size(),
                         d.data(), d.size(), e.data(), e.size());
  // Has to follow the import: it derives the values that were not imported, such as the CRT
  // parameters, from n, p, q, d and e.
  mbedtls_rsa_complete(&k.mbed);
  return k;
}

// Used directly as a finished SHA-256 digest, so no hashing of a message enters the signature
// timings.
const Bytes kDigest(32, 0x5c);

// Signs kDigest with PKCS#1 v1.5 padding. The verify benchmarks of all three libraries call it
// once for their input; RsaSignOpenssl times the whole function, including the context setup and
// the buffer.
Bytes OpensslRsaSign(RsaPair &k) {
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, 1);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  // Goes in as the buffer's capacity and comes back as the signature's length. For RSA both equal
  // the modulus length, so sig needs no trimming.
  size_t length = k.bytes;
  Bytes sig(length);
  EVP_PKEY_sign(ctx, sig.data(), &length, kDigest.data(), kDigest.size());
  EVP_PKEY_CTX_free(ctx);
  return sig;
}

// range(0) is the key size from the Arg() of the registration, 2048 or 4096. Everything before the
// loop is untimed setup.
void RsaVerifyOurs(benchmark::State &state) {
  RsaPair &k = Rsa(static_cast<int>(state.range(0)));
  Bytes sig = OpensslRsaSign(k);
  for (auto _ : state) {
    int rc = ce_rsa_verify_signature(&k.pub, kCePaddingPkcs1, nullptr, kHashSha256, kDigest.data(),
                                     32, sig.data(), static_cast<int32_t>(sig.size()));
    // Zero means the signature was accepted. A run marked with an error is left out of the ratios
    // by RatioReporter.
    if (rc != 0) state.SkipWithError("verification failed");
  }
}

void RsaVerifyOpenssl(benchmark::State &state) {
  RsaPair &k = Rsa(static_cast<int>(state.range(0)));
  Bytes sig = OpensslRsaSign(k);
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
  // The context is prepared once and reused, so the loop times the verification alone.
  // EVP_PKEY_verify returns 1 for a good signature, 0 for a bad one and a negative value for other
  // errors, hence the comparison with 1.
  EVP_PKEY_verify_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, 1);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  for (auto _ : state) {
    if (EVP_PKEY_verify(ctx, sig.data(), sig.size(), kDigest.data(), 32) != 1)
      state.SkipWithError("verification failed");
  }
  EVP_PKEY_CTX_free(ctx);
}

void RsaVerifyMbedtls(benchmark::State &state) {
  RsaPair &k = Rsa(static_cast<int>(state.range(0)));
  Bytes sig = OpensslRsaSign(k);
  for (auto _ : state) {
    // The public operation handles no secret and needs no blinding, so no random generator is
    // passed.
    if (mbedtls_rsa_pkcs1_verify(&k.mbed, nullptr, nullptr, MBEDTLS_RSA_PUBLIC, MBEDTLS_MD_SHA256,
                                 32, kDigest.data(), sig.data()) != 0)
      state.SkipWithError("verification failed");
  }
}

void RsaSignOurs(benchmark::State &state) {
  RsaPair &k = Rsa(static_cast<int>(state.range(0)));
  Bytes sig(k.bytes);
  for (auto _ : state) {
    // Passed by pointer, so it is set to the full capacity again before each call, whatever the
    // previous call left in it.
    int32_t length = static_cast<int32_t>(sig.size());
    if (ce_rsa_sign(&k.crt, kCePaddingPkcs1, nullptr, kHashSha256, kDigest.data(), 32, sig.data(),
                    &length) != 0)
      state.SkipWithError("signing failed");
  }
}

void RsaSignOpenssl(benchmark::State &state) {
  RsaPair &k = Rsa(static_cast<int>(state.range(0)));
  // DoNotOptimize keeps the compiler from discarding a result that nothing else reads.
  for (auto _ : state) benchmark::DoNotOptimize(OpensslRsaSign(k));
}

void RsaSignMbedtls(benchmark::State &state) {
  RsaPair &k = Rsa(static_cast<int>(state.range(0)));
  Bytes sig(k.bytes);
  for (auto _ : state) {
    // Passing a generator makes Mbed TLS blind the private operation, so the blinding is part of
    // the measured time.
    if (mbedtls_rsa_pkcs1_sign(&k.mbed, BenchRandom, nullptr, MBEDTLS_RSA_PRIVATE,
                               MBEDTLS_MD_SHA256, 32, kDigest.data(), sig.data()) != 0)
      state.SkipWithError("signing failed");
  }
}

// P-256 ------------------------------------------------------------------------

struct EcPair {
  // Also the mark that the pair has been made: Ec() builds the rest only while this is null.
  EVP_PKEY *pkey = nullptr;
  ecc_affine_point pub;
  ecc_bigval priv;
  mbedtls_ecp_group group;
  mbedtls_mpi d;
  mbedtls_ecp_point q;
};

// Makes one P-256 key on first use and gives the same private scalar to all three libraries. The
// public point is not imported: ours and Mbed TLS each compute it from the scalar with their own
// multiplication.
EcPair &Ec() {
  static EcPair k;
  if (k.pkey) return k;
  k.pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  Bytes d = BnParam(k.pkey, OSSL_PKEY_PARAM_PRIV_KEY);
  ecc_bigval_from_bytes(&k.priv, d.data(), d.size());
  ecc_point_mul_base(&k.pub, &k.priv);
  mbedtls_ecp_group_init(&k.group);
  mbedtls_ecp_group_load(&k.group, MBEDTLS_ECP_DP_SECP256R1);
  mbedtls_mpi_init(&k.d);
  mbedtls_mpi_read_binary(&k.d, d.data(), d.size());
  mbedtls_ecp_point_init(&k.q);
  // q = d * G. The group must be loaded first, since it supplies both the curve and the base point
  // G.
  mbedtls_ecp_mul(&k.group, &k.q, &k.d, &k.group.G, BenchRandom, nullptr);
  return k;
}

// r and s of one Mbed TLS signature over kDigest.
struct MbedSignature {
  // The mpis own heap memory that the destructor releases, so an object must not be copied: two
  // copies would free the same memory twice.
  mbedtls_mpi r, s;
  MbedSignature() {
    mbedtls_mpi_init(&r);
    mbedtls_mpi_init(&s);
  }
  ~MbedSignature() {
    mbedtls_mpi_free(&r);
    mbedtls_mpi_free(&s);
  }
};

void EcdsaSignOurs(benchmark::State &state) {
  EcPair &k = Ec();
  ecc_bigval z, sig[2];
  // The digest is converted once, outside the loop, so only the signing is timed.
  ecc_hash_to_bigval(&z, kDigest.data(), 32);
  for (auto _ : state)
    if (ecc_ecdsa_sign(&z, &k.priv, sig) != 0) state.SkipWithError("signing failed");
}

void EcdsaSignOpenssl(benchmark::State &state) {
  EcPair &k = Ec();
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
  EVP_PKEY_sign_init(ctx);
  // Room for the DER encoding, which takes at most 72 bytes for P-256: two integers of up to 33
  // bytes with 2 bytes of header each, and 2 bytes for the sequence.
  Bytes sig(80);
  for (auto _ : state) {
    // EVP_PKEY_sign reads this as the capacity and overwrites it with the actual DER length, which
    // varies between signatures. Without the reset, a short signature would shrink the capacity
    // claimed for the next call.
    size_t length = sig.size();
    EVP_PKEY_sign(ctx, sig.data(), &length, kDigest.data(), 32);
  }
  EVP_PKEY_CTX_free(ctx);
}

void EcdsaSignMbedtls(benchmark::State &state) {
  EcPair &k = Ec();
  MbedSignature sig;
  // Each iteration overwrites r and s and draws a fresh nonce from BenchRandom.
  for (auto _ : state)
    if (mbedtls_ecdsa_sign(&k.group, &sig.r, &sig.s, &k.d, kDigest.data(), 32, BenchRandom,
                           nullptr) != 0)
      state.SkipWithError("signing failed");
}

void EcdsaVerifyOurs(benchmark::State &state) {
  EcPair &k = Ec();
  ecc_bigval z, sig[2];
  ecc_hash_to_bigval(&z, kDigest.data(), 32);
  ecc_ecdsa_sign(&z, &k.priv, sig);
  // Here 1 means accepted, whereas ecc_ecdsa_sign reports success with 0.
  for (auto _ : state)
    if (ecc_ecdsa_verify(&z, &k.pub, sig) != 1) state.SkipWithError("verification failed");
}

void EcdsaVerifyOpenssl(benchmark::State &state) {
  EcPair &k = Ec();
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
  EVP_PKEY_sign_init(ctx);
  Bytes sig(80);
  // After signing, this holds the real DER length. The verification gets it instead of sig.size(),
  // because the unused tail of the 80 bytes is not part of the signature.
  size_t length = sig.size();
  EVP_PKEY_sign(ctx, sig.data(), &length, kDigest.data(), 32);
  EVP_PKEY_CTX_free(ctx);
  // A context is initialised for one operation, so verifying gets a new one.
  ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
  EVP_PKEY_verify_init(ctx);
  for (auto _ : state)
    if (EVP_PKEY_verify(ctx, sig.data(), length, kDigest.data(), 32) != 1)
      state.SkipWithError("verification failed");
  EVP_PKEY_CTX_free(ctx);
}

void EcdsaVerifyMbedtls(benchmark::State &state) {
  EcPair &k = Ec();
  MbedSignature sig;
  mbedtls_ecdsa_sign(&k.group, &sig.r, &sig.s, &k.d, kDigest.data(), 32, BenchRandom, nullptr);
  for (auto _ : state)
    if (mbedtls_ecdsa_verify(&k.group, kDigest.data(), 32, &k.q, &sig.r, &sig.s) != 0)
      state.SkipWithError("verification failed");
}

void EcdhOurs(benchmark::State &state) {
  EcPair &k = Ec();
  ecc_affine_point peer;
  ecc_bigval peer_priv, x;
  // The peer's private half is generated only because the call returns both; the loop combines our
  // private scalar with the peer's public point. Success is 1, as in ecc_ecdsa_verify.
  ecc_keypair_generate(&peer, &peer_priv);
  for (auto _ : state)
    if (ecc_ecdh_shared_x(&x, &k.priv, &peer) != 1) state.SkipWithError("ECDH failed");
}

void EcdhOpenssl(benchmark::State &state) {
  EcPair &k = Ec();
  EVP_PKEY *peer = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
  EVP_PKEY_derive_init(ctx);
  // The peer can be set only after derive_init and must be set before the first derive.
  EVP_PKEY_derive_set_peer(ctx, peer);
  uint8_t secret[32];
  for (auto _ : state) {
    // Capacity on the way in, secret length on the way out, so it is set anew for each call.
    size_t length = sizeof(secret);
    EVP_PKEY_derive(ctx, secret, &length);
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(peer);
}

void EcdhMbedtls(benchmark::State &state) {
  EcPair &k = Ec();
  mbedtls_mpi peer_d, shared;
  mbedtls_ecp_point peer;
  mbedtls_mpi_init(&peer_d);
  mbedtls_mpi_init(&shared);
  mbedtls_ecp_point_init(&peer);
  mbedtls_ecp_gen_keypair(&k.group, &peer_d, &peer, BenchRandom, nullptr);
  for (auto _ : state)
    if (mbedtls_ecdh_compute_shared(&k.group, &shared, &peer, &k.d, BenchRandom, nullptr) != 0)
      state.SkipWithError("ECDH failed");
  mbedtls_mpi_free(&peer_d);
  mbedtls_mpi_free(&shared);
  mbedtls_ecp_point_free(&peer);
}

// Hashes -----------------------------------------------------------------------

const size_t kHashBytes = 1 << 20;

void Sha256Ours(benchmark::State &state) {
  Bytes data(kHashBytes, 0xa5);
  // The 64-byte buffer is one SHA-256 block, and update and final get the same one. The megabyte
  // of data is 2^20 / 64 = 16384 whole blocks, so the padding adds just one more.
  uint8_t digest[32], buffer[64];
  for (auto _ : state) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, buffer, 0, data.data(), data.size());
    sha256_final(&ctx, buffer, 0, digest);
  }
  // Lets the console show throughput. The ratio table ignores it and compares time per iteration.
  state.SetBytesProcessed(state.iterations() * kHashBytes);
}

void Sha512Ours(benchmark::State &state) {
  Bytes data(kHashBytes, 0xa5);
  uint8_t digest[64];
  for (auto _ : state) {
    sha512_ctx ctx;
    sha512_init(&ctx);
    sha512_update(&ctx, data.data(), data.size());
    // The digest comes first here, while sha256_final takes it last.
    sha512_final(digest, &ctx);
  }
  state.SetBytesProcessed(state.iterations() * kHashBytes);
}

// Shared body for both digests; 64 bytes hold the longer one, SHA-512.
void ShaOpenssl(benchmark::State &state, const EVP_MD *md) {
  Bytes data(kHashBytes, 0xa5);
  uint8_t digest[64];
  unsigned int length;
  for (auto _ : state) EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
  state.SetBytesProcessed(state.iterations() * kHashBytes);
}
// Separate functions are needed so that the registered names end in Openssl, by which
// RatioReporter pairs them with ours.
void Sha256Openssl(benchmark::State &state) { ShaOpenssl(state, EVP_sha256()); }
void Sha512Openssl(benchmark::State &state) { ShaOpenssl(state, EVP_sha512()); }

void Sha256Mbedtls(benchmark::State &state) {
  Bytes data(kHashBytes, 0xa5);
  uint8_t digest[32];
  // The last argument 0 selects SHA-256; 1 would give SHA-224.
  for (auto _ : state) mbedtls_sha256_ret(data.data(), data.size(), digest, 0);
  state.SetBytesProcessed(state.iterations() * kHashBytes);
}

void Sha512Mbedtls(benchmark::State &state) {
  Bytes data(kHashBytes, 0xa5);
  uint8_t digest[64];
  // Likewise 0 selects SHA-512 and 1 SHA-384.
  for (auto _ : state) mbedtls_sha512_ret(data.data(), data.size(), digest, 0);
  state.SetBytesProcessed(state.iterations() * kHashBytes);
}

// Ours and the references interleaved per operation, so that a load that
// changes during the run weighs on all three alike.
BENCHMARK(RsaVerifyOurs)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(RsaVerifyOpenssl)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(RsaVerifyMbedtls)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
// The three benchmarks of an operation must share unit and arguments. RatioReporter divides times
// as reported in their unit, so milliseconds over microseconds would be wrong by a factor of 1000,
// and differing arguments would give names that do not pair.
BENCHMARK(RsaSignOurs)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(RsaSignOpenssl)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(RsaSignMbedtls)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(EcdsaSignOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(EcdsaSignOpenssl)->Unit(benchmark::kMicrosecond);
BENCHMARK(EcdsaSignMbedtls)->Unit(benchmark::kMicrosecond);
BENCHMARK(EcdsaVerifyOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(EcdsaVerifyOpenssl)->Unit(benchmark::kMicrosecond);
BENCHMARK(EcdsaVerifyMbedtls)->Unit(benchmark::kMicrosecond);
BENCHMARK(EcdhOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(EcdhOpenssl)->Unit(benchmark::kMicrosecond);
BENCHMARK(EcdhMbedtls)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sha256Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sha256Openssl)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sha256Mbedtls)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sha512Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sha512Openssl)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sha512Mbedtls)->Unit(benchmark::kMicrosecond);

// Keeps the CPU time per iteration of every repetition and prints the ratios
// of the fastest repetitions at the end: the fastest is the one other work on
// the machine disturbed least. Run the repetitions in random order, so that
// ours and the references see the same conditions:
//   --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    // With repetitions the library also reports aggregates such as mean and median; only the
    // iteration runs are kept, so that these do not count as samples. run_name includes the
    // argument, as in RsaSignOurs/2048, which keeps key sizes apart.
    for (const Run &run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Iteration)
        samples_[run.run_name.str()].push_back(run.GetAdjustedCPUTime());
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // An entry exists only once a sample has been added to it, so min_element always has something
    // to point at.
    for (const auto &[name, samples] : samples_)
      times_[name] = *std::min_element(samples.begin(), samples.end());
    printf("\nours / reference (time per operation; above 1 means slower):\n");
    printf("  %-24s %8s %8s\n", "", "OpenSSL", "Mbed TLS");
    for (const auto &[name, ours] : times_) {
      // Rows come from our benchmarks alone; reference names are skipped. For RsaVerifyOurs/2048,
      // at is 9, and cutting the 4 letters of "Ours" leaves the label RsaVerify/2048.
      size_t at = name.find("Ours");
      if (at == std::string::npos) continue;
      std::string label = name.substr(0, at) + name.substr(at + 4);
      printf("  %-24s %8.2f %8.2f\n", label.c_str(), Ratio(ours, name, at, "Openssl"),
             Ratio(ours, name, at, "Mbedtls"));
    }
  }

 private:
  // ours over the reference's time for the same operation; 0 when missing.
  double Ratio(double ours, const std::string &name, size_t at, const char *reference) const {
    // Swaps "Ours" for the reference's suffix: RsaVerifyOurs/2048 looks up RsaVerifyOpenssl/2048.
    // With ours at 30 and the reference at 20 the result is 1.5. A benchmark that was filtered out
    // or failed has no entry.
    auto it = times_.find(name.substr(0, at) + reference + name.substr(at + 4));
    return it != times_.end() && it->second > 0 ? ours / it->second : 0;
  }

  // CPU time per iteration, one value for each successful repetition, by benchmark name.
  std::map<std::string, std::vector<double>> samples_;
  // The fastest sample of each name, filled in by Finalize.
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
  // The numbers live on the kernel heap, in the simulated chip's memory.
  soc::Reset();
  // Must come before the benchmarks run, as Rsa() and Ec() create their keys during the first
  // benchmark that asks for them.
  soc::MapDefaultArenas();
  tzbsp_diag_init(tzbsp_layout::kDiagArea);
  // Takes the --benchmark_ flags out of argv, including the repetition and interleaving options,
  // so it has to precede the run.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // Passing the reporter replaces the default console one; its Finalize prints the ratios after
  // the last benchmark.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
