// Speed of the software cryptography against OpenSSL on the same machine:
// RSA-2048/4096 verify and sign, P-256 sign, verify and ECDH, SHA-256 and
// SHA-512 throughput. Each pair runs as two benchmarks; a summary at the end
// prints how many times slower ours is (time ratio ours / OpenSSL).
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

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

Bytes BnParam(EVP_PKEY *pkey, const char *name) {
  BIGNUM *bn = nullptr;
  EVP_PKEY_get_bn_param(pkey, name, &bn);
  Bytes out(BN_num_bytes(bn));
  BN_bn2bin(bn, out.data());
  BN_free(bn);
  return out;
}

ce_bignum *Number(const Bytes &b) {
  ce_bignum *bn = nullptr;
  ce_bn_alloc(&bn);
  ce_bn_from_bytes(bn, b.data(), b.size());
  return bn;
}

// One RSA key in both worlds.
struct RsaPair {
  EVP_PKEY *pkey = nullptr;
  ce_rsa_key pub{}, crt{};
  size_t bytes = 0;
};

RsaPair &Rsa(int bits) {
  static std::map<int, RsaPair> keys;
  auto it = keys.find(bits);
  if (it != keys.end()) return it->second;
  RsaPair &k = keys[bits];
  k.pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
  Bytes n = BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_N);
  k.bytes = n.size();
  k.pub.type = kCeRsaPublic;
  k.pub.n = Number(n);
  k.pub.e = Number(BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_E));
  k.crt = k.pub;
  k.crt.type = kCeRsaPrivateCrt;
  k.crt.p = Number(BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_FACTOR1));
  k.crt.q = Number(BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_FACTOR2));
  k.crt.dP = Number(BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_EXPONENT1));
  k.crt.dQ = Number(BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_EXPONENT2));
  k.crt.qInv = Number(BnParam(k.pkey, OSSL_PKEY_PARAM_RSA_COEFFICIENT1));
  return k;
}

const Bytes kDigest(32, 0x5c);

Bytes OpensslRsaSign(RsaPair &k) {
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, 1);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  size_t length = k.bytes;
  Bytes sig(length);
  EVP_PKEY_sign(ctx, sig.data(), &length, kDigest.data(), kDigest.size());
  EVP_PKEY_CTX_free(ctx);
  return sig;
}

void RsaVerifyOurs(benchmark::State &state) {
  RsaPair &k = Rsa(static_cast<int>(state.range(0)));
  Bytes sig = OpensslRsaSign(k);
  for (auto _ : state) {
    int rc = ce_rsa_verify_signature(&k.pub, kCePaddingPkcs1, nullptr, kHashSha256, kDigest.data(),
                                     32, sig.data(), static_cast<int32_t>(sig.size()));
    if (rc != 0) state.SkipWithError("verification failed");
  }
}

void RsaVerifyOpenssl(benchmark::State &state) {
  RsaPair &k = Rsa(static_cast<int>(state.range(0)));
  Bytes sig = OpensslRsaSign(k);
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
  EVP_PKEY_verify_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, 1);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  for (auto _ : state) {
    if (EVP_PKEY_verify(ctx, sig.data(), sig.size(), kDigest.data(), 32) != 1)
      state.SkipWithError("verification failed");
  }
  EVP_PKEY_CTX_free(ctx);
}

void RsaSignOurs(benchmark::State &state) {
  RsaPair &k = Rsa(static_cast<int>(state.range(0)));
  Bytes sig(k.bytes);
  for (auto _ : state) {
    int32_t length = static_cast<int32_t>(sig.size());
    if (ce_rsa_sign(&k.crt, kCePaddingPkcs1, nullptr, kHashSha256, kDigest.data(), 32, sig.data(),
                    &length) != 0)
      state.SkipWithError("signing failed");
  }
}

