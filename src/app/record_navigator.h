// RecordNavigator: the record navigator, ten flat buttons of which a set is
// visible. The buttons only emit clicked(kind); the main window acts on the
// table.
#pragma once

#include <QWidget>
#include <array>
#include <set>

class QToolButton;

namespace ravolin::app {

class RecordNavigator : public QWidget {
  Q_OBJECT
 public:
  enum Button { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost,
                nbCancel, nbRefresh };
  static constexpr int kButtonCount = 10;

  explicit RecordNavigator(QWidget* parent = nullptr);

  std::set<Button> visibleButtons() const { return visible_; }
  void setVisibleButtons(const std::set<Button>& buttons);
  QToolButton* button(Button b) const { return buttons_[b]; }

 signals:
  void clicked(ravolin::app::RecordNavigator::Button button);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeButtons();
  std::array<QToolButton*, kButtonCount> buttons_{};
  std::set<Button> visible_;
};

}  // namespace ravolin::app
