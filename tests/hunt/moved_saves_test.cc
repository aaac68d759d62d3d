// Values followed from one save to the next through what the saves share,
// on files written by real programs (Python's json, zipfile and XML writer)
// or laid out as such programs lay them out: the value's new place worked
// out by the test from the file's own structure, the value then written and
// the file read back by the program that wrote it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/hunt/offset_map.h"
#include "engine/hunt/text_numbers.h"
#include "tests/support/sample_saves.h"
#include "tests/support/temp_dir.h"

namespace vantrel {
namespace {

using testing::readFile;
using testing::records;
using testing::TempDir;

using testing::havePython;

// Runs a Python script with the folder as its working folder.
void python(const TempDir& dir, const std::string& script) {
  ASSERT_EQ(testing::runPython(dir, script), 0) << script;
}

OffsetMap mapOf(const std::string& oldBytes, const std::string& newBytes) {
  MemorySnapshot o(reinterpret_cast<const unsigned char*>(oldBytes.data()), oldBytes.size());
  MemorySnapshot n(reinterpret_cast<const unsigned char*>(newBytes.data()), newBytes.size());
  OffsetMap map;
  EXPECT_EQ(OffsetMap::build(o, n, {}, nullptr, &map), OffsetMapFailure::None);
  return map;
}

TextView viewOf(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), true, true};
}

// The text numbers of `bytes` whose value is `value`.
std::vector<TextNumber> numbersWorth(const std::string& bytes, TextForm form, double value) {
  std::vector<TextNumber> found;
  std::uint64_t undecided = 0;
  findTextNumbers(
      viewOf(bytes), 0, bytes.size(), form,
      [&](const TextNumber& n) {
        if (n.value == value) found.push_back(n);
      },
      &undecided);
  return found;
}

// A text number followed from `oldBytes` to `newBytes`.
std::optional<TextNumber> follow(const std::string& oldBytes, const std::string& newBytes,
                                 const TextNumber& old, TextForm form) {
  const OffsetMap map = mapOf(oldBytes, newBytes);
  TextNumber now;
  if (!followTextNumber(map.sides(old.at, old.bytes), viewOf(newBytes), form, &now))
    return std::nullopt;
  return now;
}

TEST(MovedSaves, FollowsTheGoldOfAJsonSaveThroughALongerNameAndAnotherDigit) {
  if (!havePython()) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  python(dir, R"(
import json
def save(name, path, hero, gold):
    items = [{"id": k, "name": "item %d" % k, "price": k * 41, "weight": k / 4}
             for k in range(40)]
    data = {"version": 3, "hero": hero, "gold": gold, "bank": 19990, "level": 12,
            "hp": 97.5, "items": items, "flags": [True, False, None]}
    with open(path, "w") as f:
        json.dump(data, f, indent=2)
save("s1", "s1.json", "Bob", 999)
save("s2", "s2.json", "Bobby", 1000)
)");
  const std::string s1 = readFile(dir.file("s1.json")), s2 = readFile(dir.file("s2.json"));
  // 999 once, as a whole number: not in 19990, nor in any price.
  const auto found = numbersWorth(s1, TextForm::Ascii, 999);
  ASSERT_EQ(found.size(), 1u);
  const auto now = follow(s1, s2, found[0], TextForm::Ascii);
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(s2.substr(now->at, now->bytes), "1000");
  EXPECT_EQ(now->at, s2.find("\"gold\": ") + 8);
  // Written with a digit more, as json writes it; every other field stays.
  std::string bytes, problem;
  ASSERT_TRUE(textReplacement(*now, TextForm::Ascii, "12345", &bytes, &problem)) << problem;
  std::string written = s2;
  written.replace(now->at, now->bytes, bytes);
  dir.write("s3.json", written);
  python(dir, R"(
import json
a = json.load(open("s2.json"))
b = json.load(open("s3.json"))
assert b["gold"] == 12345, b["gold"]
a["gold"] = 12345
assert a == b
)");
}

TEST(MovedSaves, FollowsAUtf16XmlSave) {
  if (!havePython()) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  python(dir, R"(
import xml.etree.ElementTree as ET
def save(path, hero, gold):
    root = ET.Element("save", version="3")
    ET.SubElement(root, "hero").text = hero
    ET.SubElement(root, "gold").text = str(gold)
    for k in range(30):
        ET.SubElement(root, "item", id=str(k), price=str(k * 37)).text = "item %d" % k
    tree = ET.ElementTree(root)
    with open(path, "wb") as f:
        f.write(b"\xff\xfe")
        f.write(ET.tostring(root, encoding="unicode").encode("utf-16-le"))
save("s1.xml", "Ada", 300)
save("s2.xml", "Adalbertina", 3000)
)");
  const std::string s1 = readFile(dir.file("s1.xml")), s2 = readFile(dir.file("s2.xml"));
  const auto found = numbersWorth(s1, TextForm::Utf16le, 300);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(numbersWorth(s1, TextForm::Ascii, 300).empty());
  const auto now = follow(s1, s2, found[0], TextForm::Utf16le);
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->value, 3000);
  std::string bytes, problem;
  ASSERT_TRUE(textReplacement(*now, TextForm::Utf16le, "42", &bytes, &problem)) << problem;
  std::string written = s2;
  written.replace(now->at, now->bytes, bytes);
  dir.write("s3.xml", written);
  python(dir, R"(
import xml.etree.ElementTree as ET
text = open("s3.xml", "rb").read()[2:].decode("utf-16-le")
root = ET.fromstring(text)
assert root.find("gold").text == "42", root.find("gold").text
assert root.find("hero").text == "Adalbertina"
assert len(root.findall("item")) == 30
)");
}

