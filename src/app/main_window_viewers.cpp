#include "app/main_window_viewers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QPlainTextEdit>
#include <QObject>
#include <QToolButton>

#include "app/main_window.h"
#include "app/table_model.h"
#include "ui/guard.h"
#include "viewers/hi_image.h"
#include "viewers/memo_pane.h"
#include "viewers/memo_source.h"
#include "viewers/memo_text.h"
#include "viewers/picture_pane.h"
#include "viewers/picture_window.h"
#include "viewers/rtf_view.h"

namespace ravolin::app {
namespace {

// The viewers of the current record, owned by the main window.
class MainWindowViewers : public RecordViewers {
 public:
  explicit MainWindowViewers(TfmViewDBF& w) : w_(w) {}

  void recordChanged() override {
    picture->ApolloTable1AfterScroll();
    ravolin::ui::RunGuarded(&w_, w_.prompts(), [this] { memo->RecordChanged(); });
  }
  void showPictureField() override {
    ravolin::ui::RunGuarded(&w_, w_.prompts(), [this] { picture->ShowPictureField(); });
  }
  void memoFieldChosen() override { memo->cbMEMOChange(); }
  void pictureFieldChosen() override { picture->cbPicChange(); }
  void savePicture() override { picture->btnJPGClick(); }
  void pictureWindowToggled() override { picture->ckVpicwinClick(); }
  void cellClicked(int column) override {
    memo->DBGridEh1CellClick(w_.model()->fieldName(column));
  }
  void cellDoubleClicked() override { memo->DBGridEh1DblClick(w_.CurrentFieldName()); }
  // -> RTF: the memo box's text, as the box holds it, in the table's code
  // page with CR LF line breaks (the box keeps lines, not line-break bytes).
  void showMemoAsRtf() override {
    ravolin::ui::RunGuarded(&w_, w_.prompts(), [this] {
      const int codePage = w_.ApolloTable1.active() ? w_.ApolloTable1.codePage() : 949;
      const std::string text = viewers::EncodeMemoText(w_.DBMemo1->toPlainText(), codePage);
      viewers::ShowRtfView(&w_, text, codePage, ProgramDir, w_.prompts());
    });
  }
  std::unique_ptr<viewers::TfmVpic> createPictureWindow() override {
    auto window = std::make_unique<viewers::TfmVpic>(w_.cbPic, w_.ckVpicwin, *source, w_.prompts());
    picture->SetPictureWindow(window.get());
    return window;
  }

  std::unique_ptr<viewers::FieldSource> source;
  std::unique_ptr<viewers::PicturePane> picture;
  std::unique_ptr<viewers::MemoPane> memo;

 private:
  TfmViewDBF& w_;
};

}  // namespace

std::unique_ptr<RecordViewers> MakeRecordViewers(TfmViewDBF& w) {
  // The image control replaces the placeholder the window was built with.
  auto* image = new viewers::Thimage(w.Pan_jpg);
  image->setObjectName(QStringLiteral("imgPic"));
  image->setToolTip(w.imgPic->toolTip());
  image->setCursor(Qt::ArrowCursor);
  image->setGeometry(0, 0, 0, 0);
  delete w.imgPic;
  w.imgPic = image;

  auto parts = std::make_unique<MainWindowViewers>(w);
  parts->source = viewers::MakeTableFieldSource(w.ApolloTable1);
  parts->picture = std::make_unique<viewers::PicturePane>(&w, w.cbPic, w.btnJPG, w.Pan_jpg, image,
                                                          w.ckVpicwin, *parts->source, w.prompts());
  parts->memo = std::make_unique<viewers::MemoPane>(
      &w,
      viewers::MemoPane::Controls{w.cbVMemo, w.cbMEMO, w.cbPic, w.DBMemo1, w.PanMemo, nullptr},
      [&w] { return w.HasMemoFile; }, *parts->picture, *parts->source, w.prompts());

  // Typing in DBMemo1 changes the table only in edit mode ("입력가능").
  viewers::MemoPane* memo = parts->memo.get();
  QObject::connect(w.CheckBox1, &QCheckBox::toggled, &w, [memo](bool on) { memo->SetEditMode(on); });
  return parts;
}

std::unique_ptr<viewers::TfmVpic> CreatePictureWindow(TfmViewDBF& w) {
  return w.recordViewers()->createPictureWindow();
}

}  // namespace ravolin::app
