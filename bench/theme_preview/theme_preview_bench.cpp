// The editor's apply step with its preview against the module's drawing alone. The grid
// holds the default theme 默认主题 (its theme.ini, its images from the build tree) and the
// record starts as the editor's does (the module's configuration with the demo settings).
// BM_GridToConfigWithPreview is one GridToConfig: the grid applied to the record, the
// pending repaint of the previous preview handled, the two pictures cleared and drawn by
// the module, and placed. BM_PaintDemoWindowAlone is the module's PaintDemoWindow on the
// same record into surfaces of the same sizes. BM_PreviewRepaintAlone is Qt repainting the
// preview as it does after every apply (in GridToConfig, the previous apply's repaint is
// handled with the pending messages). Runs on Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "standins/imemodule/morvik6ime.h"
#include "themetool/app/uExampleBox.h"
#include "themetool/app/uListEditor.h"
#include "themetool/app/uParamGrid.h"
#include "themetool/app/uQtDialogs.h"
#include "themetool/uConfig.h"
#include "themetool/uThemeIni.h"

namespace {

using namespace themetool;

struct Editor {
  QWidget window;
  TExampleBox *example = nullptr;
  TListEditor *grid = nullptr;
  TQtDialogs dialogs;
  std::unique_ptr<TParamGrid> params;
};
Editor *g_editor = nullptr;

bool SetUpEditor(Editor &e, std::string &error) {
  e.window.resize(807, 628);
  e.example = new TExampleBox(&e.window);
  e.example->move(248, 8);
  e.grid = new TListEditor(&e.window);
  e.grid->setGeometry(258, 295, 527, 290);
  e.params = std::make_unique<TParamGrid>(e.grid, e.example, e.dialogs);
  e.params->BuildParamGrid();
  // Start-up of the editor: the module's configuration with the demo settings.
  IMConfig().LoadIMConfig();
  TIMConfigRecord &record = e.params->Record();
  record = IMConfig().Loaded();
  record.DemoSettingD = 127;
  record.DemoSettingA = 0;
  record.DemoSettingB = 0;
  record.DemoSettingC = 1;
  std::vector<std::string> values;
  if (!ReadThemeValues(DEFAULT_THEME_INI, values, error)) return false;
  e.params->Loading = true;
  for (int row = 0; row < kThemeRowCount; ++row) {
    e.grid->SetCells(1, row, QString::fromStdString(values[static_cast<std::size_t>(row)]));
  }
  e.params->Loading = false;
  e.params->CurrentFile = DEFAULT_THEME_INI;
  e.window.show();
  e.params->GridToConfig();
  QCoreApplication::processEvents();
  return true;
}

void BM_GridToConfigWithPreview(benchmark::State &state) {
  for (auto _ : state) g_editor->params->GridToConfig();
  state.counters["status_w"] = g_editor->example->imgStatus->width();
  state.counters["composition_w"] = g_editor->example->imgComposite->width();
}
BENCHMARK(BM_GridToConfigWithPreview)->Unit(benchmark::kMillisecond);

void BM_PaintDemoWindowAlone(benchmark::State &state) {
  TIMConfigRecord record = g_editor->params->Record();
  const QRect statusBounds = g_editor->params->StatusBounds;
  const QRect compositeBounds = g_editor->params->CompositeBounds;
  std::vector<uint32_t> status(static_cast<std::size_t>(statusBounds.width()) *
                               statusBounds.height());
  std::vector<uint32_t> composition(static_cast<std::size_t>(compositeBounds.width()) *
                                    compositeBounds.height());
  MorvikImeSurface s{status.data(), statusBounds.width(), statusBounds.height(),
                     statusBounds.width() * 4};
  MorvikImeSurface c{composition.data(), compositeBounds.width(), compositeBounds.height(),
                     compositeBounds.width() * 4};
  int32_t sw = 0, sh = 0, cw = 0, ch = 0;
  for (auto _ : state) {
    PaintDemoWindow(&record, &s, &c, &sw, &sh, &cw, &ch, 0, 0, 1);
    benchmark::DoNotOptimize(composition.data());
  }
  state.counters["status_w"] = sw;
  state.counters["composition_w"] = cw;
}
BENCHMARK(BM_PaintDemoWindowAlone)->Unit(benchmark::kMillisecond);

// Qt repainting the two pictures and what lies beneath them, as after every apply: the
// part of an apply's cost that is neither the module nor the apply itself.
void BM_PreviewRepaintAlone(benchmark::State &state) {
  for (auto _ : state) {
    g_editor->example->imgStatus->update();
    g_editor->example->imgComposite->update();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}
BENCHMARK(BM_PreviewRepaintAlone)->Unit(benchmark::kMillisecond);

// Prints the usual table and remembers each benchmark's time for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  // With repetitions, the median of each benchmark; else its one run.
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median ||
          (run.run_type == Run::RT_Iteration && !medians_.count(run.run_name.function_name))) {
        times_ms_[run.run_name.function_name] = {run.GetAdjustedRealTime(),
                                                 run.GetAdjustedCPUTime()};
        if (median) medians_.insert(run.run_name.function_name);
      }
    }
  }
  void PrintSummary() const {
    auto apply = times_ms_.find("BM_GridToConfigWithPreview");
    auto alone = times_ms_.find("BM_PaintDemoWindowAlone");
    if (apply == times_ms_.end() || alone == times_ms_.end()) return;
    std::printf(
        "\nGridToConfig with preview: %.3f ms (cpu %.3f) | module PaintDemoWindow alone: "
        "%.3f ms (cpu %.3f) | ratio %.2f (cpu %.2f); target: ratio at most 1.5, apply under "
        "one 16 ms frame\n",
        apply->second.real, apply->second.cpu, alone->second.real, alone->second.cpu,
        apply->second.real / alone->second.real, apply->second.cpu / alone->second.cpu);
    auto repaint = times_ms_.find("BM_PreviewRepaintAlone");
    if (repaint == times_ms_.end()) return;
    std::printf(
        "of which Qt repainting the preview: %.3f ms (cpu %.3f); the apply without it: "
        "ratio %.2f\n",
        repaint->second.real, repaint->second.cpu,
        (apply->second.real - repaint->second.real) / alone->second.real);
  }

 private:
  struct Times {
    double real, cpu;
  };
  std::map<std::string, Times> times_ms_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The default theme's images resolve from the build tree; nothing is dumped.
  setenv("MORVIK_COMMON_DATA", COMMON_DATA_DIR, 1);
  unsetenv("MORVIK_DEMO_DUMP");
  unsetenv("MORVIK_IMCONFIG");
  benchmark::Initialize(&argc, argv);
  QApplication app(argc, argv);  // takes Qt's own options
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  auto editor = std::make_unique<Editor>();
  std::string error;
  if (!SetUpEditor(*editor, error)) {
    std::fprintf(stderr, "theme_preview_bench: %s\n", error.c_str());
    return 1;
  }
  g_editor = editor.get();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  g_editor = nullptr;
  editor.reset();
  benchmark::Shutdown();
  return 0;
}
