// The resources vantrel.exe carries, read back from the built program: the
// dialog template byte for byte against the control table, and the icon.
// Every program's manifest, version resource and PE header, and what the
// manifest gives a process that carries it (this test program carries the
// same one).
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/win32/win32_test_util.h"
#include "ui/control_ids.h"
#include "ui/control_table.h"
#include "vantrel_version.h"

namespace vantrel {
namespace {

using win32test::besideTestProgram;

// The primary language is 9 and the sublanguage 1, so the value is (1 << 10) | 9 = 1033, or 0x0409
// in the version resource's key.
constexpr WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
static_assert(kUsEnglish == 1033);

// Reads the little-endian fields of a resource; reading past its end yields
// zeros and sets overrun(), so a short resource fails the checks, not the test.
class ResourceReader {
 public:
  ResourceReader(const BYTE* data, std::size_t size) : data_(data), size_(size) {}

  // The lowest byte comes first: 0x34 0x12 read as two bytes gives 0x1234. The position moves on
  // even past the end, so later reads go on yielding zeros. `bytes` may be at most 4, the width of
  // the result.
  std::uint32_t number(std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i, ++at_) {
      if (at_ >= size_) {
        overrun_ = true;
        continue;
      }
      value |= static_cast<std::uint32_t>(data_[at_]) << (8 * i);
    }
    return value;
  }
  WORD word() { return static_cast<WORD>(number(2)); }
  DWORD dword() { return number(4); }
  // The cast brings back the sign: 0xFFFF reads as -1.
  short coordinate() { return static_cast<short>(word()); }
  BYTE byte() { return static_cast<BYTE>(number(1)); }

  // A zero-terminated UTF-16 text, as 8-bit text (every character the
  // template holds is ASCII; anything else shows as '?').
  std::string text() {
    std::string s;
    // Ends at the terminator, which is consumed, or at the end of the data. A word that ran over
    // the end is not added to the text.
    for (WORD ch = word(); ch != 0 && !overrun_; ch = word())
      s += ch < 0x80 ? static_cast<char>(ch) : '?';
    return s;
  }

  // A field that holds either an ordinal (0xFFFF and a number), nothing
  // (0x0000), or a text.
  struct NameOrOrdinal {
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::string name;
  };
  // The first word decides. 0xFFFF 0x0080 gives ordinal 0x80, and a single 0x0000 leaves the
  // result empty. Any other word is already the first character of a text, so the position goes
  // back to `start` before text() reads it.
  NameOrOrdinal nameOrOrdinal() {
    NameOrOrdinal r;
    const std::size_t start = at_;
    const WORD first = word();
    if (first == 0xFFFF) {
      r.isOrdinal = true;
      r.ordinal = word();
    } else if (first != 0) {
      at_ = start;
      r.name = text();
    }
    return r;
  }

  // Rounds up to a multiple of four, counted from the start of the resource: 5 becomes 8, and 8
  // stays 8.
  void alignToDword() { at_ = (at_ + 3) & ~static_cast<std::size_t>(3); }
  bool overrun() const { return overrun_; }
  bool atEnd() const { return at_ >= size_; }

 private:
  const BYTE* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool overrun_ = false;
};

// Gathers the languages for languagesOf(), which passes the address of its set as the last
// parameter. TRUE asks for the next language.
BOOL CALLBACK addLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR languages) {
  reinterpret_cast<std::set<WORD>*>(languages)->insert(language);
  return TRUE;
}

