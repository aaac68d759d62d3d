// Draws the icons of Vantrel's two windows and writes each, NAME being
// vantrel (the dialog) and vantrel-hunter (the hunter's window), as
// NAME.ico (images of 16, 32 and 48 pixels in 32-bit colour with an alpha
// channel, and one of 256 as PNG, as Explorer shows them at its sizes, for
// the Windows build), NAME.png (32 pixels, for the Qt windows) and
// icons/NAME-N.png for the desktop's icon theme at 16, 24, 32, 48, 64, 128
// and 256 pixels. The dialog's picture: two sheets laid over each other,
// the front one with rows of byte groups, one row marked where the sheets
// differ. The hunter's: one sheet of byte groups and a magnifying glass over
// the marked group it found.
//
//   vantrel-draw-icon OUTPUT_FOLDER
//
// The committed resources/*.ico, *.png and icons/ are this program's
// output; tests keep them so. Needs nothing beyond the standard library, so
// the PNGs are compressed here, with deflate's fixed codes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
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
  kGlass,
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
  p[kGlass] = {0xDD, 0xEE, 0xFB};
  int i = kInkCount;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        p[static_cast<std::size_t>(i++)] = {static_cast<std::uint8_t>(r * 51),
                                            static_cast<std::uint8_t>(g * 51),
                                            static_cast<std::uint8_t>(b * 51)};
  for (int k = 0; i < 256; ++i, ++k) {
    const auto v = static_cast<std::uint8_t>(8 + k * 8);
    p[static_cast<std::size_t>(i)] = {v, v, v};
  }
  return p;
}

using Picture = std::array<std::array<std::uint8_t, kSize>, kSize>;  // [y][x], top row first

// The pixel at column x of row y (both from 0, below kSize).
std::uint8_t& cell(Picture& pic, int x, int y) {
  return pic[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
}
std::uint8_t cell(const Picture& pic, int x, int y) {
  return pic[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
}

void fill(Picture& pic, int x0, int y0, int x1, int y1, std::uint8_t ink) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) cell(pic, x, y) = ink;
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
    if ((x - x0) % 4 != 3) cell(pic, x, y) = ink;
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
    for (int x = kRight - kFoldSize + 1 + d; x <= kRight; ++x) cell(pic, x, kTop + d) = kClear;
    cell(pic, kRight - kFoldSize + 1 + d, kTop + d) = kOutline;
    for (int x = kRight - kFoldSize + 1; x < kRight - kFoldSize + 1 + d; ++x)
      cell(pic, x, kTop + d) = kFold;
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

// Pixel (x, y) of `pic`.
std::uint8_t& pixel(Picture& pic, int x, int y) {
  return pic[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
}

// The hunter's picture: a sheet of byte rows, and over it a magnifying glass
// whose lens holds the marked group.
Picture drawHunter() {
  Picture pic{};
  constexpr int kLeft = 3, kTop = 2, kRight = 22, kBottom = 27;
  fill(pic, kLeft, kTop, kRight, kBottom, kFrontFill);
  frame(pic, kLeft, kTop, kRight, kBottom, kOutline);
  for (int y = 6; y <= 24; y += 3) byteRow(pic, 6, 19, y, kRowGrey);

  // The lens: a ring of outline around a light glass, centred on a group.
  constexpr double kCx = 15.5, kCy = 14.5, kInner = 5.6, kOuter = 7.4;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double d = std::hypot(x - kCx, y - kCy);
      if (d <= kInner) {
        pixel(pic, x, y) = kGlass;
      } else if (d <= kOuter) {
        pixel(pic, x, y) = kOutline;
      }
    }
  }
  // The group it found, marked, large under the glass.
  fill(pic, 12, 12, 19, 17, kMark);
  for (int x = 13; x <= 18; ++x)
    if (x != 15 && x != 16) fill(pic, x, 14, x, 15, kMarkDark);
  // The handle, down to the bottom-right corner, three pixels thick.
  for (int k = 0; k < 9; ++k) {
    const int x = 21 + k, y = 20 + k;
    for (int t = -1; t <= 1; ++t) {
      if (x + t >= 0 && x + t < kSize) pixel(pic, x + t, y) = kOutline;
      if (y + t >= 0 && y + t < kSize && x < kSize) pixel(pic, x, y + t) = kOutline;
    }
  }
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

std::uint32_t crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : data) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(const std::string& data) {
  std::uint32_t a = 1, b = 0;
  for (const char c : data) {
    a = (a + static_cast<unsigned char>(c)) % 65521;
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

// RGBA pixels, top row first.
struct Image {
  int side = 0;
  std::vector<std::uint8_t> rgba;
};

// The picture at `side` pixels: each pixel of the result is the average of
// the picture's pixels it covers, weighted by how much of each it covers, and
// colours are weighted by their opacity. At a multiple of 32 every pixel of
// the picture becomes a square of one colour, as sharp as the original.
Image resample(const Picture& pic, const std::array<Rgb, 256>& pal, int side) {
  Image out{side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) *
                                            static_cast<std::size_t>(side) * 4)};
  const double step = static_cast<double>(kSize) / side;
  auto overlap = [](double lo, double hi, int cell) {
    return std::max(0.0, std::min(hi, cell + 1.0) - std::max(lo, static_cast<double>(cell)));
  };
  for (int ty = 0; ty < side; ++ty) {
    for (int tx = 0; tx < side; ++tx) {
      const double x0 = tx * step, x1 = x0 + step, y0 = ty * step, y1 = y0 + step;
      double alpha = 0, r = 0, g = 0, b = 0;
      for (int y = static_cast<int>(y0); y < kSize && y < y1; ++y) {
        for (int x = static_cast<int>(x0); x < kSize && x < x1; ++x) {
          const double w = overlap(x0, x1, x) * overlap(y0, y1, y);
          const std::uint8_t ink = cell(pic, x, y);
          if (w <= 0 || ink == kClear) continue;
          alpha += w;
          r += w * pal[ink].r;
          g += w * pal[ink].g;
          b += w * pal[ink].b;
        }
      }
      std::uint8_t* p = &out.rgba[(static_cast<std::size_t>(ty) * static_cast<std::size_t>(side) +
                                   static_cast<std::size_t>(tx)) *
                                  4];
      const double area = step * step;
      if (alpha > 0) {
        p[0] = static_cast<std::uint8_t>(std::lround(r / alpha));
        p[1] = static_cast<std::uint8_t>(std::lround(g / alpha));
        p[2] = static_cast<std::uint8_t>(std::lround(b / alpha));
      }
      p[3] = static_cast<std::uint8_t>(std::lround(255 * alpha / area));
    }
  }
  return out;
}

