/*
 * Makes keys, authorities, certificates, digests and signatures by running the openssl command
 * line and reading back the files it writes. Everything lands in one temporary directory shared by
 * the whole process. MakeCert ties the parts together: it takes the authority and its `openssl ca`
 * database, writes a request signed by a cached key, has the authority issue it and converts the
 * result to DER. Keys, authorities and databases are made on first use and kept in static maps,
 * while certificates and messages get new files on each call.
 */
#include "secure/security/secx509_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace secx509_test {

namespace {

using crypto_test::FromHex;
using crypto_test::Openssl;
using crypto_test::ReadFile;
using crypto_test::Run;
using crypto_test::ToHex;
using crypto_test::WriteFile;

crypto_test::TempDir& Dir() {
  static crypto_test::TempDir dir;  // removed at exit
  return dir;
}

std::string Fresh(const std::string& stem) { return Dir().Fresh(stem); }

// Standard error is merged into the result so that a failure shows openssl's own message. A
// non-zero status marks the test as failed but does not stop it, so callers go on with whatever
// text came back.
std::string MustRun(const std::string& cmd) {
  int status = 0;
  std::string out = Run(cmd + " 2>&1", &status);
  EXPECT_EQ(status, 0) << cmd << "\n" << out;
  return out;
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

// The `openssl ca` set-up of one authority: its database, serial file and
// a policy that takes any subject, copying the request's extensions.
std::string CaConfig(const std::string& name) {
  const std::string dir = Dir().Path("ca_" + name);
  MustRun("mkdir -p " + dir);
  // `openssl ca` needs its database to exist beforehand; an empty file is a database with no
  // certificates yet. The serial file is in hex, so the first certificate gets serial 0x1000 and
  // the tool then stores the next one.
  WriteText(dir + "/index.txt", "");
  WriteText(dir + "/serial", "1000\n");
  const std::string config = dir + "/ca.cnf";
  // unique_subject = no matters because recipes share a default subject: without it the second
  // certificate for that subject would be refused.
  WriteText(config, "[ca]\ndefault_ca = test_ca\n[test_ca]\ndatabase = " + dir +
                        "/index.txt\nnew_certs_dir = " + dir + "\nserial = " + dir +
                        "/serial\ndefault_md = sha256\npolicy = any\ncopy_extensions = copy\n"
                        "unique_subject = no\nemail_in_dn = no\n[any]\ncommonName = optional\n"
                        "organizationName = optional\n");
  return config;
}

}  // namespace

const std::string& KeyFile(const std::string& kind) {
  static std::map<std::string, std::string> keys;
  // References into a std::map stay valid as other kinds are added, so the returned path can be
  // held for the whole run.
  std::string& path = keys[kind];
  if (path.empty()) {
    path = Dir().Path("key_" + kind + ".pem");
    if (kind == "ec") {
      MustRun(Openssl() + " genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + path);
    } else {
      // "rsa4096" gives "4096". Any kind other than "ec" is taken as three letters followed by a
      // bit count.
      const std::string bits = kind.substr(3);
      MustRun(Openssl() + " genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + bits + " -out " +
              path);
    }
  }
  return path;
}

const Authority& TestAuthority(const std::string& name, const std::string& key_kind) {
  static std::map<std::string, Authority> authorities;
  Authority& a = authorities[name];
  // The lookup is by name alone, so key_kind takes effect at the first call for a name and is not
  // looked at afterwards.
  if (a.pem.empty()) {
    // A key of its own per authority, so that two authorities never verify
    // each other's certificates.
    a.key = Dir().Path("authority_" + name + ".key");
    MustRun(Openssl() + " genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + key_kind.substr(3) +
            " -out " + a.key);
    a.pem = Dir().Path("authority_" + name + ".pem");
    MustRun(Openssl() + " req -new -x509 -key " + a.key + " -subj '/CN=Test authority " + name +
            "' -days 36500 -sha256 -out " + a.pem);
    const std::string der = a.pem + ".der";
    MustRun(Openssl() + " x509 -in " + a.pem + " -outform DER -out " + der);
    a.der = ReadFile(der);
    std::string modulus = MustRun(Openssl() + " rsa -in " + a.key + " -noout -modulus");
    // The tool prints "Modulus=" and hex digits; the part after the sign is kept and the line end
    // cut, leaving digits only for FromHex.
    modulus = modulus.substr(modulus.find('=') + 1);
    while (!modulus.empty() && (modulus.back() == '\n' || modulus.back() == '\r'))
      modulus.pop_back();
    a.modulus = FromHex(modulus);
    a.exponent = {0x01, 0x00, 0x01};
  }
  return a;
}

Bytes MakeCert(const CertRecipe& r, std::string* path) {
  static std::map<std::string, std::string> configs;
  std::string& config = configs[r.issuer];
  if (config.empty()) config = CaConfig(r.issuer);
  const Authority& ca = TestAuthority(r.issuer);

  const std::string stem = Fresh("cert");
  const std::string req_config = stem + ".req.cnf";
  // The dn section is left empty because -subj supplies the name. Text in req_config follows
  // directly in that section until it opens one of its own.
  WriteText(req_config, "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\n" + r.req_config);
  std::string req = Openssl() + " req -new -config " + req_config + " -key " + KeyFile(r.key_kind) +
                    " -subj '" + r.subject + "' -out " + stem + ".csr";
  // Each value stands between single quotes in the shell command, so it must not hold a single
  // quote itself.
  for (const std::string& ext : r.addext) req += " -addext '" + ext + "'";
  MustRun(req);
  MustRun(Openssl() + " ca -batch -notext -config " + config + " -cert " + ca.pem + " -keyfile " +
          ca.key + " -in " + stem + ".csr -md " + r.digest + " -startdate " + r.start +
          " -enddate " + r.end + " -out " + stem + ".pem");
  MustRun(Openssl() + " x509 -in " + stem + ".pem -outform DER -out " + stem + ".der");
  if (path != nullptr) *path = stem + ".der";
  return ReadFile(stem + ".der");
}

std::string PrivateExt(int which, const Bytes& value) {
  return "1.3.6.1.4.1." + std::to_string(QUORVEL_ENTERPRISE_ARC) + ".11.1." +
         std::to_string(which) + "=DER:" + ToHex(value);
}

// The range count takes 2 bytes for width 2 and 4 bytes for the wider forms; the single values
// have no count and run to the end. Width 2 with range 1 to 3 and value 7 gives 00 01 00 01 00 03
// 00 07.
Bytes IdList(uint32_t width, const std::vector<std::pair<uint64_t, uint64_t>>& ranges,
             const std::vector<uint64_t>& values) {
  Bytes out;
  const auto put = [&out](uint64_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * (n - 1 - i))));
  };
  put(ranges.size(), width == 2 ? 2 : 4);
  for (const auto& r : ranges) {
    put(r.first, width);
    put(r.second, width);
  }
  for (uint64_t v : values) put(v, width);
  return out;
}