// Maps vantrel.exe afresh for each test and gives access to its resources. The pointers that
// resource() returns lead into that mapping, so they hold only until TearDown().
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As a data file the program is only mapped for reading its resources; none of its code runs.
    program_ =
        LoadLibraryExA(besideTestProgram("vantrel.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program_, nullptr) << "vantrel.exe beside the test program: error " << GetLastError();
  }
  void TearDown() override {
    // TearDown() runs even when the assertion in SetUp() failed, and the handle is null then.
    if (program_) FreeLibrary(program_);
  }

  // The bytes of resource `name` of `type` in US English; empty if absent.
  std::pair<const BYTE*, std::size_t> resource(LPCSTR type, WORD name) const {
    const HRSRC found = FindResourceExA(program_, type, MAKEINTRESOURCEA(name), kUsEnglish);
    if (!found) return {nullptr, 0};
    const HGLOBAL loaded = LoadResource(program_, found);
    // The pointer is to the mapped file itself, so there is nothing for the caller to free.
    return {static_cast<const BYTE*>(LockResource(loaded)), SizeofResource(program_, found)};
  }

  // Lets a test show that a resource exists in US English and in no other language. A resource
  // that is absent gives an empty set.
  std::set<WORD> languagesOf(LPCSTR type, WORD name) const {
    std::set<WORD> languages;
    EnumResourceLanguagesA(program_, type, MAKEINTRESOURCEA(name), addLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    return languages;
  }

  HMODULE program_ = nullptr;
};

// Reads the template front to back, and each read moves the reader on. The order of the checks is
// therefore the layout of the format: dropping or swapping one shifts every field after it.
TEST_F(ResourcesTest, DialogTemplateIsTheControlTable) {
  EXPECT_EQ(languagesOf(RT_DIALOG, IDD_MAIN), std::set<WORD>{kUsEnglish});
  const auto [data, size] = resource(RT_DIALOG, IDD_MAIN);
  ASSERT_NE(data, nullptr) << "no dialog 101 in US English";
  ResourceReader r(data, size);

  EXPECT_EQ(r.word(), 1) << "an extended template";
  // With the version 1 before it, this is what marks an extended template, whose fields are laid
  // out differently from those of a plain one.
  EXPECT_EQ(r.word(), 0xFFFF);
  EXPECT_EQ(r.dword(), 0u) << "help id";
  EXPECT_EQ(r.dword(), 0u) << "extended style";
  const DWORD style = r.dword();
  EXPECT_EQ(style, kMainDialog.style);
  // The table holds the style as a bare number; this check ties that number to the named flags.
  EXPECT_EQ(style, static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                      DS_SETFONT | DS_FIXEDSYS));
  const auto controls = mainDialogControls();
  const WORD count = r.word();
  // Fatal, because the loop below takes one item from the template for each row of the table.
  ASSERT_EQ(count, controls.size());
  EXPECT_EQ(r.coordinate(), kMainDialog.x);
  EXPECT_EQ(r.coordinate(), kMainDialog.y);
  EXPECT_EQ(r.coordinate(), kMainDialog.width);
  EXPECT_EQ(r.coordinate(), kMainDialog.height);
  // Menu and class may each be a number, a text or nothing, so both go through nameOrOrdinal().
  // Nothing takes up one zero word.
  const auto menu = r.nameOrOrdinal();
  EXPECT_TRUE(!menu.isOrdinal && menu.name.empty()) << "no menu";
  const auto windowClass = r.nameOrOrdinal();
  EXPECT_TRUE(!windowClass.isOrdinal && windowClass.name.empty()) << "no class of its own";
  EXPECT_EQ(r.text(), kMainDialog.caption);
  // The font fields from here to the font name are in the template only because the style has
  // DS_SETFONT.
  EXPECT_EQ(r.word(), kMainDialog.fontPointSize);
  EXPECT_EQ(r.word(), kMainDialog.fontWeight);
  EXPECT_EQ(r.byte(), kMainDialog.fontItalic ? 1 : 0);
  EXPECT_EQ(r.byte(), kMainDialog.fontCharset);
  EXPECT_EQ(r.text(), kMainDialog.fontName);

  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlSpec& c = controls[i];
    SCOPED_TRACE("control #" + std::to_string(i + 1) + " \"" + c.text + "\" (" +
                 std::to_string(c.id) + ")");
    // Each item starts on a DWORD boundary, while the texts before it can end on any even offset.
    // Without this step the first field would be read from the padding.
    r.alignToDword();
    EXPECT_EQ(r.dword(), 0u) << "help id";
    EXPECT_EQ(r.dword(), 0u) << "extended style";
    EXPECT_EQ(r.dword(), win32test::templateStyleOf(c));
    EXPECT_EQ(r.coordinate(), c.x);
    EXPECT_EQ(r.coordinate(), c.y);
    EXPECT_EQ(r.coordinate(), c.width);
    EXPECT_EQ(r.coordinate(), c.height);
    // The extended template stores the id in 32 bits, so the -1 of an unnamed control is
    // 0xFFFFFFFF here and turns back into -1 by the cast.
    EXPECT_EQ(static_cast<int>(r.dword()), c.id);
    const auto cls = r.nameOrOrdinal();
    // A nonzero ordinal means the class is stored as a number. For the progress bar it is 0, and
    // the else branch expects the name.
    if (const WORD ordinal = win32test::classOrdinalOf(c.kind)) {
      EXPECT_TRUE(cls.isOrdinal);
      EXPECT_EQ(cls.ordinal, ordinal);
    } else {
      EXPECT_FALSE(cls.isOrdinal);
      EXPECT_EQ(cls.name, win32test::classNameOf(c.kind)) << "the class name as written";
    }
    const auto title = r.nameOrOrdinal();
    EXPECT_FALSE(title.isOrdinal);
    // A control without text has a single zero word here, which reads as an empty name and so
    // equals the table's "".
    EXPECT_EQ(title.name, c.text);
    EXPECT_EQ(r.word(), 0) << "no creation data";
  }
  // Needed because the zeros read past the end would pass for the fields that are expected to be
  // 0.
  EXPECT_FALSE(r.overrun());
  // Padding up to the next boundary is accepted after the last control, but nothing beyond it.
  r.alignToDword();
  EXPECT_TRUE(r.atEnd()) << "nothing after the last control";
}

