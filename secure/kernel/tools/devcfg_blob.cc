// Builds device-configuration blobs from a text description.
//
//   devcfg_blob --source SYMBOL DESCRIPTION OUT.cc   C++ data for the image
//   devcfg_blob --binary BASE DESCRIPTION OUT.bin    a blob placed at BASE
//
// Description lines (a line starting with '#' is a comment; a line ending in
// '\' goes on in the next):
//   device "NAME" | device 0xID          starts a named or numeric device
//   u32 PROP VALUE                       PROP is a name, a "quoted name" or
//                                        #ID (numeric id)
//   string PROP "TEXT"
//   struct PROP SIZE [ITEM...]           contents zero-filled to SIZE
//   data LABEL [ITEM...]                 a structure no property names, for
//                                        other structures to point at
//   writable LABEL [ITEM...]             the same, in memory the kernel writes
//   words PROP [WORD...]                 word sequence
//   bytes PROP [BYTE...]                 byte sequence
//   inline PROP [BYTE...]                bytes stored in the record
//   record TYPE PROP WORD                a record of another type (for tests)
//
// Structure contents (ITEM) are bytes, u16:V, u32:V and u64:V for wider
// little-endian fields, &LABEL for the 64-bit address of a data structure and
// "TEXT" for the 64-bit address of a NUL-terminated copy of the text.
// Addresses sit at multiples of 8 within their structure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One item of a structure's contents.
struct Item {
  enum Kind { kValue, kRef, kText } kind = kValue;
  uint32_t width = 1;
  uint64_t value = 0;
  std::string text;  // the label or the text
};

struct Property {
  std::string kind;
  std::string name;  // empty for a numeric property
  uint32_t id = 0;
  uint32_t type = 0;
  std::vector<uint64_t> values;
  std::string text;
  uint32_t size = 0;
  std::vector<Item> items;  // structure contents
};

