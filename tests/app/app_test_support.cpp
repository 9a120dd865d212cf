#include "app_test_support.h"

#include <QFile>
#include <QLabel>
#include <type_traits>

#include "app/db_grid.h"
#include "app/table_model.h"
#include "common/codepage.h"

namespace ravolin::app::testing {

void MakeTable(const QString& path, xbase::TableType type, const std::vector<FieldDef>& fields,
               const std::vector<std::vector<std::string>>& rows) {
  xbase::TableCreator creator;
  creator.createNew(path.toStdString(), type, int(fields.size()));
  for (const FieldDef& f : fields) creator.createField(f.name, f.type, f.width, f.decimals);
  creator.createExec();

  xbase::Table t;
  const int slash = path.lastIndexOf('/');
  t.databaseName = path.left(slash).toStdString();
  t.tableName = path.mid(slash + 1).toStdString();
  t.tableType = type;
  t.open();
  for (const auto& row : rows) {
    t.append();
    for (size_t i = 0; i < row.size() && i < fields.size(); ++i) {
      if (row[i].empty()) continue;
      const std::string bytes = ravolin::FromUtf8(row[i], 949);
      const std::string& ft = fields[i].type;
      if (ft == "M" || ft == "B")
        t.setMemo(int(i), bytes);
      else
        t.setField(int(i), bytes);
    }
    t.post();
  }
  t.close();
}

void CopyFixtures(const QString& dir, const QStringList& names) {
  for (const QString& n : names) {
    const QString target = dir + QLatin1Char('/') + n;
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(QStringLiteral(RAVOLIN_FIXTURES "/") + n, target)) << n.toStdString();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
  }
}

std::unique_ptr<xbase::Table> AppendAsAnotherProgram(const QString& dir, const std::string& table,
                                                     const std::string& field,
                                                     const std::vector<std::string>& values) {
  auto other = std::make_unique<xbase::Table>();
  other->databaseName = dir.toStdString();
  other->tableName = table;
  other->open();
  const int index = other->fieldIndex(field);
  for (const std::string& value : values) {
    other->append();
    other->setField(index, value);
    other->post();
  }
  return other;
}

std::string Utf8(const std::string& cp949) { return ravolin::ToUtf8(cp949, 949); }

namespace {

template <class T>
T* Control(const TfmViewDBF& window, const char* name) {
  for (T* found : window.findChildren<T*>(QLatin1String(name))) {
    if constexpr (std::is_base_of_v<QWidget, T>) {
      if (found->window() != &window) continue;
    }
    return found;
  }
  ADD_FAILURE() << "the window has no control named " << name;
  return nullptr;
}

}  // namespace

WindowControls Ui(const TfmViewDBF& w) {
  return WindowControls{
      Control<QToolButton>(w, "SpeedButton1"), Control<QToolButton>(w, "SpeedButton3"),
      Control<QToolButton>(w, "SpeedButton4"), Control<QToolButton>(w, "SpeedButton5"),
      Control<QToolButton>(w, "SpeedButton6"), Control<QToolButton>(w, "SpeedButton7"),
      Control<QToolButton>(w, "suiButton1"),   Control<QToolButton>(w, "suiButton2"),
      Control<QToolButton>(w, "suiButton3"),   Control<QToolButton>(w, "suiButton5"),
      Control<QToolButton>(w, "suiButton7"),   Control<QToolButton>(w, "btnQuery"),
      Control<QToolButton>(w, "btnFind"),      Control<QCheckBox>(w, "CheckBox1"),
      Control<QCheckBox>(w, "CheckBox2"),      Control<QCheckBox>(w, "cbVMemo"),
      Control<QCheckBox>(w, "ckVpicwin"),      Control<QLineEdit>(w, "eQ"),
      Control<QLineEdit>(w, "eFind"),          Control<QLabel>(w, "Lafile"),
      Control<QLabel>(w, "laMSG"),             Control<QFrame>(w, "PanMSG"),
      Control<QFrame>(w, "PanMemo"),           Control<SplitterBar>(w, "spl"),
      Control<QComboBox>(w, "cbMEMO"),         Control<QComboBox>(w, "cbPic"),
      Control<QPlainTextEdit>(w, "DBMemo1"),   Control<DbGrid>(w, "DBGridEh1"),
      Control<DbNavigator>(w, "DBNavigator1"), Control<QTimer>(w, "Timer1"),
  };
}

void WindowTest::SetUp() { ASSERT_TRUE(dir_.isValid()); }

void WindowTest::TearDown() { window_.reset(); }

TfmViewDBF& WindowTest::NewWindow(const QStringList& arguments) {
  window_.reset();
  window_ = std::make_unique<TfmViewDBF>(prompts_, arguments);
  ProgramDir = dir_.path();
  return *window_;
}

TfmViewDBF& WindowTest::OpenInWindow(const QString& name) {
  TfmViewDBF& w = NewWindow();
  w.OpenTable(Path(name));
  EXPECT_TRUE(w.openTable().active()) << Ui(w).laMSG->text().toStdString();
  return w;
}

void WindowTest::SelectColumn(const QString& field) {
  TfmViewDBF& w = *window_;
  const int c = w.openTable().fieldIndex(field.toStdString());
  ASSERT_GE(c, 0);
  const int row = std::max(0, Ui(w).DBGridEh1->currentIndex().row());
  Ui(w).DBGridEh1->setCurrentIndex(w.model()->index(row, c));
}

std::vector<uint32_t> WindowTest::ViewRecnos() const {
  std::vector<uint32_t> r;
  const xbase::Table& t = window_->openTable();
  for (uint32_t i = 0; i < t.count(); ++i) r.push_back(t.recnoAt(i));
  return r;
}

}  // namespace ravolin::app::testing
