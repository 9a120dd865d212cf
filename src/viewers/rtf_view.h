// RtfView, the RTF view: the memo text of the memo pane shown as rich text
// in the tab "원본", and the forced conversion of the same text in the tab
// "강제변환". One window per click of the main window's "-> RTF" button,
// shown modally and released when closed.
//
// The memo text reaches the rich-text control through the exchange file
// temp1.rtf in the program's directory (overwritten at each use, never
// deleted); when that directory cannot be written, the user's temporary
// directory takes its place, so a read-only installation still works.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QWidget;

namespace ravolin::ui {
class Prompts;
}

namespace ravolin::viewers {

inline constexpr char kRtfExchangeFileName[] = "temp1.rtf";
// Shown in noticeLabel when the text does not start with "{\rtf1\".
inline constexpr char kPlainTextNotice[] = "단순TEXT 혹은 망가진RTF포맷...";
// The message box when the rich-text control cannot load the text.
inline constexpr char kRtfLoadError[] = "데이타를 RTF 로 읽는중 에러발생";

class RtfView : public QDialog {
 public:
  // `codePage`: the table's code page, in which sourceText is written.
  RtfView(QWidget* owner, ui::Prompts& prompts, int codePage);

  // Switches richText to plain-text mode (with the notice in noticeLabel) unless
  // sourceText starts with "{\rtf1\" in any letter case. Call after setting
  // sourceText.
  void chooseMode();
  bool plainTextMode() const { return plainTextMode_; }

  // Loads richText from `file`: as RTF, or as text in the code page in plain-text
  // mode. False when the file cannot be read.
  bool loadFromFile(const QString& file);

  void resetConversion();
  void tabChanged();
  void forceConversion();
  void closeWindow();

  std::string sourceText;  // the memo bytes, in the table's code page
  bool converted = false;

  QWidget* toolbar = nullptr;
  QPushButton* closeButton = nullptr;
  QPushButton* convertButton = nullptr;
  QLabel* noticeLabel = nullptr;
  QTabWidget* tabs = nullptr;
  QWidget* originalTab = nullptr;
  QTextEdit* richText = nullptr;
  QWidget* convertedTab = nullptr;
  QPlainTextEdit* convertedText = nullptr;

 private:
  ui::Prompts& prompts_;
  int codePage_;
  bool plainTextMode_ = false;
};

// Writes `bytes` to temp1.rtf in `programDir`, or in the user's temporary
// directory when that fails, replacing an earlier file. Returns the path
// written; throws std::runtime_error when neither place can be written.
QString WriteRtfExchangeFile(const QString& programDir, const std::string& bytes);

// showMemoAsRtf without the modal loop: writes the exchange file, creates
// the window owned by `owner` with `memoBytes` as sourceText, chooses the mode
// and loads richText. Returns null when the file could not be written (the error
// went to prompts.showError) or loaded (the message box kRtfLoadError).
std::unique_ptr<RtfView> OpenRtfView(QWidget* owner, const std::string& memoBytes, int codePage,
                                     const QString& programDir, ui::Prompts& prompts);

// showMemoAsRtf: OpenRtfView, then the window shown modally with "원본" in
// front (exec(), or `showModal` when given, as tests do), then released.
// `memoBytes` is the text of memoBox in the table's code page.
void ShowRtfView(QWidget* owner, const std::string& memoBytes, int codePage,
                 const QString& programDir, ui::Prompts& prompts,
                 const std::function<void(QDialog&)>& showModal = {});

}  // namespace ravolin::viewers
