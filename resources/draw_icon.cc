// Draws the Vantrel icon and writes it as vantrel.ico (one 32 x 32 image in
// 256 colours, for the Windows build), vantrel.png (the same picture, for
// the Qt dialog and the desktop's 32 x 32 icon) and vantrel-128.png (the
// picture at four times the size, each pixel a 4 x 4 square, for desktop
// menus). The picture: two sheets laid over each other, the front one
// with rows of byte groups, one row marked where the sheets differ.
//
//   vantrel-draw-icon OUTPUT_FOLDER
//
// The committed resources/vantrel.ico, vantrel.png and vantrel-128.png are
// this program's output; tests keep them so. Needs nothing beyond the
// standard library, so the PNGs are written with stored (uncompressed)
// deflate blocks.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 32;

struct Rgb {
  std::uint8_t r, g, b;
};

// Index 0 is the transparent background. The picture uses the first few
// entries; the rest make the palette a full 256-colour one (a 6 x 6 x 6 cube
// and a grey ramp) as icon editors expect of an 8-bit image.
enum Ink : std::uint8_t {
  kClear = 0,
  kOutline,
  kBackFill,
  kFrontFill,
  kRowGrey,
  kMark,
  kMarkDark,
  kFold,
  kBackRow,
  kInkCount
};

std::array<Rgb, 256> palette() {
  std::array<Rgb, 256> p{};
  p[kClear] = {0, 0, 0};
  p[kOutline] = {0x1F, 0x2A, 0x44};
  p[kBackFill] = {0xBF, 0xD7, 0xF2};
  p[kFrontFill] = {0xFF, 0xFF, 0xFF};
  p[kRowGrey] = {0x7A, 0x84, 0x96};
  p[kMark] = {0xF2, 0x8C, 0x28};
  p[kMarkDark] = {0xA8, 0x42, 0x0C};
  p[kFold] = {0xD3, 0xD9, 0xE3};
  p[kBackRow] = {0x74, 0x9C, 0xCF};
  int i = kInkCount;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        p[i++] = {static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                  static_cast<std::uint8_t>(b * 51)};
  for (int k = 0; i < 256; ++i, ++k) {
    const auto v = static_cast<std::uint8_t>(8 + k * 8);
    p[i] = {v, v, v};
  }
  return p;
}

using Picture = std::array<std::array<std::uint8_t, kSize>, kSize>;  // [y][x], top row first

void fill(Picture& pic, int x0, int y0, int x1, int y1, std::uint8_t ink) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) pic[y][x] = ink;
}

void frame(Picture& pic, int x0, int y0, int x1, int y1, std::uint8_t ink) {
  fill(pic, x0, y0, x1, y0, ink);
  fill(pic, x0, y1, x1, y1, ink);
  fill(pic, x0, y0, x0, y1, ink);
  fill(pic, x1, y0, x1, y1, ink);
}

// Groups of three pixels with one-pixel gaps: bytes in a hex view.
void byteRow(Picture& pic, int x0, int x1, int y, std::uint8_t ink) {
  for (int x = x0; x <= x1; ++x)
    if ((x - x0) % 4 != 3) pic[y][x] = ink;
}

Picture draw() {
  Picture pic{};
  // The back sheet.
  fill(pic, 3, 2, 20, 25, kBackFill);
  frame(pic, 3, 2, 20, 25, kOutline);
  for (int y = 6; y <= 22; y += 4) byteRow(pic, 6, 17, y, kBackRow);

  // The front sheet with its top-right corner folded down.
  constexpr int kLeft = 10, kTop = 7, kRight = 28, kBottom = 30, kFoldSize = 6;
  fill(pic, kLeft, kTop, kRight, kBottom, kFrontFill);
  frame(pic, kLeft, kTop, kRight, kBottom, kOutline);
  for (int d = 0; d < kFoldSize; ++d) {
    // Cut the corner off along the diagonal, then draw the fold under it.
    for (int x = kRight - kFoldSize + 1 + d; x <= kRight; ++x) pic[kTop + d][x] = kClear;
    pic[kTop + d][kRight - kFoldSize + 1 + d] = kOutline;
    for (int x = kRight - kFoldSize + 1; x < kRight - kFoldSize + 1 + d; ++x)
      pic[kTop + d][x] = kFold;
  }
  fill(pic, kRight - kFoldSize + 1, kTop + kFoldSize - 1, kRight, kTop + kFoldSize - 1, kOutline);
  fill(pic, kRight - kFoldSize + 1, kTop, kRight - kFoldSize + 1, kTop + kFoldSize - 1, kOutline);

  for (int y : {14, 17, 23, 26}) byteRow(pic, 13, 25, y, kRowGrey);

  // The row where the two sheets differ, and the marker pointing at it.
  fill(pic, kLeft + 1, 19, kRight - 1, 21, kMark);
  byteRow(pic, 13, 25, 20, kMarkDark);
  for (int d = 0; d < 4; ++d) fill(pic, 4 + d, 17 + d, 4 + d, 23 - d, kMarkDark);
  fill(pic, 1, 20, 4, 20, kMarkDark);
  return pic;
}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

