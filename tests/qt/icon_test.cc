// The icon files of both windows: resources/NAME.ico holds the sizes
// Explorer shows, resources/NAME.png and icons/ the same pictures, and all
// are what the drawing program writes (so the committed files and their
// source cannot drift).
#include <QColor>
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
  void icoHoldsImagesOfExplorersSizes();
  void theTwoWindowsHaveIconsOfTheirOwn();
};

// Every icon file the drawing program writes, and the committed ones.
const char* const kIconFiles[] = {"vantrel.ico",
                                  "vantrel.png",
                                  "vantrel-hunter.ico",
                                  "vantrel-hunter.png",
                                  "icons/vantrel-16.png",
                                  "icons/vantrel-256.png",
                                  "icons/vantrel-hunter-16.png",
                                  "icons/vantrel-hunter-48.png",
                                  "icons/vantrel-hunter-256.png"};

void IconTest::committedFilesAreTheDrawing() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QProcess draw;
  draw.start(QStringLiteral(VANTREL_DRAW_ICON), {dir.path()});
  QVERIFY(draw.waitForFinished(30000));
  QCOMPARE(draw.exitStatus(), QProcess::NormalExit);
  QCOMPARE(draw.exitCode(), 0);
  for (const char* name : kIconFiles) {
    const QByteArray drawn = bytesOf(dir.filePath(name));
    QVERIFY2(!drawn.isEmpty(), name);
    QVERIFY2(drawn == bytesOf(kResources + "/" + name),
             qPrintable(QString("resources/%1 is not what vantrel-draw-icon draws; "
                                "run it on resources/ and commit the result")
                            .arg(name)));
  }
}

// Each .ico holds 16, 32 and 48 pixels in 32-bit colour with their masks and
// 256 pixels as PNG, in that order, each image where its entry says and
// each the picture of the PNG of its size, pixel for pixel.
void IconTest::icoHoldsImagesOfExplorersSizes() {
  for (const char* name : {"vantrel", "vantrel-hunter"}) {
    const QString base = kResources + "/" + name;
    const QByteArray ico = bytesOf(base + ".ico");
    QVERIFY2(ico.size() >= 6 + 4 * 16, name);
    QCOMPARE(le(ico, 0, 2), 0u);  // reserved
    QCOMPARE(le(ico, 2, 2), 1u);  // an icon
    QCOMPARE(le(ico, 4, 2), 4u);  // four images
    std::uint32_t end = 6 + 4 * 16;
    const int sides[] = {16, 32, 48, 256};
    for (int k = 0; k < 4; ++k) {
      const int side = sides[k];
      const int entry = 6 + 16 * k;
      QCOMPARE(le(ico, entry, 1), side == 256 ? 0u : std::uint32_t(side));
      QCOMPARE(le(ico, entry + 1, 1), side == 256 ? 0u : std::uint32_t(side));
      QCOMPARE(le(ico, entry + 6, 2), 32u);  // bits per pixel
      const std::uint32_t size = le(ico, entry + 8, 4), offset = le(ico, entry + 12, 4);
      QCOMPARE(offset, end);
      end = offset + size;
      QVERIFY(end <= std::uint32_t(ico.size()));
      const QByteArray bytes = ico.mid(int(offset), int(size));
      QImage expected(QString("%1/icons/%2-%3.png").arg(kResources).arg(name).arg(side));
      QCOMPARE(expected.size(), QSize(side, side));
      expected = expected.convertToFormat(QImage::Format_ARGB32);
      if (side == 256) {
        QVERIFY2(bytes.startsWith("\x89PNG"), "the 256-pixel image is a PNG");
        QImage png;
        QVERIFY(png.loadFromData(bytes, "PNG"));
        QCOMPARE(png.convertToFormat(QImage::Format_ARGB32), expected);
        continue;
      }
      const int maskRow = (side + 31) / 32 * 4;
      QCOMPARE(le(bytes, 0, 4), 40u);
      QCOMPARE(le(bytes, 4, 4), std::uint32_t(side));
      QCOMPARE(le(bytes, 8, 4), std::uint32_t(2 * side));  // the image and its mask
      QCOMPARE(le(bytes, 14, 2), 32u);
      QCOMPARE(size, std::uint32_t(40 + side * side * 4 + maskRow * side));
      for (int y = 0; y < side; ++y) {
        const int row = side - 1 - y;  // bottom-up rows
        for (int x = 0; x < side; ++x) {
          const int at = 40 + (row * side + x) * 4;
          const QRgb pixel = qRgba(
              static_cast<unsigned char>(bytes[at + 2]), static_cast<unsigned char>(bytes[at + 1]),
              static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 3]));
          const QRgb want = expected.pixel(x, y);
          QCOMPARE(qAlpha(pixel), qAlpha(want));
          if (qAlpha(want) != 0) QCOMPARE(QColor(pixel).rgb(), QColor(want).rgb());
          const int maskAt = 40 + side * side * 4 + row * maskRow + x / 8;
          const bool clear = (static_cast<unsigned char>(bytes[maskAt]) >> (7 - x % 8)) & 1;
          QCOMPARE(clear, qAlpha(want) == 0);
        }
      }
    }
    QCOMPARE(end, std::uint32_t(ico.size()));
    QImage image;
    QVERIFY(image.loadFromData(ico, "ICO"));
  }
}

// Pictures, not blank squares, and not one picture twice: a software
// centre or a task bar tells the windows apart by them.
void IconTest::theTwoWindowsHaveIconsOfTheirOwn() {
  QImage dialog(kResources + "/vantrel.png"), hunter(kResources + "/vantrel-hunter.png");
  QCOMPARE(dialog.size(), QSize(32, 32));
  QCOMPARE(hunter.size(), QSize(32, 32));
  for (const QImage* image : {&dialog, &hunter}) {
    QSet<QRgb> colours;
    int transparent = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const QRgb p = image->pixel(x, y);
        if (qAlpha(p) == 0) {
          ++transparent;
        } else {
          colours.insert(p);
        }
      }
    }
    QVERIFY(colours.size() >= 5);
    QVERIFY(transparent > 0 && transparent < 32 * 32 / 2);
  }
  int differ = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) differ += dialog.pixel(x, y) != hunter.pixel(x, y);
  QVERIFY2(differ > 100, "the hunter's icon is the dialog's");
}

}  // namespace vantrel

QTEST_MAIN(vantrel::IconTest)
#include "icon_test.moc"
