#include "app/main_window_viewers.h"

#include <QPlainTextEdit>
#include <functional>

#include "app/main_window.h"
#include "engine/table/table.h"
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
  explicit MainWindowViewers(RecordViewersHost& host) : host_(host) {}

  void recordChanged() override {
    picture->ApolloTable1AfterScroll();
    guarded([this] { memo->RecordChanged(); });
  }
  void dataControlsFollow() override { guarded([this] { memo->RecordChanged(); }); }
  void showPictureField() override { guarded([this] { picture->ShowPictureField(); }); }
  void memoFieldChosen() override { memo->cbMEMOChange(); }
  void pictureFieldChosen() override { picture->cbPicChange(); }
  void savePicture() override { picture->btnJPGClick(); }
  void pictureWindowToggled() override { picture->ckVpicwinClick(); }
  void cellClicked(int column) override { memo->DBGridEh1CellClick(host_.fieldNameAt(column)); }
  void cellDoubleClicked() override { memo->DBGridEh1DblClick(host_.CurrentFieldName()); }
  // -> RTF: the memo box's text, as the box holds it, in the table's code
  // page with CR LF line breaks (the box keeps lines, not line-break bytes).
  void showMemoAsRtf() override {
    guarded([this] {
      const xbase::Table& table = host_.openTable();
      const int codePage = table.active() ? table.codePage() : 949;
      const std::string text =
          viewers::EncodeMemoText(host_.lowerPane().DBMemo1->toPlainText(), codePage);
      viewers::ShowRtfView(host_.hostWindow(), text, codePage, ProgramDir, host_.prompts());
    });
  }
  std::unique_ptr<viewers::TfmVpic> createPictureWindow() override {
    const LowerPaneControls pane = host_.lowerPane();
    auto window = std::make_unique<viewers::TfmVpic>(pane.cbPic, pane.ckVpicwin, *source,
                                                     host_.prompts(), host_.hostWindow());
    picture->SetPictureWindow(window.get());
    return window;
  }

  std::unique_ptr<viewers::FieldSource> source;
  std::unique_ptr<viewers::PicturePane> picture;
  std::unique_ptr<viewers::MemoPane> memo;

 private:
  void guarded(const std::function<void()>& body) {
    ravolin::ui::RunGuarded(host_.hostWindow(), host_.prompts(), body);
  }

  RecordViewersHost& host_;
};

}  // namespace

std::unique_ptr<RecordViewers> MakeRecordViewers(RecordViewersHost& host) {
  const LowerPaneControls pane = host.lowerPane();
  QWidget* window = host.hostWindow();
  // The image control replaces the placeholder the window was built with.
  auto* image = new viewers::Thimage(pane.Pan_jpg);
  image->setCursor(Qt::ArrowCursor);
  host.placePicture(image);

  auto parts = std::make_unique<MainWindowViewers>(host);
  parts->source = viewers::MakeTableFieldSource(host.openTable());
  parts->picture = std::make_unique<viewers::PicturePane>(
      window, pane.cbPic, pane.btnJPG, pane.Pan_jpg, image, pane.ckVpicwin, *parts->source,
      host.prompts());
  parts->picture->SetResizablePane(pane.PanMemo);
  parts->memo = std::make_unique<viewers::MemoPane>(
      window,
      viewers::MemoPane::Controls{pane.cbVMemo, pane.cbMEMO, pane.cbPic, pane.DBMemo1,
                                  pane.PanMemo, nullptr},
      [&host] { return host.hasMemoFile(); }, *parts->picture, *parts->source, host.prompts());

  // Typing in DBMemo1 changes the table only in edit mode ("입력가능").
  viewers::MemoPane* memo = parts->memo.get();
  host.onEditModeChanged([memo](bool on) { memo->SetEditMode(on); });
  return parts;
}

std::unique_ptr<viewers::TfmVpic> CreatePictureWindow(TfmViewDBF& window) {
  return window.recordViewers()->createPictureWindow();
}

}  // namespace ravolin::app
