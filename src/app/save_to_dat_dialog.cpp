/*
 * Dialog that writes the open table to a DAT file. Run refuses when no table is open, otherwise
 * builds the dialog and shows it modally; the constructor places widgets at fixed positions and
 * FormCreate fills the field list, marking fields found among the host's tag names and pre-listing
 * them as index lines. The save button asks for a path, posts a pending edit, gathers the options
 * from the check box and text boxes, and runs the export on the host's long-task runner while
 * Gauge1 shows progress; host controls are disabled for the run and re-enabled on every exit.
 */
#include "app/save_to_dat_dialog.h"

#include <QCheckBox>
#include <algorithm>
#include <cstdint>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/long_task.h"
#include "app/window_parts.h"
#include "engine/table/table.h"
#include "app/table_reader.h"
#include "ui/guard.h"
#include "ui/prompts.h"
#include "app/widgets.h"
#include "common/codepage.h"
#include "common/strings.h"
#include "export/damage_message.h"
#include "export/dat_export.h"

namespace ravolin::app {

TfmSaveToDat::TfmSaveToDat(TableToolsHost& owner) : QDialog(owner.hostWindow()), owner_(owner) {
  setObjectName(QStringLiteral("fmSaveToDat"));
  setWindowTitle(QStringLiteral("DAT 파일로 저장"));
  setFixedSize(423, 336);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));  // 15724527
  setPalette(pal);
  setAutoFillBackground(true);
  setFont(WindowFont());

  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setGeometry(4, 8, 89, 317);

  cbNO = new QCheckBox(QStringLiteral("NO 필드 추가함"), this);
  cbNO->setObjectName(QStringLiteral("cbNO"));
  cbNO->setGeometry(100, 16, 117, 17);

  eNO = new QLineEdit(QStringLiteral("NO"), this);
  eNO->setObjectName(QStringLiteral("eNO"));
  eNO->setGeometry(224, 16, 85, 20);

  Label1 = new QLabel(QStringLiteral("인덱스필드"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(100, 48);
  Label1->adjustSize();

  eIDX = new QPlainTextEdit(this);
  eIDX->setObjectName(QStringLiteral("eIDX"));
  eIDX->setGeometry(100, 64, 209, 253);
  eIDX->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  suiButton1 = new QPushButton(QStringLiteral("저장"), this);
  suiButton1->setObjectName(QStringLiteral("suiButton1"));
  suiButton1->setGeometry(335, 88, 77, 29);

  suiButton2 = new QPushButton(QStringLiteral("취소"), this);
  suiButton2->setObjectName(QStringLiteral("suiButton2"));
  suiButton2->setGeometry(335, 132, 77, 29);

  Gauge1 = new QProgressBar(this);
  Gauge1->setObjectName(QStringLiteral("Gauge1"));
  // A 5-pixel strip along the bottom edge, hidden until the first progress report arrives.
  Gauge1->setGeometry(0, 336 - 5, 423, 5);
  Gauge1->setTextVisible(false);
  Gauge1->setRange(0, 1);
  Gauge1->setValue(0);
  Gauge1->hide();

  connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
  connect(suiButton1, &QPushButton::clicked, this, [this] { suiButton1Click(); });
  connect(suiButton2, &QPushButton::clicked, this, [this] { suiButton2Click(); });

  // Runs after every widget exists, since it fills both ListBox1 and eIDX.
  FormCreate();
}

void TfmSaveToDat::Run(TableToolsHost& owner) {
  if (!owner.openTable().active()) {
    owner.prompts().tell(owner.hostWindow(), QString::fromUtf8(kNoTableMessage));
    return;
  }
  auto* dialog = new TfmSaveToDat(owner);
  // With WA_DeleteOnClose the dialog is deleted once closed, so Run keeps no pointer to it after
  // exec returns.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->exec();
}

void TfmSaveToDat::FormCreate() {
  const xbase::Table& table = owner_.openTable();
  if (!table.active()) return;
  const int codePage = table.codePage();
  // Field numbers here run from 1 through fieldCount inclusive. Names are upper-cased in the
  // table's code page and converted to UTF-8 before the tagNames lookup; each list item gets a
  // one-character prefix, "*" for a tagged field and a space otherwise.
  for (int i = 1; i <= table.fieldCount(); ++i) {
    const QString name =
        QString::fromStdString(ToUtf8(AsciiUpper(table.fieldName(i), codePage), codePage));
    const bool indexed = owner_.tagNames().contains(name);
    ListBox1->addItem((indexed ? QStringLiteral("*") : QStringLiteral(" ")) + name);
    if (indexed) eIDX->appendPlainText(name);
  }
}

void TfmSaveToDat::ListBox1DblClick() {
  QListWidgetItem* item = ListBox1->currentItem();
  if (!item || !item->isSelected()) return;
  QString name = item->text();
  // Drops the one-character prefix FormCreate added before the name is appended as an index line.
  name.remove(QLatin1Char('*'));
  name.remove(QLatin1Char(' '));
  eIDX->appendPlainText(name);
}

void TfmSaveToDat::suiButton2Click() { reject(); }

void TfmSaveToDat::suiButton1Click() {
  ui::Prompts& prompts = owner_.prompts();
  ui::RunGuarded(this, prompts, [&] {
    const QString path = prompts.chooseSaveFile(this, windowTitle(), QStringLiteral("DAT (*.dat)"),
                                                 QStringLiteral("dat"), QString());
    // An empty path means the file chooser was cancelled; the dialog stays open and nothing is
    // written.
    if (path.isEmpty()) return;
    // Redraws the dialog at once, after the file chooser closes and before the long work starts.
    repaint();

    xbase::Table& table = owner_.openTable();
    if (!table.active()) throw xbase::Error(xbase::ErrorKind::NotOpen, kNoTableMessage);
    if (table.editing()) table.post();  // a pending grid edit belongs in the copy

    dat::DatExportOptions options;
    options.path = QFile::encodeName(path).toStdString();
    options.addNo = cbNO->isChecked();
    options.noText = eNO->text().toStdString();
    // Each line of eIDX becomes one index line, empty ones included.
    for (const QString& line : eIDX->toPlainText().split(QLatin1Char('\n')))
      options.indexLines.push_back(line.toStdString());

    // The grid rests during the copy; it comes back on, and the progress bar
    // goes away, however the run ends.
    struct Restore {
      TfmSaveToDat* dialog;
      // Runs at scope exit however the block ends: normal completion, the early return on cancel,
      // or an exception.
      ~Restore() {
        dialog->owner_.EnableControls();
        dialog->Gauge1->hide();
        dialog->Gauge1->setValue(0);
      }
    };
    // The copy runs on a worker over its own handle of the table and a
    // snapshot of the view; Gauge1 follows it from here. A cancel leaves no
    // file (the export is all or nothing).
    const ViewReaderSpec spec = ViewReaderSpec::Of(table);
    // Shared so that the worker lambda, which captures by value, fills the same object the dialog
    // reads after run returns.
    auto result = std::make_shared<dat::DatExportResult>();
    {
      owner_.DisableControls();
      Restore restore{this};
      LongTaskRunner& runner = owner_.longTasks();
      // Example: a total of 5,000,000,000 clamps to INT32_MAX and a total of 0 to 1, so the range
      // is never empty; copied is capped at that maximum, and the range is reset only when the
      // maximum changes.
      runner.onProgress = [this](uint64_t copied, uint64_t total) {
        if (!Gauge1->isVisible()) Gauge1->show();
        const int maximum = int(std::clamp<uint64_t>(total, 1, INT32_MAX));
        if (Gauge1->maximum() != maximum) Gauge1->setRange(0, maximum);
        Gauge1->setValue(int(std::min<uint64_t>(copied, uint64_t(maximum))));
      };
      struct ForgetProgress {
        LongTaskRunner& runner;
        // The callback captures this, so it is cleared on leaving the block; declared after
        // restore, it is destroyed before restore's cleanup runs.
        ~ForgetProgress() { runner.onProgress = nullptr; }
      } forget{runner};
      if (runner.run(QString::fromUtf8(kDatProgressText),
                     [spec, options, result](xbase::TaskProgress& p) {
                       // Each run opens its own reader from the spec taken before the worker
                       // started; spec and options are copies inside the lambda.
                       auto reader = spec.open();
                       *result = dat::ExportToDat(*reader, options,
                                                  [&p](uint32_t copied, uint32_t total) {
                                                    // Forwards the export's 32-bit counts to the task's
                                                    // progress, which reaches onProgress above.
                                                    p.step(copied, total);
                                                  });
                     }) == LongTaskRunner::Outcome::Cancelled)
        return;
    }
    // The window's table ends on the last record copied, as after a walk.
    if (result->outcome == dat::DatOutcome::Done && result->copied > 0) table.last();
    // A failed export shows its own message and leaves the dialog open for another try.
    if (result->outcome != dat::DatOutcome::Done) {
      prompts.tell(this, QString::fromStdString(result->message));
      return;
    }
    prompts.tell(this, QString::fromUtf8(dat::kMessageDone));
    // After the success message a second one lists damaged fields, named in the table's code page;
    // accept then closes the dialog.
    if (!result->damaged.empty())
      prompts.tell(this, QString::fromStdString(exports::DamagedFieldsMessage(result->damaged, table.codePage())));
    accept();
  });
}

}  // namespace ravolin::app