// Deflate's bit stream: bits are taken from the low end of each byte, and
// Huffman codes are sent from their most significant bit.
class BitWriter {
 public:
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) push((value >> i) & 1);
  }
  void code(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) push((code >> i) & 1);
  }
  std::string finish() {
    if (used_ > 0) out_ += static_cast<char>(current_);
    return out_;
  }

 private:
  void push(unsigned bit) {
    current_ |= bit << used_;
    if (++used_ == 8) {
      out_ += static_cast<char>(current_);
      current_ = 0;
      used_ = 0;
    }
  }
  std::string out_;
  unsigned current_ = 0;
  int used_ = 0;
};

// A literal or length symbol in deflate's fixed code.
void fixedSymbol(BitWriter& w, int symbol) {
  if (symbol < 144) {
    w.code(static_cast<std::uint32_t>(0x30 + symbol), 8);
  } else if (symbol < 256) {
    w.code(static_cast<std::uint32_t>(0x190 + symbol - 144), 9);
  } else if (symbol < 280) {
    w.code(static_cast<std::uint32_t>(symbol - 256), 7);
  } else {
    w.code(static_cast<std::uint32_t>(0xC0 + symbol - 280), 8);
  }
}

void fixedMatch(BitWriter& w, int length, int distance) {
  static constexpr int kLengthBase[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                        15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                        67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static constexpr int kDistanceBase[] = {
      1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static constexpr int kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  int l = 28;
  while (kLengthBase[l] > length) --l;
  fixedSymbol(w, 257 + l);
  w.bits(static_cast<std::uint32_t>(length - kLengthBase[l]), kLengthExtra[l]);
  int d = 29;
  while (kDistanceBase[d] > distance) --d;
  w.code(static_cast<std::uint32_t>(d), 5);
  w.bits(static_cast<std::uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

// A zlib stream of `raw` in one block of fixed codes. Matches are looked for
// at two distances only, the pixel before and the row above, which is what
// an icon repeats; that keeps the compressor short and its output the same
// on every machine.
std::string zlibStream(const std::string& raw, int rowBytes) {
  BitWriter w;
  w.bits(1, 1);  // the last block
  w.bits(1, 2);  // fixed codes
  const std::size_t n = raw.size();
  std::size_t at = 0;
  while (at < n) {
    int bestLength = 0, bestDistance = 0;
    for (int distance : {4, rowBytes}) {
      if (distance <= 0 || distance > 32768 || static_cast<std::size_t>(distance) > at) continue;
      const auto back = static_cast<std::size_t>(distance);
      std::size_t length = 0;
      while (length < 258 && at + length < n && raw[at + length] == raw[at + length - back])
        ++length;
      if (static_cast<int>(length) > bestLength) {
        bestLength = static_cast<int>(length);
        bestDistance = distance;
      }
    }
    if (bestLength >= 3) {
      fixedMatch(w, bestLength, bestDistance);
      at += static_cast<std::size_t>(bestLength);
    } else {
      fixedSymbol(w, static_cast<unsigned char>(raw[at]));
      ++at;
    }
  }
  fixedSymbol(w, 256);  // the end of the block
  std::string zlib = "\x78\x01";
  zlib += w.finish();
  put32be(zlib, adler32(raw));
  return zlib;
}

std::string pngFile(const Image& image) {
  const int side = image.side;
  std::string raw;  // filter byte 0, then RGBA
  for (int y = 0; y < side; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(
                   &image.rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) * 4]),
               static_cast<std::size_t>(side) * 4);
  }
  std::string ihdr;
  put32be(ihdr, static_cast<std::uint32_t>(side));
  put32be(ihdr, static_cast<std::uint32_t>(side));
  ihdr += "\x08\x06";            // 8 bits per channel, RGBA
  ihdr += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
  std::string out = "\x89PNG\r\n\x1a\n";
  pngChunk(out, "IHDR", ihdr);
  pngChunk(out, "IDAT", zlibStream(raw, side * 4 + 1));
  pngChunk(out, "IEND", "");
  return out;
}

// One image of an icon file in 32-bit colour: a BITMAPINFOHEADER whose
// height counts the colour rows and the mask rows, the pixels bottom row
// first (blue, green, red, alpha), then the one-bit mask of the clear
// pixels, its rows padded to four bytes.
std::string bitmapImage(const Image& image) {
  const int side = image.side;
  const auto sides = static_cast<std::size_t>(side);
  const std::uint32_t maskRow = static_cast<std::uint32_t>((side + 31) / 32 * 4);
  std::string out;
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(side));
  put32(out, static_cast<std::uint32_t>(2 * side));
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // BI_RGB
  put32(out, static_cast<std::uint32_t>(sides * sides * 4 + maskRow * sides));
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  for (int y = side - 1; y >= 0; --y) {
    for (int x = 0; x < side; ++x) {
      const std::uint8_t* p =
          &image.rgba[(static_cast<std::size_t>(y) * sides + static_cast<std::size_t>(x)) * 4];
      out += static_cast<char>(p[2]);
      out += static_cast<char>(p[1]);
      out += static_cast<char>(p[0]);
      out += static_cast<char>(p[3]);
    }
  }
  for (int y = side - 1; y >= 0; --y) {
    std::string row(maskRow, '\0');
    for (int x = 0; x < side; ++x)
      if (image.rgba[(static_cast<std::size_t>(y) * sides + static_cast<std::size_t>(x)) * 4 + 3] ==
          0)
        row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    out += row;
  }
  return out;
}