TEST(MovedSaves, FollowsABinaryRecordThroughANameThatGrowsAndThenShrinks) {
  std::vector<std::size_t> at1, at2, at3;
  const std::string s1 = records({"Ann", "Bob", "Cy"}, {10, 500, 7}, &at1);
  const std::string s2 = records({"Annabelle", "Bob", "Cy"}, {10, 480, 7}, &at2);
  const std::string s3 = records({"Ab", "Bob", "Cy"}, {11, 455, 7}, &at3);
  // Bob's gold: after a name 6 bytes longer, then 7 bytes shorter.
  const auto p2 = mapOf(s1, s2).map(at1[1], 4);
  ASSERT_TRUE(p2.has_value());
  EXPECT_EQ(*p2, at2[1]);
  const auto p3 = mapOf(s2, s3).map(*p2, 4);
  ASSERT_TRUE(p3.has_value());
  EXPECT_EQ(*p3, at3[1]);
  // The first hero's gold changed too; it is found beside its own name.
  EXPECT_EQ(mapOf(s2, s3).map(at2[0], 4), at3[0]);
}

// The offsets of a stored member's CRC-32 in its local header and in the
// central directory, read from the zip's own structure.
struct MemberFields {
  std::size_t localCrc = 0, centralCrc = 0, data = 0;
};

std::uint32_t le32(const std::string& z, std::size_t p) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k)
    v = v << 8 | static_cast<unsigned char>(z[p + static_cast<std::size_t>(k)]);
  return v;
}
std::uint32_t le16(const std::string& z, std::size_t p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(z[p]) |
                                    static_cast<unsigned char>(z[p + 1]) << 8);
}

MemberFields fieldsOf(const std::string& zip, const std::string& name) {
  MemberFields f;
  const std::size_t central = zip.find(std::string("PK\x01\x02", 4) + "");
  for (std::size_t p = central; p != std::string::npos && p + 46 <= zip.size();
       p = zip.find(std::string("PK\x01\x02", 4), p + 4)) {
    const std::uint32_t nameLength = le16(zip, p + 28);
    if (zip.compare(p + 46, nameLength, name) != 0) continue;
    f.centralCrc = p + 16;
    const std::size_t local = le32(zip, p + 42);
    f.localCrc = local + 14;
    f.data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
  }
  return f;
}

TEST(MovedSaves, FollowsAStoredZipMemberBehindOneThatGrows) {
  if (!havePython()) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  python(dir, R"(
import zipfile
def save(path, notes):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("notes.txt", notes)
        z.writestr("state.bin", bytes(range(256)) * 4 + (123456).to_bytes(4, "little") + b"end")
save("s1.zip", "the first notes\n" * 10)
save("s2.zip", "the first notes, and many more\n" * 40)
)");
  const std::string s1 = readFile(dir.file("s1.zip")), s2 = readFile(dir.file("s2.zip"));
  const MemberFields f1 = fieldsOf(s1, "state.bin"), f2 = fieldsOf(s2, "state.bin");
  ASSERT_NE(f1.centralCrc, 0u);
  ASSERT_NE(f2.centralCrc, 0u);
  ASSERT_NE(f1.localCrc, f2.localCrc);  // the member moved
  const OffsetMap map = mapOf(s1, s2);
  EXPECT_EQ(map.map(f1.localCrc, 4), f2.localCrc);
  EXPECT_EQ(map.map(f1.centralCrc, 4), f2.centralCrc);
  const auto value = map.map(f1.data + 1024, 4);
  ASSERT_EQ(value, f2.data + 1024);
  // A new value written where the value went, and the member's CRC-32 at
  // both places it went: the zip tests whole.
  std::string written = s2;
  written.replace(*value, 4, std::string("\x41\xe2\x01\x00", 4));  // 123457
  dir.write("s3.zip", written);
  python(dir,
         "import zlib, struct\n"
         "z = bytearray(open('s3.zip', 'rb').read())\n"
         "data = z[" +
             std::to_string(f2.data) + ":" + std::to_string(f2.data + 1024 + 4 + 3) +
             "]\n"
             "crc = struct.pack('<I', zlib.crc32(bytes(data)))\n"
             "for at in (" +
             std::to_string(*map.map(f1.localCrc, 4)) + ", " +
             std::to_string(*map.map(f1.centralCrc, 4)) +
             "):\n"
             "    z[at:at + 4] = crc\n"
             "open('s3.zip', 'wb').write(z)\n");
  if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
    const std::string test = "unzip -tq '" + dir.file("s3.zip") + "' >/dev/null";
    EXPECT_EQ(std::system(test.c_str()), 0);
  }
  python(dir,
         "import zipfile\n"
         "v = zipfile.ZipFile('s3.zip').read('state.bin')[1024:1028]\n"
         "assert int.from_bytes(v, 'little') == 123457, v\n");
}

}  // namespace
}  // namespace vantrel