uint32_t UnixSeconds(const std::string& date) {
  return static_cast<uint32_t>(std::stoul(MustRun("date -u -d '" + date + "' +%s")));
}

// 315964800 is 3657 days of 86400 seconds, from 1970-01-01 to 1980-01-06. An earlier date would
// wrap.
uint32_t DeviceSeconds(const std::string& date) { return UnixSeconds(date) - 315964800u; }

// The offset is that of the TBS's own tag: 4 when the outer SEQUENCE has a four-byte header.
Bytes TbsOf(const std::string& der_path, uint32_t tbs_offset) {
  const std::string out = Fresh("tbs");
  MustRun(Openssl() + " asn1parse -inform DER -in " + der_path + " -strparse " +
          std::to_string(tbs_offset) + " -noout -out " + out);
  return ReadFile(out);
}

Bytes Sha256(const Bytes& data) {
  const std::string in = Fresh("dgst_in"), out = in + ".out";
  WriteFile(in, data);
  MustRun(Openssl() + " dgst -sha256 -binary -out " + out + " " + in);
  return ReadFile(out);
}

// Pass the message itself, not its digest: `dgst -sign` hashes its input before signing. The key
// kind must be an RSA one for the PSS options to apply.
Bytes SignPss(const std::string& key_kind, const Bytes& data) {
  const std::string in = Fresh("msg"), out = in + ".sig";
  WriteFile(in, data);
  MustRun(Openssl() + " dgst -sha256 -sign " + KeyFile(key_kind) +
          " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -out " + out + " " + in);
  return ReadFile(out);
}

}  // namespace secx509_test
