#include "vision/ebs/ebs_string_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"

namespace {

using EbsStringRecordsTest = EbsTest;

bool contains(const std::string& textA, const std::string& partA) {
  return textA.find(partA) != std::string::npos;
}

std::vector<std::string> texts(const ebs_StringList& listA) {
  std::vector<std::string> result;
  ebs_StringList& list = const_cast<ebs_StringList&>(listA);
  for (int32 i = 0; i < list.size(); ++i) result.push_back(list[i].cStr());
  return result;
}

// Runs readA on a memory stream over bytesA.
template <class Read>
void readFrom(esm_IOType ioA, const std::string& bytesA, Read readA) {
  esm_InMemStream in(bytesA.data(), static_cast<int64>(bytesA.size()), ioA);
  readA(in);
}

TEST_F(EbsStringRecordsTest, StringForms) {
  const ebs_String text("say \"hi\"");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, text), "\"say \"hi\"\"");
  EXPECT_EQ(ebs_record(esm_IO_BINARY, text), std::string("say \"hi\"\0", 9));
  ebs_String read;
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, text), read);
  EXPECT_STREQ(read, "say ");  // no escapes: the text ends at the quote
  ebs_readRecord(esm_IO_BINARY, std::string("ab\0cd", 5), read);
  EXPECT_STREQ(read, "ab");
  ebs_readRecord(esm_IO_ASCII, " # note\n \"x y\"", read);
  EXPECT_STREQ(read, "x y");
  // Data that ends inside a string is a cut record.
  EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "\"unterminated", read); }),
            "ert_Error esm_InStream parse error in line 1:\nesm_InStream& ebs_String::read( "
            "esm_InStream& inA ): could not read the closing '\"' of an ascii string\n");
  for (const char* cut : {"", "ab"}) {
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, cut, read); }),
              "ert_Error esm_InStream parse error:\nesm_InStream& ebs_String::read( esm_InStream& "
              "inA ): could not read binary string\n")
        << cut;
  }
  EXPECT_TRUE(
      contains(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "x", read); }), "expected '\"'"));

  std::vector<std::string> lines;
  readFrom(esm_IO_ASCII, "a\r\nb\nc", [&](esm_InStream& inA) {
    ebs_String line;
    while (!inA.eof()) {
      line.readLine(inA);
      lines.push_back(line.cStr());
    }
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
  readFrom(esm_IO_ASCII, "  word rest", [](esm_InStream& inA) {
    ebs_String word;
    word.readWord(inA);
    EXPECT_STREQ(word, "word");
    EXPECT_EQ(inA.peek(), ' ');
    word.readTo(inA, 's');
    EXPECT_STREQ(word, "re");
    EXPECT_EQ(inA.peek(), 's');
  });
}

TEST_F(EbsStringRecordsTest, StringArrRecords) {
  ebs_StringArr arr;
  arr.append("a");
  arr.append("b c");
  EXPECT_EQ(arr.index("b c"), 1);
  EXPECT_EQ(arr.index("z"), 2);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, arr), "ebs_StringArr 1.00\nsize = 2\n\"a\"\n\"b c\"\n");
  EXPECT_EQ(ebs_record(esm_IO_BINARY, arr),
            binaryClassId(36) + le32(100) + le32(2) + std::string("a\0b c\0", 6));
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_StringArr read;
    ebs_readRecord(io, ebs_record(io, arr), read);
    EXPECT_TRUE(read == arr) << io;
  }
  ebs_StringArr braces;
  ebs_readRecord(esm_IO_ASCII, "ebs_StringArr 1.00 { \"x\" \"y\" }", braces);
  ASSERT_EQ(braces.size(), 2);
  EXPECT_STREQ(braces[1], "y");
  EXPECT_TRUE(contains(
      ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "ebs_StringArr 1.00 { \"x\"", braces); }),
      "expected '\"'"));
  EXPECT_TRUE(contains(
      ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "ebs_StringArr 1.01 size = 0", braces); }),
      "version number '101' of stream data is newer than version number '100'"));
  EXPECT_EQ(ebs_errorText([&] { arr = static_cast<const ebs_Object&>(ebs_StringObj()); }),
            "ert_Error ebs_Object& ebs_StringArr::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ebs_StringObj&' into 'ebs_StringArr&'");
}

