/*
 * A fixed-layout dialog that copies the open table's view to a DAT file. listFields fills the
 * field list and pre-fills the index-field box with fields that have a tag of the same name. A
 * double click adds the chosen field to that box. On save, the options are collected and the grid
 * controls are disabled. The copy runs on LongTaskRunner against a fresh reader from
 * ViewReaderSettings, with progress fed back to the bar. A Restore guard re-enables the controls
 * and hides the bar however the run ends.
 */
#include "app/dat_export_dialog.h"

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
#include "ui/engine_path.h"

namespace ravolin::app {

DatExportDialog::DatExportDialog(TableToolsHost& owner)
    : QDialog(owner.hostWindow()), owner_(owner) {
  setObjectName(QStringLiteral("datExportDialog"));
  setWindowTitle(QStringLiteral("DAT 파일로 저장"));
  setFixedSize(423, 336);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  QPalette pal = palette();
  // Light grey window background behind the absolutely placed widgets.
  pal.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));  // 15724527
  setPalette(pal);
  setAutoFillBackground(true);
  setFont(WindowFont());

  fieldList = new QListWidget(this);
  fieldList->setObjectName(QStringLiteral("fieldList"));
  fieldList->setGeometry(4, 8, 89, 317);

  addNoFieldBox = new QCheckBox(QStringLiteral("NO 필드 추가함"), this);
  addNoFieldBox->setObjectName(QStringLiteral("addNoFieldBox"));
  addNoFieldBox->setGeometry(100, 16, 117, 17);

  noFieldNameEdit = new QLineEdit(QStringLiteral("NO"), this);
  noFieldNameEdit->setObjectName(QStringLiteral("noFieldNameEdit"));
  noFieldNameEdit->setGeometry(224, 16, 85, 20);

  indexFieldsLabel = new QLabel(QStringLiteral("인덱스필드"), this);
  indexFieldsLabel->setObjectName(QStringLiteral("indexFieldsLabel"));
  indexFieldsLabel->move(100, 48);
  indexFieldsLabel->adjustSize();

  indexFieldsEdit = new QPlainTextEdit(this);
  indexFieldsEdit->setObjectName(QStringLiteral("indexFieldsEdit"));
  indexFieldsEdit->setGeometry(100, 64, 209, 253);
  indexFieldsEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  saveButton = new QPushButton(QStringLiteral("저장"), this);
  saveButton->setObjectName(QStringLiteral("saveButton"));
  saveButton->setGeometry(335, 88, 77, 29);

  cancelButton = new QPushButton(QStringLiteral("취소"), this);
  cancelButton->setObjectName(QStringLiteral("cancelButton"));
  cancelButton->setGeometry(335, 132, 77, 29);

  progressBar = new QProgressBar(this);
  progressBar->setObjectName(QStringLiteral("progressBar"));
  // A 5-pixel bar along the bottom edge, hidden until the first progress report.
  progressBar->setGeometry(0, 336 - 5, 423, 5);
  progressBar->setTextVisible(false);
  progressBar->setRange(0, 1);
  progressBar->setValue(0);
  progressBar->hide();

  connect(fieldList, &QListWidget::itemDoubleClicked, this, [this] { addFieldToIndexList(); });
  connect(saveButton, &QPushButton::clicked, this, [this] { exportToDat(); });
  connect(cancelButton, &QPushButton::clicked, this, [this] { cancelExport(); });

  listFields();
}

void DatExportDialog::Run(TableToolsHost& owner) {
  // No dialog is built without an open table; the user is told why instead.
  if (!owner.openTable().active()) {
    owner.prompts().tell(owner.hostWindow(), QString::fromUtf8(kNoTableMessage));
    return;
  }
  auto* dialog = new DatExportDialog(owner);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Modal; WA_DeleteOnClose frees the dialog once it closes.
  dialog->exec();
}

void DatExportDialog::listFields() {
  const xbase::Table& table = owner_.openTable();
  if (!table.active()) return;
  const int codePage = table.codePage();
  // Field numbers here start at 1. Names are upper-cased in the table's code page before
  // conversion, so they match tag names written in upper case.
  for (int i = 1; i <= table.fieldCount(); ++i) {
    const QString name =
        QString::fromStdString(ToUtf8(AsciiUpper(table.fieldName(i), codePage), codePage));
    const bool indexed = owner_.tagNames().contains(name);
    // A leading "*" or blank keeps indexed and plain fields aligned in the list.
    fieldList->addItem((indexed ? QStringLiteral("*") : QStringLiteral(" ")) + name);
    if (indexed) indexFieldsEdit->appendPlainText(name);
  }
}

