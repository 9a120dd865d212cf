#include "app_test_support.h"

#include <QFile>
#include <QLabel>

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

std::string Utf8(const std::string& cp949) { return ravolin::ToUtf8(cp949, 949); }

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
  EXPECT_TRUE(w.ApolloTable1.active()) << w.laMSG->text().toStdString();
  return w;
}

void WindowTest::SelectColumn(const QString& field) {
  TfmViewDBF& w = *window_;
  const int c = w.ApolloTable1.fieldIndex(field.toStdString());
  ASSERT_GE(c, 0);
  const int row = std::max(0, w.DBGridEh1->currentIndex().row());
  w.DBGridEh1->setCurrentIndex(w.model()->index(row, c));
}

std::vector<uint32_t> WindowTest::ViewRecnos() const {
  std::vector<uint32_t> r;
  const xbase::Table& t = window_->ApolloTable1;
  for (uint32_t i = 0; i < t.count(); ++i) r.push_back(t.recnoAt(i));
  return r;
}

}  // namespace ravolin::app::testing