// Both windows' programs carry their own icon (group 105) with images of
// 16, 32 and 48 pixels in 32-bit colour and one of 256 as PNG, so that
// Explorer shows it sharp at every size it uses.
TEST(ProgramIconTest, EachWindowHasItsOwnIconInExplorersSizes) {
  std::vector<std::vector<BYTE>> images48;
  for (const char* name : {"vantrel.exe", "vantrel-hunter.exe"}) {
    SCOPED_TRACE(name);
    const HMODULE program =
        LoadLibraryExA(besideTestProgram(name).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr) << name << " beside the test program: error " << GetLastError();
    const auto resource = [&](LPCSTR type, WORD id) -> std::pair<const BYTE*, std::size_t> {
      const HRSRC found = FindResourceExA(program, type, MAKEINTRESOURCEA(id), kUsEnglish);
      if (!found) return {nullptr, 0};
      return {static_cast<const BYTE*>(LockResource(LoadResource(program, found))),
              SizeofResource(program, found)};
    };
    const auto [group, groupSize] = resource(RT_GROUP_ICON, IDI_MAIN);
    ASSERT_NE(group, nullptr) << "no icon group 105 in US English";
    ResourceReader g(group, groupSize);
    EXPECT_EQ(g.word(), 0);
    EXPECT_EQ(g.word(), 1) << "an icon";
    ASSERT_EQ(g.word(), 4) << "four images";
    for (const int side : {16, 32, 48, 256}) {
      SCOPED_TRACE(side);
      EXPECT_EQ(g.byte(), side == 256 ? 0 : side) << "width (0 stands for 256)";
      EXPECT_EQ(g.byte(), side == 256 ? 0 : side) << "height";
      EXPECT_EQ(g.byte(), 0) << "no palette";
      g.byte();
      EXPECT_EQ(g.word(), 1) << "planes";
      EXPECT_EQ(g.word(), 32) << "bits per pixel";
      const DWORD bytes = g.dword();
      const WORD imageId = g.word();
      ASSERT_FALSE(g.overrun());
      const auto [image, imageSize] = resource(RT_ICON, imageId);
      ASSERT_NE(image, nullptr) << "no image " << imageId;
      EXPECT_EQ(imageSize, bytes);
      if (side == 256) {
        ASSERT_GE(imageSize, 8u);
        EXPECT_EQ(std::memcmp(image, "\x89PNG\r\n\x1a\n", 8), 0) << "the 256-pixel image is a PNG";
      } else {
        ResourceReader b(image, imageSize);
        EXPECT_EQ(b.dword(), sizeof(BITMAPINFOHEADER));
        EXPECT_EQ(b.dword(), static_cast<DWORD>(side)) << "width";
        EXPECT_EQ(b.dword(), static_cast<DWORD>(2 * side)) << "height: the image and its mask";
        EXPECT_EQ(b.word(), 1) << "planes";
        EXPECT_EQ(b.word(), 32) << "bits per pixel";
        const std::size_t maskRow = (static_cast<std::size_t>(side) + 31) / 32 * 4;
        EXPECT_EQ(imageSize,
                  sizeof(BITMAPINFOHEADER) +
                      static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4 +
                      maskRow * static_cast<std::size_t>(side));
        if (side == 48) images48.emplace_back(image, image + imageSize);
      }
    }
    FreeLibrary(program);
  }
  ASSERT_EQ(images48.size(), 2u);
  EXPECT_NE(images48[0], images48[1]) << "vantrel-hunter.exe's icon is vantrel.exe's";
}

