// The icon files: resources/vantrel.ico is one 32 x 32 image in 256 colours,
// resources/vantrel.png the same picture, and both are what the drawing
// program writes (so the committed files and their source cannot drift).
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>

namespace vantrel {
namespace {

// The build passes the folder in as a quoted string, which QStringLiteral needs because it works
// on literals only.
const QString kResources = QStringLiteral(VANTREL_RESOURCES);

// A file that cannot be opened gives the same empty array as an empty file, so callers check the
// size or emptiness before they compare.
QByteArray bytesOf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

// Reads a little-endian number of up to four bytes, starting from its last byte: the bytes 20 01
// (hex) give 0x01, then 0x0120. The cast keeps bytes from 0x80 up from being sign-extended.
std::uint32_t le(const QByteArray& b, int at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

class IconTest : public QObject {
  Q_OBJECT

 private slots:
  void committedFilesAreTheDrawing();
  void icoHoldsOne32By32ImageIn256Colours();
  void pngShowsTheSamePicture();
};

void IconTest::committedFilesAreTheDrawing() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QProcess draw;
  draw.start(QStringLiteral(VANTREL_DRAW_ICON), {dir.path()});
  QVERIFY(draw.waitForFinished(30000));
  QCOMPARE(draw.exitStatus(), QProcess::NormalExit);
  QCOMPARE(draw.exitCode(), 0);
  for (const char* name : {"vantrel.ico", "vantrel.png"}) {
    const QByteArray drawn = bytesOf(dir.filePath(name));
    // Checked before the comparison, since two unreadable files would both come back empty and
    // count as equal.
    QVERIFY2(!drawn.isEmpty(), name);
    QVERIFY2(drawn == bytesOf(kResources + "/" + name),
             qPrintable(QString("resources/%1 is not what vantrel-draw-icon draws; "
                                "run it on resources/ and commit the result")
                            .arg(name)));
  }
}

void IconTest::icoHoldsOne32By32ImageIn256Colours() {
  const QByteArray ico = bytesOf(kResources + "/vantrel.ico");
  // 22 bytes are the 6-byte file header and one 16-byte directory entry; the reads up to offset 21
  // depend on it.
  QVERIFY(ico.size() >= 22);
  QCOMPARE(le(ico, 0, 2), 0u);  // reserved
  QCOMPARE(le(ico, 2, 2), 1u);  // an icon
  QCOMPARE(le(ico, 4, 2), 1u);  // one image
  QCOMPARE(le(ico, 6, 1), 32u);
  QCOMPARE(le(ico, 7, 1), 32u);
  QCOMPARE(le(ico, 8, 1), 0u);  // 256 colours
  QCOMPARE(le(ico, 12, 2), 8u);
  const std::uint32_t size = le(ico, 14, 4);
  const std::uint32_t offset = le(ico, 18, 4);
  QCOMPARE(offset, 22u);
  QCOMPARE(std::uint32_t(ico.size()), offset + size);
  // The image: a BITMAPINFOHEADER of 8 bits a pixel, 256 palette entries,
  // 32 rows of colour indexes and 32 rows of mask.
  QCOMPARE(le(ico, 22, 4), 40u);
  QCOMPARE(le(ico, 26, 4), 32u);
  // The header gives twice the picture's height, 32 rows of colour and 32 rows of mask.
  QCOMPARE(le(ico, 30, 4), 64u);
  QCOMPARE(le(ico, 34, 2), 1u);
  QCOMPARE(le(ico, 36, 2), 8u);
  QCOMPARE(le(ico, 38, 4), 0u);
  // 40 + 1024 + 1024 + 128 = 2216 bytes. A mask row is 32 bits, so 4 bytes.
  QCOMPARE(size, 40u + 256 * 4 + 32 * 32 + 32 * 4);
  QImage image;
  QVERIFY(image.loadFromData(ico, "ICO"));
  QCOMPARE(image.size(), QSize(32, 32));
}

void IconTest::pngShowsTheSamePicture() {
  const QByteArray ico = bytesOf(kResources + "/vantrel.ico");
  QImage png(kResources + "/vantrel.png");
  QCOMPARE(png.size(), QSize(32, 32));
  png = png.convertToFormat(QImage::Format_ARGB32);
  // Offsets in the file: the palette starts at 62, the colour indexes at 1086 and the mask at
  // 2110.
  const int palette = 22 + 40, pixels = palette + 256 * 4, mask = pixels + 32 * 32;
  QSet<QRgb> colours;
  int transparent = 0;
  for (int y = 0; y < 32; ++y) {
    const int row = 31 - y;  // bottom-up rows
    for (int x = 0; x < 32; ++x) {
      const int index = static_cast<unsigned char>(ico[pixels + row * 32 + x]);
      // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted down by 5.
      // A set bit means transparent.
      const bool clear =
          (static_cast<unsigned char>(ico[mask + row * 4 + x / 8]) >> (7 - x % 8)) & 1;
      const QRgb p = png.pixel(x, y);
      if (clear) {
        ++transparent;
        QCOMPARE(qAlpha(p), 0);
        // The colour under a transparent pixel is not seen, so only its alpha is compared.
        continue;
      }
      QCOMPARE(qAlpha(p), 255);
      const int entry = palette + index * 4;
      // A palette entry is stored as blue, green, red and a spare byte, hence the reversed order.
      const QRgb fromIco =
          qRgb(static_cast<unsigned char>(ico[entry + 2]),
               static_cast<unsigned char>(ico[entry + 1]), static_cast<unsigned char>(ico[entry]));
      QCOMPARE(QColor(p).rgb(), fromIco);
      colours.insert(fromIco);
    }
  }
  // A picture, not a blank square.
  QVERIFY(colours.size() >= 5);
  QVERIFY(transparent > 0 && transparent < 32 * 32 / 2);
}

}  // namespace vantrel

QTEST_MAIN(vantrel::IconTest)
#include "icon_test.moc"