TEST_F(EbsStringRecordsTest, StringListRecords) {
  ebs_StringList list;
  list.append("one");
  list.append("two");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, list), "\n\"one\"\n\"two\"\nend_of_list\n");
  EXPECT_EQ(ebs_record(esm_IO_BINARY, list), le32(0) + le32(2) + std::string("one\0two\0", 8));
  const struct {
    esm_IOType io;
    std::string bytes;
    std::vector<std::string> texts;
  } cases[] = {
      {esm_IO_ASCII, "\n\"one\"\n\"two\"\nend_of_list\n", {"one", "two"}},
      {esm_IO_ASCII, "{ \"a\" \"b\" }", {"a", "b"}},
      {esm_IO_ASCII, "size = 2 \"a\" \"b\" end_of_list", {"a", "b"}},
      {esm_IO_ASCII, "\"a\" \"b\"", {"a", "b"}},  // ends with the data
      {esm_IO_BINARY, le32(0) + le32(1) + std::string("z\0", 2), {"z"}},
  };
  for (const auto& c : cases) {
    ebs_StringList read;
    readFrom(c.io, c.bytes, [&](esm_InStream& inA) { read.readBlock(inA); });
    EXPECT_EQ(texts(read), c.texts) << c.bytes;
  }
  ebs_StringList read;
  EXPECT_EQ(ebs_errorText([&] {
              readFrom(esm_IO_BINARY, le32(1) + le32(0),
                       [&](esm_InStream& inA) { read.readBlock(inA); });
            }),
            "ert_Error esm_InStream& ebs_StringList::readBlock( esm_InStream& inA ): binary "
            "detection failed");
  readFrom(esm_IO_ASCII, "a\n\nb\n", [&](esm_InStream& inA) { read.readLines(inA); });
  EXPECT_EQ(texts(read), (std::vector<std::string>{"a", "", "b"}));
  readFrom(esm_IO_ASCII, "a\n\n", [&](esm_InStream& inA) { read.readLines(inA); });
  EXPECT_EQ(texts(read), (std::vector<std::string>{"a"}));

  ebs_StringList longer;
  longer.append("x");
  longer.append("y");
  longer.append("z");
  longer = list;
  EXPECT_TRUE(longer == list);
  EXPECT_EQ(longer.index("two"), 1);
  longer.append(longer);
  EXPECT_EQ(texts(longer), (std::vector<std::string>{"one", "two", "one", "two"}));
}

TEST_F(EbsStringRecordsTest, BoxedStringsAndLists) {
  ebs_StringObj obj(ebs_String("hi"));
  EXPECT_EQ(ebs_record(esm_IO_ASCII, obj), "ebs_StringObj \"hi\"");
  ebs_StringListObj listObj;
  listObj.valueE.append("a");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, listObj), "ebs_StringListObj \n\"a\"\nend_of_list\n");
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_StringObj readObj;
    ebs_readRecord(io, ebs_record(io, obj), readObj);
    EXPECT_TRUE(readObj == obj);
    ebs_StringListObj readList;
    ebs_readRecord(io, ebs_record(io, listObj), readList);
    EXPECT_TRUE(readList == listObj);
  }
  EXPECT_FALSE(obj == ebs_StringObj(ebs_String("ho")));
  EXPECT_EQ(ebs_errorText([&] { obj = static_cast<const ebs_Object&>(listObj); }),
            "ert_Error ebs_Object& ebs_StringObj::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ebs_StringListObj&' into 'ebs_StringObj&'");
  listObj.free();
  EXPECT_EQ(listObj.valueE.size(), 0);
  obj.free();
  EXPECT_STREQ(obj.valueE, "");
}

