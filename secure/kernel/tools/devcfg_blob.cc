// Builds device-configuration blobs from a text description.
//
//   devcfg_blob --source SYMBOL DESCRIPTION OUT.cc   C++ data for the image
//   devcfg_blob --binary BASE DESCRIPTION OUT.bin    a blob placed at BASE
//
// Description lines (a line starting with '#' is a comment):
//   device "NAME" | device 0xID          starts a named or numeric device
//   u32 PROP VALUE                       PROP is a name, a "quoted name" or
//                                        #ID (numeric id)
//   string PROP "TEXT"
//   struct PROP SIZE [ITEM...]           contents zero-filled to SIZE
//   words PROP [WORD...]                 word sequence
//   bytes PROP [BYTE...]                 byte sequence
//   inline PROP [BYTE...]                bytes stored in the record
//   record TYPE PROP WORD                a record of another type (for tests)
//   data LABEL SIZE [ITEM...]            a record that structures point to
//   writable LABEL SIZE [ITEM...]        the same, in memory the kernel writes
//
// An ITEM of a structure or record is a byte (a number), a little-endian
// word of a given width (u16:N, u32:N, u64:N), or &LABEL, the 64-bit address
// of a record (at a multiple of 8 within its structure). Records are not
// properties: a line naming one may stand anywhere.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The bytes of a structure or record, and where record addresses go.
struct Contents {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, std::string>> refs;  // offset, label
};

struct Record {
  std::string label;
  bool writable = false;
  Contents contents;
};

struct Property {
  std::string kind;
  std::string name;  // empty for a numeric property
  uint32_t id = 0;
  uint32_t type = 0;
  std::vector<uint64_t> values;
  std::string text;
  uint32_t size = 0;
  Contents contents;
};

struct Device {
  bool named = false;
  std::string name;
  uint32_t id = 0;
  std::vector<Property> props;
  uint32_t offset = 0;
};

[[noreturn]] void Fail(int line, const std::string& what) {
  std::fprintf(stderr, "devcfg_blob: line %d: %s\n", line, what.c_str());
  std::exit(1);
}

uint32_t Djb2(const std::string& s) {
  uint32_t h = 5381;
  for (unsigned char c : s) h = h * 33 + c;
  return h;
}

// Reads a double-quoted token starting at `in`.
std::string Quoted(std::istringstream& in, int line) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  if (rest.size() < 2 || rest.front() != '"') Fail(line, "expected a quoted text");
  size_t end = rest.find('"', 1);
  if (end == std::string::npos) Fail(line, "unterminated text");
  return rest.substr(1, end - 1);
}