void RsaSignOpenssl(benchmark::State &state) {
  RsaPair &k = Rsa(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(OpensslRsaSign(k));
}

// P-256 ------------------------------------------------------------------------

struct EcPair {
  EVP_PKEY *pkey = nullptr;
  ecc_affine_point pub;
  ecc_bigval priv;
};

EcPair &Ec() {
  static EcPair k;
  if (k.pkey) return k;
  k.pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  Bytes d = BnParam(k.pkey, OSSL_PKEY_PARAM_PRIV_KEY);
  ecc_bigval_from_bytes(&k.priv, d.data(), d.size());
  ecc_point_mul_base(&k.pub, &k.priv);
  return k;
}

void EcdsaSignOurs(benchmark::State &state) {
  EcPair &k = Ec();
  ecc_bigval z, sig[2];
  ecc_hash_to_bigval(&z, kDigest.data(), 32);
  for (auto _ : state)
    if (ecc_ecdsa_sign(&z, &k.priv, sig) != 0) state.SkipWithError("signing failed");
}

void EcdsaSignOpenssl(benchmark::State &state) {
  EcPair &k = Ec();
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
  EVP_PKEY_sign_init(ctx);
  Bytes sig(80);
  for (auto _ : state) {
    size_t length = sig.size();
    EVP_PKEY_sign(ctx, sig.data(), &length, kDigest.data(), 32);
  }
  EVP_PKEY_CTX_free(ctx);
}

void EcdsaVerifyOurs(benchmark::State &state) {
  EcPair &k = Ec();
  ecc_bigval z, sig[2];
  ecc_hash_to_bigval(&z, kDigest.data(), 32);
  ecc_ecdsa_sign(&z, &k.priv, sig);
  for (auto _ : state)
    if (ecc_ecdsa_verify(&z, &k.pub, sig) != 1) state.SkipWithError("verification failed");
}

void EcdsaVerifyOpenssl(benchmark::State &state) {
  EcPair &k = Ec();
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
  EVP_PKEY_sign_init(ctx);
  Bytes sig(80);
  size_t length = sig.size();
  EVP_PKEY_sign(ctx, sig.data(), &length, kDigest.data(), 32);
  EVP_PKEY_CTX_free(ctx);
  ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
  EVP_PKEY_verify_init(ctx);
  for (auto _ : state)
    if (EVP_PKEY_verify(ctx, sig.data(), length, kDigest.data(), 32) != 1)
      state.SkipWithError("verification failed");
  EVP_PKEY_CTX_free(ctx);
}

void EcdhOurs(benchmark::State &state) {
  EcPair &k = Ec();
  ecc_affine_point peer;
  ecc_bigval peer_priv, x;
  ecc_keypair_generate(&peer, &peer_priv);
  for (auto _ : state)
    if (ecc_ecdh_shared_x(&x, &k.priv, &peer) != 1) state.SkipWithError("ECDH failed");
}

void EcdhOpenssl(benchmark::State &state) {
  EcPair &k = Ec();
  EVP_PKEY *peer = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
  EVP_PKEY_derive_init(ctx);
  EVP_PKEY_derive_set_peer(ctx, peer);
  uint8_t secret[32];
  for (auto _ : state) {
    size_t length = sizeof(secret);
    EVP_PKEY_derive(ctx, secret, &length);
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(peer);
}

// Hashes -----------------------------------------------------------------------

const size_t kHashBytes = 1 << 20;

void Sha256Ours(benchmark::State &state) {
  Bytes data(kHashBytes, 0xa5);
  uint8_t digest[32], buffer[64];
  for (auto _ : state) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, buffer, 0, data.data(), data.size());
    sha256_final(&ctx, buffer, 0, digest);
  }
  state.SetBytesProcessed(state.iterations() * kHashBytes);
}

void Sha512Ours(benchmark::State &state) {
  Bytes data(kHashBytes, 0xa5);
  uint8_t digest[64];
  for (auto _ : state) {
    sha512_ctx ctx;
    sha512_init(&ctx);
    sha512_update(&ctx, data.data(), data.size());
    sha512_final(digest, &ctx);
  }
  state.SetBytesProcessed(state.iterations() * kHashBytes);
}

void ShaOpenssl(benchmark::State &state, const EVP_MD *md) {
  Bytes data(kHashBytes, 0xa5);
  uint8_t digest[64];
  unsigned int length;
  for (auto _ : state) EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
  state.SetBytesProcessed(state.iterations() * kHashBytes);
}
void Sha256Openssl(benchmark::State &state) { ShaOpenssl(state, EVP_sha256()); }
void Sha512Openssl(benchmark::State &state) { ShaOpenssl(state, EVP_sha512()); }

BENCHMARK(RsaVerifyOurs)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(RsaVerifyOpenssl)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(RsaSignOurs)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(RsaSignOpenssl)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(EcdsaSignOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(EcdsaSignOpenssl)->Unit(benchmark::kMicrosecond);
BENCHMARK(EcdsaVerifyOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(EcdsaVerifyOpenssl)->Unit(benchmark::kMicrosecond);
BENCHMARK(EcdhOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(EcdhOpenssl)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sha256Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sha256Openssl)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sha512Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sha512Openssl)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration and prints the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs)
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    printf("\nours / OpenSSL (time per operation; above 1 means slower):\n");
    for (const auto &[name, ours] : times_) {
      size_t at = name.find("Ours");
      if (at == std::string::npos) continue;
      std::string other = name.substr(0, at) + "Openssl" + name.substr(at + 4);
      auto it = times_.find(other);
      if (it != times_.end() && it->second > 0)
        printf("  %-24s %8.2f\n", name.substr(0, at).append(name.substr(at + 4)).c_str(),
               ours / it->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
  // The numbers live on the kernel heap, in the simulated chip's memory.
  soc::Reset();
  soc::MapDefaultArenas();
  tzbsp_diag_init(tzbsp_layout::kDiagArea);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
