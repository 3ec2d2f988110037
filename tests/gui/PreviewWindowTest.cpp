/*
 * Drives the preview window over records written to a temporary file. Each fixture test saves a
 * record, reopens it for reading, loads a language, localizes and shows the form, then waits for
 * the signal editor to finish reading before it asserts on controls or grabs a screenshot. Records
 * come from two builders: one takes a stored ECG excerpt with its detected beats, and one
 * synthesizes twelve leads sample by sample through a callback. A counting stream wraps the file
 * to bound how many bytes the window reads when it jumps through a three-hour record. A plain test
 * checks the localized captions in three languages and that Escape hides the form.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "DaziWriter.h"
#include "PreviewTestSupport.h"
#include "container/DaziRecordFile.h"
#include "localization/LangResources.h"
#include "localization/LanguageChoice.h"
#include "platform/DateTime.h"
#include "platform/Stream.h"
#include "platform/qt/QtLocalization.h"
#include "preview/HrView.h"
#include "preview/NV2Preview.h"
#include "preview/NV2SigView.h"
#include "readers/InvInfoReader.h"

namespace {

// Fixed size for every shown window, so each screenshot of a test keeps the same layout from run
// to run.
const QSize cWindowSize(1280, 720);

// A record of the real ECG excerpt (one lead, 360 Hz), as a recorder stores it.
dazi::TRecordParams RealEcgRecord() {
  dazi::TRecordParams record;
  const std::vector<int16_t> ecg = dazi::LoadRealEcg();
  record.Header.ChannelCount = 1;
  record.Header.SampleRate = 360;
  record.Header.ReconstructionMethod = 2;  // ADPCM
  record.Header.StartDateTime = EncodeDateTime(2024, 3, 5, 10, 20, 30, 0);
  // The excerpt is cut to an even number of samples, because & ~1 clears the lowest bit: 1001
  // samples become 1000, and 1000 stay 1000.
  record.Ecg = {std::vector<int16_t>(ecg.begin(), ecg.begin() + (ecg.size() & ~size_t{1}))};
  // Beats are detected on the untrimmed excerpt at the same 360 Hz. The heart-rate trend shown in
  // the screenshot test is built from these beats.
  record.Beats = dazi::BeatsFromPeaks(dazi::DetectBeats(ecg, 360), 360);
  return record;
}

// Twelve leads of a synthetic normal ECG at 60 beats a minute, for the layout of a full page.
dazi::TRecordParams TwelveLeadRecord() {
  // Per lead: P, R, S and T amplitudes in millivolts, roughly as a normal ECG shows them.
  static constexpr double cWaves[12][4] = {
      {0.10, 0.8, -0.1, 0.25},   {0.15, 1.2, -0.2, 0.30}, {0.05, 0.5, -0.2, 0.10},
      {-0.10, -0.9, 0.1, -0.25}, {0.05, 0.4, -0.3, 0.10}, {0.10, 0.9, -0.1, 0.20},
      {0.05, 0.2, -0.9, -0.10},  {0.08, 0.4, -1.2, 0.40}, {0.08, 0.8, -0.6, 0.45},
      {0.10, 1.4, -0.4, 0.40},   {0.10, 1.2, -0.2, 0.30}, {0.10, 0.9, -0.1, 0.25}};
  dazi::TRecordParams record;
  record.Header.ChannelCount = 12;
  record.Header.LeadSystem = 2;
  record.Header.SampleRate = 250;
  record.Header.StartDateTime = EncodeDateTime(2024, 3, 5, 10, 20, 30, 0);
  // One minute at 250 Hz. No sample vector is stored; values come from EcgSource, asked per
  // channel and sample index.
  record.EcgSamples = 250 * 60;
  record.EcgSource = [](int32_t aChannel, int64_t aSample) {
    // Position within the current second, from 0 up to just under 1. With 250 samples a second
    // this makes one beat a second, so sample 290 gives t = 0.16.
    const double t = (aSample % 250) / 250.0;
    const auto wave = [t](double aCentre, double aWidth) {
      // Gaussian bump that is 1 at aCentre and falls to about 0.37 one aWidth away.
      return std::exp(-std::pow((t - aCentre) / aWidth, 2));
    };
    // The channel index wraps onto the table, so a record declaring fewer channels, as the
    // seven-channel test does, takes the first rows.
    const double* w = cWaves[aChannel % 12];
    // P at 0.15 s, R and S close together at 0.32 and 0.35 s, T at 0.6 s. At t = 0.32 the other
    // terms are near zero, so mv is about w[1].
    const double mv = w[0] * wave(0.15, 0.03) + w[1] * wave(0.32, 0.012) +
                      w[2] * wave(0.35, 0.012) + w[3] * wave(0.6, 0.05);
    // Scaled at 200 units a millivolt and rounded. Lead 2's R wave of 1.2 mV peaks near 240 at
    // sample 80, where t = 0.32.
    return static_cast<int16_t>(std::lround(200 * mv));
  };
  return record;
}

// Fixture owning the temporary folder, the reopened record and the form. TearDown destroys the
// form explicitly, before the record and the folder it was shown over.
class PreviewWindow : public testing::Test {
 protected:
  // Writes aParams to record.bse in the temporary folder and reopens it for reading. The language
  // is loaded before the form is built, so LocalizeWidget applies that language's texts.
  void Open(const dazi::TRecordParams& aParams, const char* aLanguage) {
    ASSERT_TRUE(folder.isValid());
    const std::string file = QDir(folder.path()).filePath("record.bse").toStdString();
    dazi::SaveDaziRecord(file, aParams);
    record = OpenRecordFileForReading(file);
    ASSERT_TRUE(LoadLanguage(aLanguage));
    form = std::make_unique<TPreviewForm>();
    LocalizeWidget(*form);
    // The view starts at the record's own start time.
    form->ShowSignal(record.get(), record->StartRecordTime());
    form->resize(cWindowSize);
    form->show();
    // The first read must finish before the test inspects the editor or moves it.
    ASSERT_TRUE(WaitForSignal(*form->SignalEd()));
  }

  // Waits again, because a change of speed, scale or position may start a new read. It then grabs
  // the form into <aName>.png in the screenshot folder and prints the path.
  void Save(const QString& aName) {
    ASSERT_TRUE(WaitForSignal(*form->SignalEd()));
    const QString path = QDir(ScreenshotFolder()).filePath(aName + ".png");
    ASSERT_TRUE(form->grab().save(path));
    std::printf("screenshot: %s\n", path.toLocal8Bit().constData());
  }

  void TearDown() override { form.reset(); }

  QTemporaryDir folder;
  std::unique_ptr<TDaziRecordFile> record;
  std::unique_ptr<TPreviewForm> form;
};

TEST_F(PreviewWindow, ScreenshotsOfTheRealEcgInEnglishAndRussian) {
  std::printf("screenshots folder: %s\n", ScreenshotFolder().toLocal8Bit().constData());
  // Per language: the resource to load, the file suffix, and the expected window caption and speed
  // label.
  const struct {
    const char* language;
    const char* suffix;
    const char* caption;
    const char* speed;
  } languages[] = {{cLangEnglishResource, "en", "ECG preview", "25 mm/s"},
                   {cLangRussianResource, "ru", "Предварительный просмотр", "25 мм/с"}};
  for (const auto& language : languages) {
    SCOPED_TRACE(language.suffix);
    Open(RealEcgRecord(), language.language);
    TnvSignalEditor& editor = *form->SignalEd();
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8(language.caption));
    EXPECT_EQ(editor.ButtonPanel()->SpeedCtr()->Label()->text(), QString::fromUtf8(language.speed));
    const QString suffix = QString("-") + language.suffix;
    // Past the first seconds, where the ventricular beats of the excerpt begin.
    editor.SetMarkerTimeCount(360 * 20);
    Save("real-ecg-25mm-10mm" + suffix);

    // One step up on speed and on amplitude scale, from 25 to 50 mm/s and from 10 to 20 mm/mV, as
    // the file name says.
    editor.ButtonPanel()->SpeedCtr()->IncBt()->click();
    editor.ButtonPanel()->ChannelBtn()->IncBt()->click();
    Save("real-ecg-50mm-20mm" + suffix);

    // A time ruler over an RR interval and an amplitude ruler over an R wave.
    TksMeasureList* measures = editor.GraphPanel()->Measures();
    // The top of the first channel's label serves as its baseline, and the rulers are placed in
    // pixels relative to it.
    const int baseline = editor.GraphPanel()->Labels()->GetLabels(ch1)->Top();
    // A 300-pixel time ruler: at 0.28 mm a pixel that is 84 mm, which at 50 mm/s makes the 1680 ms
    // expected below.
    TksMeasureObject* time = measures->AddMeasure(300, baseline + 60, Qt::blue, mmTime);
    time->DragTo(QPoint(600, baseline + 60));
    time->EndDrag();
    // A 140-pixel amplitude ruler: 39.2 mm, which at 20 mm/mV makes the 1.96 expected below.
    TksMeasureObject* amp = measures->AddMeasure(700, baseline - 140, Qt::blue, mmAmp);
    amp->DragTo(QPoint(700, baseline));
    amp->EndDrag();
    EXPECT_EQ(time->Caption(), "1680");
    EXPECT_EQ(amp->Caption(), "1.96");
    Save("real-ecg-rulers" + suffix);

    // The rulers are removed and both scales stepped back to 25 mm/s and 10 mm/mV before the trend
    // is shown.
    editor.DeleteMeasures();
    editor.ButtonPanel()->SpeedCtr()->DecBt()->click();
    editor.ButtonPanel()->ChannelBtn()->DecBt()->click();
    editor.SetShowHrView(true);
    // Waits up to 30 s for the trend to hold at least one run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.HrView()->Trend().Runs.empty(); }, 30000));
    Save("real-ecg-trend" + suffix);
  }
}

// A file stream that counts the bytes read through it (from any thread).
class TCountingStream : public TStream {
 public:
  // Opens the file read-only. Writing through this stream does nothing and returns 0.
  explicit TCountingStream(const std::string& aFileName) : fFile(aFileName, fmOpenRead) {}
  int32_t Read(void* aBuffer, int32_t aCount) override {
    const int32_t n = fFile.Read(aBuffer, aCount);
    // Adds n, the count the file returned, not aCount.
    fBytesRead += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  // Seeks and size queries pass through uncounted, so only bytes actually read add to the total.
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override {
    return fFile.Seek(aOffset, aOrigin);
  }
  int64_t Size() override { return fFile.Size(); }
  int64_t BytesRead() const { return fBytesRead; }

 private:
  TFileStream fFile;
  std::atomic<int64_t> fBytesRead{0};
};

// Runs twice, with and without a cue index. Each run shows the record at its start, jumps to the
// middle, then checks the bytes read beyond opening.
TEST_F(PreviewWindow, ARecordIsReadOnlyWhereItIsShown) {
  ASSERT_TRUE(LoadLanguage(cLangEnglishResource));
  for (const bool cueIndex : {true, false}) {
    SCOPED_TRACE(cueIndex ? "with a cue index" : "without a cue index");
    // Three hours of one channel.
    dazi::TRecordParams params;
    params.Header.ChannelCount = 1;
    params.Header.ReconstructionMethod = 2;
    // 2 700 000 samples in items of 500 samples.
    params.EcgSamples = 250 * 3600 * 3;
    params.EcgItemSamples = 500;
    params.WithCueIndex = cueIndex;
    params.EcgSource = [](int32_t, int64_t aSample) {
      // A pulse of 200 over the first 5 of every 250 samples, zero elsewhere.
      return static_cast<int16_t>(aSample % 250 < 5 ? 200 : 0);
    };
    const std::string file = QDir(folder.path()).filePath("long.bse").toStdString();
    dazi::SaveDaziRecord(file, params);
    auto stream = std::make_unique<TCountingStream>(file);
    TCountingStream& counted = *stream;
    TDaziRecordFile long3h(std::move(stream), rfmRead);
    // Bytes read while opening the record are left out of the total checked below.
    const int64_t opening = counted.BytesRead();
    {
      // The window lives only in this block, so it is gone before the count is checked, while
      // long3h outlives it.
      TPreviewForm window;
      window.ShowSignal(&long3h, long3h.StartRecordTime());
      window.resize(cWindowSize);
      window.show();
      TnvSignalEditor& editor = *window.SignalEd();
      ASSERT_TRUE(WaitForSignal(editor));
      // Half of the 2 700 000 samples.
      editor.SetMarkerTimeCount(250 * 5400);
      ASSERT_TRUE(WaitForSignal(editor));
    }
    // Two places of the record, with a screen on either side: a few blocks of a 1.3 MB file.
    EXPECT_GT(counted.Size(), 1300000);
    // The bound covers the two places the window showed, each with the screens around it.
    EXPECT_LT(counted.BytesRead() - opening, 40000);
  }
}

// Builds a form without a record in each language, checks the caption and the reading label, and
// checks that Escape on the signal editor hides the form.
TEST(PreviewForm, IsLocalizedInEachLanguageAndClosesOnEscape) {
  const struct {
    const char* table;
    const char* caption;
    const char* reading;
  } languages[] = {{cLangEnglishResource, "ECG preview", "Reading the record…"},
                   {cLangRussianResource, "Предварительный просмотр", "Чтение записи…"},
                   {cLangUkrainianResource, "Попередній перегляд", "Читання запису…"}};
  for (const auto& language : languages) {
    SCOPED_TRACE(language.table);
    ASSERT_TRUE(LoadLanguage(language.table));
    TPreviewForm form;
    LocalizeWidget(form);
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8(language.caption));
    EXPECT_EQ(form.SignalEd()->GraphPanel()->ReadingLabel()->text(),
              QString::fromUtf8(language.reading));
    form.show();
    QTest::keyClick(form.SignalEd(), Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
  }
}

TEST_F(PreviewWindow, ScreenshotOfTwelveLeads) {
  Open(TwelveLeadRecord(), cLangEnglishResource);
  TnvSignalEditor& editor = *form->SignalEd();
  // All twelve leads fit one page, and the mode label names 12 channels.
  EXPECT_EQ(editor.ShownChannels().count(), 12u);
  EXPECT_EQ(editor.ButtonPanel()->ModeCtr()->Label()->text(), "12 channels");
  Save("synthetic-12-leads-en");
}

TEST_F(PreviewWindow, SevenChannelRecordShowsAllOnOnePageWithVx) {
  dazi::TRecordParams params = TwelveLeadRecord();
  // Reuses the twelve-lead source but declares seven channels.
  params.Header.ChannelCount = 7;
  Open(params, cLangEnglishResource);
  TnvSignalEditor& editor = *form->SignalEd();
  // Six leads plus one more: the label shows 6 (7), the all-channels mode item stays hidden, and
  // the seventh lead is labelled Vx at chV1.
  EXPECT_EQ(editor.ButtonPanel()->ModeCtr()->Label()->text(), "6 (7) channels");
  EXPECT_FALSE(editor.ButtonPanel()->ModeCtr()->ModeItem(evmAll)->isVisible());
  EXPECT_EQ(editor.ShownChannels().count(), 7u);
  EXPECT_EQ(editor.GraphPanel()->Labels()->GetLabels(chV1)->text(), "Vx");
  Save("synthetic-7-leads-en");
}

}  // namespace
