// Shared by the viewer widget tests: a QApplication on demand, an in-memory
// table for the panes, and small pictures made in the test.
#pragma once

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <cctype>
#include <map>
#include <string>

#include "viewers/codecs/jpeg_codec.h"
#include "viewers/memo_source.h"

namespace ravolin::viewers::testing {

inline void EnsureApp() {
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "viewers_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// A fixture's first member, so the QApplication exists before its widgets.
struct AppFirst {
  AppFirst() { EnsureApp(); }
};

// One current record: field name -> (type letter, content).
class FakeSource : public FieldSource {
 public:
  struct Field {
    std::string type;
    std::string bytes;
  };
  bool open = true;
  int cp = 949;
  std::map<std::string, Field> fields;
  bool failReads = false;
  int editsStored = 0;
  uint32_t recno = 1;

  bool active() const override { return open; }
  uint32_t recordNumber() const override { return open ? recno : 0; }
  int codePage() const override { return cp; }
  // Field names are found without regard to case, as the engine finds them.
  std::map<std::string, Field>::const_iterator Find(const std::string& name) const {
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return fields.find(upper);
  }
  std::string fieldType(const std::string& name) const override {
    auto it = Find(name);
    return open && it != fields.end() ? it->second.type : std::string();
  }
  bool isBlobField(const std::string& name) const override {
    const std::string t = fieldType(name);
    return t == "M" || t == "B" || t == "G" || t == "P";
  }
  std::string fieldBytes(const std::string& name) const override {
    if (failReads) throw std::runtime_error("memo block 812 of TEST.FPT runs past the end of the file");
    auto it = Find(name);
    return it != fields.end() ? it->second.bytes : std::string();
  }
  void storeFieldBytes(const std::string& name, const std::string& bytes) override {
    fields[name].bytes = bytes;
    ++editsStored;
  }
};

inline QImage TestCard(int w, int h) {
  QImage image(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixelColor(x, y, x < w / 2 ? QColor(220, 20, 20) : QColor(20, 20, 220));
  return image;
}

inline std::string JpegOf(int w, int h) {
  const QImage card = TestCard(w, h);
  return EncodeJpeg(card.constBits(), w, h, card.bytesPerLine(), 90);
}

inline std::string BmpOf(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

inline std::string PngOf(int w, int h) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  TestCard(w, h).save(&buffer, "PNG");
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

}  // namespace ravolin::viewers::testing