void DatExportDialog::addFieldToIndexList() {
  QListWidgetItem* item = fieldList->currentItem();
  if (!item || !item->isSelected()) return;
  QString name = item->text();
  // Strips the list's marker and every blank from the item text before appending it as one line.
  name.remove(QLatin1Char('*'));
  name.remove(QLatin1Char(' '));
  indexFieldsEdit->appendPlainText(name);
}

void DatExportDialog::cancelExport() { reject(); }

void DatExportDialog::exportToDat() {
  ui::Prompts& prompts = owner_.prompts();
  ui::RunGuarded(this, prompts, [&] {
    const QString path = prompts.chooseSaveFile(this, windowTitle(), QStringLiteral("DAT (*.dat)"),
                                                 QStringLiteral("dat"), QString());
    // An empty path means the save prompt was dismissed, so nothing happens.
    if (path.isEmpty()) return;
    // Repaints now so the closed file prompt does not linger over the dialog during a long copy.
    repaint();

    xbase::Table& table = owner_.openTable();
    // Thrown errors are handled by RunGuarded around this body.
    if (!table.active()) throw xbase::Error(xbase::ErrorKind::NotOpen, kNoTableMessage);
    if (table.editing()) table.post();  // a pending grid edit belongs in the copy

    dat::DatExportOptions options;
    options.path = ui::EnginePath(path);
    options.addNo = addNoFieldBox->isChecked();
    options.noText = noFieldNameEdit->text().toStdString();
    // Each line of the box becomes one entry, empty lines included.
    for (const QString& line : indexFieldsEdit->toPlainText().split(QLatin1Char('\n')))
      options.indexLines.push_back(line.toStdString());

    // The grid rests during the copy; it comes back on, and the progress bar
    // goes away, however the run ends.
    struct Restore {
      DatExportDialog* dialog;
      // Runs when restore leaves its block, whether the copy finished, failed or was cancelled.
      ~Restore() {
        dialog->owner_.enableControls();
        dialog->progressBar->hide();
        dialog->progressBar->setValue(0);
      }
    };
    // The copy runs on a worker over its own handle of the table and a
    // snapshot of the view; progressBar follows it from here. A cancel leaves no
    // file (the export is all or nothing).
    const ViewReaderSettings settings = ViewReaderSettings::Of(table);
    // Shared so the worker's result outlives the worker lambda and can be read here afterwards.
    auto result = std::make_shared<dat::DatExportResult>();
    {
      owner_.disableControls();
      Restore restore{this};
      LongTaskRunner& runner = owner_.longTasks();
      runner.onProgress = [this](uint64_t copied, uint64_t total) {
        if (!progressBar->isVisible()) progressBar->show();
        // QProgressBar takes int, so total is clamped to 1..INT32_MAX; a total of 0 gives a range
        // of 0..1 instead of an empty one.
        const int maximum = int(std::clamp<uint64_t>(total, 1, INT32_MAX));
        if (progressBar->maximum() != maximum) progressBar->setRange(0, maximum);
        progressBar->setValue(int(std::min<uint64_t>(copied, uint64_t(maximum))));
      };
      struct ForgetProgress {
        LongTaskRunner& runner;
        // Destroyed before restore, since it was declared later, so the runner drops this dialog's
        // callback before the bar is reset.
        ~ForgetProgress() { runner.onProgress = nullptr; }
      } forget{runner};
      // The worker gets copies of settings and options, never the window's table, and reports
      // through p.step.
      if (runner.run(QString::fromUtf8(kDatProgressText),
                     [settings, options, result](xbase::TaskProgress& p) {
                       auto reader = settings.open();
                       *result = dat::ExportToDat(*reader, options,
                                                  [&p](uint32_t copied, uint32_t total) {
                                                    p.step(copied, total);
                                                  });
                     }) == LongTaskRunner::Outcome::Cancelled)
        return;
    }
    // The window's table ends on the last record copied, as after a walk.
    if (result->outcome == dat::DatOutcome::Done && result->copied > 0) table.last();
    // A failed export shows its message and leaves the dialog open for another try.
    if (result->outcome != dat::DatOutcome::Done) {
      prompts.tell(this, QString::fromStdString(result->message));
      return;
    }
    prompts.tell(this, QString::fromUtf8(dat::kMessageDone));
    if (!result->damaged.empty())
      prompts.tell(this, QString::fromStdString(exports::DamagedFieldsMessage(result->damaged, table.codePage())));
    // Closes the dialog only after a completed export.
    accept();
  });
}

}  // namespace ravolin::app