TEST_F(ResourcesTest, TheSystemMakesTheIconAtEverySize) {
  EXPECT_EQ(languagesOf(RT_GROUP_ICON, IDI_MAIN), std::set<WORD>{kUsEnglish});
  for (const int side : {16, 32, 48, 256}) {
    SCOPED_TRACE(side);
    const HICON icon = static_cast<HICON>(
        LoadImageA(program_, MAKEINTRESOURCEA(IDI_MAIN), IMAGE_ICON, side, side, 0));
    EXPECT_NE(icon, nullptr) << "the system can make an icon of it";
    if (icon) DestroyIcon(icon);
  }
}

// The Windows programs of the build, from VANTREL_WINDOWS_PROGRAMS
// ("vantrel.exe,vantrel-compare.exe,...").
std::vector<std::string> windowsPrograms() {
  std::vector<std::string> names;
  std::stringstream list(VANTREL_WINDOWS_PROGRAMS);
  // Empty items are dropped, so "a.exe,,b.exe," gives two names.
  for (std::string name; std::getline(list, name, ',');)
    if (!name.empty()) names.push_back(name);
  return names;
}

// Where the opening tag of the element `name` starts, from `from` on.
std::size_t findTag(const std::string& xml, const std::string& name, std::size_t from = 0) {
  // A hit on "<name" may be only the start of a longer name, so the search goes on from the next
  // character until a whole name is found.
  for (std::size_t at = xml.find("<" + name, from); at != std::string::npos;
       at = xml.find("<" + name, at + 1)) {
    // The character right after the name tells the two apart: looking for dpiAware, the hit in
    // "<dpiAwareness" is followed by 'n' and is refused. At the end of the text '\0' stands in,
    // which is refused too.
    const char next = at + name.size() + 1 < xml.size() ? xml[at + name.size() + 1] : '\0';
    if (next == ' ' || next == '>' || next == '/' || next == '\n') return at;
  }
  return std::string::npos;
}

// The text of the first element `name` (`<name ...>text</name>`).
std::string elementText(const std::string& xml, const std::string& name) {
  // A failure comes back as a text in brackets. It cannot equal the value a test expects, and it
  // shows the reason in the test's output.
  const std::size_t open = findTag(xml, name);
  if (open == std::string::npos) return "(no <" + name + ">)";
  const std::size_t start = xml.find('>', open);
  // The search for the closing tag starts at the '>' of the opening one. `<dpiAware
  // xmlns="x">true</dpiAware>` gives "true".
  const std::size_t end = xml.find("</" + name + ">", start);
  if (start == std::string::npos || end == std::string::npos) return "(<" + name + "> not closed)";
  return xml.substr(start + 1, end - start - 1);
}

