/*
 * Builds the record viewers behind the RecordViewers interface: one object holds a field source, a
 * picture pane and a memo pane, and forwards each window event to the pane it concerns, running
 * some of the calls through ui::RunGuarded with the host's window and prompts. MakeRecordViewers
 * creates the source first, because both panes are built on it, then the picture pane, which the
 * memo pane also takes, and ties the host's edit mode to the memo pane. CreatePictureWindow needs
 * those viewers to exist already.
 */
#include "app/main_window_viewers.h"

#include <QPlainTextEdit>
#include <functional>

#include "app/main_window.h"
#include "engine/table/table.h"
#include "ui/guard.h"
#include "viewers/picture_view.h"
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

  // The picture pane is told directly, while the memo pane's update goes through guarded.
  void recordChanged() override {
    picture->recordChanged();
    guarded([this] { memo->recordChanged(); });
  }
  void dataControlsFollow() override {
    guarded([this] { memo->recordChanged(); });
  }
  void showPictureField() override {
    guarded([this] { picture->showPictureField(); });
  }
  void memoFieldChosen() override { memo->memoFieldChosen(); }
  void pictureFieldChosen() override { picture->pictureFieldChosen(); }
  void savePicture() override { picture->savePicture(); }
  void pictureWindowToggled() override { picture->showOrHidePictureWindow(); }
  void cellClicked(int column) override { memo->gridCellClicked(host_.fieldNameAt(column)); }
  void cellDoubleClicked() override { memo->gridCellDoubleClicked(host_.currentFieldName()); }
  // -> RTF: the memo box's text, as the box holds it, in the table's code
  // page with CR LF line breaks (the box keeps lines, not line-break bytes).
  void showMemoAsRtf() override {
    guarded([this] {
      const xbase::Table& table = host_.openTable();
      // With no open table the text is encoded and shown in code page 949.
      const int codePage = table.active() ? table.codePage() : 949;
      const std::string text =
          viewers::EncodeMemoText(host_.lowerPane().memoBox->toPlainText(), codePage);
      viewers::ShowRtfView(host_.hostWindow(), text, codePage, ProgramDir, host_.prompts());
    });
  }
  // The pane keeps a raw pointer to the window while the caller receives ownership, so the
  // returned window must outlive the pane's use of it.
  std::unique_ptr<viewers::PictureWindow> createPictureWindow() override {
    const LowerPaneControls pane = host_.lowerPane();
    auto window =
        std::make_unique<viewers::PictureWindow>(pane.pictureFieldBox, pane.showPictureWindowBox,
                                                 *source, host_.prompts(), host_.hostWindow());
    picture->setPictureWindow(window.get());
    return window;
  }

  // Filled by MakeRecordViewers after construction; source must be set first, since picture and
  // memo are built on *source.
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
  auto* image = new viewers::PictureView(pane.pictureSlot);
  image->setCursor(Qt::ArrowCursor);
  host.placePicture(image);

  auto parts = std::make_unique<MainWindowViewers>(host);
  parts->source = viewers::MakeTableFieldSource(host.openTable());
  parts->picture = std::make_unique<viewers::PicturePane>(
      window, pane.pictureFieldBox, pane.savePictureButton, pane.pictureSlot, image,
      pane.showPictureWindowBox, *parts->source, host.prompts());
  parts->picture->SetResizablePane(pane.lowerPane);
  parts->memo = std::make_unique<viewers::MemoPane>(
      window,
      viewers::MemoPane::Controls{pane.showMemoFieldsBox, pane.memoFieldBox, pane.pictureFieldBox,
                                  pane.memoBox, pane.lowerPane, nullptr},
      [&host] { return host.hasMemoFile(); }, *parts->picture, *parts->source, host.prompts());

  // Typing in memoBox changes the table only in edit mode ("입력가능").
  viewers::MemoPane* memo = parts->memo.get();
  // The raw memo pointer stays valid only as long as the returned viewers object owns the pane.
  host.onEditModeChanged([memo](bool on) { memo->setEditMode(on); });
  return parts;
}

std::unique_ptr<viewers::PictureWindow> CreatePictureWindow(MainWindow& window) {
  // Requires recordViewers() to be set already, i.e. MakeRecordViewers has run.
  return window.recordViewers()->createPictureWindow();
}

}  // namespace ravolin::app
