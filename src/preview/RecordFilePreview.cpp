/*
 * Opens a record file on a worker thread while a maximized modal preview runs, then shows the
 * signal or the error on the window's thread. The worker stores the record or the exception text
 * in opened and queues show for the form. show either calls ShowSignal, or reports the error and
 * rejects the form with result 1.
 */
#include "preview/RecordFilePreview.h"

#include <QMessageBox>
#include <cstdio>
#include <memory>
#include <thread>

#include "container/DaziRecordFile.h"
#include "localization/yConsts.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/qt/QtLocalization.h"
#include "preview/NV2Preview.h"
#include "readers/InvInfoReader.h"

namespace {

constexpr int cRsError = 3001;

struct TOpenedRecord {
  std::unique_ptr<TDaziRecordFile> Record;
  std::string Error;
};

std::unique_ptr<TDaziRecordFile> OpenRecord(const std::string& aFileName) {
  auto record = OpenRecordFileForReading(aFileName);
  // A header that did not load becomes an exception, so it takes the same error path as a failed
  // open.
  if (!record->HeaderIsLoad()) throw EReadError("The record header could not be read");
  return record;
}

}  // namespace

int PreviewRecordFile(const std::string& aFileName) {
  // Declared before the window, so that the window and its reads end before the record closes.
  TOpenedRecord opened;
  TPreviewForm form;
  LocalizeWidget(form);
  int result = 0;

  const auto show = [&] {
    if (opened.Record) {
      form.ShowSignal(opened.Record.get(), opened.Record->StartRecordTime());
      return;
    }
    result = 1;
    const std::string message = aFileName + ": " + opened.Error;
    std::fprintf(stderr, "nvreader: %s\n", message.c_str());
    QMessageBox::critical(&form, QString::fromStdString(ResStr(cRsError)),
                          QString::fromStdString(message));
    form.reject();
  };
  std::jthread opener([&] {
    try {
      opened.Record = OpenRecord(aFileName);
    } catch (const std::exception& e) {
      opened.Error = e.what();
    }
    Queue(show, &form);
  });

  form.setWindowState(Qt::WindowMaximized);
  form.exec();
  // Closing early still waits here for the open; RemoveQueued follows the join, when nothing more
  // can be queued for the form.
  opener.join();
  RemoveQueued(&form);
  return result;
}