// The icon file: an ICONDIR, one ICONDIRENTRY per image, then the images,
// each a bitmap (bitmapImage) but the one of 256 pixels, which is a PNG as
// Windows Vista and later read it (a width and height of 0 stand for 256).
std::string icoFile(const std::vector<std::pair<int, std::string>>& images) {
  std::string out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<unsigned>(images.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const auto& [side, bytes] : images) {
    out += static_cast<char>(side >= 256 ? 0 : side);
    out += static_cast<char>(side >= 256 ? 0 : side);
    out += '\0';  // no palette
    out += '\0';
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(bytes.size());
  }
  for (const auto& image : images) out += image.second;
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

// The sizes of the desktop's icon theme, and of the Windows icon's images.
constexpr int kThemeSizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int kIcoSizes[] = {16, 32, 48, 256};

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vantrel-draw-icon OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const auto pal = palette();
  std::error_code error;
  std::filesystem::create_directories(folder + "/icons", error);
  if (error) {
    std::fprintf(stderr, "vantrel-draw-icon: cannot make %s/icons: %s\n", folder.c_str(),
                 error.message().c_str());
    return 1;
  }
  bool ok = true;
  for (const auto& [name, pic] :
       {std::pair<std::string, Picture>{"vantrel", draw()},
        std::pair<std::string, Picture>{"vantrel-hunter", drawHunter()}}) {
    std::vector<std::pair<int, std::string>> images;
    for (int side : kIcoSizes) {
      const Image image = resample(pic, pal, side);
      images.emplace_back(side, side >= 256 ? pngFile(image) : bitmapImage(image));
    }
    ok = ok && writeFile(folder + "/" + name + ".ico", icoFile(images)) &&
         writeFile(folder + "/" + name + ".png", pngFile(resample(pic, pal, kSize)));
    for (int side : kThemeSizes) {
      ok = ok && writeFile(folder + "/icons/" + name + "-" + std::to_string(side) + ".png",
                           pngFile(resample(pic, pal, side)));
    }
  }
  return ok ? 0 : 1;
}