// The items of a structure or record, zero-filled to size.
Contents ParseContents(std::istringstream& in, uint32_t size, int line) {
  Contents c;
  std::string v;
  while (in >> v) {
    if (v[0] == '&') {
      if (c.bytes.size() % 8 != 0) Fail(line, "a record address must lie at a multiple of 8");
      if (v.size() < 2) Fail(line, "missing record label");
      c.refs.push_back({c.bytes.size(), v.substr(1)});
      c.bytes.resize(c.bytes.size() + 8, 0);
      continue;
    }
    size_t width = 1;
    size_t colon = v.find(':');
    if (colon != std::string::npos) {
      const std::string w = v.substr(0, colon);
      width = w == "u16" ? 2 : w == "u32" ? 4 : w == "u64" ? 8 : 0;
      if (width == 0) Fail(line, "unknown item width " + w);
      v = v.substr(colon + 1);
    }
    const uint64_t value = std::stoull(v, nullptr, 0);
    if (width < 8 && value >> (8 * width) != 0)
      Fail(line, "item " + v + " too large for its width");
    for (size_t i = 0; i < width; ++i) c.bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  if (c.bytes.size() > size) Fail(line, "contents exceed the size");
  c.bytes.resize(size, 0);
  return c;
}

struct Description {
  std::vector<Device> devices;
  std::vector<Record> records;
};

Description Parse(const std::string& path) {
  std::ifstream f(path);
  if (!f) Fail(0, "cannot read " + path);
  Description desc;
  std::vector<Device>& devices = desc.devices;
  std::map<std::string, int> labels;
  std::string text;
  int line = 0;
  while (std::getline(f, text)) {
    ++line;
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    std::istringstream in(text);
    std::string word;
    if (!(in >> word)) continue;
    if (word == "device") {
      Device d;
      in >> std::ws;
      if (in.peek() == '"') {
        d.named = true;
        d.name = Quoted(in, line);
      } else {
        std::string id;
        in >> id;
        d.id = static_cast<uint32_t>(std::stoul(id, nullptr, 0));
      }
      devices.push_back(d);
      continue;
    }
    if (word == "data" || word == "writable") {
      Record r;
      r.writable = word == "writable";
      std::string size;
      if (!(in >> r.label >> size)) Fail(line, "expected a label and a size");
      for (char ch : r.label) {
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_') Fail(line, "bad label");
      }
      if (!labels.emplace(r.label, line).second) Fail(line, "label " + r.label + " used twice");
      r.contents = ParseContents(in, static_cast<uint32_t>(std::stoul(size, nullptr, 0)), line);
      desc.records.push_back(r);
      continue;
    }
    if (devices.empty()) Fail(line, "property before the first device");
    Property p;
    p.kind = word;
    if (word == "record") {
      std::string type;
      in >> type;
      p.type = static_cast<uint32_t>(std::stoul(type, nullptr, 0));
    }
    std::string key;
    if (!(in >> key)) Fail(line, "missing property name");
    // A quoted name may hold spaces.
    if (key[0] == '"') {
      while (key.size() < 2 || key.back() != '"') {
        std::string more;
        if (!(in >> more)) Fail(line, "unterminated property name");
        key += " " + more;
      }
      p.name = key.substr(1, key.size() - 2);
    } else if (key[0] == '#') {
      p.id = static_cast<uint32_t>(std::stoul(key.substr(1), nullptr, 0));
      if (p.id >= (1u << 23)) Fail(line, "numeric property id too large");
    } else {
      p.name = key;
    }
    if (word == "string") {
      p.text = Quoted(in, line);
    } else if (word == "struct") {
      std::string size;
      if (!(in >> size)) Fail(line, "missing structure size");
      p.size = static_cast<uint32_t>(std::stoul(size, nullptr, 0));
      p.contents = ParseContents(in, p.size, line);
    } else {
      std::string v;
      while (in >> v) p.values.push_back(std::stoull(v, nullptr, 0));
    }
    if (word == "u32" || word == "record") {
      if (p.values.size() != 1) Fail(line, "expected one value");
    } else if (word == "inline" || word == "bytes") {
      if (p.values.size() > 255) Fail(line, "at most 255 bytes");
    } else if (word != "words" && word != "string" && word != "struct") {
      Fail(line, "unknown property kind " + word);
    }
    devices.back().props.push_back(p);
  }
  // Every address names a record; records are laid out before the ones that
  // point to them (the generated source defines each before its first use).
  auto check = [&](const Contents& c) {
    for (const auto& ref : c.refs) {
      if (labels.count(ref.second) == 0) Fail(0, "no record labelled " + ref.second);
    }
  };
  for (const Device& d : devices) {
    for (const Property& p : d.props) check(p.contents);
  }
  for (const Record& r : desc.records) check(r.contents);
  std::vector<Record> ordered;
  std::map<std::string, int> state;  // 1 being placed, 2 placed
  std::function<void(const Record&)> place = [&](const Record& r) {
    int& st = state[r.label];
    if (st == 2) return;
    if (st == 1) Fail(labels[r.label], "records point to each other in a cycle");
    st = 1;
    for (const auto& ref : r.contents.refs) {
      for (const Record& other : desc.records) {
        if (other.label == ref.second) place(other);
      }
    }
    st = 2;
    ordered.push_back(r);
  };
  for (const Record& r : desc.records) place(r);
  desc.records = ordered;
  return desc;
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Align(std::vector<uint8_t>& b, size_t a) {
  while (b.size() % a) b.push_back(0);
}

struct Blob {
  std::vector<uint8_t> props;
  std::vector<Contents> structs;
  std::vector<Record> records;
  std::vector<Device> named;
  std::vector<std::vector<uint32_t>> collisions;  // per named device
};

Blob Build(Description desc) {
  std::vector<Device>& devices = desc.devices;
  Blob blob;
  blob.records = desc.records;
  std::map<std::string, uint32_t> names;
  std::string name_sec, string_sec;
  std::vector<uint8_t> byte_sec, word_sec;
  std::vector<uint8_t> lists;  // property lists, offsets from the list start

  auto name_off = [&](const std::string& n) {
    auto it = names.find(n);
    if (it != names.end()) return it->second;
    uint32_t off = static_cast<uint32_t>(name_sec.size());
    name_sec += n;
    name_sec.push_back('\0');
    names[n] = off;
    return off;
  };

  // Record words that refer to a section are fixed up once the sections'
  // places are known; the record keeps its offset within the section here.
  std::vector<size_t> list_starts;
  for (Device& d : devices) {
    list_starts.push_back(lists.size());
    for (const Property& p : d.props) {
      uint32_t type = 0;
      if (p.kind == "u32") type = 0x02;
      if (p.kind == "inline") type = 0x08;
      if (p.kind == "string") type = 0x11;
      if (p.kind == "struct") type = 0x12;
      if (p.kind == "words") type = 0x14;
      if (p.kind == "bytes") type = 0x18;
      if (p.kind == "record") type = p.type;
      uint32_t key = type << 24;
      key |= p.name.empty() ? p.id : ((1u << 23) | name_off(p.name));
      Put32(lists, key);
      if (p.kind == "inline") {
        size_t at = lists.size();
        lists.push_back(static_cast<uint8_t>(p.values.size()));
        for (uint64_t v : p.values) lists.push_back(static_cast<uint8_t>(v));
        lists.push_back(0);
        size_t body = (p.values.size() + 2 + 3) & ~size_t{3};
        while (lists.size() < at + body) lists.push_back(0);
      } else if (p.kind == "string") {
        Put32(lists, static_cast<uint32_t>(string_sec.size()));
        string_sec += p.text;
        string_sec.push_back('\0');
      } else if (p.kind == "struct") {
        Put32(lists, static_cast<uint32_t>(blob.structs.size()));
        blob.structs.push_back(p.contents);
      } else if (p.kind == "words") {
        Put32(lists, static_cast<uint32_t>(word_sec.size()));
        Put32(word_sec, static_cast<uint32_t>(p.values.size()));
        for (uint64_t v : p.values) Put32(word_sec, static_cast<uint32_t>(v));
      } else if (p.kind == "bytes") {
        Put32(lists, static_cast<uint32_t>(byte_sec.size()));
        byte_sec.push_back(static_cast<uint8_t>(p.values.size()));
        for (uint64_t v : p.values) byte_sec.push_back(static_cast<uint8_t>(v));
      } else {
        Put32(lists, static_cast<uint32_t>(p.values[0]));
      }
    }
    Put32(lists, 0xff00ff00);
    Put32(lists, 0);
  }

  uint32_t numeric = 0;
  for (const Device& d : devices) numeric += d.named ? 0 : 1;
  std::vector<uint8_t>& out = blob.props;
  Put32(out, 0);  // total, set below
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  Put32(out, numeric);
  size_t lists_at = 24 + 8 * size_t{numeric};
  for (size_t i = 0; i < devices.size(); ++i) {
    devices[i].offset = static_cast<uint32_t>(lists_at + list_starts[i]);
    if (!devices[i].named) {
      Put32(out, devices[i].id);
      Put32(out, devices[i].offset);
    }
  }
  out.insert(out.end(), lists.begin(), lists.end());
  Align(out, 4);
  Set32(out, 4, static_cast<uint32_t>(out.size()));
  out.insert(out.end(), name_sec.begin(), name_sec.end());
  Align(out, 4);
  Set32(out, 8, static_cast<uint32_t>(out.size()));
  out.insert(out.end(), string_sec.begin(), string_sec.end());
  Align(out, 4);
  Set32(out, 12, static_cast<uint32_t>(out.size()));
  out.insert(out.end(), byte_sec.begin(), byte_sec.end());
  Align(out, 4);
  Set32(out, 16, static_cast<uint32_t>(out.size()));
  out.insert(out.end(), word_sec.begin(), word_sec.end());
  Align(out, 8);
  Set32(out, 0, static_cast<uint32_t>(out.size()));

  for (const Device& d : devices) {
    if (d.named) blob.named.push_back(d);
  }
  // The first device of each hash lists the others that share it.
  blob.collisions.resize(blob.named.size());
  std::map<uint32_t, size_t> first;
  for (size_t i = 0; i < blob.named.size(); ++i) {
    uint32_t h = Djb2(blob.named[i].name);
    auto it = first.find(h);
    if (it == first.end()) {
      first[h] = i;
    } else {
      blob.collisions[it->second].push_back(static_cast<uint32_t>(i));
    }
  }
  return blob;
}

void WriteBinary(const Blob& blob, uint64_t base, const std::string& path) {
  std::vector<uint8_t> b(32, 0);
  size_t named_at = b.size();
  b.resize(b.size() + 40 * blob.named.size(), 0);
  std::vector<size_t> list_at, name_at;
  for (const auto& c : blob.collisions) {
    list_at.push_back(b.size());
    for (uint32_t i : c) Put32(b, i);
  }
  for (const Device& d : blob.named) {
    name_at.push_back(b.size());
    b.insert(b.end(), d.name.begin(), d.name.end());
    b.push_back(0);
  }
  Align(b, 8);
  size_t table_at = b.size();
  b.resize(b.size() + 16 * blob.structs.size(), 0);
  std::vector<size_t> struct_at;
  for (const Contents& s : blob.structs) {
    struct_at.push_back(b.size());
    b.insert(b.end(), s.bytes.begin(), s.bytes.end());
    Align(b, 8);
  }
  std::map<std::string, size_t> record_at;
  for (const Record& r : blob.records) {
    record_at[r.label] = b.size();
    b.insert(b.end(), r.contents.bytes.begin(), r.contents.bytes.end());
    Align(b, 8);
  }
  auto relocate = [&](const Contents& c, size_t at) {
    for (const auto& ref : c.refs) {
      std::vector<uint8_t> a;
      Put64(a, base + record_at[ref.second]);
      std::copy(a.begin(), a.end(), b.begin() + at + ref.first);
    }
  };
  for (size_t i = 0; i < blob.structs.size(); ++i) relocate(blob.structs[i], struct_at[i]);
  for (const Record& r : blob.records) relocate(r.contents, record_at[r.label]);
  size_t props_at = b.size();
  b.insert(b.end(), blob.props.begin(), blob.props.end());

  std::vector<uint8_t> h;
  Put64(h, base + props_at);
  Put64(h, base + table_at);
  Put64(h, blob.named.size());
  Put64(h, base + named_at);
  std::copy(h.begin(), h.end(), b.begin());
  for (size_t i = 0; i < blob.named.size(); ++i) {
    std::vector<uint8_t> e;
    Put64(e, base + name_at[i]);
    Put32(e, Djb2(blob.named[i].name));
    Put32(e, blob.named[i].offset);
    Put64(e, 0);
    Put32(e, static_cast<uint32_t>(blob.collisions[i].size()));
    Put32(e, 0);
    Put64(e, blob.collisions[i].empty() ? 0 : base + list_at[i]);
    std::copy(e.begin(), e.end(), b.begin() + named_at + 40 * i);
  }
  for (size_t i = 0; i < blob.structs.size(); ++i) {
    std::vector<uint8_t> e;
    Put64(e, blob.structs[i].bytes.size());
    Put64(e, base + struct_at[i]);
    std::copy(e.begin(), e.end(), b.begin() + table_at + 16 * i);
  }
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!f) Fail(0, "cannot write " + path);
}

std::string Bytes(const std::vector<uint8_t>& v) {
  std::string s;
  char buf[8];
  for (size_t i = 0; i < v.size(); ++i) {
    std::snprintf(buf, sizeof(buf), "0x%02x,", v[i]);
    s += (i % 12 == 0) ? "\n    " : " ";
    s += buf;
  }
  return s;
}

// The definition of a structure or record named symbol: a byte array, or,
// when it holds record addresses, an object of byte runs and pointers laid
// out at the same offsets.
std::string Definition(const Contents& c, bool constant, const std::string& symbol) {
  std::ostringstream o;
  const char* qualifier = constant ? "const " : "";
  if (c.refs.empty()) {
    std::vector<uint8_t> bytes = c.bytes;
    if (bytes.empty()) bytes.push_back(0);
    o << "alignas(8) " << qualifier << "uint8_t " << symbol << "[] = {" << Bytes(bytes) << "\n};\n";
    return o.str();
  }
  std::ostringstream fields, values;
  size_t at = 0;
  auto run = [&](size_t end) {
    if (end == at) return;
    std::vector<uint8_t> bytes(c.bytes.begin() + at, c.bytes.begin() + end);
    fields << "  uint8_t b" << at << "[" << bytes.size() << "];\n";
    values << "    {" << Bytes(bytes) << "\n    },\n";
  };
  for (const auto& ref : c.refs) {
    run(ref.first);
    fields << "  const void* p" << ref.first << ";\n";
    values << "    &kRecord_" << ref.second << ",\n";
    at = ref.first + 8;
  }
  run(c.bytes.size());
  o << "struct " << symbol << "_layout {\n"
    << fields.str() << "};\n"
    << "alignas(8) " << qualifier << symbol << "_layout " << symbol << " = {\n"
    << values.str() << "};\n";
  return o.str();
}

std::string Escaped(const std::string& t) {
  std::string s;
  for (char c : t) {
    if (c == '"' || c == '\\') s.push_back('\\');
    s.push_back(c);
  }
  return s;
}

void WriteSource(const Blob& blob, const std::string& symbol, const std::string& source,
                 const std::string& path) {
  std::ostringstream o;
  o << "// Generated by devcfg_blob from " << source << "; edit the description instead.\n"
    << "// clang-format off\n"
    << "#include \"secure/kernel/devcfg.h\"\n\nnamespace {\n\n";
  o << "alignas(8) const uint8_t kProps[] = {" << Bytes(blob.props) << "\n};\n";
  for (const Record& r : blob.records) {
    o << Definition(r.contents, !r.writable, "kRecord_" + r.label);
  }
  for (size_t i = 0; i < blob.structs.size(); ++i) {
    o << Definition(blob.structs[i], true, "kStruct" + std::to_string(i));
  }
  if (!blob.structs.empty()) {
    o << "const tzbsp_devcfg_struct kStructs[] = {\n";
    for (size_t i = 0; i < blob.structs.size(); ++i) {
      o << "    {" << blob.structs[i].bytes.size() << ", "
        << (blob.structs[i].refs.empty() ? "" : "&") << "kStruct" << i << "},\n";
    }
    o << "};\n";
  }
  for (size_t i = 0; i < blob.collisions.size(); ++i) {
    if (blob.collisions[i].empty()) continue;
    o << "const uint32_t kShared" << i << "[] = {";
    for (uint32_t k : blob.collisions[i]) o << k << ", ";
    o << "};\n";
  }
  if (!blob.named.empty()) {
    o << "const tzbsp_devcfg_named kNamed[] = {\n";
    for (size_t i = 0; i < blob.named.size(); ++i) {
      char hash[16];
      std::snprintf(hash, sizeof(hash), "0x%08x", Djb2(blob.named[i].name));
      o << "    {\"" << Escaped(blob.named[i].name) << "\", " << hash << ", "
        << blob.named[i].offset << ", nullptr, " << blob.collisions[i].size() << ", 0, "
        << (blob.collisions[i].empty() ? "nullptr" : "kShared" + std::to_string(i)) << "},\n";
    }
    o << "};\n";
  }
  o << "\n}  // namespace\n\nextern \"C\" const tzbsp_devcfg_header " << symbol << " = {kProps, "
    << (blob.structs.empty() ? "nullptr" : "kStructs") << ", " << blob.named.size() << ", "
    << (blob.named.empty() ? "nullptr" : "kNamed") << "};\n";
  std::ofstream f(path);
  f << o.str();
  if (!f) Fail(0, "cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::string(argv[1]) != "--source" && std::string(argv[1]) != "--binary")) {
    std::fprintf(stderr,
                 "usage: devcfg_blob --source SYMBOL DESCRIPTION OUT.cc\n"
                 "       devcfg_blob --binary BASE DESCRIPTION OUT.bin\n");
    return 2;
  }
  Blob blob = Build(Parse(argv[3]));
  std::string source = argv[3];
  size_t slash = source.find_last_of('/');
  if (slash != std::string::npos) source = source.substr(slash + 1);
  if (std::string(argv[1]) == "--source") {
    WriteSource(blob, argv[2], source, argv[4]);
  } else {
    WriteBinary(blob, std::stoull(argv[2], nullptr, 0), argv[4]);
  }
  return 0;
}
