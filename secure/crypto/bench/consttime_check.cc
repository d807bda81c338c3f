// Timing check of the paths that handle secrets: each operation runs on two
// classes of secret inputs that differ in Hamming weight (few bits set, most
// bits set), the samples drawn in random order and timed in thread CPU time.
// Welch's t statistic over the two samples (each trimmed of its slowest
// tenth, which holds the interruptions) says whether the time depends on the
// class: |t| below 10 is noise, above it a dependence. The public-exponent
// window is a control that skips products for zero digits by design and
// must show up. Exit status 1 when a secret path shows a dependence.
//
//   secure_crypto_consttime [samples per class, default 200]
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/soc/soc.h"
#include "secure/crypto/ce_bignum.h"
#include "secure/crypto/ce_rsa.h"
#include "secure/crypto/ecc_p256.h"
#include "secure/kernel/log.h"
#include "secure/kernel/target_layout.h"

namespace {

using Words = std::vector<uint32_t>;
using Bytes = std::vector<uint8_t>;

std::mt19937_64 g_rng(27);

double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

// n words with every bit clear (light) or set (heavy), then about one bit in
// 32 flipped at random positions.
Words WithWeight(size_t n, bool heavy) {
  Words w(n, heavy ? 0xffffffffu : 0);
  const size_t flips = std::max<size_t>(1, n);  // one bit in 32
  for (size_t i = 0; i < flips; ++i) {
    size_t bit = g_rng() % (32 * n);
    w[bit / 32] ^= 1u << (bit % 32);
  }
  return w;
}

struct Sample {
  double mean = 0, var = 0, median = 0;
  size_t n = 0;
};

Sample Summarise(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  t.resize(t.size() - t.size() / 10);
  Sample s;
  s.n = t.size();
  s.median = t[t.size() / 2];
  for (double x : t) s.mean += x;
  s.mean /= s.n;
  for (double x : t) s.var += (x - s.mean) * (x - s.mean);
  s.var /= s.n - 1;
  return s;
}

// op(heavy) runs the operation once on a fresh input of the class.
struct Check {
  std::string name;
  bool secret;  // false: the control, expected to depend on the weight
  std::function<void(bool heavy)> op;
};

bool Run(const Check &c, int samples) {
  std::vector<double> times[2];
  std::vector<int> order(2 * samples);
  for (int i = 0; i < 2 * samples; ++i) order[i] = i % 2;
  std::shuffle(order.begin(), order.end(), g_rng);
  for (int i = 0; i < 4; ++i) c.op(i % 2);  // warm the caches and the heap
  for (int heavy : order) {
    double start = ThreadSeconds();
    c.op(heavy != 0);
    times[heavy].push_back(ThreadSeconds() - start);
  }
  Sample light = Summarise(times[0]), heavy = Summarise(times[1]);
  double t = (heavy.mean - light.mean) / std::sqrt(heavy.var / heavy.n + light.var / light.n);
  bool dependent = std::fabs(t) > 10;
  printf(
      "  %-44s %10.1f %10.1f %+7.2f%% %8.2f  %s\n", c.name.c_str(), 1e6 * light.median,
      1e6 * heavy.median, 100 * (heavy.median / light.median - 1), t,
      c.secret ? (dependent ? "DEPENDS" : "ok") : (dependent ? "ok (control)" : "CONTROL UNSEEN"));
  return c.secret ? !dependent : dependent;
}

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

// A P-256 scalar of the class, below n.
ecc_bigval Scalar(bool heavy) {
  Words w = WithWeight(8, heavy);
  w[7] &= 0x7fffffff;  // below n
  w[0] |= 1;           // not zero
  ecc_bigval k = ecc_const_zero;
  for (int i = 0; i < 8; ++i) k.w[i] = w[i];
  return k;
}

}  // namespace