// The opening tag of the element `name` whose attributes include `attribute`.
std::string tagWith(const std::string& xml, const std::string& name, const std::string& attribute) {
  for (std::size_t at = findTag(xml, name); at != std::string::npos;
       at = findTag(xml, name, at + 1)) {
    // From '<' up to and including '>'. The attribute is then looked for as plain text, so its
    // quotes and spacing must be just as the caller writes them.
    const std::string tag = xml.substr(at, xml.find('>', at) - at + 1);
    if (tag.find(attribute) != std::string::npos) return tag;
  }
  // An empty result means no such tag; the callers test for that or search in it and find nothing.
  return "";
}

class ProgramFileTest : public ::testing::Test {
 protected:
  // Frees the module at the end of each turn of the loop, also when a failed ASSERT leaves the
  // test early.
  struct Loaded {
    HMODULE module = nullptr;
    ~Loaded() {
      if (module) FreeLibrary(module);
    }
  };
  static std::string manifestOf(HMODULE program) {
    const HRSRC found =
        FindResourceExA(program, RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID, kUsEnglish);
    if (!found) return "";
    const auto* data = static_cast<const char*>(LockResource(LoadResource(program, found)));
    // The resource has no terminating zero to rely on, so the length comes from its size. The
    // string is a copy and stays valid after the module is freed.
    return std::string(data, SizeofResource(program, found));
  }
};

TEST_F(ProgramFileTest, ManifestIsWellFormedAndAsksForWhatTheProgramsNeed) {
  for (const std::string& name : windowsPrograms()) {
    SCOPED_TRACE(name);
    const std::string path = besideTestProgram(name);
    Loaded program{LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)};
    ASSERT_NE(program.module, nullptr) << path << ": error " << GetLastError();
    const std::string xml = manifestOf(program.module);
    ASSERT_FALSE(xml.empty()) << "no manifest (resource 1 of type 24) in US English";

    // Well formed: the system makes an activation context of it.
    ACTCTXA context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path.c_str();
    context.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    const HANDLE activation = CreateActCtxA(&context);
    EXPECT_NE(activation, INVALID_HANDLE_VALUE)
        << "the system refuses the manifest: error " << GetLastError();
    if (activation != INVALID_HANDLE_VALUE) ReleaseActCtx(activation);

    const std::string controls =
        tagWith(xml, "assemblyIdentity", "name=\"Microsoft.Windows.Common-Controls\"");
    EXPECT_NE(controls.find("version=\"6.0.0.0\""), std::string::npos) << controls;
    EXPECT_NE(tagWith(xml, "requestedExecutionLevel", "level=\"asInvoker\""), "");
    // Vista, 7, 8, 8.1, 10 and 11: from the oldest the programs run on.
    for (const char* os :
         {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
      EXPECT_NE(tagWith(xml, "supportedOS", os), "") << "supportedOS " << os;
    }
    EXPECT_EQ(elementText(xml, "dpiAware"), "true");
    EXPECT_EQ(elementText(xml, "dpiAwareness"), "PerMonitorV2, System");
    EXPECT_EQ(elementText(xml, "activeCodePage"), "UTF-8");
    // Paths past MAX_PATH where the system allows them (Windows 10 1607 on,
    // with long paths enabled).
    EXPECT_EQ(elementText(xml, "longPathAware"), "true");
  }
}

