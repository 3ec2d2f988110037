// Drawing the ECG preview: a full repaint of twelve leads across 1920 pixels, a page turn and a
// jump on a 7-day record, and opening a 7-day record beside a 1-minute one. The references in the
// same program are QPainter drawing the same polylines alone, and the 1-minute record.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/DaziRecordFile.h"
#include "platform/qt/QtMainDispatcher.h"
#include "preview/EcgTrace.h"
#include "preview/NV2SigControls.h"
#include "preview/NV2SigView.h"
#include "preview/SignalPaint.h"
#include "readers/InvInfoReader.h"
#include "support/DaziWriter.h"
#include "support/TestSignal.h"

namespace {

const QSize cEditorSize(1920, 1080);
constexpr int32_t kRate = 250;

// One beat a second: P, QRS and T waves whose size and sign depend on the channel.
int32_t EcgLikeSample(int32_t aChannel, int64_t aSample) {
  const double t = (aSample % kRate) / double(kRate);
  const auto wave = [t](double aCentre, double aWidth) {
    return std::exp(-std::pow((t - aCentre) / aWidth, 2));
  };
  const double size = (aChannel % 4 == 3 ? -1.0 : 1.0) * (0.6 + 0.1 * (aChannel % 5));
  const double mv = 0.1 * wave(0.15, 0.03) + size * wave(0.32, 0.012) + 0.25 * wave(0.6, 0.05);
  return static_cast<int32_t>(std::lround(200 * mv));
}

std::filesystem::path WorkDir() {
  static const std::filesystem::path dir = [] {
    auto d =
        std::filesystem::temp_directory_path() / ("nv-bench-preview-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// A 3-channel 250 Hz ADPCM record with a beat a second, as a Holter recorder writes it.
std::string HolterRecord(int64_t aSeconds) {
  const std::string name = (WorkDir() / ("record_" + std::to_string(aSeconds) + "s.bse")).string();
  if (std::filesystem::exists(name)) return name;
  dazi::TRecordParams p;
  p.Header.ChannelCount = 3;
  p.Header.SampleRate = kRate;
  p.Header.ReconstructionMethod = 2;
  p.EcgSamples = aSeconds * kRate;
  p.EcgItemSamples = 500;
  p.EcgSource = [](int32_t aChannel, int64_t aSample) {
    return static_cast<int16_t>(EcgLikeSample(aChannel, aSample));
  };
  p.Beats.reserve(static_cast<size_t>(aSeconds));
  for (int64_t s = 0; s < aSeconds; ++s)
    p.Beats.push_back({static_cast<int32_t>(s * 1000 + 320), 60});
  dazi::SaveDaziRecord(name, p);
  return name;
}

constexpr int64_t kSevenDays = 7 * 86400;
constexpr int64_t kOneMinute = 60;

void ProcessEventsFor(const std::function<bool()>& aDone) {
  QElapsedTimer timer;
  timer.start();
  while (!aDone() && timer.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

// Paints the ECG area into the image until what it shows has been read and drawn.
void RenderWhenRead(TnvSignalEditor& aEditor, QImage& aImage) {
  TnvSignalGraphPanel* graph = aEditor.GraphPanel();
  graph->render(&aImage);
  ProcessEventsFor([&] { return graph->ShownRead(); });
  graph->render(&aImage);
}

// The polylines through every sample shown, at the channels' baselines: what drawing the view's
// lines costs QPainter alone.
std::vector<QPolygonF> ShownPolylines(TnvSignalEditor& aEditor, TEcgSignal& aSignal,
                                      const std::vector<int>& aChannels) {
  const TSignalPaintParams params = aEditor.GraphPanel()->PaintParams();
  const double perUnit = cPixelsPerMillivolt / aSignal.OneMillivoltValue();
  std::vector<QPolygonF> lines;
  for (int channel : aChannels) {
    const int signalChannel = channel >= ch1 ? channel - ch1 : channel;
    const int baseline =
        aEditor.GraphPanel()->Labels()->GetLabels(static_cast<Tks12Channel>(channel))->Top();
    const TIntegerDynArray samples =
        aSignal.GetEcgChannelBuf(signalChannel, params.FirstSample, params.SampleCount);
    QPolygonF line;
    for (size_t i = 0; i < samples.size(); ++i) {
      line << QPointF(std::nearbyint(i * params.PixelsPerSample) + 0.5,
                      baseline + 0.5 - samples[i] * perUnit);
    }
    lines.push_back(line);
  }
  return lines;
}

void DrawPolylines(benchmark::State& aState, const std::vector<QPolygonF>& aLines,
                   const QSize& aSize) {
  QImage image(aSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  int64_t points = 0;
  for (auto _ : aState) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(TracePen(EcgPaperPalette().Signal));
    for (const QPolygonF& line : aLines) {
      painter.drawPolyline(line);
      points += line.size();
    }
  }
  aState.counters["points"] =
      benchmark::Counter(double(points), benchmark::Counter::kAvgIterations);
}

std::vector<int> ShownChannelList(TnvSignalEditor& aEditor) {
  std::vector<int> channels;
  const Tks12Channels shown = aEditor.ShownChannels();
  for (int c = 0; c < cChannelValueCount; ++c) {
    if (shown.test(c)) channels.push_back(c);
  }
  return channels;
}

// --- Twelve leads across 1920 pixels ---------------------------------------------------------

struct TTwelveLeads {
  TTestSignal Signal;
  TnvSignalEditor Editor;
  QImage Image;

  TTwelveLeads() {
    Signal.Channels = 12;
    Signal.Leads = esMonopolar;
    Signal.Length = kRate * 3600;
    Signal.Sample = EcgLikeSample;
    Editor.SetEcgProcessor(&Signal);
    Editor.resize(cEditorSize);
    Editor.show();
    Image = QImage(Editor.GraphPanel()->size(), QImage::Format_ARGB32_Premultiplied);
    RenderWhenRead(Editor, Image);
  }
  ~TTwelveLeads() { Editor.SetEcgProcessor(nullptr); }
};

void BM_Repaint12Leads(benchmark::State& state) {
  TTwelveLeads view;
  for (auto _ : state) view.Editor.GraphPanel()->render(&view.Image);
  state.counters["width_px"] = view.Image.width();
  state.counters["channels"] = double(view.Editor.ShownChannels().count());
}
BENCHMARK(BM_Repaint12Leads)->Unit(benchmark::kMillisecond);

void BM_Polylines12LeadsAlone(benchmark::State& state) {
  TTwelveLeads view;
  DrawPolylines(state, ShownPolylines(view.Editor, view.Signal, ShownChannelList(view.Editor)),
                view.Image.size());
}
BENCHMARK(BM_Polylines12LeadsAlone)->Unit(benchmark::kMillisecond);

// --- The 7-day record ------------------------------------------------------------------------

struct TRecordView {
  std::unique_ptr<TDaziRecordFile> Record;
  std::unique_ptr<TnvSignalEditor> Editor;
  QImage Image;

  explicit TRecordView(int64_t aSeconds) {
    Record = OpenRecordFileForReading(HolterRecord(aSeconds));
    Editor = std::make_unique<TnvSignalEditor>();
    Editor->SetEcgProcessor(Record.get());
    Editor->resize(cEditorSize);
    Editor->show();
    Image = QImage(Editor->GraphPanel()->size(), QImage::Format_ARGB32_Premultiplied);
  }
  ~TRecordView() { Editor.reset(); }

  // Waits until the worker has read the next screen ahead.
  void WaitForNextScreen() {
    TSignalReader* reader = Editor->Reader();
    ProcessEventsFor([&] {
      const TSignalSpan& span = reader->LastSpan();
      const int64_t nextEnd =
          int64_t{Editor->MarkerTimeCount()} + 2 * Editor->GetLineLengthInTimeCount();
      return span.Start <= Editor->MarkerTimeCount() &&
             int64_t{span.Start} + span.Length >= nextEnd;
    });
  }
};

void BM_PageTurn7Days(benchmark::State& state) {
  TRecordView view(kSevenDays);
  view.Editor->SetMarkerTimeCount(kRate * 86400 * 3);
  RenderWhenRead(*view.Editor, view.Image);
  TnvBmpLbBtn* nextPage = view.Editor->GraphPanel()->Arrows()->Button(asNextPage);
  int64_t drawnWithoutData = 0;
  for (auto _ : state) {
    state.PauseTiming();
    view.WaitForNextScreen();
    state.ResumeTiming();
    nextPage->click();
    view.Editor->GraphPanel()->render(&view.Image);
    drawnWithoutData += !view.Editor->GraphPanel()->ShownRead();
  }
  state.counters["turns_without_data"] = double(drawnWithoutData);
}
BENCHMARK(BM_PageTurn7Days)->Unit(benchmark::kMillisecond);

void BM_Polylines7DayPageAlone(benchmark::State& state) {
  TRecordView view(kSevenDays);
  view.Editor->SetMarkerTimeCount(kRate * 86400 * 3);
  RenderWhenRead(*view.Editor, view.Image);
  const std::vector<int> channels = ShownChannelList(*view.Editor);
  const std::vector<QPolygonF> lines = ShownPolylines(*view.Editor, *view.Record, channels);
  view.Editor.reset();  // the worker stops before the record is read here
  DrawPolylines(state, lines, view.Image.size());
}
BENCHMARK(BM_Polylines7DayPageAlone)->Unit(benchmark::kMillisecond);

// A jump to a place not read yet: the time until it is drawn with its samples.
void BM_Jump7Days(benchmark::State& state) {
  TRecordView view(kSevenDays);
  RenderWhenRead(*view.Editor, view.Image);
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> second(0, 7 * 86400 - 60);
  for (auto _ : state) {
    view.Editor->SetMarkerTimeCount(second(random) * kRate);
    RenderWhenRead(*view.Editor, view.Image);
  }
}
BENCHMARK(BM_Jump7Days)->Unit(benchmark::kMillisecond);

// Opening a record file alone: the record's own share of opening a preview.
void BM_OpenRecordFile(benchmark::State& state) {
  const std::string file = HolterRecord(state.range(0));
  for (auto _ : state) {
    auto record = OpenRecordFileForReading(file);
    state.PauseTiming();
    record.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenRecordFile)->Arg(kOneMinute)->Arg(kSevenDays)->Unit(benchmark::kMillisecond);

// Opening a record and drawing its first screen, for a 1-minute and a 7-day record.
void BM_OpenAndFirstScreen(benchmark::State& state) {
  const std::string file = HolterRecord(state.range(0));
  for (auto _ : state) {
    auto view = std::make_unique<TRecordView>(state.range(0));
    RenderWhenRead(*view->Editor, view->Image);
    state.PauseTiming();
    view.reset();
    state.ResumeTiming();
  }
  state.counters["file_MB"] = double(std::filesystem::file_size(file)) / 1e6;
}
BENCHMARK(BM_OpenAndFirstScreen)->Arg(kOneMinute)->Arg(kSevenDays)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TQtMainDispatcher dispatcher;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(WorkDir());
  return 0;
}
