// The windows speak Korean: Qt's own dialogs and buttons through Qt's
// Korean translations, and the engine's English messages rewritten at the
// standard error report with their details kept.
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>
#include <stdexcept>

#include "app_test_support.h"
#include "ui/error_text.h"
#include "ui/guard.h"
#include "ui/translations.h"

namespace ravolin::app::testing {
namespace {

bool HasHangul(const QString& s) {
  for (QChar c : s)
    if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) return true;
  return false;
}

TEST(KoreanQt, FileDialogsAndStandardButtonsReadInKorean) {
  EXPECT_FALSE(HasHangul(QCoreApplication::translate("QFileDialog", "Look in:")));
  {
    const auto translator = ravolin::ui::InstallQtKoreanTranslations();
    ASSERT_NE(translator, nullptr) << "qtbase_ko is not installed (qt6-translations-l10n)";
    for (const char* text : {"Look in:", "File &name:", "Files of type:"})
      EXPECT_TRUE(HasHangul(QCoreApplication::translate("QFileDialog", text))) << text;
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
    for (auto b : {QDialogButtonBox::Yes, QDialogButtonBox::No, QDialogButtonBox::Cancel})
      EXPECT_TRUE(HasHangul(box.button(b)->text())) << box.button(b)->text().toStdString();
  }
  // Released with its translator: the other tests see Qt's own texts.
  EXPECT_FALSE(HasHangul(QCoreApplication::translate("QFileDialog", "Look in:")));
}

TEST(KoreanErrors, EngineMessagesKeepTheirDetails) {
  using K = xbase::ErrorKind;
  struct Case {
    K kind;
    const char* english;
    const char* korean;
  } cases[] = {
      {K::NotOpen, "Table is not open", "테이블이 열려 있지 않습니다."},
      {K::InvalidArgument, "a memo field cannot be the key of an index: NOTE",
       "메모 필드는 인덱스의 키가 될 수 없습니다: NOTE"},
      {K::InvalidArgument, "field QTY: '***' is not a number", "QTY 필드: '***'은(는) 숫자가 아닙니다."},
      {K::InvalidArgument, "field NAME: 12 bytes do not fit in width 10",
       "NAME 필드: 12바이트는 폭 10에 들어가지 않습니다."},
      {K::Locked, "cannot open /d/가.dbf exclusively: another program has it open",
       "다른 프로그램이 사용 중이어서 파일을 단독사용으로 열 수 없습니다.\n/d/가.dbf"},
      {K::IOError, "cannot open /d/x.dbf: No such file or directory",
       "파일을 열 수 없습니다: /d/x.dbf\n(No such file or directory)"},
      {K::IOError, "cannot rename /d/a.tmp to /d/a.dbf", "파일 이름을 바꿀 수 없습니다: /d/a.tmp → /d/a.dbf"},
      {K::InvalidArgument, "t.dbf has no current record to delete", "현재 레코드가 없습니다: t.dbf"},
      // Unknown messages: a Korean first line by kind, the message below.
      {K::Corruption, "x.fpt: block 9 points past the end", "파일이 손상되었습니다.\nx.fpt: block 9 points past the end"},
      {K::NotSupported, "something new", "이 프로그램이 지원하지 않는 내용입니다.\nsomething new"},
      // A message the components are known by stays as it is.
      {K::NotOpen, "Dataset is not active", "Dataset is not active"},
      // The field checks of table creation keep their first line.
      {K::InvalidArgument, "Invalid field type",
       "Invalid field type\n필드 형식은 C, N, F, D, L, M, B, G, P, I, Y, T 가운데 한 글자여야 합니다."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ravolin::ui::UserErrorText(xbase::Error(c.kind, c.english)), QString::fromUtf8(c.korean))
        << c.english;
  // Not the engine's: as it is.
  EXPECT_EQ(ravolin::ui::UserErrorText(std::runtime_error("Cannot create file \"x\".")),
            "Cannot create file \"x\".");
}

// Through the window: the standard error report shows the Korean text.
TEST_F(WindowTest, StandardErrorReportShowsEngineErrorsInKorean) {
  CopyFixtures(dir_.path(), {"cust_cdx.dbf", "cust_cdx.fpt", "cust_cdx.cdx"});
  MainWindow& w = OpenInWindow("cust_cdx.dbf");
  SelectColumn("NOTE");  // a memo field is no sort key
  Ui(w).sortButton->click();
  EXPECT_EQ(prompts_.errors, QStringList{"메모 필드는 인덱스의 키가 될 수 없습니다: NOTE"});

  prompts_.errors.clear();
  MainWindow& empty = NewWindow();
  Ui(empty).findNextButton->click();  // find without a table
  EXPECT_EQ(prompts_.errors, QStringList{"테이블이 열려 있지 않습니다."});
}

}  // namespace
}  // namespace ravolin::app::testing