TEST_F(ProgramFileTest, VersionResourceGivesTheProjectsVersion) {
  for (const std::string& name : windowsPrograms()) {
    SCOPED_TRACE(name);
    const std::string path = besideTestProgram(name);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource: error " << GetLastError();
    // VerQueryValueA returns pointers into this buffer and copies nothing, so it has to outlive
    // `fixed`, `translation` and the texts read below.
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    // The fixed signature of a VS_FIXEDFILEINFO; it shows that the pointer leads to such a
    // structure.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first. Version 1.2.3 gives 0x00010002 here and 0x00030000 for
    // the lower half, whose last number is always 0.
    const DWORD versionHigh = MAKELONG(VANTREL_VERSION_MINOR, VANTREL_VERSION_MAJOR);
    const DWORD versionLow = MAKELONG(0, VANTREL_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, versionHigh);
    EXPECT_EQ(fixed->dwFileVersionLS, versionLow);
    EXPECT_EQ(fixed->dwProductVersionMS, versionHigh);
    EXPECT_EQ(fixed->dwProductVersionLS, versionLow);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // One entry is two words, a language and a code page, so 4 bytes are exactly one entry. That
    // also makes the reads of translation[0] and translation[1] valid.
    ASSERT_EQ(length, 4u) << "one language";
    EXPECT_EQ(translation[0], kUsEnglish);
    EXPECT_EQ(translation[1], 1200) << "Unicode";

    // Fetches one text of the string table as a copy. An absent one comes back as "(missing)", so
    // the comparisons fail with a readable value and no string is built from a null pointer.
    auto text = [&](const char* key) -> std::string {
      char* value = nullptr;
      UINT chars = 0;
      // The key is the translation checked above in hexadecimal: 0409 is 1033 and 04B0 is 1200.
      const std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
      if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars) ||
          value == nullptr)
        return "(missing)";
      return value;
    };
    EXPECT_EQ(text("ProductName"), "Vantrel");
    EXPECT_EQ(text("FileVersion"), VANTREL_VERSION);
    EXPECT_EQ(text("ProductVersion"), VANTREL_VERSION);
    EXPECT_EQ(text("OriginalFilename"), name);
    const std::string description = text("FileDescription");
    // rfind() from position 0 can match only at the start, so this asks whether the text begins
    // with the prefix. The next check wants something after it.
    EXPECT_EQ(description.rfind("Vantrel: ", 0), 0u) << description;
    EXPECT_GT(description.size(), std::string("Vantrel: ").size());
    EXPECT_NE(text("LegalCopyright").find("2026 The Vantrel developers"), std::string::npos)
        << text("LegalCopyright");
  }
}

TEST_F(ProgramFileTest, HeaderClaimsVistaAndReleaseProgramsAreStripped) {
  for (const std::string& name : windowsPrograms()) {
    SCOPED_TRACE(name);
    std::ifstream file(besideTestProgram(name), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), sizeof(IMAGE_DOS_HEADER));
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, bytes.data(), sizeof dos);
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    ASSERT_LT(static_cast<std::size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS32), bytes.size());
    IMAGE_NT_HEADERS32 nt;
    std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
    ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt.OptionalHeader.MajorOperatingSystemVersion, 6);
    EXPECT_EQ(nt.OptionalHeader.MinorOperatingSystemVersion, 0);
    EXPECT_EQ(nt.OptionalHeader.MajorSubsystemVersion, 6);
    EXPECT_EQ(nt.OptionalHeader.MinorSubsystemVersion, 0);
#ifdef VANTREL_STRIPPED_BUILD
    EXPECT_EQ(nt.FileHeader.PointerToSymbolTable, 0u) << "a symbol table";
    const std::size_t sections = static_cast<std::size_t>(dos.e_lfanew) +
                                 offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                 nt.FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER section;
      ASSERT_LE(sections + (i + 1) * sizeof section, bytes.size());
      std::memcpy(&section, bytes.data() + sections + i * sizeof section, sizeof section);
      const std::string sectionName(reinterpret_cast<const char*>(section.Name),
                                    strnlen(reinterpret_cast<const char*>(section.Name), 8));
      EXPECT_NE(sectionName.rfind("/", 0), 0u) << "a long-named (debug) section";
      EXPECT_NE(sectionName.rfind(".debug", 0), 0u) << sectionName;
    }