void put32be(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

std::string icoFile(const Picture& pic, const std::array<Rgb, 256>& pal) {
  constexpr std::uint32_t kHeader = 40, kPalette = 256 * 4, kPixels = kSize * kSize;
  constexpr std::uint32_t kMaskRow = 4;  // 32 one-bit pixels, already a multiple of 4 bytes
  constexpr std::uint32_t kImage = kHeader + kPalette + kPixels + kMaskRow * kSize;
  std::string out;
  // ICONDIR and its one ICONDIRENTRY.
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  out += static_cast<char>(kSize);
  out += static_cast<char>(kSize);
  out += '\0';  // colour count: 0 stands for 256
  out += '\0';
  put16(out, 1);  // planes
  put16(out, 8);  // bits per pixel
  put32(out, kImage);
  put32(out, 6 + 16);
  // BITMAPINFOHEADER: the height counts the colour rows and the mask rows.
  put32(out, kHeader);
  put32(out, kSize);
  put32(out, 2 * kSize);
  put16(out, 1);
  put16(out, 8);
  put32(out, 0);  // BI_RGB
  put32(out, kPixels + kMaskRow * kSize);
  put32(out, 0);
  put32(out, 0);
  put32(out, 256);
  put32(out, 0);
  for (const Rgb& c : pal) {
    out += static_cast<char>(c.b);
    out += static_cast<char>(c.g);
    out += static_cast<char>(c.r);
    out += '\0';
  }
  for (int y = kSize - 1; y >= 0; --y)
    for (int x = 0; x < kSize; ++x) out += static_cast<char>(pic[y][x]);
  for (int y = kSize - 1; y >= 0; --y) {
    std::uint32_t bits = 0;
    for (int x = 0; x < kSize; ++x)
      if (pic[y][x] == kClear) bits |= 0x80000000u >> x;
    put32be(out, bits);  // the leftmost pixel is the most significant bit of the first byte
  }
  return out;
}

std::uint32_t crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(const std::string& data) {
  std::uint32_t a = 1, b = 0;
  for (unsigned char byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void pngChunk(std::string& out, const char* type, const std::string& body) {
  put32be(out, static_cast<std::uint32_t>(body.size()));
  const std::string typed = std::string(type, 4) + body;
  out += typed;
  put32be(out, crc32(typed));
}

// The picture as an RGBA PNG, each pixel drawn as a `scale` x `scale` square
// (the larger icon for desktop menus stays as sharp as the 32 x 32 one).
std::string pngFile(const Picture& pic, const std::array<Rgb, 256>& pal, int scale) {
  const int side = kSize * scale;
  std::string raw;  // filter byte 0, then RGBA
  for (int y = 0; y < side; ++y) {
    raw += '\0';
    for (int x = 0; x < side; ++x) {
      const std::uint8_t ink = pic[y / scale][x / scale];
      const Rgb& c = pal[ink];
      raw += static_cast<char>(c.r);
      raw += static_cast<char>(c.g);
      raw += static_cast<char>(c.b);
      raw += static_cast<char>(ink == kClear ? 0 : 0xFF);
    }
  }
  // Stored deflate blocks of at most 65535 bytes, the last one marked final.
  std::string zlib = "\x78\x01";
  constexpr std::size_t kBlock = 65535;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(kBlock, raw.size() - at);
    zlib += static_cast<char>(at + n == raw.size() ? 1 : 0);
    put16(zlib, static_cast<unsigned>(n));
    put16(zlib, static_cast<unsigned>(~n & 0xFFFF));
    zlib.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  put32be(zlib, adler32(raw));

  std::string ihdr;
  put32be(ihdr, static_cast<std::uint32_t>(side));
  put32be(ihdr, static_cast<std::uint32_t>(side));
  ihdr += "\x08\x06";            // 8 bits per channel, RGBA
  ihdr += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
  std::string out = "\x89PNG\r\n\x1a\n";
  pngChunk(out, "IHDR", ihdr);
  pngChunk(out, "IDAT", zlib);
  pngChunk(out, "IEND", "");
  return out;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) std::fprintf(stderr, "vantrel-draw-icon: cannot write %s\n", path.c_str());
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vantrel-draw-icon OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const Picture pic = draw();
  const auto pal = palette();
  const bool ok = writeFile(folder + "/vantrel.ico", icoFile(pic, pal)) &&
                  writeFile(folder + "/vantrel.png", pngFile(pic, pal, 1)) &&
                  writeFile(folder + "/vantrel-128.png", pngFile(pic, pal, 4));
  return ok ? 0 : 1;
}
