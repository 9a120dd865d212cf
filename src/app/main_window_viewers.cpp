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

// The viewers' state, owned by the main window (a child object, freed with it).
class ViewerParts : public QObject {
 public:
  explicit ViewerParts(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("viewerParts"));
  }
  std::unique_ptr<viewers::FieldSource> source;
  std::unique_ptr<viewers::PicturePane> picture;
  std::unique_ptr<viewers::MemoPane> memo;
};

ViewerParts* PartsOf(TfmViewDBF& window) {
  return window.findChild<ViewerParts*>(QStringLiteral("viewerParts"),
                                        Qt::FindDirectChildrenOnly);
}

}  // namespace

void InstallViewers(TfmViewDBF& w) {
  // The image control replaces the placeholder the window was built with.
  auto* image = new viewers::Thimage(w.Pan_jpg);
  image->setObjectName(QStringLiteral("imgPic"));
  image->setToolTip(w.imgPic->toolTip());
  image->setCursor(Qt::ArrowCursor);
  image->setGeometry(0, 0, 0, 0);
  delete w.imgPic;
  w.imgPic = image;

  auto* parts = new ViewerParts(&w);
  parts->source = viewers::MakeTableFieldSource(w.ApolloTable1);
  parts->picture = std::make_unique<viewers::PicturePane>(&w, w.cbPic, w.btnJPG, w.Pan_jpg, image,
                                                          w.ckVpicwin, *parts->source, w.prompts());
  parts->memo = std::make_unique<viewers::MemoPane>(
      &w,
      viewers::MemoPane::Controls{w.cbVMemo, w.cbMEMO, w.cbPic, w.DBMemo1, w.PanMemo, nullptr},
      [&w] { return w.HasMemoFile; }, *parts->picture, *parts->source, w.prompts());

  viewers::PicturePane* picture = parts->picture.get();
  viewers::MemoPane* memo = parts->memo.get();
  w.hooks.afterScroll = [picture, memo, &w] {
    picture->ApolloTable1AfterScroll();
    ravolin::ui::RunGuarded(&w, w.prompts(), [memo] { memo->RecordChanged(); });
  };
  w.hooks.showPictureField = [picture, &w] {
    ravolin::ui::RunGuarded(&w, w.prompts(), [picture] { picture->ShowPictureField(); });
  };
  w.hooks.cbMEMOChange = [memo] { memo->cbMEMOChange(); };
  w.hooks.cbPicChange = [picture] { picture->cbPicChange(); };
  w.hooks.btnJPGClick = [picture] { picture->btnJPGClick(); };
  w.hooks.ckVpicwinClick = [picture] { picture->ckVpicwinClick(); };
  w.hooks.cellClick = [memo, &w](int column) {
    memo->DBGridEh1CellClick(w.model()->fieldName(column));
  };
  w.hooks.dblClick = [memo, &w] { memo->DBGridEh1DblClick(w.CurrentFieldName()); };
  // -> RTF: the memo box's text, as the box holds it, in the table's code
  // page with CR LF line breaks (the box keeps lines, not line-break bytes).
  w.hooks.suiButton6Click = [&w] {
    ravolin::ui::RunGuarded(&w, w.prompts(), [&w] {
      const int codePage = w.ApolloTable1.active() ? w.ApolloTable1.codePage() : 949;
      const std::string text = viewers::EncodeMemoText(w.DBMemo1->toPlainText(), codePage);
      viewers::ShowRtfView(&w, text, codePage, ProgramDir, w.prompts());
    });
  };
  // Typing in DBMemo1 changes the table only in edit mode ("입력가능").
  QObject::connect(w.CheckBox1, &QCheckBox::toggled, parts,
                   [memo](bool on) { memo->SetEditMode(on); });
}

std::unique_ptr<viewers::TfmVpic> CreatePictureWindow(TfmViewDBF& w) {
  auto window =
      std::make_unique<viewers::TfmVpic>(w.cbPic, w.ckVpicwin, *PartsOf(w)->source, w.prompts());
  PartsOf(w)->picture->SetPictureWindow(window.get());
  return window;
}

}  // namespace ravolin::app