int main(int argc, char **argv) {
  soc::Reset();
  soc::MapDefaultArenas();
  tzbsp_diag_init(tzbsp_layout::kDiagArea);
  const int samples = argc > 1 ? std::atoi(argv[1]) : 200;

  // A 2048-bit key: its primes serve as moduli of the CRT exponentiation.
  EVP_PKEY *pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
  ce_rsa_key key{};
  key.type = kCeRsaPrivateCrt;
  key.n = Number(BnParam(pkey, OSSL_PKEY_PARAM_RSA_N));
  key.e = Number(BnParam(pkey, OSSL_PKEY_PARAM_RSA_E));
  key.p = Number(BnParam(pkey, OSSL_PKEY_PARAM_RSA_FACTOR1));
  key.q = Number(BnParam(pkey, OSSL_PKEY_PARAM_RSA_FACTOR2));
  key.dP = Number(BnParam(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT1));
  key.dQ = Number(BnParam(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT2));
  key.qInv = Number(BnParam(pkey, OSSL_PKEY_PARAM_RSA_COEFFICIENT1));
  const uint32_t kp = static_cast<uint32_t>(key.p->used);
  const Words p(key.p->words, key.p->words + kp);
  const uint32_t kn = static_cast<uint32_t>(key.n->used);
  const Words n(key.n->words, key.n->words + kn);
  Words out(kn + 3);

  std::vector<Check> checks = {
      {"RSA-2048 private CRT op, input weight", true,
       [&](bool heavy) {
         Words in = WithWeight(kn, heavy);
         in[kn - 1] &= 0x3fffffff;  // below n
         Bytes bytes(4 * kn);
         for (uint32_t i = 0; i < kn; ++i)
           for (int b = 0; b < 4; ++b) bytes[4 * (kn - 1 - i) + 3 - b] = in[i] >> (8 * b);
         uint8_t result[256];
         int32_t length = sizeof(result);
         ce_rsa_primitive(&key, bytes.data(), bytes.size(), result, &length, 1);
       }},
      {"CRT exponentiation mod p, exponent weight", true,
       [&](bool heavy) {
         Words d = WithWeight(kp + 2, heavy), base = WithWeight(kp, false);
         base[kp - 1] &= 0x3fffffff;
         ce_mont_exp_fixed_window(out.data(), base.data(), d.data(), p.data(), kp, kp + 2);
       }},
      {"blinded ladder (k + 3 words), exponent weight", true,
       [&](bool heavy) {
         Words d = WithWeight(kn, heavy), m = WithWeight(kn + 3, true), base(kn + 3, 0);
         m[0] |= 1;
         base[0] = 7;
         ce_mont_exp_ladder(out.data(), base.data(), d.data(), m.data(), kn + 3, kn);
       }},
      {"P-256 base-point multiplication, scalar weight", true,
       [&](bool heavy) {
         ecc_bigval k = Scalar(heavy);
         ecc_affine_point r;
         ecc_point_mul_base(&r, &k);
       }},
      {"P-256 ECDH, private scalar weight", true,
       [&](bool heavy) {
         static ecc_affine_point peer;
         static bool made = false;
         if (!made) {
           ecc_bigval d;
           ecc_keypair_generate(&peer, &d);
           made = true;
         }
         ecc_bigval k = Scalar(heavy), x;
         ecc_ecdh_shared_x(&x, &k, &peer);
       }},
      {"P-256 ECDSA sign, private key weight", true,
       [&](bool heavy) {
         ecc_bigval d = Scalar(heavy), z = Scalar(false), sig[2];
         ecc_ecdsa_sign(&z, &d, sig);
       }},
      {"P-256 inversion mod n, value weight", true,
       [&](bool heavy) {
         ecc_bigval a = Scalar(heavy), inv;
         ecc_mod_inv_consttime(&inv, &a, &ecc_const_n);
       }},
      {"control: public-exponent window, weight", false,
       [&](bool heavy) {
         Words e = WithWeight(kp, heavy), base = WithWeight(kp, false), w(kp);
         base[kp - 1] &= 0x3fffffff;
         ce_mont_exp_window(out.data(), base.data(), e.data(), p.data(), kp, kp, w.data(), w.data(),
                            w.data(), w.data());
       }},
  };

  printf("%d samples per class; medians in microseconds of thread CPU time\n", samples);
  printf("  %-44s %10s %10s %8s %8s\n", "operation", "light", "heavy", "diff", "t");
  bool ok = true;
  for (const Check &c : checks) ok &= Run(c, c.name.rfind("RSA", 0) == 0 ? samples / 4 : samples);
  ce_rsa_release_public_scratch();
  EVP_PKEY_free(pkey);
  printf(ok ? "no dependence beyond noise\n" : "DEPENDENCE FOUND\n");
  return ok ? 0 : 1;
}
