// bench_picture: moving record by record through a table whose blob field
// holds 12-megapixel JPEG photos, with the picture pane shown (749 x 180, its
// size at start), against a full-size libjpeg decode of the same photo in the
// same run:
//   full decode     DecodeJpeg at 4000 x 3000 (what a viewer without DCT
//                   scaling does on every move)
//   scaled decode   DecodeJpeg at the smallest DCT scale covering the fit
//   record move     table.next() with the after-scroll handler: the memo
//                   field read, the pane's fit and decode, and the repaint
// Times are the thread's CPU time (the machine is shared, so wall-clock time
// mostly measures the other processes), best of several runs. Two kinds of
// photo: "detailed" (fine texture everywhere, about 2.5 bits per pixel) and
// "smooth" (gradients with little texture, like a studio shot). The scaled
// decode still has to Huffman-decode every coefficient, so its gain shrinks
// as the photo's entropy grows.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "ui/prompts.h"
#include "engine/table/table.h"
#include "viewers/codecs/jpeg_codec.h"
#include "viewers/picture_view.h"
#include "viewers/memo_source.h"
#include "viewers/picture_pane.h"

namespace {

using namespace ravolin::viewers;

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename F>
double Best(int runs, F body) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double t0 = CpuNow();
    body();
    best = std::min(best, CpuNow() - t0);
  }
  return best;
}

// A photo-like 12-megapixel picture: smooth gradients with fine texture, so
// the JPEG has the size and entropy of a real photo (a few megabytes).
std::string MakePhoto(int w, int h, int seed, int texture) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  uint32_t noise = 2463534242u + static_cast<uint32_t>(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const int n = static_cast<int>(noise % static_cast<uint32_t>(2 * texture + 1)) - texture;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(std::clamp(128 + static_cast<int>(100 * std::sin(x * 0.003 + seed)) + n, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(x * 255 / w + n, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(y * 255 / h + n, 0, 255));
    }
  return EncodeJpeg(rgb.data(), w, h, static_cast<std::ptrdiff_t>(w) * 3, 90);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  constexpr int kWidth = 4000, kHeight = 3000, kRecords = 5;
  const auto dir = std::filesystem::temp_directory_path() / "ravolin_bench_picture";

  struct Kind {
    const char* name;
    int texture;
  };
  bool ok = true;
  for (const Kind kind : {Kind{"detailed", 6}, Kind{"smooth", 1}}) {
    std::vector<std::string> photos;
    for (int i = 0; i < kRecords; ++i) photos.push_back(MakePhoto(kWidth, kHeight, i, kind.texture));

    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
      xbase::TableCreator creator;
      creator.createNew((dir / "photos.dbf").string(), xbase::TableType::SXFOX, 2);
      creator.createField("NAME", "C", 10, 0);
      creator.createField("PHOTO", "B", 10, 0);
      creator.createExec();
    }
    xbase::Table table;
    table.databaseName = dir.string();
    table.tableName = "photos.dbf";
    table.tableType = xbase::TableType::SXFOX;
    table.open();
    for (const std::string& photo : photos) {
      table.append();
      table.setField(0, "photo");
      table.setMemo(1, photo);
      table.post();
    }

    const auto bytes =
        std::span(reinterpret_cast<const uint8_t*>(photos[0].data()), photos[0].size());
    const double full = Best(5, [&] { DecodeJpeg(bytes); });
    const double scaled = Best(5, [&] { DecodeJpeg(bytes, 240, 180); });

    // The picture section as the main window lays it out at start.
    QWidget window;
    window.resize(854, 180);
    auto* pictureFieldBox = new QComboBox(&window);
    pictureFieldBox->addItems({"", "PHOTO"});
    pictureFieldBox->setCurrentIndex(1);
    auto* savePictureButton = new QPushButton(&window);
    auto* showPictureWindowBox = new QCheckBox(&window);
    auto* panJpg = new QWidget(&window);
    panJpg->setGeometry(105, 0, 749, 180);
    auto* pictureView = new PictureView(panJpg);
    auto source = MakeTableFieldSource(table);
    ravolin::ui::ScriptedPrompts prompts;
    PicturePane pane(&window, pictureFieldBox, savePictureButton, panJpg, pictureView,
                     showPictureWindowBox, *source, prompts);
    window.show();
    int moves = 0;
    table.afterScroll = [&] {
      ++moves;
      pane.recordChanged();
      pictureView->repaint();
    };
    const double read = Best(5, [&] { (void)source->fieldBytes("PHOTO"); });
    // Each walk goes last -> first -> ... -> last so every step is a move.
    table.last();
    double move = 1e30;
    for (int run = 0; run < 3; ++run) {
      moves = 0;
      const double t0 = CpuNow();
      table.first();
      for (int i = 1; i < kRecords; ++i) table.next();
      move = std::min(move, (CpuNow() - t0) / std::max(moves, 1));
      if (moves != kRecords) std::printf("  (%d after-scroll calls for %d moves)\n", moves, kRecords);
      table.last();
    }
    if (!prompts.errors.isEmpty() || pictureView->PictureSize() != QSize(kWidth, kHeight)) {
      std::printf("the pane did not show the photo\n");
      ok = false;
    }
    std::printf("%s photos, %d x %d, JPEG %.1f MB (%.2f bits/pixel)\n", kind.name, kWidth,
                kHeight, photos[0].size() / 1e6, photos[0].size() * 8.0 / (kWidth * kHeight));
    std::printf("  full decode    %7.1f ms\n", full * 1e3);
    std::printf("  scaled decode  %7.1f ms   full / scaled = %.1fx\n", scaled * 1e3, full / scaled);
    std::printf("  blob read      %7.1f ms\n", read * 1e3);
    std::printf("  record move    %7.1f ms   full decode / move = %.1fx\n", move * 1e3,
                full / move);
    table.close();
  }
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