struct Data {
  std::string label;
  std::vector<Item> items;
  bool writable = false;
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

// Reads structure contents up to the end of the line.
std::vector<Item> Items(std::istringstream& in, int line) {
  std::vector<Item> items;
  while (in >> std::ws && !in.eof()) {
    Item it;
    if (in.peek() == '"') {
      in.get();
      it.kind = Item::kText;
      if (!std::getline(in, it.text, '"')) Fail(line, "unterminated text");
      it.width = 8;
      items.push_back(it);
      continue;
    }
    std::string v;
    in >> v;
    if (v[0] == '&') {
      it.kind = Item::kRef;
      it.text = v.substr(1);
      it.width = 8;
    } else {
      size_t colon = v.find(':');
      if (colon != std::string::npos) {
        const std::string w = v.substr(0, colon);
        it.width = w == "u16" ? 2 : w == "u32" ? 4 : w == "u64" ? 8 : 0;
        if (it.width == 0) Fail(line, "unknown field width " + w);
        v = v.substr(colon + 1);
      }
      it.value = std::stoull(v, nullptr, 0);
      if (it.width == 1 && it.value > 0xff) Fail(line, "byte value too large: " + v);
    }
    items.push_back(it);
  }
  return items;
}

uint32_t ItemsSize(const std::vector<Item>& items) {
  uint32_t n = 0;
  for (const Item& it : items) n += it.width;
  return n;
}

std::vector<Data> g_data;

std::vector<Device> Parse(const std::string& path) {
  std::ifstream f(path);
  if (!f) Fail(0, "cannot read " + path);
  std::vector<Device> devices;
  std::string text;
  int line = 0;
  while (std::getline(f, text)) {
    ++line;
    std::string more;
    while (!text.empty() && text.back() == '\\' && std::getline(f, more)) {
      ++line;
      text.back() = ' ';
      text += more;
    }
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
      Data d;
      d.writable = word == "writable";
      if (!(in >> d.label)) Fail(line, "missing data label");
      for (const Data& other : g_data)
        if (other.label == d.label) Fail(line, "data label used twice: " + d.label);
      d.items = Items(in, line);
      g_data.push_back(d);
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
    } else {
      if (word == "struct") {
        std::string size;
        if (!(in >> size)) Fail(line, "missing structure size");
        p.size = static_cast<uint32_t>(std::stoul(size, nullptr, 0));
        p.items = Items(in, line);
      } else {
        std::string v;
        while (in >> v) p.values.push_back(std::stoull(v, nullptr, 0));
      }
    }
    if (word == "u32" || word == "record") {
      if (p.values.size() != 1) Fail(line, "expected one value");
    } else if (word == "struct") {
      if (ItemsSize(p.items) > p.size) Fail(line, "structure contents exceed its size");
    } else if (word == "inline" || word == "bytes") {
      if (p.values.size() > 255) Fail(line, "at most 255 bytes");
    } else if (word != "words" && word != "string") {
      Fail(line, "unknown property kind " + word);
    }
    devices.back().props.push_back(p);
  }
  return devices;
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

// A structure's bytes and the places within it that hold the address of
// another structure (by index).
struct Struct {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint32_t, size_t>> refs;
  bool writable = false;
  size_t size() const { return bytes.size(); }
};

struct Blob {
  std::vector<uint8_t> props;
  std::vector<Struct> structs;
  std::vector<Device> named;
  std::vector<std::vector<uint32_t>> collisions;  // per named device
};

// Lays out structure contents; the targets of addresses are resolved once
// every structure has its index.
struct Pending {
  size_t index;
  uint32_t offset;
  std::string label;
};

void Fill(Blob& blob, size_t index, const std::vector<Item>& items, std::vector<Pending>& pending) {
  uint32_t at = 0;
  for (const Item& it : items) {
    if (it.kind == Item::kValue) {
      for (uint32_t i = 0; i < it.width; ++i)
        blob.structs[index].bytes[at + i] = static_cast<uint8_t>(it.value >> (8 * i));
    } else {
      if (at % 8 != 0) Fail(0, "an address must sit at a multiple of 8");
      if (it.kind == Item::kRef) {
        pending.push_back({index, at, it.text});
      } else {
        Struct text;
        text.bytes.assign(it.text.begin(), it.text.end());
        text.bytes.push_back(0);
        blob.structs.push_back(text);
        blob.structs[index].refs.push_back({at, blob.structs.size() - 1});
      }
    }
    at += it.width;
  }
}

Blob Build(std::vector<Device> devices) {
  Blob blob;
  std::vector<Pending> pending;
  std::vector<std::pair<size_t, const std::vector<Item>*>> fills;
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
        Struct s;
        s.bytes.assign(p.size, 0);
        blob.structs.push_back(s);
        fills.push_back({blob.structs.size() - 1, &p.items});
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
  std::map<std::string, size_t> labels;
  for (const Data& d : g_data) {
    Struct s;
    s.bytes.assign(ItemsSize(d.items), 0);
    s.writable = d.writable;
    blob.structs.push_back(s);
    labels[d.label] = blob.structs.size() - 1;
    fills.push_back({blob.structs.size() - 1, &d.items});
  }
  for (const auto& f : fills) Fill(blob, f.first, *f.second, pending);
  for (const Pending& p : pending) {
    auto it = labels.find(p.label);
    if (it == labels.end()) Fail(0, "no data labelled " + p.label);
    blob.structs[p.index].refs.push_back({p.offset, it->second});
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
  for (const auto& s : blob.structs) {
    struct_at.push_back(b.size());
    b.insert(b.end(), s.bytes.begin(), s.bytes.end());
    Align(b, 8);
  }
  for (size_t i = 0; i < blob.structs.size(); ++i) {
    for (const auto& r : blob.structs[i].refs) {
      std::vector<uint8_t> a;
      Put64(a, base + struct_at[r.second]);
      std::copy(a.begin(), a.end(), b.begin() + struct_at[i] + r.first);
    }
  }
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
    Put64(e, blob.structs[i].size());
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

// Structures are constant data of the image unless the kernel writes them.
const char* Qualifier(const Struct& s) { return s.writable ? "" : "const "; }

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
  // Structures that others point at are declared first; a structure that
  // holds addresses gets a type of byte runs and pointers.
  std::vector<bool> target(blob.structs.size(), false);
  for (const Struct& s : blob.structs)
    for (const auto& r : s.refs) target[r.second] = true;
  for (size_t i = 0; i < blob.structs.size(); ++i) {
    if (!blob.structs[i].refs.empty()) o << "struct Struct" << i << ";\n";
  }
  for (size_t i = 0; i < blob.structs.size(); ++i) {
    if (!target[i]) continue;
    if (blob.structs[i].refs.empty()) {
      o << "extern " << Qualifier(blob.structs[i]) << "uint8_t kStruct" << i << "[];\n";
    } else {
      o << "extern " << Qualifier(blob.structs[i]) << "Struct" << i << " kStruct" << i << ";\n";
    }
  }
  for (size_t i = 0; i < blob.structs.size(); ++i) {
    const Struct& st = blob.structs[i];
    if (st.refs.empty()) {
      std::vector<uint8_t> s = st.bytes;
      if (s.empty()) s.push_back(0);
      o << "alignas(8) " << Qualifier(st) << "uint8_t kStruct" << i << "[] = {" << Bytes(s)
        << "\n};\n";
      continue;
    }
    std::map<uint32_t, size_t> refs(st.refs.begin(), st.refs.end());
    std::vector<uint8_t> bytes = st.bytes;
    Align(bytes, 8);
    std::string type = "struct Struct" + std::to_string(i) + " {\n";
    std::string init;
    uint32_t at = 0;
    while (at < bytes.size()) {
      auto ref = refs.find(at);
      if (ref != refs.end()) {
        type += "  const void* p" + std::to_string(at) + ";\n";
        init += std::string(" ") + (blob.structs[ref->second].refs.empty() ? "" : "&") + "kStruct" +
                std::to_string(ref->second) + ",";
        at += 8;
        continue;
      }
      uint32_t end = at;
      while (end < bytes.size() && refs.count(end) == 0) end += 8;
      type += "  uint8_t b" + std::to_string(at) + "[" + std::to_string(end - at) + "];\n";
      init += " {" + Bytes(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + end)) + "},";
      at = end;
    }
    o << type << "};\n"
      << Qualifier(st) << "Struct" << i << " kStruct" << i << " = {" << init << "\n};\n";
  }
  if (!blob.structs.empty()) {
    o << "const tzbsp_devcfg_struct kStructs[] = {\n";
    for (size_t i = 0; i < blob.structs.size(); ++i) {
      o << "    {" << blob.structs[i].size() << ", " << (blob.structs[i].refs.empty() ? "" : "&")
        << "kStruct" << i << "},\n";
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
