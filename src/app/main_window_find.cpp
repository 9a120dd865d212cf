// Filter ("필터링!", "해제"), find ("다음검색") and the search help ("?").
#include <QLineEdit>

#include "app/db_grid.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "app/table_model.h"
#include "ui/prompts.h"
#include "engine/find.h"
#include "engine/query.h"

namespace ravolin::app {
namespace {

QString TrimBlanksAndControls(const QString& s) {
  int b = 0;
  int e = s.size();
  while (b < e && s.at(b).unicode() <= 0x20) ++b;
  while (e > b && s.at(e - 1).unicode() <= 0x20) --e;
  return s.mid(b, e - b);
}

}  // namespace

void TfmViewDBF::btnQueryClick() {
  if (!ApolloTable1.active()) return;
  const QString expression = TrimBlanksAndControls(eQ->text());
  DBGridEh1->commitEditor();
  try {
    PostPendingEdit();
    filterInForce_.clear();
    xbase::Query(ApolloTable1, EncodeText(expression));
    filterInForce_ = expression;
  } catch (const std::exception&) {
    xbase::Query(ApolloTable1, std::string());
    RefreshGrid();
    prompts_.tell(this, QStringLiteral("검색식을 다시 작성하십시오."));
    return;
  }
  RefreshGrid();
}

void TfmViewDBF::suiButton1Click() {
  if (!ApolloTable1.active()) return;
  DBGridEh1->commitEditor();
  PostPendingEdit();
  xbase::Query(ApolloTable1, std::string());
  filterInForce_.clear();
  RefreshGrid();
}

// Walks the view from the record after the current one; stops on the first
// record whose stored bytes hold the find text and makes the first column
// whose shown text holds it current. No wrap-around, no message at the end.
void TfmViewDBF::btnFindClick() {
  DBGridEh1->commitEditor();
  // No picture is loaded and nothing is redrawn for the records passed over.
  ApolloTable1.afterScroll = nullptr;
  DisableControls();
  struct Closing {
    TfmViewDBF* w;
    ~Closing() {
      w->EnableControls();
      w->ApolloTable1.afterScroll = [win = w] { win->ApolloTable1AfterScroll(); };
    }
  } closing{this};

  if (!ApolloTable1.active())
    throw xbase::Error(xbase::ErrorKind::NotOpen, "Table is not open");
  const std::string needle = EncodeText(eFind->text());
  PostPendingEdit();
  ApolloTable1.next();
  while (!ApolloTable1.eof()) {
    if (xbase::ImageHolds(ApolloTable1.getRecord(), needle)) {
      for (int c = 0; c < model_->columnCount(); ++c) {
        const int field = ApolloTable1.fieldIndex(model_->fieldName(c).toStdString());
        if (field < 0) continue;
        if (ApolloTable1.asString(field).find(needle) != std::string::npos) {
          pendingColumn_ = c;
          break;
        }
      }
      return;
    }
    ApolloTable1.next();
  }
}

void TfmViewDBF::suiButton3Click() {
  auto* help = new TfmHelp(this);
  help->show();
}

}  // namespace ravolin::app
