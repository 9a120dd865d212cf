// Screenshots of the field content viewers on a real (virtual) X display,
// saved for a person to look at:
//   viewers_screenshot OUTDIR
// writes OUTDIR/viewers_main_window.png (the main window with a JPEG in the
// picture pane and the picture window open beside it, the whole screen),
// OUTDIR/viewers_dialog_over_picture.png (the whole screen while DBF 구조 is
// open: the modal dialog over the picture window, not under it) and
// OUTDIR/viewers_byte_board.png (the byte board of the same field).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/main_window.h"
#include "app/main_window_viewers.h"
#include "ui/prompts.h"
#include "common/codepage.h"
#include "engine/table/table.h"
#include "viewers/byte_board.h"
#include "viewers/codecs/jpeg_codec.h"
#include "viewers/memo_pane.h"
#include "viewers/picture_window.h"

namespace {

// A picture a person can recognise: sky, sun, hills and a caption.
QImage Landscape(int w, int h, const QString& caption) {
  QImage image(w, h, QImage::Format_RGB888);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor(70, 130, 220));
  sky.setColorAt(1, QColor(200, 225, 250));
  p.fillRect(image.rect(), sky);
  p.setBrush(QColor(255, 210, 60));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(w * 3 / 4, h / 4), h / 8, h / 8);
  p.setBrush(QColor(60, 150, 70));
  p.drawEllipse(QRect(-w / 4, h * 2 / 3, w, h));
  p.setBrush(QColor(40, 120, 55));
  p.drawEllipse(QRect(w / 3, h * 3 / 4, w, h));
  p.setPen(Qt::white);
  QFont font;
  font.setPixelSize(h / 10);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(0, h / 20, w, h / 6), Qt::AlignHCenter, caption);
  return image;
}

std::string Jpeg(const QImage& image) {
  return ravolin::viewers::EncodeJpeg(image.constBits(), image.width(), image.height(),
                                      image.bytesPerLine(), 90);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: viewers_screenshot OUTDIR\n");
    return 2;
  }
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir dir;
  const std::string path = (dir.path() + QStringLiteral("/photos.dbf")).toStdString();
  {
    xbase::TableCreator creator;
    creator.createNew(path, xbase::TableType::SXFOX, 3);
    creator.createField("NAME", "C", 16, 0);
    creator.createField("NOTE", "M", 10, 0);
    creator.createField("PHOTO", "B", 10, 0);
    creator.createExec();
    xbase::Table table;
    table.databaseName = dir.path().toStdString();
    table.tableName = "photos.dbf";
    table.open();
    const struct {
      const char* name;
      const char* note;
      std::string photo;
    } rows[] = {
        {"JPEG 사진", "제주도 여행 사진입니다.\r\n둘째 줄", Jpeg(Landscape(1600, 1000, "JPEG 1600x1000"))},
        {"세로 사진", "세로로 긴 사진", Jpeg(Landscape(300, 600, "300x600"))},
    };
    for (const auto& row : rows) {
      table.append();
      table.setField(0, ravolin::FromUtf8(row.name, 949));
      table.setMemo(1, ravolin::FromUtf8(row.note, 949));
      table.setMemo(2, row.photo);
      table.post();
    }
  }

  ravolin::ui::ScriptedPrompts prompts;
  ravolin::app::MainWindow window(prompts, {QString::fromStdString(path)});
  const auto vpic = ravolin::app::CreatePictureWindow(window);
  window.move(0, 0);
  window.resize(1000, 760);
  window.show();
  int rc = 1;
  QTimer::singleShot(1200, [&] {
    if (!window.openTable().active()) {
      std::fprintf(stderr, "the table did not open: %s\n",
                   qPrintable(window.findChild<QLabel*>(QStringLiteral("messageLabel"))->text()));
      app.quit();
      return;
    }
    // A click on the PHOTO cell chooses it in both lists; then "그림창보기".
    window.selectFieldColumn(QStringLiteral("PHOTO"));
    window.gridCellClicked(window.openTable().fieldIndex("PHOTO"));
    window.findChild<QCheckBox*>(QStringLiteral("showPictureWindowBox"))->setChecked(true);
    window.showOrHidePictureWindow();
    QTimer::singleShot(800, [&] {
      const bool shot = window.screen()->grabWindow(0).save(outDir + "/viewers_main_window.png");
      bool dialogShot = false;
      QTimer::singleShot(800, [&] {
        dialogShot =
            window.screen()->grabWindow(0).save(outDir + "/viewers_dialog_over_picture.png");
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      });
      window.showStructure();
      auto* board = new ravolin::viewers::ByteBoard(949, &window);
      const std::string bytes =
          ravolin::viewers::ByteBoardBuffer(window.openTable().memo(window.openTable().fieldIndex("PHOTO")));
      for (size_t i = 0; i < bytes.size(); ++i)
        board->bytes[i + 1] = static_cast<uint8_t>(bytes[i]);
      board->showBytes();
      board->show();
      QTimer::singleShot(500, [&, board, shot, dialogShot] {
        const bool boardShot = board->grab().save(outDir + "/viewers_byte_board.png");
        rc = shot && dialogShot && boardShot && prompts.errors.isEmpty() ? 0 : 1;
        if (!prompts.errors.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(prompts.errors.join("; ")));
        board->close();
        app.quit();
      });
    });
  });
  app.exec();
  return rc;
}