TEST_F(EbsStringRecordsTest, IntAssocOrdersAndErrors) {
  ebs_IntAssoc assoc;
  assoc.add("b", 1);
  assoc.add("a", 7);
  assoc.add("c", 3);
  std::vector<std::string> order;
  for (int32 i = 0; i < assoc.size(); ++i) order.push_back(assoc.textArrE[i]->cStr());
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(std::vector<int32>(assoc.keyArrE.arrPtrE, assoc.keyArrE.arrPtrE + 3),
            (std::vector<int32>{7, 1, 3}));
  EXPECT_EQ(std::vector<int32>(assoc.keyOrderArrE.arrPtrE, assoc.keyOrderArrE.arrPtrE + 3),
            (std::vector<int32>{1, 2, 0}));

  const std::string head =
      "ert_Error void ebs_IntAssoc::add( const ebs_String& stringA, int32 keyA ): ";
  EXPECT_EQ(ebs_errorText([&] { assoc.add("a", 5); }), head + "stringA already contained");
  EXPECT_EQ(ebs_errorText([&] { assoc.add("d", 7); }), head + "keyA already contained");
  EXPECT_EQ(ebs_errorText([&] { assoc.add("", 9); }), head + "string is empty");
  EXPECT_EQ(assoc.size(), 3);

  ebs_String text;
  int32 key = 0;
  EXPECT_TRUE(assoc.find(3, text));
  EXPECT_STREQ(text, "c");
  EXPECT_TRUE(assoc.find(ebs_String("b"), key));
  EXPECT_EQ(key, 1);
  EXPECT_FALSE(assoc.find(4, text));
  EXPECT_FALSE(assoc.find(ebs_String("bb"), key));

  EXPECT_EQ(ebs_record(esm_IO_ASCII, assoc),
            "ebs_IntAssoc \n7 = \"a\"\n1 = \"b\"\n3 = \"c\"\nend_of_list\n");
  EXPECT_EQ(ebs_record(esm_IO_BINARY, assoc),
            binaryClassId(16) + le32(3) + "a\n" + le32(7) + "b\n" + le32(1) + "c\n" + le32(3));
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_IntAssoc read;
    ebs_readRecord(io, ebs_record(io, assoc), read);
    EXPECT_EQ(ebs_record(io, read), ebs_record(io, assoc)) << io;
  }
  const ebs_IntAssoc copy(assoc);
  EXPECT_NE(copy.textArrE[0].get(), assoc.textArrE[0].get());
  EXPECT_EQ(ebs_record(esm_IO_ASCII, copy), ebs_record(esm_IO_ASCII, assoc));
}

TEST_F(EbsStringRecordsTest, IntAssocTextForms) {
  const struct {
    std::string text;
    std::vector<std::string> texts;  // in key order
  } cases[] = {
      {"ebs_IntAssoc 2 = \"x\"\n1 = \"y\"\nend_of_list\n", {"y", "x"}},
      {"ebs_IntAssoc 2 = \"x\" 1 = \"y\" end_of_list", {"y", "x"}},
      {"ebs_IntAssoc 2 = say \"x\"\n1 = y\nend_of_list", {"y", "say \"x\""}},
      {"ebs_IntAssoc numberOfAssocs = 2\n5 = five\r\n6 = six\n", {"five", "six"}},
  };
  for (const auto& c : cases) {
    ebs_IntAssoc assoc;
    ASSERT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, c.text, assoc); }), "") << c.text;
    std::vector<std::string> got;
    for (int32 j = 0; j < assoc.size(); ++j) {
      got.push_back(assoc.textArrE[assoc.keyOrderArrE[j]]->cStr());
    }
    EXPECT_EQ(got, c.texts) << c.text;
  }
  ebs_IntAssoc assoc;
  EXPECT_TRUE(contains(ebs_errorText([&] {
                         ebs_readRecord(esm_IO_ASCII, "ebs_IntAssoc 1 = \"a\"\n2 = \"a\"", assoc);
                       }),
                       "stringA already contained"));
  EXPECT_TRUE(contains(
      ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "ebs_IntAssoc 1 = \"a\"\n", assoc); }),
      "expected 'end_of_list'"));
  // The first pair decides that every text is quoted.
  EXPECT_TRUE(contains(
      ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "ebs_IntAssoc 2 = \"x\" 1 = y", assoc); }),
      "expected '\"'"));
  EXPECT_TRUE(contains(
      ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, binaryClassId(16) + le32(1000), assoc); }),
      "element count 1000"));
}

}  // namespace