#endif
  }
}

// This test program carries the same manifest as the programs, so its own
// process shows what the manifest gives them: the common controls of version
// 6 (the ones that draw themed controls; the system loads them from their
// side-by-side assembly) and 8-bit functions that take UTF-8.
TEST(ManifestEffectTest, CommonControls6AndUtf8CodePage) {
  // Only asks for a module that is already loaded and adds no reference, so nothing is freed
  // afterwards.
  const HMODULE controls = GetModuleHandleA("comctl32.dll");
  ASSERT_NE(controls, nullptr);
  char where[MAX_PATH] = {};
  GetModuleFileNameA(controls, where, MAX_PATH);
  std::string folder = where;
  // Lower case makes the search below independent of how the system spells the path. The cast is
  // needed because tolower() is undefined for negative values.
  for (char& ch : folder) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The folder name holds the processor, the assembly and its version. A copy from the system
  // folder has no such part in its path, and a version 5 assembly does not have the "_6.".
  EXPECT_NE(folder.find("\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6."),
            std::string::npos)
      << "comctl32 from " << where;
  EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)) << "the 8-bit functions' code page";
}

// A file name outside every ANSI code page (Greek and Japanese together):
// vantrel-compare.exe, started with a wide command line, gets its arguments
// in UTF-8 and opens and creates the files by those names.
TEST(ManifestEffectTest, FileNamesOutsideTheCodePageWork) {
  wchar_t tempPath[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, tempPath), 0u);
  // The process id keeps test runs at the same time apart. GetTempPathW ends its result with a
  // backslash, so none is added.
  const std::wstring folder =
      std::wstring(tempPath) + L"vantrel-names-" + std::to_wstring(GetCurrentProcessId());
  // A folder left by an earlier process with the same id is accepted; its files are overwritten.
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::wstring one = folder + L"\\\u03b1\u03c1\u03c7\u03b5\u03af\u03bf-\u65e5\u672c.bin";
  const std::wstring two = folder + L"\\b.bin";
  const std::wstring report = folder + L"\\\u03b1\u03bd\u03b1\u03c6\u03bf\u03c1\u03ac.txt";
  // Succeeds only if every byte was written. The file is opened without sharing, so it has to be
  // closed before the program can read it.
  auto write = [](const std::wstring& path, const std::string& bytes) {
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
  };
  // The two files differ only in their second byte, 2 against 9, which is the one row expected in
  // the report.
  ASSERT_TRUE(write(one, std::string("\x01\x02\x03", 3)));
  ASSERT_TRUE(write(two, std::string("\x01\x09\x03", 3)));

  const std::string programA = besideTestProgram("vantrel-compare.exe");
  const std::wstring program(programA.begin(), programA.end());  // an ASCII path
  // The paths are quoted because the temporary folder may have spaces in its name. The string is
  // not const, since CreateProcessW may write to the command line it is given.
  std::wstring line =
      L"\"" + program + L"\" -w 1 -d \"" + one + L"\" \"" + two + L"\" \"" + report + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process))
      << "error " << GetLastError();
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  // Starts at a value other than 0, so a failed query does not look like success.
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(code, 0u) << "0: an offset matched";

  std::string content;
  const HANDLE file = CreateFileW(report.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  // Not fatal, so that the files and the folder are still removed below when the report is
  // missing.
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << "no report by its Greek name";
  if (file != INVALID_HANDLE_VALUE) {
    char buffer[256];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, so both the result and the count are
    // tested.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
      content.append(buffer, got);
    CloseHandle(file);
  }
  // One row: number 1, offset 1 counted from 0, and the bytes 2 and 9 of the two files.
  EXPECT_EQ(content, "##\tOffset\tFile1\tFile2\r\n1\t1\t2\t9\r\n");
  // The files go first, as RemoveDirectoryW removes only an empty folder.
  for (const std::wstring& path : {one, two, report}) DeleteFileW(path.c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace vantrel
