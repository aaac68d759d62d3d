// The resources vantrel.exe carries, read back from the built program: the
// dialog template byte for byte against the control table, and the icon.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <set>
#include <string>

#include "tests/win32/win32_test_util.h"
#include "ui/control_ids.h"
#include "ui/control_table.h"

namespace vantrel {
namespace {

using win32test::besideTestProgram;

constexpr WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
static_assert(kUsEnglish == 1033);

// Reads the little-endian fields of a resource; reading past its end yields
// zeros and sets overrun(), so a short resource fails the checks, not the test.
class ResourceReader {
 public:
  ResourceReader(const BYTE* data, std::size_t size) : data_(data), size_(size) {}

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
  short coordinate() { return static_cast<short>(word()); }
  BYTE byte() { return static_cast<BYTE>(number(1)); }

  // A zero-terminated UTF-16 text, as 8-bit text (every character the
  // template holds is ASCII; anything else shows as '?').
  std::string text() {
    std::string s;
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

  void alignToDword() { at_ = (at_ + 3) & ~static_cast<std::size_t>(3); }
  bool overrun() const { return overrun_; }
  bool atEnd() const { return at_ >= size_; }

 private:
  const BYTE* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool overrun_ = false;
};

BOOL CALLBACK addLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR languages) {
  reinterpret_cast<std::set<WORD>*>(languages)->insert(language);
  return TRUE;
}

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ =
        LoadLibraryExA(besideTestProgram("vantrel.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program_, nullptr) << "vantrel.exe beside the test program: error " << GetLastError();
  }
  void TearDown() override {
    if (program_) FreeLibrary(program_);
  }

  // The bytes of resource `name` of `type` in US English; empty if absent.
  std::pair<const BYTE*, std::size_t> resource(LPCSTR type, WORD name) const {
    const HRSRC found = FindResourceExA(program_, type, MAKEINTRESOURCEA(name), kUsEnglish);
    if (!found) return {nullptr, 0};
    const HGLOBAL loaded = LoadResource(program_, found);
    return {static_cast<const BYTE*>(LockResource(loaded)), SizeofResource(program_, found)};
  }

  std::set<WORD> languagesOf(LPCSTR type, WORD name) const {
    std::set<WORD> languages;
    EnumResourceLanguagesA(program_, type, MAKEINTRESOURCEA(name), addLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    return languages;
  }

  HMODULE program_ = nullptr;
};

TEST_F(ResourcesTest, DialogTemplateIsTheControlTable) {
  EXPECT_EQ(languagesOf(RT_DIALOG, IDD_MAIN), std::set<WORD>{kUsEnglish});
  const auto [data, size] = resource(RT_DIALOG, IDD_MAIN);
  ASSERT_NE(data, nullptr) << "no dialog 101 in US English";
  ResourceReader r(data, size);

  EXPECT_EQ(r.word(), 1) << "an extended template";
  EXPECT_EQ(r.word(), 0xFFFF);
  EXPECT_EQ(r.dword(), 0u) << "help id";
  EXPECT_EQ(r.dword(), 0u) << "extended style";
  const DWORD style = r.dword();
  EXPECT_EQ(style, kMainDialog.style);
  EXPECT_EQ(style, static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                      DS_SETFONT | DS_FIXEDSYS));
  const auto controls = mainDialogControls();
  const WORD count = r.word();
  ASSERT_EQ(count, controls.size());
  EXPECT_EQ(r.coordinate(), kMainDialog.x);
  EXPECT_EQ(r.coordinate(), kMainDialog.y);
  EXPECT_EQ(r.coordinate(), kMainDialog.width);
  EXPECT_EQ(r.coordinate(), kMainDialog.height);
  const auto menu = r.nameOrOrdinal();
  EXPECT_TRUE(!menu.isOrdinal && menu.name.empty()) << "no menu";
  const auto windowClass = r.nameOrOrdinal();
  EXPECT_TRUE(!windowClass.isOrdinal && windowClass.name.empty()) << "no class of its own";
  EXPECT_EQ(r.text(), kMainDialog.caption);
  EXPECT_EQ(r.word(), kMainDialog.fontPointSize);
  EXPECT_EQ(r.word(), kMainDialog.fontWeight);
  EXPECT_EQ(r.byte(), kMainDialog.fontItalic ? 1 : 0);
  EXPECT_EQ(r.byte(), kMainDialog.fontCharset);
  EXPECT_EQ(r.text(), kMainDialog.fontName);

  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlSpec& c = controls[i];
    SCOPED_TRACE("control #" + std::to_string(i + 1) + " \"" + c.text + "\" (" +
                 std::to_string(c.id) + ")");
    r.alignToDword();
    EXPECT_EQ(r.dword(), 0u) << "help id";
    EXPECT_EQ(r.dword(), 0u) << "extended style";
    EXPECT_EQ(r.dword(), win32test::templateStyleOf(c));
    EXPECT_EQ(r.coordinate(), c.x);
    EXPECT_EQ(r.coordinate(), c.y);
    EXPECT_EQ(r.coordinate(), c.width);
    EXPECT_EQ(r.coordinate(), c.height);
    EXPECT_EQ(static_cast<int>(r.dword()), c.id);
    const auto cls = r.nameOrOrdinal();
    if (const WORD ordinal = win32test::classOrdinalOf(c.kind)) {
      EXPECT_TRUE(cls.isOrdinal);
      EXPECT_EQ(cls.ordinal, ordinal);
    } else {
      EXPECT_FALSE(cls.isOrdinal);
      EXPECT_EQ(cls.name, win32test::classNameOf(c.kind)) << "the class name as written";
    }
    const auto title = r.nameOrOrdinal();
    EXPECT_FALSE(title.isOrdinal);
    EXPECT_EQ(title.name, c.text);
    EXPECT_EQ(r.word(), 0) << "no creation data";
  }
  EXPECT_FALSE(r.overrun());
  r.alignToDword();
  EXPECT_TRUE(r.atEnd()) << "nothing after the last control";
}

TEST_F(ResourcesTest, IconIsOne32By32ImageIn256Colours) {
  EXPECT_EQ(languagesOf(RT_GROUP_ICON, IDI_MAIN), std::set<WORD>{kUsEnglish});
  const auto [group, groupSize] = resource(RT_GROUP_ICON, IDI_MAIN);
  ASSERT_NE(group, nullptr) << "no icon group 105 in US English";
  ResourceReader g(group, groupSize);
  EXPECT_EQ(g.word(), 0);
  EXPECT_EQ(g.word(), 1) << "an icon";
  ASSERT_EQ(g.word(), 1) << "one image";
  EXPECT_EQ(g.byte(), 32) << "width";
  EXPECT_EQ(g.byte(), 32) << "height";
  EXPECT_EQ(g.byte(), 0) << "colour count: 0 stands for 256";
  g.byte();
  EXPECT_EQ(g.word(), 1) << "planes";
  EXPECT_EQ(g.word(), 8) << "bits per pixel";
  const DWORD bytes = g.dword();
  const WORD imageId = g.word();
  EXPECT_FALSE(g.overrun());

  const auto [image, imageSize] = resource(RT_ICON, imageId);
  ASSERT_NE(image, nullptr) << "no image " << imageId;
  EXPECT_EQ(imageSize, bytes);
  ResourceReader b(image, imageSize);
  EXPECT_EQ(b.dword(), sizeof(BITMAPINFOHEADER));
  EXPECT_EQ(b.dword(), 32u) << "width";
  EXPECT_EQ(b.dword(), 64u) << "height: the image and its mask";
  EXPECT_EQ(b.word(), 1) << "planes";
  EXPECT_EQ(b.word(), 8) << "bits per pixel";
  // Header, palette, 8-bit pixels, 1-bit mask.
  EXPECT_EQ(imageSize, sizeof(BITMAPINFOHEADER) + 256 * 4 + 32 * 32 + 32 * 4);

  const HICON icon =
      static_cast<HICON>(LoadImageA(program_, MAKEINTRESOURCEA(IDI_MAIN), IMAGE_ICON, 32, 32, 0));
  EXPECT_NE(icon, nullptr) << "the system can make an icon of it";
  if (icon) DestroyIcon(icon);
}

}  // namespace
}  // namespace vantrel
