// The time of one press of "Calcola focale", from the nine fields to the result field, on the
// offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStringList>

#include "Unit1.h"
#include "calculation/floating_point_environment.h"
#include "platform/application.h"

namespace {

void BM_Button1Click(benchmark::State& state) {
  TForm1 form;
  const QStringList fields = {"83.6331", "22.0145", "412",  "233",   "83.7054",
                              "21.9387", "1391",    "1277", "0.0074"};
  const QList<QLineEdit*> edits = {form.Edit1, form.Edit2, form.Edit3, form.Edit4, form.Edit5,
                                   form.Edit6, form.Edit7, form.Edit8, form.Edit9};
  for (int i = 0; i < edits.size(); ++i) edits[i]->setText(fields[i]);
  for (auto _ : state) form.Button1Click(form.Button1);
  if (form.Edit10->text() != "5793") state.SkipWithError("the press did not give 5793");
}
BENCHMARK(BM_Button1Click);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  SetFloatingPointEnvironment();
  platform::Application application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
