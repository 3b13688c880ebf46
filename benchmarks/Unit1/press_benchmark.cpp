// The time of one press of "Calcola focale", from the nine fields to the result field, on the
// offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QString>

#include <cstddef>

#include "Unit1.h"
#include "calculation/floating_point_environment.h"
#include "platform/application.h"
#include "tests/examples/focal_length_examples.h"

namespace {

void BM_Button1Click(benchmark::State& state) {
  TForm1 form;
  const QList<platform::Edit*> edits = form.InputFields();
  for (int i = 0; i < edits.size(); ++i) {
    edits[i]->setText(QString::fromStdString(examples::kSecond[static_cast<std::size_t>(i)]));
  }
  for (auto _ : state) form.Button1Click(form.Button1);
  if (form.Edit10->text() != examples::kSecondResult) {
    state.SkipWithError("the press did not give the second example's result");
  }
}
BENCHMARK(BM_Button1Click);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  SetFloatingPointEnvironment();
  platform::Application application(argc, argv, SetFloatingPointEnvironment);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
